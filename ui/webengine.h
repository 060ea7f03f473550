// The embedded web engine (module "node" beside the executable): started during start-up, shut
// down at the end. Without the module the program runs without it, and nothing is bound.
#pragma once

#include "platform/modules.h"
#include "velmo_modules.h"

#include <QString>

namespace velmo {

class WebEngine {
  public:
    // Loads the module through `loader` and initialises the engine. False when the module or one
    // of its functions is missing (the engine is then off).
    bool Start(platform::ModuleLoader& loader);
    void Shutdown();
    bool IsRunning() const { return running_; }

    // wkeJsBindFunction; false when the engine is off.
    bool BindFunction(const char* name, wkeJsNativeFunction fn, void* param, unsigned argCount);
    // Runs a script in the global scope: false when it threw or the engine is off.
    bool RunScript(const QString& script);

    // The argument helpers for bound functions.
    QString ArgText(jsExecState es, int index) const;
    jsValue Undefined() const { return undefined_ ? undefined_() : 0; }

  private:
    bool running_ = false;
    wkeInitializeExFn initialize_ = nullptr;
    wkeShutdownFn shutdown_ = nullptr;
    wkeJsBindFunctionFn bind_ = nullptr;
    jsArgFn arg_ = nullptr;
    jsToStringWFn toString_ = nullptr;
    jsUndefinedFn undefined_ = nullptr;
    wkeRunScriptFn run_ = nullptr;
};

// The process's web engine.
WebEngine& GetWebEngine();

} // namespace velmo
