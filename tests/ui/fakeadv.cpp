// A stand-in "adv.so" for the host tests: records every call of the manager, and on
// RunAction("report", text) reports the text from a thread of its own, as the real module does.
// Built without its exports (VELMO_NO_EXPORT) it is the incomplete module.
#include "velmo_modules.h"

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

std::mutex g_mutex;
std::vector<std::u16string> g_calls;
std::atomic<int> g_reported{0};

class FakeMgr final : public AdvertiseMgr {
  public:
    ~FakeMgr() {
        for (auto& t : threads_)
            t.join();
    }
    void RunAction(const char16_t* action, const char16_t* parameter, const char16_t* extra) override {
        Record(u"RunAction|" + std::u16string(action) + u"|" + parameter + u"|" + extra);
        if (std::u16string(action) == u"report") {
            std::u16string text(parameter);
            IBLLAdvertiseMgrInterface* cb = callback_;
            threads_.emplace_back([cb, text] {
                if (cb)
                    cb->ReportStatus(text.c_str());
                ++g_reported;
            });
        }
    }
    void SetCallback(IBLLAdvertiseMgrInterface* callback) override {
        callback_ = callback;
        Record(callback ? u"SetCallback" : u"SetCallback|null");
    }
    void SetUserId(const char16_t* id) override { Record(u"SetUserId|" + std::u16string(id)); }

  private:
    static void Record(const std::u16string& s) {
        std::lock_guard<std::mutex> lock(g_mutex);
        g_calls.push_back(s);
    }
    IBLLAdvertiseMgrInterface* callback_ = nullptr;
    std::vector<std::thread> threads_;
};

} // namespace

#define FAKE_EXPORT extern "C" __attribute__((visibility("default")))

#ifndef VELMO_NO_EXPORT
static FakeMgr* g_mgr = nullptr;
FAKE_EXPORT AdvertiseMgr* getBLLAdvertiseMgrDLL() {
    if (!g_mgr)
        g_mgr = new FakeMgr;
    return g_mgr;
}
FAKE_EXPORT void releaseBLLAdvertiseMgrDLL() {
    delete g_mgr;
    g_mgr = nullptr;
    std::lock_guard<std::mutex> lock(g_mutex);
    g_calls.push_back(u"release");
}
#endif

// For the tests: the calls so far ("RunAction|a|p|e", "SetUserId|x", ...), cleared by reading.
FAKE_EXPORT int fakeAdvTakeCalls(char16_t* out, int capacity) {
    std::lock_guard<std::mutex> lock(g_mutex);
    std::u16string all;
    for (const auto& c : g_calls)
        all += c + u"\n";
    g_calls.clear();
    const int n = int(all.size()) < capacity - 1 ? int(all.size()) : capacity - 1;
    all.copy(out, size_t(n));
    out[n] = 0;
    return n;
}
// Reports that have returned to the module.
FAKE_EXPORT int fakeAdvReported() {
    return g_reported.load();
}
