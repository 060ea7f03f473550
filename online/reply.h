#pragma once
// Reading the service's JSON reply to the start-up request "DoLoadInfo". Pure functions of the
// reply bytes: nothing here touches the network or the process-wide record, and nothing throws.
#include <string>

#include <QString>

namespace service {

struct ServiceReply {
    bool success = false;   // "errno" read as text is exactly "1000"
    std::string olVersion;  // "res"."OlVersion" as text, empty when missing
    std::string updateMemo; // "res"."UpdateMemo" as UTF-8 text, empty when missing
};

// Parses the reply. False when the body is not valid JSON, is not an object, or "errno" is not
// "1000"; `out` then holds success false and empty texts.
bool ParseServiceReply(const std::string& body, ServiceReply& out);

// True when `olVersion` is greater than `versionCode` in byte order (strcmp order, not numbers):
// against "115", "116", "1150" and "2" are newer, "115" and "1110" are not.
bool IsNewerVersion(const std::string& olVersion, const std::string& versionCode);

// Release notes for display: UTF-8 to text, every ASCII "," becomes two spaces and a line feed;
// cut to what the update dialog shows (lines and characters), with "…" where it was cut.
inline constexpr int kMemoMaxLines = 8;
inline constexpr int kMemoMaxChars = 400;
QString MemoText(const std::string& utf8Memo);

} // namespace service
