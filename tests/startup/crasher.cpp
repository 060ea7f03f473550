// A program that crashes on purpose with the crash module of a given folder:
//   crasher <module folder> <report folder> segv|terminate
#include "platform/modules.h"
#include "velmo_modules.h"

#include <cstdio>
#include <cstring>
#include <stdexcept>

int main(int argc, char** argv) {
    if (argc != 4)
        return 2;
    platform::ModuleLoader loader(QString::fromLocal8Bit(argv[1]));
    platform::Module* m = loader.Load(QStringLiteral("catchhelper"));
    if (!m)
        return 3;
    auto get = m->Function<GetDumpCatchExportFn>("getBLLDumpCatchMgrExportInterface");
    if (!get || !get() || get()->GetManager()->Start(argv[2]) != 0)
        return 4;
    if (std::strcmp(argv[3], "terminate") == 0)
        throw std::runtime_error("nobody catches this");
    volatile int* nowhere = nullptr;
    *nowhere = 42;
    return 0;
}
