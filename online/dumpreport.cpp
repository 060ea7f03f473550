#include "dumpreport.h"

#include <cstdio>
#include <cstring>

#include <curl/curl.h>

#include <QByteArray>
#include <QStringDecoder>

#include "online/curlhttp.h"
#include "online/endpoints.h"
#include "online/service.h"
#include "settings/localfiles.h"

namespace report {
namespace {

std::string FormValue(const QString& value) {
    return value.toUtf8().toPercentEncoding().toStdString();
}

int Cancelled(void* flag, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    return static_cast<const std::atomic<bool>*>(flag)->load() ? 1 : 0;
}

// The report request: its reply is capped (a longer one fails the transfer), and a cancel ends it
// within about a second (libcurl asks at least that often, also while it connects).
class ReportPost : public CCurlHttpPost {
  public:
    ReportPost(const std::string& url, const std::atomic<bool>* cancel)
        : CCurlHttpPost(url, std::string(), kReportConnectTimeoutMs, kReportTimeoutSec, false),
          cancel_(cancel) {}
    bool beforePerform() override {
        return curl_easy_setopt(handle(), CURLOPT_XFERINFOFUNCTION, &Cancelled) == CURLE_OK &&
               curl_easy_setopt(handle(), CURLOPT_XFERINFODATA, const_cast<std::atomic<bool>*>(cancel_)) ==
                   CURLE_OK &&
               curl_easy_setopt(handle(), CURLOPT_NOPROGRESS, 0L) == CURLE_OK;
    }
    size_t onWrite(const char* data, size_t size, size_t count) override {
        if (received_ + size * count > kMaxReplyBytes)
            return 0; // libcurl ends the transfer with a write error
        received_ += size * count;
        return CCurlHttpPost::onWrite(data, size, count);
    }

  private:
    const std::atomic<bool>* cancel_;
    size_t received_ = 0;
};

} // namespace

CBLLDumpCatchUpload::CBLLDumpCatchUpload(MessageBoxFn messageBox) : messageBox_(std::move(messageBox)) {}

CBLLDumpCatchUpload::~CBLLDumpCatchUpload() = default;

QString DescriptionText(const char* description) {
    if (!description)
        return QString();
    QStringDecoder decoder(QStringDecoder::System);
    QString text =
        decoder.decode(QByteArrayView(description, static_cast<qsizetype>(std::strlen(description))));
    if (decoder.hasError())
        return QString();
    return text;
}

std::string ReportBody(const QString& exception, const AppInfo& info) {
    return "exception=" + FormValue(exception) + "&mcode=" + FormValue(info.machineId) +
           "&uid=" + "&vform=" + FormValue(info.versionInformation);
}

int CBLLDumpCatchUpload::OnDumpCaught(void* /*context*/, const char* description) {
    if (cancelled_)
        return 1;
    ReportPost request(endpoints::ReportUrl().toStdString(), &cancelled_);
    request.setPostFields(ReportBody(DescriptionText(description), service::GetAppInfo()));
    if (request.perform()) {
        const std::string& body = request.body();
        const QString reply = QString::fromUtf8(body.data(), static_cast<qsizetype>(body.size()));
        // The log holds the reply in the console's code page, which is UTF-8 here.
        WriteLogFile(reply.toUtf8());
        if (messageBox_)
            messageBox_(QStringLiteral("提示"), reply);
    } else if (!cancelled_) {
        // The library's own text is English and technical: it goes to standard error, the user
        // reads what happened.
        std::fprintf(stderr, "velmo: crash report not sent: %s\n",
                     request.LastErrorText().toLocal8Bit().constData());
        if (messageBox_)
            messageBox_(QStringLiteral("错误"), kReportNotSentText);
    }
    return 1;
}

} // namespace report
