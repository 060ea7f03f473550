// The web engine's plain functions over Qt's JavaScript engine (QJSEngine). A bound global
// function is a small script function that hands its arguments to a native bridge object, which
// calls the bound C function with a call state from which jsArg and jsToStringW read.
#include "velmo_modules.h"

#include <QJSEngine>
#include <QJSValue>
#include <QObject>
#include <QString>
#include <QVariant>
#include <memory>
#include <vector>

namespace {

struct Binding {
    wkeJsNativeFunction fn;
    void* param;
};

// One call of a bound function: its arguments and the texts handed out for it.
struct CallState {
    QVariantList args;
    std::vector<std::unique_ptr<std::u16string>> texts;
};

class Bridge : public QObject {
    Q_OBJECT
  public:
    std::vector<Binding> bindings;

    Q_INVOKABLE QJSValue invoke(int index, const QVariantList& args) {
        if (index < 0 || size_t(index) >= bindings.size())
            return QJSValue(QJSValue::UndefinedValue);
        CallState state;
        state.args = args;
        bindings[size_t(index)].fn(&state, bindings[size_t(index)].param);
        return QJSValue(QJSValue::UndefinedValue); // bound functions give undefined back
    }
};

QJSEngine* g_engine = nullptr;
Bridge* g_bridge = nullptr;

} // namespace

extern "C" {

__attribute__((visibility("default"))) void wkeInitializeEx(const wkeSettings*) {
    if (g_engine)
        return;
    g_engine = new QJSEngine;
    g_bridge = new Bridge;
    g_engine->globalObject().setProperty(QStringLiteral("__velmoNative"), g_engine->newQObject(g_bridge));
}

__attribute__((visibility("default"))) void wkeShutdown() {
    delete g_engine; // the bridge is owned by the engine (newQObject)
    g_engine = nullptr;
    g_bridge = nullptr;
}

__attribute__((visibility("default"))) void wkeJsBindFunction(const char* name, wkeJsNativeFunction fn,
                                                              void* param, unsigned argCount) {
    if (!g_engine || !name || !fn)
        return;
    const int index = int(g_bridge->bindings.size());
    g_bridge->bindings.push_back({fn, param});
    // A plain function of the global scope with the declared number of parameters.
    QStringList params;
    for (unsigned i = 0; i < argCount && i < 16; ++i)
        params << QStringLiteral("a%1").arg(i);
    const QString source =
        QStringLiteral(
            "(function(%1) { return __velmoNative.invoke(%2, Array.prototype.slice.call(arguments)); })")
            .arg(params.join(QLatin1Char(',')))
            .arg(index);
    g_engine->globalObject().setProperty(QString::fromUtf8(name), g_engine->evaluate(source));
}

__attribute__((visibility("default"))) jsValue jsArg(jsExecState es, int argIdx) {
    auto* state = static_cast<CallState*>(es);
    if (!state || argIdx < 0 || argIdx >= state->args.size())
        return 0;
    return jsValue(argIdx) + 1;
}

__attribute__((visibility("default"))) const char16_t* jsToStringW(jsExecState es, jsValue v) {
    static const char16_t empty[1] = {0};
    auto* state = static_cast<CallState*>(es);
    if (!state || v <= 0 || v > state->args.size())
        return empty;
    const QVariant& arg = state->args[int(v - 1)];
    const QString text = arg.isNull() ? QString() : arg.toString();
    state->texts.push_back(std::make_unique<std::u16string>(text.toStdU16String()));
    return state->texts.back()->c_str();
}

__attribute__((visibility("default"))) jsValue jsUndefined() {
    return 0;
}

__attribute__((visibility("default"))) int wkeRunScript(const char16_t* script) {
    if (!g_engine || !script)
        return -1;
    const QJSValue r = g_engine->evaluate(QString::fromUtf16(script));
    return r.isError() ? -1 : 0;
}

} // extern "C"

#include "node.moc"
