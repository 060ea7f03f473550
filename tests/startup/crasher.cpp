// A program that crashes on purpose with the crash module of a given folder:
//   crasher <module folder> <report folder> segv|terminate|stuck (a handler that cannot write)
#include "platform/modules.h"
#include "velmo_modules.h"

#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <stdexcept>
#include <string>
#include <thread>
#include <unistd.h>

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
    if (std::strcmp(argv[3], "stuck") == 0) {
        // The report file becomes a full pipe, so the handler's first write blocks for ever; the
        // crash comes on a thread other than the main one.
        const std::string pending = std::string(argv[2]) + "/crash.pending";
        int fds[2];
        if (pipe2(fds, O_NONBLOCK) != 0)
            return 5;
        char block[4096] = {};
        while (write(fds[1], block, sizeof block) > 0) {
        }
        fcntl(fds[1], F_SETFL, 0);
        for (int fd = 3; fd < 1024; ++fd) {
            char target[4096];
            const std::string link = "/proc/self/fd/" + std::to_string(fd);
            const ssize_t n = readlink(link.c_str(), target, sizeof target - 1);
            if (n > 0 && std::string(target, size_t(n)) == pending)
                dup2(fds[1], fd);
        }
        std::thread([] {
            volatile int* nowhere = nullptr;
            *nowhere = 42;
        }).join();
        return 0;
    }
    volatile int* nowhere = nullptr;
    *nowhere = 42;
    return 0;
}
