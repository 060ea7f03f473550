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
// adv: the advertisement module. It shows no advertising; it performs the actions the program and
// pages ask for ("install" of a companion tool) and reports its progress as status texts.

// The program's callback object, handed to the module with SetCallback.
class IBLLAdvertiseMgrInterface {
  public:
    // Slot 0. A status text (UTF-16, NUL-terminated), e.g. "download;". Called from any thread of
    // the module; returns when the program has handled it (or at once when it cannot any more).
    virtual void ReportStatus(const char16_t* text) = 0;
    // Slot 1. Shows a file the module has saved (absolute path, UTF-16) in the file manager.
    // Returns at once; the program does it on its user-interface thread.
    virtual void ShowFileInFolder(const char16_t* path) = 0;

  protected:
    ~IBLLAdvertiseMgrInterface() = default;
};

class AdvertiseMgr {
  public:
    // Slot 0. Performs an action (action, parameter, extra). The program issues "install" with a
    // companion tool's address; pages may ask for anything, and the module decides what it does.
    virtual void RunAction(const char16_t* action, const char16_t* parameter, const char16_t* extra) = 0;
    // Slot 1. The program's callback object (null: no reports).
    virtual void SetCallback(IBLLAdvertiseMgrInterface* callback) = 0;
    // Slot 2. A user identifier; this program has no accounts and passes an empty text.
    virtual void SetUserId(const char16_t* id) = 0;

  protected:
    ~AdvertiseMgr() = default;
};

extern "C" {
typedef AdvertiseMgr* (*GetAdvertiseMgrFn)();
typedef void (*ReleaseAdvertiseMgrFn)();
// Exported by adv: the manager (made on first call), and its release. Release ends the module's
// work (a download in progress is cancelled and its partial file removed) before it returns.
AdvertiseMgr* getBLLAdvertiseMgrDLL();
void releaseBLLAdvertiseMgrDLL();
}

// ---------------------------------------------------------------------------------------------
// AutoUpdate: the updater program, started with two arguments: the version code ("115") and the
// version information ("540115001").
