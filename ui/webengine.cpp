/*
 * Looks up the engine's entry points by name in the loaded module and keeps them in one
 * process-wide WebEngine. Start fills the pointers and initialises the engine, and Shutdown calls
 * wkeShutdown. BindFunction and RunScript do nothing until Start has succeeded.
 */
#include "ui/webengine.h"

namespace velmo {

// A function-local static, created on the first call and shared by every caller after that.
WebEngine& GetWebEngine() {
    static WebEngine engine;
    return engine;
}

bool WebEngine::Start(platform::ModuleLoader& loader) {
    if (running_)
        return true;
    platform::Module* m = loader.Load(QStringLiteral("node"));
    if (!m)
        return false;
    initialize_ = m->Function<wkeInitializeExFn>("wkeInitializeEx");
    shutdown_ = m->Function<wkeShutdownFn>("wkeShutdown");
    bind_ = m->Function<wkeJsBindFunctionFn>("wkeJsBindFunction");
    arg_ = m->Function<jsArgFn>("jsArg");
    toString_ = m->Function<jsToStringWFn>("jsToStringW");
    undefined_ = m->Function<jsUndefinedFn>("jsUndefined");
    run_ = m->Function<wkeRunScriptFn>("wkeRunScript");
    // wkeRunScript is not required here, because RunScript checks for it itself. If any other
    // function is missing, the assignment resets every pointer and running_ to their defaults.
    if (!initialize_ || !shutdown_ || !bind_ || !arg_ || !toString_ || !undefined_) {
        *this = WebEngine();
        return false;
    }
    initialize_(nullptr);
    running_ = true;
    return true;
}

void WebEngine::Shutdown() {
    if (running_ && shutdown_)
        shutdown_();
    running_ = false;
}

bool WebEngine::BindFunction(const char* name, wkeJsNativeFunction fn, void* param, unsigned argCount) {
    if (!running_)
        return false;
    bind_(name, fn, param, argCount);
    return true;
}

bool WebEngine::RunScript(const QString& script) {
    if (!running_ || !run_)
        return false;
    // A zero result counts as success.
    return run_(script.toStdU16String().c_str()) == 0;
}

QString WebEngine::ArgText(jsExecState es, int index) const {
    if (!arg_ || !toString_)
        return QString();
    // A null result from the conversion gives an empty QString.
    const char16_t* text = toString_(es, arg_(es, index));
    return text ? QString::fromStdU16String(std::u16string(text)) : QString();
}

} // namespace velmo
