#pragma once
// Synchronous HTTP requests on libcurl's easy interface.
//
// Two facilities: the request objects (CCurlHttpBase and its POST/GET subclasses), which keep the
// received body and a readable last-error text, and the plain function HttpGetToString. Both block
// the calling thread, never retry, never follow redirects and treat an HTTP error status as a
// completed transfer.
//
// Texts: the last-error and response buffers hold UTF-16. Format strings and %s arguments of the
// formatting operations are UTF-8 (the system's code page on Linux).
#include <atomic>
#include <cstdarg>
#include <cstddef>
#include <string>

#include <QString>

typedef void CURL;
struct curl_slist;

// Growable UTF-16 text buffer. Created with room for 260 characters (terminator included) holding
// an empty string.
class CBufferDynamic {
  public:
    static constexpr int kInitialCapacity = 260;
    CBufferDynamic();
    virtual ~CBufferDynamic();
    // Replaces the block by a new one of `capacity` characters holding an empty string.
    virtual void allocate(int capacity);

    int capacity() const { return capacity_; }
    char16_t* text() { return text_; }
    const char16_t* text() const { return text_; }

    CBufferDynamic(const CBufferDynamic&) = delete;
    CBufferDynamic& operator=(const CBufferDynamic&) = delete;

  private:
    int capacity_ = 0;
    char16_t* text_ = nullptr;
};

// Base of every object that reports a last error and a response text.
class CUniteBase {
  public:
    CUniteBase() = default;
    virtual ~CUniteBase() = default;

    virtual void reset() {}
    virtual void setLastError(const char* format, ...) __attribute__((format(printf, 2, 3)));
    virtual const char16_t* getLastError() const;
    virtual void clearLastError();
    virtual void setResponse(const char* format, ...) __attribute__((format(printf, 2, 3)));
    virtual const char16_t* getResponse() const;
    virtual void clearResponse();
    virtual void SetLastError(const char* format, ...) __attribute__((format(printf, 2, 3)));
    virtual const char16_t* GetLastError() const { return getLastError(); }
    virtual void ClearLastError() { clearLastError(); }
    virtual void SetResponse(const char* format, ...) __attribute__((format(printf, 2, 3)));
    virtual const char16_t* GetResponse() const { return getResponse(); }
    virtual void ClearResponse() { clearResponse(); }

    // Convenience copies of the two texts.
    QString LastErrorText() const { return QString::fromUtf16(GetLastError()); }
    QString ResponseText() const { return QString::fromUtf16(GetResponse()); }

    // Capacities, for callers that watch the buffers grow.
    int lastErrorCapacity() const { return lastError_.capacity(); }
    int responseCapacity() const { return response_.capacity(); }

  protected:
    // Formats into `buf`, growing it by doubling; `op` names the operation in the fallback texts.
    static void FormatInto(CBufferDynamic& buf, const char* op, const char* format, va_list args);

  private:
    CBufferDynamic lastError_;
    CBufferDynamic response_;
};

// One HTTP request on a reusable libcurl easy handle.
class CCurlHttpBase : public CUniteBase {
  public:
    CCurlHttpBase();
    CCurlHttpBase(const std::string& url, const std::string& caPath, int connectTimeoutMs, int timeoutSec,
                  bool debug);
    ~CCurlHttpBase() override;

    void reset() override;

    // Runs the transfer. True when it completed, whatever the HTTP status; body() then holds the
    // received bytes. False when no handle could be made, an option was refused or the transfer
    // failed; the last error then holds the reason.
    virtual bool prepare();
    virtual bool perform();
    virtual void releaseHandle(bool keep);
    virtual bool applyCommonOptions();
    virtual bool applyMethodOptions();
    virtual bool beforePerform() { return true; }
    virtual bool afterPerform() { return true; }
    virtual void clearHeaders();
    virtual bool addHeader(const char* line);
    virtual void clearBody();
    virtual bool initCurl();
    virtual bool addDefaultHeaders();
    virtual int onDebug(int type, const char* data, size_t size);
    // Appends to body(); a body that would grow past HttpGetLimits::kMaxReplyBytes ends the
    // transfer (a write error) with the bytes up to the limit kept.
    virtual size_t onWrite(const char* data, size_t size, size_t count);

    const std::string& url() const { return url_; }
    void setUrl(const std::string& v) { url_ = v; }
    const std::string& caPath() const { return caPath_; }
    void setCaPath(const std::string& v) { caPath_ = v; }
    int connectTimeoutMs() const { return connectTimeoutMs_; }
    void setConnectTimeoutMs(int v) { connectTimeoutMs_ = v; }
    int timeoutSec() const { return timeoutSec_; }
    void setTimeoutSec(int v) { timeoutSec_ = v; }
    bool debug() const { return debug_; }
    void setDebug(bool v) { debug_ = v; }
    const std::string& proxy() const { return proxy_; }
    void setProxy(const std::string& v) { proxy_ = v; }
    const std::string& body() const { return body_; }

    CCurlHttpBase(const CCurlHttpBase&) = delete;
    CCurlHttpBase& operator=(const CCurlHttpBase&) = delete;

  protected:
    CURL* handle() const { return handle_; }
    // Records libcurl's description of `code` as the last error.
    void setCurlError(int code);

  private:
    CURL* handle_ = nullptr;
    curl_slist* headers_ = nullptr;
    int connectTimeoutMs_ = 0;
    int timeoutSec_ = 0;
    bool debug_ = false;
    std::string url_;
    std::string caPath_;
    std::string body_;
    std::string proxy_;
};

// POST with a body (postFields), sent with libcurl's default form content type.
class CCurlHttpPost : public CCurlHttpBase {
  public:
    using CCurlHttpBase::CCurlHttpBase;
    bool applyMethodOptions() override;
    const std::string& postFields() const { return postFields_; }
    void setPostFields(const std::string& v) { postFields_ = v; }

  private:
    std::string postFields_;
};

// GET without a body.
class CCurlHttpQuery : public CCurlHttpBase {
  public:
    using CCurlHttpBase::CCurlHttpBase;
};

// Limits of HttpGetToString. The service request uses the defaults (8 s to connect, 10 s in all).
struct HttpGetLimits {
    long connectTimeoutMs = 8000;
    long timeoutMs = 10000;
    // When set, the transfer ends soon after it becomes true (result CURLE_ABORTED_BY_CALLBACK).
    const std::atomic<bool>* cancel = nullptr;
    // A reply longer than this ends the transfer (CURLE_WRITE_ERROR); the bytes up to the limit
    // stay in the body.
    size_t maxBytes = kMaxReplyBytes;
    static constexpr size_t kMaxReplyBytes = 64 * 1024;
};

// GET `url` and append the received bytes to `body`. Returns libcurl's result code: 0 on success,
// 2 (CURLE_FAILED_INIT) when no handle could be created.
int HttpGetToString(const std::string& url, std::string& body);
int HttpGetToString(const std::string& url, std::string& body, const HttpGetLimits& limits);
