/*
 * Builds the process-wide AppInfo and performs the signed start-up request. BuildAppInfo fills the
 * identity fields from the INI file and the machine identifier. SetVersionInfo must run after it,
 * because it reads pid and sid and BuildAppInfo replaces the whole record. LoadServiceInfo then
 * signs the parameters, fetches the reply and applies it to that same record.
 */
#include "service.h"

#include <algorithm>
#include <random>

#include <QByteArray>

#include <openssl/evp.h>
#include <openssl/rand.h>

#include "online/endpoints.h"
#include "online/machineid.h"
#include "online/reply.h"
#include "settings/datadir.h"

namespace service {
namespace {

std::string Utf8(const QString& s) {
    return s.toStdString();
}

std::string Encode(const QString& value) {
    return value.toUtf8().toPercentEncoding().toStdString();
}

// Uniform random bytes: OpenSSL's generator, or the system's random device when it fails.
unsigned char RandomByte() {
    unsigned char b = 0;
    if (RAND_bytes(&b, 1) == 1)
        return b;
    static thread_local std::random_device device;
    return static_cast<unsigned char>(device() & 0xff);
}

// A uniform choice in [0, n) for n <= 256, by rejecting the uneven tail of the byte range.
int RandomBelow(int n) {
    // For n = 10 the limit is 250, so bytes 250 to 255 are drawn again and each remainder comes
    // from exactly 25 byte values.
    const int limit = 256 - 256 % n;
    for (;;) {
        const int b = RandomByte();
        if (b < limit)
            return b % n;
    }
}

} // namespace

AppInfo& GetAppInfo() {
    static AppInfo info;
    return info;
}

void BuildAppInfo() {
    AppInfo info;
    EnsureConfigFile();
    const QString app = QStringLiteral("App");
    info.sid = ReadIniString(app, QStringLiteral("sid"), QString());
    if (info.sid.isEmpty())
        info.sid = QStringLiteral("001");
    info.pid = ReadIniString(app, QStringLiteral("pid"), QString());
    if (info.pid.isEmpty())
        info.pid = QStringLiteral("540");
    // The stored fsi value, 1 when missing, becomes this start's install marker; the key is then
    // written as 1, so later starts report 1 unless the file changes.
    const int fsi = ReadIniInt(app, QStringLiteral("fsi"), 1);
    WriteIniString(app, QStringLiteral("fsi"), QStringLiteral("1"));
    info.installMarker = QString::number(fsi);
    info.machineId = QString::fromStdString(machineid::ComputeMachineId());
    // The whole record is replaced, including any version fields set earlier.
    GetAppInfo() = info;
}

void SetVersionInfo() {
    AppInfo& info = GetAppInfo();
    info.versionCode = QString::fromLatin1(kVersionCode);
    info.versionInformation = info.pid + info.versionCode + info.sid;
}

std::string MakeNonce() {
    static const char* const kClasses[3] = {"ABCDEFGHIJKLMNOPQRSTUVWXYZ", "abcdefghijklmnopqrstuvwxyz",
                                            "0123456789"};
    static const int kSizes[3] = {26, 26, 10};
    std::string nonce;
    for (int i = 0; i < 32; ++i) {
        // The class is chosen first and the character within it second, each through RandomBelow,
        // for 32 characters in all.
        const int c = RandomBelow(3);
        nonce.push_back(kClasses[c][RandomBelow(kSizes[c])]);
    }
    return nonce;
}

std::string SignParameters(const ParamList& pairs) {
    return SignParameters(pairs, Utf8(endpoints::ServiceKey()));
}

std::string SignParameters(const ParamList& pairs, const std::string& key) {
    ParamList sorted = pairs;
    // A stable sort by key only, so pairs sharing a key keep their given order. Values are joined
    // raw and unencoded as k=v separated by &, then &key= and the key are appended.
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    std::string text;
    for (const auto& [k, v] : sorted) {
        if (!text.empty())
            text += '&';
        text += k + '=' + v;
    }
    text += "&key=" + key;
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    const bool ok = EVP_Digest(text.data(), text.size(), digest, &len, EVP_md5(), nullptr) == 1;
    // The signed text holds the key: wipe it.
    std::fill(text.begin(), text.end(), '\0');
    if (!ok)
        return std::string();
    static const char kHex[] = "0123456789ABCDEF";
    std::string sign;
    // Upper-case hex of the whole digest, 32 characters for MD5.
    for (unsigned i = 0; i < len; ++i) {
        sign.push_back(kHex[digest[i] >> 4]);
        sign.push_back(kHex[digest[i] & 15]);
    }
    return sign;
}

std::string ServiceInfoUrl(const AppInfo& info, const std::string& nonce) {
    // The signed pairs are already in key order. The URL lists them in a different order and
    // percent-encodes the values, while the signature covers the raw values.
    const ParamList pairs = {{"install", Utf8(info.installMarker)},
                             {"m_id", Utf8(info.machineId)},
                             {"nonce_str", nonce},
                             {"version_information", Utf8(info.versionInformation)}};
    const std::string sign = SignParameters(pairs);
    return Utf8(endpoints::ServiceBaseUrl()) +
           "Index/UserLogin/DoLoadInfo?install=" + Encode(info.installMarker) +
           "&m_id=" + Encode(info.machineId) + "&version_information=" + Encode(info.versionInformation) +
           "&nonce_str=" + Encode(QString::fromStdString(nonce)) + "&sign=" + sign;
}

void ApplyServiceReply(const std::string& body, AppInfo& info) {
    ServiceReply reply;
    if (!ParseServiceReply(body, reply))
        return;
    // Only ever sets updateAvailable: a reply that is not newer leaves an earlier true in place,
    // and an empty memo keeps the previous one.
    if (IsNewerVersion(reply.olVersion, Utf8(info.versionCode)))
        info.updateAvailable = true;
    if (!reply.updateMemo.empty())
        info.updateMemo = MemoText(reply.updateMemo);
}

void LoadServiceInfo() noexcept {
    LoadServiceInfo(HttpGetLimits());
}

void LoadServiceInfo(const HttpGetLimits& limits) noexcept {
    try {
        AppInfo& info = GetAppInfo();
        std::string body;
        // The result code is not examined: whatever arrived is evaluated.
        HttpGetToString(ServiceInfoUrl(info, MakeNonce()), body, limits);
        ApplyServiceReply(body, info);
    } catch (...) {
        // A start-up request that fails in any way changes nothing.
    }
}

} // namespace service
