// The program's side of the advertisement module ("adv" beside the executable): loading it with
// the main window, the callback object it reports through, the pages' script function "adClick",
// and the companion-tool requests of the tools menu.
#pragma once

#include "platform/modules.h"
#include "velmo_modules.h"

#include <QString>
#include <atomic>

namespace kit {
class HostWnd;
}
class CBLLAdvertiseUI;

// What the advertisement host needs from the main window.
class IBLLAdvertiseUI {
  public:
    // A page called adClick; runs before its arguments are read.
    virtual void BeforeAdClick(CBLLAdvertiseUI* ui) = 0;

  protected:
    ~IBLLAdvertiseUI() = default;
};

// The module and its two exports. When the module cannot be loaded, or an export is missing, it
// shows the box and ends the program (velmo::EndForMissingModule); it never returns half-loaded.
class CBLLAdvertiseMgrLoader {
  public:
    explicit CBLLAdvertiseMgrLoader(const QString& moduleDir);
    virtual ~CBLLAdvertiseMgrLoader();

    platform::Module module;
    GetAdvertiseMgrFn getter = nullptr;
    ReleaseAdvertiseMgrFn release = nullptr;
};

// Owned by the main window for its whole life; through it the window owns the module.
class CBLLAdvertiseUI : public IBLLAdvertiseMgrInterface {
  public:
    // Loads the module from `moduleDir` and registers this object as its callback.
    explicit CBLLAdvertiseUI(const QString& moduleDir = platform::ExecutableDir());

    // From any thread of the module: the status as copy-data kind 0 "adStatus('<text>')" to the
    // window, waiting until it has been handled. Goes nowhere before Attach and returns at once
    // once the window is closing.
    void ReportStatus(const char16_t* text) override;
    // From any thread: shows the file in the file manager on the UI thread (velmo::RunShowInFolder).
    void ShowFileInFolder(const char16_t* path) override;

    // Calls of the module are refused from here on; then the module is released and freed.
    virtual ~CBLLAdvertiseUI();
    // Binds the global script function adClick of the web engine to this object.
    virtual void BindAdClick();

    // The window's initialisation: the window and its IBLLAdvertiseUI facet, then BindAdClick.
    void Attach(kit::HostWnd* window, IBLLAdvertiseUI* owner);
    AdvertiseMgr* Manager() const { return manager_; }
    // The tools menu's request for tool 1..3: RunAction("install", address, extra).
    void InstallCompanionTool(int tool);

    CBLLAdvertiseUI(const CBLLAdvertiseUI&) = delete;
    CBLLAdvertiseUI& operator=(const CBLLAdvertiseUI&) = delete;

  private:
    static jsValue OnAdClick(jsExecState es, void* param);

    int kind_ = 0;
    std::atomic<kit::HostWnd*> window_{nullptr};
    IBLLAdvertiseUI* owner_ = nullptr;
    AdvertiseMgr* manager_ = nullptr;
    CBLLAdvertiseMgrLoader loader_;
};
