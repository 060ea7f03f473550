#include "ui/advhost.h"

#include "kit/hostwnd.h"
#include "kit/uithread.h"
#include "online/companion.h"
#include "player/messages.h"
#include "ui/dialogs.h"
#include "ui/startupbox.h"
#include "ui/webengine.h"

#include <set>

namespace {
// The hosts alive (UI thread only). The script binding outlives a host (the engine keeps it), so
// a click checks that its host still exists.
std::set<CBLLAdvertiseUI*>& LiveHosts() {
    static std::set<CBLLAdvertiseUI*> hosts;
    return hosts;
}
} // namespace

CBLLAdvertiseMgrLoader::CBLLAdvertiseMgrLoader(const QString& moduleDir) {
    if (moduleDir.isEmpty() || !module.Load(platform::ModuleFile(moduleDir, QStringLiteral("adv"))))
        velmo::EndForMissingModule(QStringLiteral("错误:无法加载adv模块,请重新安装程序"));
    getter = module.Function<GetAdvertiseMgrFn>("getBLLAdvertiseMgrDLL");
    release = module.Function<ReleaseAdvertiseMgrFn>("releaseBLLAdvertiseMgrDLL");
    if (!getter || !release)
        velmo::EndForMissingModule(QStringLiteral("错误:无法获取adv模块的函数,请重新安装程序"));
}

CBLLAdvertiseMgrLoader::~CBLLAdvertiseMgrLoader() {
    module.Free();
}

CBLLAdvertiseUI::CBLLAdvertiseUI(const QString& moduleDir) : loader_(moduleDir) {
    LiveHosts().insert(this);
    manager_ = loader_.getter();
    if (manager_)
        manager_->SetCallback(this);
}

CBLLAdvertiseUI::~CBLLAdvertiseUI() {
    LiveHosts().erase(this);
    // A module thread waiting in ReportStatus is let go before the module is told to end its
    // threads, so the release below cannot wait for a window that is going.
    if (kit::HostWnd* w = window_.exchange(nullptr))
        kit::RefuseUiCalls(w);
    if (manager_)
        manager_->SetCallback(nullptr);
    loader_.release();
    manager_ = nullptr;
}

void CBLLAdvertiseUI::Attach(kit::HostWnd* window, IBLLAdvertiseUI* owner) {
    kind_ = 0;
    owner_ = owner;
    window_.store(window);
    BindAdClick();
}

void CBLLAdvertiseUI::BindAdClick() {
    velmo::GetWebEngine().BindFunction("adClick", &CBLLAdvertiseUI::OnAdClick, this, 1);
}

jsValue CBLLAdvertiseUI::OnAdClick(jsExecState es, void* param) {
    velmo::WebEngine& web = velmo::GetWebEngine();
    auto* self = static_cast<CBLLAdvertiseUI*>(param);
    if (!LiveHosts().count(self))
        return web.Undefined();
    if (self->owner_)
        self->owner_->BeforeAdClick(self);
    const std::u16string action = web.ArgText(es, 0).toStdU16String();
    const std::u16string parameter = web.ArgText(es, 1).toStdU16String();
    const std::u16string extra = web.ArgText(es, 2).toStdU16String();
    // What the module does with a page's request is its own affair (it accepts only the
    // companion-tool installs).
    if (!action.empty() && self->manager_)
        self->manager_->RunAction(action.c_str(), parameter.c_str(), extra.c_str());
    return web.Undefined();
}

void CBLLAdvertiseUI::ReportStatus(const char16_t* text) {
    kit::HostWnd* w = window_.load();
    if (!w || !text)
        return;
    kit::SendCopyData(w, velmo::CD_AD_STATUS,
                      kit::Utf16Payload(companion::WrapStatus(QString::fromUtf16(text))));
}

void CBLLAdvertiseUI::ShowFileInFolder(const char16_t* path) {
    kit::HostWnd* w = window_.load();
    if (!w || !path)
        return;
    const QString file = QString::fromUtf16(path);
    kit::PostToUi(w, [file] { velmo::RunShowInFolder(file); });
}

void CBLLAdvertiseUI::InstallCompanionTool(int tool) {
    if (!manager_)
        return;
    companion::InstallCompanionTool(tool, [this](const QString& a, const QString& p, const QString& e) {
        manager_->RunAction(a.toStdU16String().c_str(), p.toStdU16String().c_str(),
                            e.toStdU16String().c_str());
    });
}
