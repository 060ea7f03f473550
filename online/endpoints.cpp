#include "endpoints.h"

#include <QByteArray>
#include <QtGlobal>

namespace endpoints {
namespace {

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
