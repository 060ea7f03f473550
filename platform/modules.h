#pragma once
// Outside modules and programs beside the executable. A module is loaded only by an absolute path
// in the executable's own folder: never through the current directory or the library search path
// (another package may ship a library with the same base name).
#include <QString>
#include <QStringList>
#include <memory>
#include <vector>

namespace platform {

// The folder of the running executable (from /proc/self/exe), without a trailing slash.
QString ExecutableDir();

// "<dir>/<base>.so" and "<dir>/<base>": the file names of a module and of a program.
QString ModuleFile(const QString& dir, const QString& base);
QString ProgramFile(const QString& dir, const QString& base);

// One loaded shared library.
class Module {
  public:
    Module() = default;
    ~Module();
    Module(const Module&) = delete;
    Module& operator=(const Module&) = delete;

    // Loads the library at an absolute path; a relative path is refused. False with Error() set
    // when it cannot be loaded.
    bool Load(const QString& absolutePath);
    // The address of an exported symbol, or null.
    void* Symbol(const char* name) const;
    template <class Fn> Fn Function(const char* name) const { return reinterpret_cast<Fn>(Symbol(name)); }
    bool IsLoaded() const { return handle_ != nullptr; }
    QString Error() const { return error_; }
    QString Path() const { return path_; }
    void Free();

  private:
    void* handle_ = nullptr;
    QString path_;
    QString error_;
};

// The modules of a run: loaded by base name from one folder, kept until the loader goes, then
// freed in reverse order of loading.
class ModuleLoader {
  public:
    explicit ModuleLoader(QString dir = ExecutableDir()) : dir_(std::move(dir)) {}
    ~ModuleLoader() { FreeAll(); }
    ModuleLoader(const ModuleLoader&) = delete;
    ModuleLoader& operator=(const ModuleLoader&) = delete;

    // The module "<dir>/<base>.so", loaded on first use (the same object afterwards); null when it
    // cannot be loaded (LastError() says why).
    Module* Load(const QString& base);
    void FreeAll();
    QString Dir() const { return dir_; }
    QString LastError() const { return lastError_; }

  private:
    QString dir_;
    QString lastError_;
    std::vector<std::pair<QString, std::unique_ptr<Module>>> modules_;
};

// Starts the program at an absolute path with an argument list (each item one argument, no shell,
// working directory its own folder) and does not wait for it. False when it could not be started.
bool StartProgram(const QString& absolutePath, const QStringList& arguments);

} // namespace platform
