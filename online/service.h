#pragma once
// The installation's identity values (AppInfo) and the signed start-up request to the vendor's
// service, which tells whether a newer version is published.
#include <string>
#include <utility>
#include <vector>

#include <QString>

#include "online/curlhttp.h"

// Identity values sent by the service request and the exception report, and the service's answer.
struct AppInfo {
    QString pid;                // config.ini [App] pid, default "540"
    QString versionCode;        // "115", set by SetVersionInfo
    QString sid;                // config.ini [App] sid, default "001"
    QString installMarker;      // config.ini [App] fsi as a decimal integer, default "1"
    QString versionInformation; // pid + versionCode + sid, set by SetVersionInfo
    QString machineId;          // machineid::ComputeMachineId
    bool updateAvailable = false;
    QString updateMemo; // release notes, lines separated by "  \n"
};

namespace service {

// The built-in version code: version 1.1.5 without dots.
inline constexpr char kVersionCode[] = "115";

using ParamList = std::vector<std::pair<std::string, std::string>>;

// The process-wide record. Written while the process starts (BuildAppInfo, SetVersionInfo,
// LoadServiceInfo), read-only afterwards.
AppInfo& GetAppInfo();

// Fills the record from scratch: makes sure "config.ini" exists, reads sid, pid and fsi, writes
// fsi = 1 back, and computes the machine identifier. Call once, first thing when the process
// starts (a second instance does it too).
void BuildAppInfo();

// Sets versionCode to "115" and versionInformation to pid + versionCode + sid.
void SetVersionInfo();

// 32 characters, each an upper-case letter, a lower-case letter or a digit (class first, each with
// equal chance, then a member of the class).
std::string MakeNonce();

// Upper-case MD5 of the pairs sorted by key, written "k=v" joined by "&", followed by "&key=" and
// the signing key (endpoints::ServiceKey() in the first form). The values are signed raw.
std::string SignParameters(const ParamList& pairs);
std::string SignParameters(const ParamList& pairs, const std::string& key);

// The URL of the start-up request for the record's values and a nonce: the values are
// percent-encoded (RFC 3986), the signature is computed over the raw values.
std::string ServiceInfoUrl(const AppInfo& info, const std::string& nonce);

// Sends the start-up request and records its answer in the record (updateAvailable, updateMemo).
// Blocks at most 8 s to connect and 10 s in all; never throws and never shows anything, whatever
// the service does. The second form takes other limits (tests).
void LoadServiceInfo() noexcept;
void LoadServiceInfo(const HttpGetLimits& limits) noexcept;

// Applies a reply body to a record: nothing changes unless it is valid JSON with "errno" "1000".
void ApplyServiceReply(const std::string& body, AppInfo& info);

} // namespace service
