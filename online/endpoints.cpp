/*
 * Resolves each service address, key and download checksum from an environment variable, falling
 * back to a compiled-in value. Nothing is cached, so every call reads the environment again and a
 * changed variable takes effect at the next call.
 */
#include "endpoints.h"

#include <QByteArray>
#include <QtGlobal>

namespace endpoints {
namespace {

// A variable that is set but empty counts as unset, so an empty VELMO_REPORT_URL still yields the
// built-in address.
QString Setting(const char* envName, const char* builtIn) {
    const QByteArray v = qgetenv(envName);
    return v.isEmpty() ? QString::fromUtf8(builtIn) : QString::fromUtf8(v);
}

} // namespace

QString ServiceBaseUrl() {
    return Setting("VELMO_SERVICE_BASE_URL", "https://api.velmovia.com/");
}
QString ServiceKey() {
    return Setting("VELMO_SERVICE_KEY", "vm8Qe2LcT5xw7RaPk3Nd");
}
QString ReportUrl() {
    return Setting("VELMO_REPORT_URL", "https://log.velmovia.com/DoLoadLog.php");
}

// Indices 0, 1 and 2 map to the variables ending in _1, _2 and _3; any other index returns an
// empty text without reading the environment.
QString CompanionToolUrl(int i) {
    static const char* const names[3] = {"VELMO_COMPANION_TOOL_URL_1", "VELMO_COMPANION_TOOL_URL_2",
                                         "VELMO_COMPANION_TOOL_URL_3"};
    static const char* const defaults[3] = {"https://dl.velmovia.com/tools/VelmoConvertIns.exe",
                                            "https://dl.velmovia.com/tools/VelmoShrinkIns.exe",
                                            "https://dl.velmovia.com/tools/VelmoSplice.exe"};
    if (i < 0 || i > 2)
        return QString();
    return Setting(names[i], defaults[i]);
}

// Uses the same index mapping as CompanionToolUrl, so index i gives the checksum expected for the
// installer at CompanionToolUrl(i).
QString CompanionToolSha256(int i) {
    static const char* const names[3] = {"VELMO_COMPANION_TOOL_SHA256_1", "VELMO_COMPANION_TOOL_SHA256_2",
                                         "VELMO_COMPANION_TOOL_SHA256_3"};
    static const char* const defaults[3] = {
        "5f0c7b2e9a41d83c6e27b94f10a5d6c3b8e2f47a91c05d3e6b7f28a4c9d1e063",
        "a83d1e6f42b97c05e8d3a6f19b24c7e05d8f3a61c2b94e7d0f6a35c8b1e27d94",
        "2c9e47b1f08a3d65c7e12f94b3a8d06e5c1f7b29a4e83d60c5b2f91a7e4d38c0"};
    if (i < 0 || i > 2)
        return QString();
    return Setting(names[i], defaults[i]);
}

// Unlike the other settings it has no built-in value: an unset or empty variable gives an empty
// text.
QString DownloadCaFile() {
    return QString::fromUtf8(qgetenv("VELMO_DOWNLOAD_CA_FILE"));
}

QString TutorialPageUrl() {
    return Setting("VELMO_TUTORIAL_PAGE_URL", "https://www.velmovia.com/help/");
}
QString ProductPageUrl() {
    return Setting("VELMO_PRODUCT_PAGE_URL", "https://www.velmovia.com/");
}
QString CustomerServicePageUrl() {
    return Setting("VELMO_CUSTOMER_SERVICE_PAGE_URL", "https://www.velmovia.com/kefu/");
}

} // namespace endpoints
