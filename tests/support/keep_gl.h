// For test programs that play through SDL: SDL loads the OpenGL library (and Mesa its driver) at
// every SDL_Init and unloads them at SDL_Quit. Holding them loaded for the whole program keeps
// their code mapped, so that leak reports from the sanitizer builds name the library (and its
// documented suppression applies) instead of showing frames of an unloaded module.
#pragma once

#include <dlfcn.h>

namespace testsupport {

struct KeepGlLoaded {
    KeepGlLoaded() {
        const char* libs[] = {"libGL.so.1", "libGLX_mesa.so.0",
                              "/usr/lib/x86_64-linux-gnu/dri/swrast_dri.so"};
        for (const char* lib : libs)
            dlopen(lib, RTLD_LAZY | RTLD_GLOBAL | RTLD_NODELETE);
    }
};
inline const KeepGlLoaded keep_gl_loaded;

} // namespace testsupport
