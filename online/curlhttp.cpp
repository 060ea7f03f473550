/*
 * Runs blocking HTTP transfers on libcurl's easy interface and keeps error and response texts as
 * UTF-16. A request object reuses one easy handle across calls. Its perform clears the body,
 * creates the handle and default headers when they are missing, applies the shared options and
 * then the subclass's method options, and runs the transfer, with received data reaching body_
 * through a static trampoline capped at 64 KiB. reset frees the handle and header list, while
 * clearBody keeps them. HttpGetToString instead uses a fresh handle per call, appends to the
 * caller's string up to its own limit and can be cancelled through the progress callback; both
 * paths run libcurl's global setup first.
 */
#include "curlhttp.h"

#include <cstdio>
#include <cstring>
#include <mutex>

#include <curl/curl.h>

namespace {

// libcurl's global initialisation, made once per process. A failure leaves the flag false so
// that the next request object tries again. Guarded, because the first request of a run may come
// from the crash reporter's thread.
std::mutex gInitMutex;
// Set only after a successful init, and read and written only under gInitMutex.
bool gLibraryReady = false;

void GlobalInit() {
    std::lock_guard<std::mutex> lock(gInitMutex);
    if (!gLibraryReady && curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK)
        gLibraryReady = true;
}

// libcurl passes WRITEDATA back as object; applyCommonOptions sets it to the request itself, so
// the virtual onWrite decides what is kept.
size_t WriteTrampoline(char* data, size_t size, size_t count, void* object) {
    return static_cast<CCurlHttpBase*>(object)->onWrite(data, size, count);
}

int DebugTrampoline(CURL*, curl_infotype type, char* data, size_t size, void* object) {
    return static_cast<CCurlHttpBase*>(object)->onDebug(static_cast<int>(type), data, size);
}

// A nonzero return makes libcurl stop with CURLE_ABORTED_BY_CALLBACK; the progress counts are
// ignored and only the flag matters.
int CancelCheck(void* flag, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    return static_cast<const std::atomic<bool>*>(flag)->load() ? 1 : 0;
}

// Appends up to `limit` bytes in all; a reply that goes past it ends the transfer.
size_t AppendCapped(std::string& body, const char* data, size_t n, size_t limit) {
    // Example: a body of 65530 bytes, a chunk of 10 and a limit of 65536 keep 6 bytes and return
    // 0; because 0 differs from the chunk size, libcurl ends the transfer with a write error.
    if (body.size() + n > limit) {
        body.append(data, limit > body.size() ? limit - body.size() : 0);
        return 0; // CURLE_WRITE_ERROR
    }
    body.append(data, n);
    return n;
}

struct CappedBody {
    std::string* body;
    size_t limit;
};

// The limit here is absolute: HttpGetToString sets it to the string's starting size plus maxBytes,
// so text already in the string is not counted against the cap.
size_t AppendToString(char* data, size_t size, size_t count, void* target) {
    auto* t = static_cast<CappedBody*>(target);
    // Returning a count other than size * count makes libcurl fail the transfer.
    if (!t || !t->body || !data)
        return static_cast<size_t>(-1);
    return AppendCapped(*t->body, data, size * count, t->limit);
}

void StoreText(CBufferDynamic& buf, const QString& text) {
    const int len = static_cast<int>(text.size());
    // The terminator needs a slot, so growth starts when len equals the capacity. Example:
    // capacity 260 and 600 characters double to 520, then 1040. allocate drops the old text, which
    // is overwritten anyway.
    if (len >= buf.capacity()) {
        int cap = buf.capacity() > 0 ? buf.capacity() : CBufferDynamic::kInitialCapacity;
        while (cap <= len)
            cap *= 2;
        buf.allocate(cap);
    }
    std::memcpy(buf.text(), text.utf16(), sizeof(char16_t) * len);
    buf.text()[len] = 0;
}

} // namespace

// ---- CBufferDynamic ----

CBufferDynamic::CBufferDynamic() {
    allocate(kInitialCapacity);
}

CBufferDynamic::~CBufferDynamic() {
    delete[] text_;
}

void CBufferDynamic::allocate(int capacity) {
    if (capacity < 1)
        capacity = 1;
    auto* block = new char16_t[capacity];
    block[0] = 0;
    delete[] text_;
    text_ = block;
    capacity_ = capacity;
}

// ---- CUniteBase ----

void CUniteBase::FormatInto(CBufferDynamic& buf, const char* op, const char* format, va_list args) {
    // vsnprintf consumes a va_list, so each of the two passes works on its own copy and args stays
    // valid for the caller's va_end.
    va_list measure;
    va_copy(measure, args);
    // A null buffer with size 0 only measures: n is the formatted length in bytes, terminator
    // excluded.
    const int n = std::vsnprintf(nullptr, 0, format, measure);
    va_end(measure);
    if (n < 0) {
        StoreText(buf, QStringLiteral("Err:_vsctprintf,") + QLatin1String(op));
        return;
    }
    // The extra byte holds the terminator that vsnprintf always writes.
    std::string utf8(static_cast<size_t>(n) + 1, '\0');
    va_list again;
    va_copy(again, args);
    const int m = std::vsnprintf(utf8.data(), utf8.size(), format, again);
    va_end(again);
    if (m < 0) {
        StoreText(buf, QString::asprintf("Err:_stprintf_s,%s,%d", op, m));
        return;
    }
    // The UTF-8 result is decoded before storing, so the buffer holds UTF-16.
    utf8.resize(static_cast<size_t>(m));
    StoreText(buf, QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size())));
}

void CUniteBase::setLastError(const char* format, ...) {
    va_list args;
    va_start(args, format);
    FormatInto(lastError_, "CUniteBase::setLastError", format, args);
    va_end(args);
}

// Behaves exactly like setLastError; the two differ only in the operation name that appears in the
// fallback error texts.
void CUniteBase::SetLastError(const char* format, ...) {
    va_list args;
    va_start(args, format);
    FormatInto(lastError_, "CUniteBase::SetLastError", format, args);
    va_end(args);
}

void CUniteBase::setResponse(const char* format, ...) {
    va_list args;
    va_start(args, format);
    FormatInto(response_, "CUniteBase::setResponse", format, args);
    va_end(args);
}

void CUniteBase::SetResponse(const char* format, ...) {
    va_list args;
    va_start(args, format);
    FormatInto(response_, "CUniteBase::SetResponse", format, args);
    va_end(args);
}

const char16_t* CUniteBase::getLastError() const {
    return lastError_.text();
}
// Writes a terminator at the start and keeps the block and its capacity.
void CUniteBase::clearLastError() {
    lastError_.text()[0] = 0;
}
const char16_t* CUniteBase::getResponse() const {
    return response_.text();
}
void CUniteBase::clearResponse() {
    response_.text()[0] = 0;
}

// ---- CCurlHttpBase ----

CCurlHttpBase::CCurlHttpBase() {
    // Every constructor runs the global setup, so a new request retries after an earlier failed
    // initialisation.
    GlobalInit();
}

CCurlHttpBase::CCurlHttpBase(const std::string& url, const std::string& caPath, int connectTimeoutMs,
                             int timeoutSec, bool debug)
    : connectTimeoutMs_(connectTimeoutMs), timeoutSec_(timeoutSec), debug_(debug), url_(url),
      caPath_(caPath) {
    GlobalInit();
}

CCurlHttpBase::~CCurlHttpBase() {
    if (headers_)
        curl_slist_free_all(headers_);
    if (handle_)
        curl_easy_cleanup(handle_);
}

// Frees the handle and headers and zeroes the timeouts and debug flag; the URL, CA path, proxy and
// body keep their values.
void CCurlHttpBase::reset() {
    GlobalInit();
    releaseHandle(false);
    connectTimeoutMs_ = 0;
    timeoutSec_ = 0;
    debug_ = false;
}

void CCurlHttpBase::setCurlError(int code) {
    setLastError("%s", curl_easy_strerror(static_cast<CURLcode>(code)));
}

bool CCurlHttpBase::prepare() {
    clearBody();
    if (!initCurl())
        return false;
    return addDefaultHeaders();
}

// Order matters: prepare must create the handle and headers before applyCommonOptions hands
// headers_ to libcurl, and method options come last so a subclass can build on the common ones.
// The body is cleared first, so body() holds only this run's bytes.
bool CCurlHttpBase::perform() {
    if (!prepare())
        return false;
    if (!applyCommonOptions())
        return false;
    if (!applyMethodOptions())
        return false;
    if (!beforePerform())
        return false;
    const CURLcode rc = curl_easy_perform(handle_);
    if (rc != CURLE_OK) {
        setCurlError(rc);
        return false;
    }
    return afterPerform();
}

// With keep set nothing happens; clearBody relies on this to leave the handle and headers in place
// for the next perform.
void CCurlHttpBase::releaseHandle(bool keep) {
    if (keep)
        return;
    clearHeaders();
    if (handle_) {
        curl_easy_cleanup(handle_);
        handle_ = nullptr;
    }
}

#define VELMO_SETOPT(opt, value)                                                                             \
    do {                                                                                                     \
        const CURLcode rc_ = curl_easy_setopt(handle_, opt, value);                                          \
        if (rc_ != CURLE_OK) {                                                                               \
            setCurlError(rc_);                                                                               \
            return false;                                                                                    \
        }                                                                                                    \
    } while (0)

bool CCurlHttpBase::applyCommonOptions() {
    // An empty proxy text tells libcurl to connect directly, whatever the environment says.
    VELMO_SETOPT(CURLOPT_PROXY, proxy_.c_str());
    // Both branches set all three debug options, so a reused handle does not keep callbacks left
    // from an earlier debug run.
    if (debug_) {
        VELMO_SETOPT(CURLOPT_VERBOSE, 1L);
        VELMO_SETOPT(CURLOPT_DEBUGFUNCTION, &DebugTrampoline);
        VELMO_SETOPT(CURLOPT_DEBUGDATA, static_cast<void*>(this));
    } else {
        VELMO_SETOPT(CURLOPT_VERBOSE, 0L);
        VELMO_SETOPT(CURLOPT_DEBUGFUNCTION, static_cast<curl_debug_callback>(nullptr));
        VELMO_SETOPT(CURLOPT_DEBUGDATA, static_cast<void*>(nullptr));
    }
    VELMO_SETOPT(CURLOPT_URL, url_.c_str());
    VELMO_SETOPT(CURLOPT_READFUNCTION, static_cast<curl_read_callback>(nullptr));
    VELMO_SETOPT(CURLOPT_WRITEFUNCTION, &WriteTrampoline);
    VELMO_SETOPT(CURLOPT_WRITEDATA, static_cast<void*>(this));
    VELMO_SETOPT(CURLOPT_SSL_VERIFYPEER, 1L);
    VELMO_SETOPT(CURLOPT_SSL_VERIFYHOST, 2L);
    if (!caPath_.empty())
        VELMO_SETOPT(CURLOPT_CAINFO, caPath_.c_str());
    // Stops libcurl from using signals for its timeouts, which matters when requests run on
    // threads other than the main one.
    VELMO_SETOPT(CURLOPT_NOSIGNAL, 1L);
    // 0 is libcurl's own default for both, so a reused handle forgets an earlier limit.
    VELMO_SETOPT(CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(connectTimeoutMs_ > 0 ? connectTimeoutMs_ : 0));
    VELMO_SETOPT(CURLOPT_TIMEOUT, static_cast<long>(timeoutSec_ > 0 ? timeoutSec_ : 0));
    // After a successful prepare headers_ is never null, so on the perform path this always
    // installs the list.
    if (headers_)
        VELMO_SETOPT(CURLOPT_HTTPHEADER, headers_);
    return true;
}

bool CCurlHttpBase::applyMethodOptions() {
    return true;
}

bool CCurlHttpPost::applyMethodOptions() {
    CURL* h = handle();
    // libcurl does not copy POSTFIELDS, so postFields_ must stay unchanged until the transfer
    // ends; the explicit size lets a body with embedded NUL bytes be sent whole.
    CURLcode rc = curl_easy_setopt(h, CURLOPT_POST, 1L);
    if (rc == CURLE_OK)
        rc = curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(postFields_.size()));
    if (rc == CURLE_OK)
        rc = curl_easy_setopt(h, CURLOPT_POSTFIELDS, postFields_.c_str());
    if (rc != CURLE_OK) {
        setCurlError(rc);
        return false;
    }
    return true;
}

#undef VELMO_SETOPT

void CCurlHttpBase::clearHeaders() {
    if (headers_) {
        curl_slist_free_all(headers_);
        headers_ = nullptr;
    }
}

bool CCurlHttpBase::addHeader(const char* line) {
    // curl_slist_append returns null on failure and leaves the old list untouched, so headers_ is
    // replaced only on success.
    curl_slist* list = curl_slist_append(headers_, line);
    if (!list)
        return false;
    headers_ = list;
    return true;
}

void CCurlHttpBase::clearBody() {
    releaseHandle(true);
    body_.clear();
}

bool CCurlHttpBase::initCurl() {
    // An existing handle is reused with its earlier options; applyCommonOptions sets again each
    // option it manages.
    if (handle_)
        return true;
    handle_ = curl_easy_init();
    if (!handle_) {
        setLastError("%s", "Error:无法初始化curlCCurlHttpBase::initCurl");
        return false;
    }
    return true;
}

bool CCurlHttpBase::addDefaultHeaders() {
    // Defaults go only into an empty list, so headers added with addHeader before perform take
    // their place entirely.
    if (headers_)
        return true;
    if (addHeader("Accept: "
                  "text/html,application/xhtml+xml,application/xml;q=0.9,image/webp,image/apng,*/*;q=0.8") &&
        addHeader("User-Agent: Mozilla/5.0 (Windows NT 6.1; WOW64) AppleWebKit/537.36 (KHTML, like Gecko) "
                  "Chrome/69.0.3497.100 Safari/537.36"))
        return true;
    setCurlError(CURLE_OUT_OF_MEMORY);
    return false;
}

int CCurlHttpBase::onDebug(int type, const char* data, size_t size) {
    // Prints each debug record to stderr with libcurl's info type as a number; returning 0 lets
    // the transfer continue.
    std::fprintf(stderr, "Type:%d,%.*s\n", type, static_cast<int>(size), data ? data : "");
    return 0;
}

size_t CCurlHttpBase::onWrite(const char* data, size_t size, size_t count) {
    if (!data)
        return static_cast<size_t>(-1);
    // Request objects always use the fixed 64 KiB cap, never a per-call HttpGetLimits value.
    return AppendCapped(body_, data, size * count, HttpGetLimits::kMaxReplyBytes);
}

// ---- HttpGetToString ----

int HttpGetToString(const std::string& url, std::string& body) {
    return HttpGetToString(url, body, HttpGetLimits());
}

int HttpGetToString(const std::string& url, std::string& body, const HttpGetLimits& limits) {
    GlobalInit();
    CURL* h = curl_easy_init();
    if (!h)
        return CURLE_FAILED_INIT;
    // The cap counts only new bytes: a string that already holds 100 bytes stops at 100 +
    // maxBytes.
    CappedBody target{&body, body.size() + limits.maxBytes};
    CURLcode rc = curl_easy_setopt(h, CURLOPT_URL, url.c_str());
    if (rc == CURLE_OK)
        rc = curl_easy_setopt(h, CURLOPT_READFUNCTION, static_cast<curl_read_callback>(nullptr));
    if (rc == CURLE_OK)
        rc = curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &AppendToString);
    if (rc == CURLE_OK)
        rc = curl_easy_setopt(h, CURLOPT_WRITEDATA, static_cast<void*>(&target));
    if (rc == CURLE_OK)
        rc = curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    if (rc == CURLE_OK)
        rc = curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
    if (rc == CURLE_OK)
        rc = curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
    // Both limits here are in milliseconds, unlike the request objects' total timeout, which is in
    // whole seconds.
    if (rc == CURLE_OK)
        rc = curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, limits.connectTimeoutMs);
    if (rc == CURLE_OK)
        rc = curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, limits.timeoutMs);
    // libcurl calls the progress callback only when NOPROGRESS is 0, so cancellation needs all
    // three options.
    if (rc == CURLE_OK && limits.cancel) {
        rc = curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, &CancelCheck);
        if (rc == CURLE_OK)
            rc = curl_easy_setopt(h, CURLOPT_XFERINFODATA, const_cast<std::atomic<bool>*>(limits.cancel));
        if (rc == CURLE_OK)
            rc = curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
    }
    if (rc == CURLE_OK)
        rc = curl_easy_perform(h);
    // The handle is freed whether setup or the transfer failed; the first code that was not
    // CURLE_OK is returned.
    curl_easy_cleanup(h);
    return static_cast<int>(rc);
}
