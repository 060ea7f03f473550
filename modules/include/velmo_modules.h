#pragma once
// The one interface between the velmo program and its outside modules. Both sides include this
// header; a module exports the plain functions below with C linkage, and the objects it hands out
// have virtual operations in the fixed slot order written here (new operations only ever go at the
// end). Texts are UTF-8 `char` strings unless said otherwise; UTF-16 texts are `char16_t`.
//
// Modules and programs lie beside the executable: "catchhelper.so", "node.so", "adv.so" and the
// program "AutoUpdate".
#include <cstdint>

// ---------------------------------------------------------------------------------------------
// catchhelper: the crash catcher.
//
// In a crash the module writes only a pending report (signal, address, a backtrace) with
// async-signal-safe calls into a file it opened in advance, then lets the default action run (so
// core dumps still happen). At the next start the program asks the module to deliver the pending
// report: the module calls each observer with the report text on the calling thread.

class CDumpCatchObserverBase {
  public:
    // `context` belongs to the module; `description` is a NUL-terminated UTF-8 text.
    virtual int OnDumpCaught(void* context, const char* description) = 0;

  protected:
    ~CDumpCatchObserverBase() = default;
};

class DumpCatchMgr {
  public:
    // Slot 0. Observers are called in the order they were added.
    virtual void AddObserver(CDumpCatchObserverBase* observer) = 0;
    // Slot 1. Starts catching: the pending report of this run goes to "<folder>/crash.pending"
    // (opened now), a report left by an earlier run is kept as "<folder>/crash.report". Returns
    // 0, or -1 when the folder cannot be used (nothing is caught then).
    virtual int Start(const char* folder) = 0;
    // Slot 2. Hands a report left by an earlier run to the observers (on the calling thread) and
    // removes it. Returns the number of reports delivered (0 or 1).
    virtual int DeliverPending() = 0;
    // Slot 3. Stops catching (the default actions again), forgets the observers and removes this
    // run's empty pending file. Called at an orderly end.
    virtual void Stop() = 0;

  protected:
    ~DumpCatchMgr() = default;
};

class DumpCatchExport {
  public:
    // Slot 0.
    virtual DumpCatchMgr* GetManager() = 0;

  protected:
    ~DumpCatchExport() = default;
};

extern "C" {
typedef DumpCatchExport* (*GetDumpCatchExportFn)();
// Exported by catchhelper: the module's one export object (never freed), or null.
DumpCatchExport* getBLLDumpCatchMgrExportInterface();
}

// Largest report text the module writes and delivers.
inline constexpr int kMaxCrashReportBytes = 64 * 1024;

// ---------------------------------------------------------------------------------------------
// node: the web engine's plain functions. Scripts run on the thread that called wkeInitializeEx.

extern "C" {
typedef void* jsExecState; // one script call of a bound function
typedef int64_t jsValue;   // a value inside that call (0 is undefined)
struct wkeSettings;        // no settings are used: pass null
typedef jsValue (*wkeJsNativeFunction)(jsExecState es, void* param);

typedef void (*wkeInitializeExFn)(const wkeSettings* settings);
typedef void (*wkeShutdownFn)();
// Binds a global script function `name` (declared with `argCount` arguments) to `fn`, which is
// called with `param` whenever a script calls it.
typedef void (*wkeJsBindFunctionFn)(const char* name, wkeJsNativeFunction fn, void* param, unsigned argCount);
// Argument `argIdx` of the call (undefined when the script passed fewer).
typedef jsValue (*jsArgFn)(jsExecState es, int argIdx);
// The value as UTF-16 text, valid until the bound function returns; an undefined value gives an
// empty text.
typedef const char16_t* (*jsToStringWFn)(jsExecState es, jsValue v);
typedef jsValue (*jsUndefinedFn)();
// Runs a script (UTF-16, NUL-terminated) in the engine's global scope: 0, or -1 when it threw or
// the engine is not initialised. Pages of the advertisement module run through it.
typedef int (*wkeRunScriptFn)(const char16_t* script);
}

// ---------------------------------------------------------------------------------------------
// AutoUpdate: the updater program, started with two arguments: the version code ("115") and the
// version information ("540115001").
