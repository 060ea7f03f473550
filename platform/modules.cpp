/*
 * Finds the executable's folder, builds module and program paths in it, loads shared libraries by
 * absolute path and starts helper programs without waiting for them. ModuleLoader keeps one Module
 * per base name, owned through unique_ptr; a Module's destructor calls Free, so removing an entry
 * releases its handle. Failures are kept as text: dlerror's message in the Module, or "no program
 * folder" in the loader.
 */
#include "platform/modules.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <dlfcn.h>
#include <limits.h>
#include <unistd.h>

namespace platform {

QString ExecutableDir() {
    char buf[PATH_MAX];
    // readlink writes no terminating zero, so its length n is passed on; on failure the folder is
    // empty and ModuleLoader::Load refuses every module.
    const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0)
        return QString();
    return QFileInfo(QString::fromLocal8Bit(buf, int(n))).absolutePath();
}

QString ModuleFile(const QString& dir, const QString& base) {
    return dir + QLatin1Char('/') + base + QStringLiteral(".so");
}

QString ProgramFile(const QString& dir, const QString& base) {
    return dir + QLatin1Char('/') + base;
}

Module::~Module() {
    Free();
}

bool Module::Load(const QString& absolutePath) {
    // Freeing first lets one Module be reloaded without leaking the old handle; path_ is set even
    // for a refused path, so Path() names the attempt.
    Free();
    path_ = absolutePath;
    if (!QDir::isAbsolutePath(absolutePath)) {
        error_ = QStringLiteral("not an absolute path: ") + absolutePath;
        return false;
    }
    // A path with a slash is opened as it stands: no search of the library path. The code stays
    // mapped after Free (a module may have left handlers or threads behind).
    handle_ = dlopen(QFile::encodeName(absolutePath).constData(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    if (!handle_) {
        const char* e = dlerror();
        error_ = e ? QString::fromLocal8Bit(e) : QStringLiteral("cannot load ") + absolutePath;
        return false;
    }
    // Cleared so Error() does not report an earlier failure after a successful load.
    error_.clear();
    return true;
}

void* Module::Symbol(const char* name) const {
    return handle_ ? dlsym(handle_, name) : nullptr;
}

void Module::Free() {
    if (handle_)
        dlclose(handle_);
    // Reset so a second Free, or the destructor after Free, does not close the handle twice.
    handle_ = nullptr;
}

Module* ModuleLoader::Load(const QString& base) {
    // Exact base-name match: "a" and "a.so" would be two entries.
    for (auto& m : modules_)
        if (m.first == base)
            return m.second.get();
    auto module = std::make_unique<Module>();
    // A failed load is not cached; the unique_ptr drops the module, so the next Load of that name
    // tries again.
    if (dir_.isEmpty() || !module->Load(ModuleFile(dir_, base))) {
        lastError_ = dir_.isEmpty() ? QStringLiteral("no program folder") : module->Error();
        return nullptr;
    }
    modules_.emplace_back(base, std::move(module));
    return modules_.back().second.get();
}

void ModuleLoader::FreeAll() {
    while (!modules_.empty())
        modules_.pop_back(); // the last loaded first
}

bool StartProgram(const QString& absolutePath, const QStringList& arguments) {
    if (!QDir::isAbsolutePath(absolutePath))
        return false;
    const QFileInfo fi(absolutePath);
    // Refuses missing files, folders and files without execute rights before any start is
    // attempted.
    if (!fi.isFile() || !fi.isExecutable())
        return false;
    return QProcess::startDetached(absolutePath, arguments, fi.absolutePath());
}

} // namespace platform
