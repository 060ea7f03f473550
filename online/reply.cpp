/*
 * Turns the start-up reply into a ServiceReply and the release notes into display text.
 * ParseServiceReply parses strictly and reads each member through Member and AsText, so a member
 * of an unexpected type becomes an empty text rather than an error. IsNewerVersion and MemoText
 * then work on the extracted texts.
 */
#include "reply.h"

#include <cmath>
#include <cstring>
#include <memory>

#include <QStringList>

#include <json/json.h>

namespace service {
namespace {

// A member read as text: strings as they are, numbers as their decimal text, anything else empty.
std::string AsText(const Json::Value& v) {
    switch (v.type()) {
    case Json::stringValue:
        return v.asString();
    case Json::intValue:
        return std::to_string(v.asLargestInt());
    case Json::uintValue:
        return std::to_string(v.asLargestUInt());
    case Json::realValue: {
        const double d = v.asDouble();
        // An integral real such as 1000.0 prints as 1000, so it still matches the success code;
        // the bound keeps the value within long long.
        if (std::isfinite(d) && d == std::floor(d) && std::fabs(d) < 9.0e15)
            return std::to_string(static_cast<long long>(d));
        return v.asString();
    }
    case Json::booleanValue:
        return v.asBool() ? "true" : "false";
    default:
        return std::string();
    }
}

const Json::Value* Member(const Json::Value& object, const char* name) {
    if (!object.isObject())
        return nullptr;
    // A parent that is not an object gives null, so a res that is an array or a string is skipped.
    return object.find(name, name + std::strlen(name));
}

} // namespace

bool ParseServiceReply(const std::string& body, ServiceReply& out) {
    out = ServiceReply();
    try {
        Json::CharReaderBuilder builder;
        builder["collectComments"] = false;
        // Trailing content after the top-level value makes the parse fail.
        builder["failIfExtra"] = true;
        std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
        Json::Value root;
        std::string errors;
        if (!reader->parse(body.data(), body.data() + body.size(), &root, &errors))
            return false;
        if (!root.isObject())
            return false;
        const Json::Value* err = Member(root, "errno");
        if (!err || AsText(*err) != "1000") {
            // The failure description is read and dropped: nothing is shown or logged.
            if (const Json::Value* msg = Member(root, "errmsg"))
                (void)AsText(*msg);
            return false;
        }
        ServiceReply reply;
        reply.success = true;
        if (const Json::Value* res = Member(root, "res")) {
            if (const Json::Value* v = Member(*res, "OlVersion"))
                reply.olVersion = AsText(*v);
            if (const Json::Value* v = Member(*res, "UpdateMemo"))
                reply.updateMemo = AsText(*v);
        }
        out = std::move(reply);
        return true;
    } catch (...) {
        // Any exception resets out, so a failed parse never leaves fields partly filled.
        out = ServiceReply();
        return false;
    }
}

bool IsNewerVersion(const std::string& olVersion, const std::string& versionCode) {
    // The comparison stops at an embedded NUL, since only the c_str forms are compared.
    return std::strcmp(olVersion.c_str(), versionCode.c_str()) > 0;
}

QString MemoText(const std::string& utf8Memo) {
    QString text = QString::fromUtf8(utf8Memo.data(), static_cast<qsizetype>(utf8Memo.size()));
    // Commas turn into line breaks before lines are counted: a memo with eight commas has nine
    // lines and is cut to eight.
    text.replace(QLatin1Char(','), QStringLiteral("  \n"));
    // No more than the update dialog can show.
    QStringList lines = text.split(QLatin1Char('\n'));
    bool cut = lines.size() > kMemoMaxLines;
    if (cut)
        lines.resize(kMemoMaxLines);
    text = lines.join(QLatin1Char('\n'));
    if (text.size() > kMemoMaxChars) {
        text.truncate(kMemoMaxChars);
        // Dropping a dangling high surrogate keeps a character outside the BMP from being split.
        // The ellipsis is appended after the cut, so the result can reach 401 characters.
        if (text.back().isHighSurrogate())
            text.chop(1);
        cut = true;
    }
    if (cut)
        text += QStringLiteral("…");
    return text;
}

} // namespace service
