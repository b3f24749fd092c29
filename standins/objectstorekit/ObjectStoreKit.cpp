/*
 * Downloads one object from an HTTP object store into a file, with several signed range requests
 * at once, and picks up again where an interrupted download stopped. A HEAD fixes the size and
 * ETag, the parts are written at their own offsets into a temporary file, and a checkpoint record
 * beside them notes what is held; the temporary file takes the target's name only once each part
 * is complete. All requests of a download are driven by the calling thread through curl's multi
 * interface, so the callbacks, counters and checkpoint share state without a lock. InitializeSdk()
 * and ShutdownSdk() count the users of curl's global state.
 */
#include "objectstorekit/ObjectStoreKit.h"

#include <quillon/platform/NetScope.h>

#include <curl/curl.h>
#include <fcntl.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>
#include <vector>

namespace ObjectStoreKit {

namespace {

// Guards sdkUsers, and is held across curl's global set-up and clean-up, so a second user returns
// only when the set-up is over.
std::mutex sdkMutex;
int sdkUsers = 0;

// The code of failures for which the server gave none: curl's own errors, the idle limit, an
// answer too short or too long, and a bare 5xx.
const std::string TransportCode = "null";
// Starts again from the HEAD when the object is replaced during a download.
constexpr int MaxRestarts = 2;
// Limit of what is kept of a body that does not go to the file; the rest is read and dropped.
constexpr std::size_t MaxErrorBody = 64 * 1024;

std::string lower(std::string text)
{
    // The parameter is unsigned char because tolower() is undefined for negative values, which
    // bytes above 127 are where char is signed.
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return text;
}

std::string trim(const std::string &text)
{
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos)
        return std::string();
    return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

// Takes plain digits only: no sign, no blanks. 19 digits fit into 64 bits whatever they are, so
// stoull() cannot throw here. value is left alone on failure.
bool parseNumber(const std::string &text, std::uint64_t &value)
{
    if (text.empty() || text.size() > 19 || text.find_first_not_of("0123456789") != std::string::npos)
        return false;
    value = std::stoull(text);
    return true;
}

// Works byte by byte, so a UTF-8 "é" becomes "%C3%A9" and a blank "%20". The slash stays as it is,
// which keeps the folders of a key visible in the path.
std::string encodePath(const std::string &text)
{
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : text) {
        if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~' || c == '/') {
            out += char(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

// Host of "scheme://host[:port][/...]"; empty when the text is not such an address.
std::string hostOf(const std::string &endpoint)
{
    const auto scheme = endpoint.find("://");
    if (scheme == std::string::npos)
        return std::string();
    const std::string name = lower(endpoint.substr(0, scheme));
    if (name != "http" && name != "https")
        return std::string();
    const auto start = scheme + 3;
    const auto end = endpoint.find_first_of(":/?#", start);
    return endpoint.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

// The result becomes part of checkpoint file names, so with other constants the records already on
// disk would no longer be found.
std::uint64_t fnv1a(const std::string &text)
{
    std::uint64_t hash = 1469598103934665603ull;
    for (unsigned char c : text)
        hash = (hash ^ c) * 1099511628211ull;
    return hash;
}

// The record is named after the target's last path component plus a hash of its full path, so that
// "/a/x.bin" and "/b/x.bin" can share one checkpoint folder. The path is hashed as spelt: a
// relative and an absolute path to one file have separate records.
std::string checkpointPath(const DownloadObjectRequest &request)
{
    const std::string &target = request.filePath();
    const auto slash = target.find_last_of('/');
    // 16 hexadecimal digits and the closing zero.
    char hash[17];
    std::snprintf(hash, sizeof hash, "%016llx", static_cast<unsigned long long>(fnv1a(target)));
    return request.checkpointDir() + "/" + (slash == std::string::npos ? target : target.substr(slash + 1)) + "."
           + hash + ".qsscp";
}

bool readFile(const std::string &path, std::string &text)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    std::ostringstream buffer;
    buffer << in.rdbuf();
    text = buffer.str();
    return true;
}

bool writeFileAtomically(const std::string &path, const std::string &text)
{
    // The text goes to a neighbour that is then renamed over the old file, so a reader finds
    // either the old record or the new one, never half of one. The inner block closes the stream
    // before the rename.
    const std::string fresh = path + ".new";
    {
        std::ofstream out(fresh, std::ios::binary | std::ios::trunc);
        if (!out || !(out << text) || !out.flush())
            return false;
    }
    return std::rename(fresh.c_str(), path.c_str()) == 0;
}

// One request in flight.
struct Transfer {
    // handle and headerList belong to the Transfer; both are made by prepare().
    CURL *handle = nullptr;
    curl_slist *headerList = nullptr;
    // Names in lower case, as parseHeaderLine() stores them.
    std::map<std::string, std::string> headers;
    std::string errorBody;
    std::uint64_t index = 0;
    std::uint64_t first = 0;      // the part's first byte in the object
    // The last part may be shorter than the others. Bytes held from earlier requests count in it.
    std::uint64_t length = 0;     // the part's length
    std::uint64_t requested = 0;  // bytes of the part held before this request
    std::uint64_t received = 0;   // bytes of the part held now
    bool writeFailed = false;  // more bytes than the part has
    int diskError = 0;         // errno of a write to the temporary file that failed
    bool rangeChecked = false;
    bool rangeMismatch = false;
    bool objectChanged = false;  // the answer is of another version of the object
    // Borrowed, like the pointers below. They refer to the caller's request and to variables of
    // the running download, which have to outlive the Transfer.
    const std::string *etag = nullptr;  // the version being fetched
    // Shared download state for body writes.
    int fd = -1;
    // These stay unset for a HEAD, and the fd of -1 keeps onBody() from touching a file.
    std::uint64_t objectSize = 0;
    const DownloadObjectRequest *request = nullptr;
    std::int64_t *transferred = nullptr;
    std::chrono::steady_clock::time_point *lastByte = nullptr;

    // The handle goes before the list, since curl uses the list without copying it. A handle must
    // have left its multi handle by then.
    ~Transfer()
    {
        if (handle)
            curl_easy_cleanup(handle);
        curl_slist_free_all(headerList);
    }
    long status() const
    {
        // Stays 0 as long as no answer has come.
        long code = 0;
        curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &code);
        return code;
    }
    // The answer covers exactly the rest of the part that was asked for.
    bool rangeMatches() const
    {
        // Compares with requested, which does not move while bytes come in, so the check gives the
        // same result before and after the body. With a 10-byte object in parts of 4, part 1 with
        // one byte held expects "bytes 5-7/10": a is 4 + 1, and b + 1 is 4 + 4.
        std::uint64_t a = 0, b = 0, size = 0;
        const auto range = headers.find("content-range");
        return range != headers.end() && detail::parseContentRange(range->second, a, b, size)
               && a == first + requested && b + 1 == first + length && size == objectSize;
    }
};

size_t onHeader(char *data, size_t size, size_t count, void *user)
{
    auto *transfer = static_cast<Transfer *>(user);
    const std::string line(data, size * count);
    // An interim answer such as 100 Continue has a head of its own, whose fields must not mix with
    // those of the final one.
    if (line.rfind("HTTP/", 0) == 0)
        transfer->headers.clear();  // a fresh answer head
    detail::parseHeaderLine(line, transfer->headers);
    return size * count;
}

// Returning less than was offered makes curl end the request with a write error. The flags set
// just before tell the download loop the real cause.
size_t onBody(char *data, size_t size, size_t count, void *user)
{
    auto *transfer = static_cast<Transfer *>(user);
    const size_t bytes = size * count;
    // Any status but 206, a 200 with the whole object included, goes to errorBody instead of the
    // file. The full count is returned even past the limit, so that the request ends normally and
    // is judged by its status.
    if (transfer->status() != 206 || transfer->fd < 0) {
        if (transfer->errorBody.size() < MaxErrorBody)
            transfer->errorBody.append(data, std::min(bytes, MaxErrorBody - transfer->errorBody.size()));
        return bytes;
    }
    // Bytes land in the file only under the range that was asked for, and only of the version
    // the download began with (a server that ignores If-Match still names its ETag).
    if (!transfer->rangeChecked) {
        // Once for each request is enough: the head is complete when the first body bytes arrive.
        transfer->rangeChecked = true;
        transfer->rangeMismatch = !transfer->rangeMatches();
        const auto etag = transfer->headers.find("etag");
        transfer->objectChanged = etag != transfer->headers.end() && transfer->etag && etag->second != *transfer->etag;
    }
    if (transfer->rangeMismatch || transfer->objectChanged)
        return 0;
    // Tested before writing, because a surplus byte would land in the next part. With 3 of 4 bytes
    // held, a chunk of 2 is refused whole.
    if (transfer->received + bytes > transfer->length) {
        transfer->writeFailed = true;
        return 0;
    }
    size_t written = 0;
    while (written < bytes) {
        // pwrite() takes its own offset, so parts can share one descriptor without moving a common
        // file position. It may write less than asked, hence the loop.
        const ssize_t n = ::pwrite(transfer->fd, data + written, bytes - written,
                                   off_t(transfer->first + transfer->received + written));
        if (n <= 0) {
            // A write of zero bytes sets no errno, so it is reported as a full disk.
            transfer->diskError = n < 0 ? errno : ENOSPC;
            return 0;
        }
        written += size_t(n);
    }
    // Counted only when the whole chunk is in the file; after a failed write the part is fetched
    // again from the start of that chunk.
    transfer->received += bytes;
    *transfer->transferred += std::int64_t(bytes);
    *transfer->lastByte = std::chrono::steady_clock::now();
    // Runs inside curl's callback on the downloading thread, so a slow handler holds up all parts.
    // The second argument includes bytes kept from an earlier call.
    if (auto handler = transfer->request->progress())
        handler(bytes, *transfer->transferred, std::int64_t(transfer->objectSize), transfer->request->userData());
    return bytes;
}

// The error of a failed answer: the server's code, else "null" for 5xx and a code of our own.
Error answerError(long status, const std::map<std::string, std::string> &headers, const std::string &body)
{
    Error error;
    // The body comes first, then the error headers. A HEAD has no body, so the headers are its
    // only source of a server code.
    if (detail::parseErrorXml(body, error))
        return error;
    const auto requestId = headers.find("x-qss-request-id");
    const std::string id = requestId == headers.end() ? std::string() : requestId->second;
    const auto code = headers.find("x-qss-error-code");
    if (code != headers.end() && !code->second.empty()) {
        const auto message = headers.find("x-qss-error-message");
        return Error(code->second, message == headers.end() ? std::string() : message->second, id);
    }
    const std::string text = "HTTP status " + std::to_string(status);
    // Redirects end up here because curl is told not to follow them. A bare 404 becomes
    // "UnexpectedStatus", a bare 503 "null".
    if (status >= 300 && status < 400)
        return Error("UnexpectedRedirect", text, id);
    if (status >= 500)
        return Error(TransportCode, text, id);
    return Error("UnexpectedStatus", text, id);
}

// The failure of a write to the target folder: a full disk (or quota, or a file too large for
// it) is its own failure, which no retry mends.
Error diskError(int error, const std::string &path)
{
    const std::string reason = std::strerror(error);
    if (error == ENOSPC || error == EDQUOT || error == EFBIG)
        return Error("DiskFull", "Not enough disk space for " + path + ": " + reason);
    return Error("FileError", "Cannot write " + path + ": " + reason);
}

}  // namespace

void InitializeSdk()
{
    std::lock_guard<std::mutex> lock(sdkMutex);
    if (sdkUsers++ == 0)
        curl_global_init(CURL_GLOBAL_DEFAULT);
}

void ShutdownSdk()
{
    std::lock_guard<std::mutex> lock(sdkMutex);
    // The test for a positive count makes a surplus call do nothing, where a negative count would
    // keep the next InitializeSdk() from setting curl up.
    if (sdkUsers > 0 && --sdkUsers == 0)
        curl_global_cleanup();
}

bool IsSdkInitialized()
{
    std::lock_guard<std::mutex> lock(sdkMutex);
    return sdkUsers > 0;
}

Client::Client(std::string endpoint, std::string accessKeyId, std::string accessKeySecret,
               ClientConfiguration configuration)
    : endpoint_(std::move(endpoint)), keyId_(std::move(accessKeyId)), secret_(std::move(accessKeySecret)),
      configuration_(configuration)
{
    while (!endpoint_.empty() && endpoint_.back() == '/')
        endpoint_.pop_back();
}

// Blocks until the object is in place or the download has failed. The work is split into local
// functions: mustStop decides on an early end, performAlone runs the HEAD, prepare sets up a
// request, downloadVersion makes one full attempt, and the loop at the end repeats it when the
// object changed. began and lastByte are set once out here, so the limits run on across restarts.
DownloadOutcome Client::ResumableDownloadObject(const DownloadObjectRequest &request) const
{
    using clock = std::chrono::steady_clock;
    const clock::time_point began = clock::now();
    clock::time_point lastByte = began;
    // Why the download has to end now: a cancel, its time limit or its idle limit.
    const auto mustStop = [&](Error &why) {
        const clock::time_point now = clock::now();
        // A cancel is looked at first and wins over a limit reached at the same time. A limit of
        // zero or less is off. Until the first body byte, the idle time runs from the start of the
        // call, so the HEAD counts in it.
        if (configuration_.cancel && configuration_.cancel->load()) {
            why = Error("Cancelled", "The download was cancelled.");
            return true;
        }
        if (configuration_.totalTimeoutMs > 0 && now - began >= std::chrono::milliseconds(configuration_.totalTimeoutMs)) {
            why = Error("DownloadTimeLimit", "The download did not finish within its time limit.");
            return true;
        }
        if (configuration_.idleTimeoutMs > 0 && now - lastByte >= std::chrono::milliseconds(configuration_.idleTimeoutMs)) {
            why = Error(TransportCode, "No byte arrived within the download's idle limit.");
            return true;
        }
        return false;
    };
    // One request on its own, ended early when the download must stop (stopped tells).
    const auto performAlone = [&](CURL *handle, Error &why, bool &stopped) {
        // A multi handle for a single request, because curl_easy_perform() would not return
        // between steps to let mustStop() be asked. why is filled only when stopped is set.
        CURLM *multi = curl_multi_init();
        curl_multi_add_handle(multi, handle);
        CURLcode result = CURLE_OK;
        stopped = false;
        for (;;) {
            int active = 0;
            curl_multi_perform(multi, &active);
            int queued = 0;
            bool done = false;
            while (CURLMsg *message = curl_multi_info_read(multi, &queued)) {
                if (message->msg == CURLMSG_DONE && message->easy_handle == handle) {
                    result = message->data.result;
                    done = true;
                }
            }
            if (done)
                break;
            if (mustStop(why)) {
                stopped = true;
                break;
            }
            // Wakes after 100 ms at the latest, which bounds how late a cancel is noticed.
            curl_multi_poll(multi, nullptr, 0, 100, nullptr);
        }
        // The handle stays the caller's, and has to be detached before the multi handle goes.
        curl_multi_remove_handle(multi, handle);
        curl_multi_cleanup(multi);
        return result;
    };

    const std::string host = hostOf(endpoint_);
    if (host.empty())
        return DownloadOutcome(Error("InvalidEndpoint", "The endpoint is not an http or https address."));
    // Asked before any request is made, so a refused host is not contacted.
    if (quillon::platform::loopbackOnly() && !quillon::platform::targetAllowed(host))
        return DownloadOutcome(Error("NetworkScopeRefused", "The endpoint lies outside the network scope."));
    if (request.bucket().empty() || request.key().empty() || request.filePath().empty())
        return DownloadOutcome(Error("InvalidArgument", "Bucket, key and file must not be empty."));

    // The same encoded text is requested and signed; the two must not drift apart.
    const std::string path = "/" + encodePath(request.bucket()) + "/" + encodePath(request.key());
    const std::string url = endpoint_ + path;

    std::string expectedEtag;  // the version the parts must be of
    // curl keeps the address of transfer for its callbacks, so a prepared Transfer must not move
    // in memory. expectedEtag is read at call time: it is empty for the first HEAD, and an old
    // value left by an earlier attempt does no harm, since only a GET sends it.
    auto prepare = [&](Transfer &transfer, const std::string &method, const std::string &range) {
        transfer.handle = curl_easy_init();
        CURL *h = transfer.handle;
        curl_easy_setopt(h, CURLOPT_URL, url.c_str());
        curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
        // The signature covers the path, so it would not fit another address; a redirect is
        // reported as an error instead.
        curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
        // Matches all hosts, so proxies named in the environment are not used.
        curl_easy_setopt(h, CURLOPT_NOPROXY, "*");
        // Keeps curl from using signals for timeouts, which does not go well with several threads.
        curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, configuration_.connectTimeoutMs);
        curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, 1L);
        // A request is given up after this many seconds below 1 byte a second. The option takes
        // whole seconds and 0 would switch it off: 500 ms divides to 0 and is raised to 1.
        curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, std::max(1L, configuration_.requestTimeoutMs / 1000));
        curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, onHeader);
        curl_easy_setopt(h, CURLOPT_HEADERDATA, &transfer);
        curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, onBody);
        curl_easy_setopt(h, CURLOPT_WRITEDATA, &transfer);
        if (method == "HEAD") {
            curl_easy_setopt(h, CURLOPT_NOBODY, 1L);
            // For curl, 0 means no time limit, which agrees with an idle limit that is off.
            curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, std::max(0L, configuration_.idleTimeoutMs));
        }
        // One text for the header and the signature; reading the clock twice could give two
        // different seconds.
        const std::string date = std::to_string(std::time(nullptr));
        transfer.headerList = curl_slist_append(transfer.headerList, ("X-Qss-Date: " + date).c_str());
        transfer.headerList = curl_slist_append(
            transfer.headerList,
            ("Authorization: " + detail::signature(keyId_, secret_, method, path, range, date)).c_str());
        if (!range.empty())
            transfer.headerList = curl_slist_append(transfer.headerList, ("Range: " + range).c_str());
        // Makes the server answer 412 instead of sending bytes of a newer object.
        if (method == "GET" && !expectedEtag.empty())
            transfer.headerList = curl_slist_append(transfer.headerList, ("If-Match: " + expectedEtag).c_str());
        // curl does not copy the list, so it has to live as long as the handle uses it.
        curl_easy_setopt(h, CURLOPT_HTTPHEADER, transfer.headerList);
    };

    // One download of the object as its HEAD names it; changed tells that a part came from
    // another version.
    const auto downloadVersion = [&](bool &changed) -> DownloadOutcome {
        // Size and ETag.
        Transfer head;
        prepare(head, "HEAD", std::string());
        Error stop;
        bool stopped = false;
        const CURLcode headResult = performAlone(head.handle, stop, stopped);
        if (stopped)
            return DownloadOutcome(stop);
        if (headResult != CURLE_OK)
            return DownloadOutcome(Error(TransportCode, curl_easy_strerror(headResult)));
        if (head.status() != 200)
            return DownloadOutcome(answerError(head.status(), head.headers, std::string()));
        detail::Checkpoint wanted;
        const auto length = head.headers.find("content-length");
        const auto etag = head.headers.find("etag");
        // Without a size there is no way to cut parts, and without an ETag no way to tell versions
        // apart.
        if (length == head.headers.end() || !parseNumber(length->second, wanted.size) || etag == head.headers.end())
            return DownloadOutcome(Error("InvalidResponse", "The object's size or ETag is missing."));
        wanted.etag = etag->second;
        // Must be above zero, as the count of parts is a division by it.
        wanted.partSize = request.partSize();
        expectedEtag = wanted.etag;

        // Temporary file and checkpoint.
        const std::string temporary = request.filePath() + ".qsstmp";
        const std::string record = checkpointPath(request);
        detail::Checkpoint checkpoint;
        std::string stored;
        struct stat info {};
        // Held bytes are used only if the record and the temporary file both fit this object. The
        // part size has to agree because the record names parts by index: part 3 starts at byte 12
        // with parts of 4, but at 24 with parts of 8. The file has its full size from the start,
        // so its size says nothing about progress.
        const bool reuse = readFile(record, stored) && detail::parseCheckpoint(stored, checkpoint)
                           && checkpoint.size == wanted.size && checkpoint.etag == wanted.etag
                           && checkpoint.partSize == wanted.partSize && ::stat(temporary.c_str(), &info) == 0
                           && std::uint64_t(info.st_size) == wanted.size;
        if (!reuse)
            checkpoint = wanted;
        // Opened without O_TRUNC, which would wipe the parts kept from an earlier call.
        const int fd = ::open(temporary.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
        if (fd < 0)
            return DownloadOutcome(Error("FileError", "Cannot open " + temporary));
        struct FdCloser {
            int fd;
            // Closes the file on each way out of the function.
            ~FdCloser() { ::close(fd); }
        } closer{fd};
        // What is left of a download that cannot go on is no use to a later one: it goes, and the
        // disk it filled is free again.
        const auto dropPartial = [&] {
            ::unlink(temporary.c_str());
            std::remove(record.c_str());
        };
        if (!reuse && ::ftruncate(fd, off_t(wanted.size)) != 0) {
            // Read before dropPartial(), whose own calls may overwrite errno.
            const int error = errno;
            dropPartial();
            return DownloadOutcome(diskError(error, temporary));
        }
        // Room for the whole object is taken first, so that a disk too small for it fails at once.
        if (wanted.size > 0) {
            // This call returns its error and leaves errno alone. A length of 0 is invalid for it,
            // hence the test for an empty object.
            const int error = ::posix_fallocate(fd, 0, off_t(wanted.size));
            // These two mean that the file system cannot reserve space; the download then goes on
            // and takes space as it writes.
            if (error != 0 && error != EOPNOTSUPP && error != EINVAL) {
                dropPartial();
                return DownloadOutcome(diskError(error, request.filePath()));
            }
        }
        // The record promises only bytes that are on the disk.
        const auto save = [&] {
            ::fdatasync(fd);
            // Comes after fdatasync(): the other way round, a power cut in between could leave a
            // record of bytes that were lost.
            writeFileAtomically(record, detail::writeCheckpoint(checkpoint));
        };
        // Replaces a record that did not match before the first part is written.
        if (!reuse)
            save();

        // Rounds up: 10 bytes in parts of 4 make (10 + 3) / 4 = 3 parts. An empty object has none,
        // so the loop below does not run and an empty file is put in place.
        const std::uint64_t parts = (wanted.size + wanted.partSize - 1) / wanted.partSize;
        std::vector<std::uint64_t> pending;
        std::int64_t transferred = 0;
        for (std::uint64_t i = 0; i < parts; ++i) {
            if (checkpoint.done.count(i)) {
                // The last part is cut to what is left: for part 2 of those 10 bytes, min(4, 10 -
                // 8) = 2.
                transferred += std::int64_t(std::min(wanted.partSize, wanted.size - i * wanted.partSize));
            } else {
                pending.push_back(i);
                const auto held = checkpoint.partial.find(i);
                // Bytes of a part begun earlier count too, so progress goes on from where it
                // stood.
                if (held != checkpoint.partial.end())
                    transferred += std::int64_t(held->second);
            }
        }
        // startNext() takes from the back, so after this the lowest part goes first.
        std::reverse(pending.begin(), pending.end());

        CURLM *multi = curl_multi_init();
        // Finds the Transfer of a finished handle and owns it. The unique_ptr keeps its address
        // fixed for curl's callbacks.
        std::map<CURL *, std::unique_ptr<Transfer>> running;
        Error failure;
        bool failed = false;
        bool diskFull = false;
        const auto fail = [&](Error error) {
            // The first failure is the one reported; those of parts that end later do not replace
            // it.
            if (!failed)
                failure = std::move(error);
            failed = true;
        };
        // What a request that ended or was given up leaves of its part.
        const auto keep = [&](const Transfer &transfer) {
            // Nothing new came, or the bytes were not those asked for: the record stays as it was.
            if (transfer.rangeMismatch || transfer.received <= transfer.requested)
                return;
            // parseCheckpoint() refuses a partial count as large as the part, so a full one is not
            // kept here. The loop marks it done after its checks; if the request is given up
            // before that, the part is fetched again from its first byte.
            if (transfer.received >= transfer.length)
                checkpoint.partial.erase(transfer.index);
            else
                checkpoint.partial[transfer.index] = transfer.received;
        };
        // Needs a non-empty pending.
        auto startNext = [&] {
            const std::uint64_t index = pending.back();
            pending.pop_back();
            auto transfer = std::make_unique<Transfer>();
            transfer->index = index;
            transfer->first = index * wanted.partSize;
            transfer->length = std::min(wanted.partSize, wanted.size - transfer->first);
            const auto held = checkpoint.partial.find(index);
            // A held count is always below the part's length, so the range asked for has at least
            // one byte. Part 1 of 4-byte parts with one byte held asks for "bytes=5-7".
            transfer->requested = held == checkpoint.partial.end() ? 0 : held->second;
            transfer->received = transfer->requested;
            transfer->fd = fd;
            transfer->objectSize = wanted.size;
            transfer->request = &request;
            transfer->transferred = &transferred;
            transfer->lastByte = &lastByte;
            transfer->etag = &wanted.etag;
            prepare(*transfer, "GET",
                    "bytes=" + std::to_string(transfer->first + transfer->requested) + "-"
                        + std::to_string(transfer->first + transfer->length - 1));
            curl_multi_add_handle(multi, transfer->handle);
            // std::move() is only a cast here; the pointer changes hands in the assignment, after
            // the key has been read.
            running[transfer->handle] = std::move(transfer);
        };
        // After a failure no new part starts, but those under way are run to their end so that
        // their bytes are kept.
        while (!running.empty() || (!failed && !pending.empty())) {
            if (Error why; mustStop(why)) {
                fail(why);
                // Leaves requests in running; they are gathered after the loop.
                break;
            }
            // threadNum() is the number of requests at once; no threads are made.
            while (!failed && !pending.empty() && int(running.size()) < request.threadNum())
                startNext();
            int active = 0;
            curl_multi_perform(multi, &active);
            int queued = 0;
            while (CURLMsg *message = curl_multi_info_read(multi, &queued)) {
                if (message->msg != CURLMSG_DONE)
                    continue;
                auto found = running.find(message->easy_handle);
                std::unique_ptr<Transfer> transfer = std::move(found->second);
                running.erase(found);
                curl_multi_remove_handle(multi, transfer->handle);
                const CURLcode result = message->data.result;
                // Comes before the outcome is judged, as a failed request may still have brought
                // usable bytes.
                keep(*transfer);
                // The order matters: a refusal in onBody() also reaches curl as a write error, so
                // the flags are asked before result. Otherwise a replaced object or a full disk
                // would look like a transport failure.
                if (transfer->objectChanged || transfer->status() == 412) {
                    changed = true;
                    fail(Error("ObjectChanged", "The object was replaced during the download."));
                } else if (transfer->diskError != 0) {
                    diskFull = true;
                    fail(diskError(transfer->diskError, request.filePath()));
                } else if (transfer->rangeMismatch) {
                    fail(Error("InvalidResponse", "The answer's Content-Range does not match the request."));
                } else if (result != CURLE_OK) {
                    fail(Error(TransportCode, transfer->writeFailed ? "The answer is longer than its range."
                                                                    : curl_easy_strerror(result)));
                } else if (transfer->status() != 206) {
                    fail(answerError(transfer->status(), transfer->headers, transfer->errorBody));
                } else if (!transfer->rangeMatches()) {
                    // A 206 without any body never reached the check in onBody(), so the range is
                    // compared here too.
                    fail(Error("InvalidResponse", "The answer's Content-Range does not match the request."));
                } else if (transfer->received != transfer->length) {
                    fail(Error(TransportCode, "The answer ended early."));
                } else {
                    // The only place where a part counts as done: status, range and length have
                    // all been checked.
                    checkpoint.done[transfer->index] = true;
                }
                // After each ended request, failed ones too, so that an abrupt end loses at most
                // the parts under way.
                save();
            }
            // With nothing active there is nothing to wait for, and the next round can start
            // further parts at once.
            if (!running.empty() && active > 0)
                curl_multi_poll(multi, nullptr, 0, 100, nullptr);
        }
        // Only requests given up by mustStop() are left here; what they brought is recorded for a
        // later call.
        for (auto &entry : running) {
            keep(*entry.second);
            curl_multi_remove_handle(multi, entry.first);
        }
        if (!running.empty())
            save();
        // Frees the easy handles while the file and the multi handle still exist.
        running.clear();
        curl_multi_cleanup(multi);
        // Parts of two versions never make one file: the next attempt starts afresh.
        if (changed || diskFull)
            dropPartial();
        if (failed)
            return DownloadOutcome(failure);
        // fsync() comes first, so that the target's name does not come to stand for data not yet
        // on disk. The rename replaces an older target in one step; until then that file is
        // untouched.
        if (::fsync(fd) != 0 || std::rename(temporary.c_str(), request.filePath().c_str()) != 0) {
            const int error = errno;
            dropPartial();
            return DownloadOutcome(diskError(error, request.filePath()));
        }
        // Removed after the rename: if the program ends in between, the record left over finds no
        // temporary file and is not used.
        std::remove(record.c_str());
        return DownloadOutcome();
    };

    // The object may be replaced while its parts come: a part of another version (412 to the
    // If-Match every part carries, or another ETag) starts the download again from its HEAD.
    DownloadOutcome outcome;
    for (int attempt = 0;; ++attempt) {
        bool changed = false;
        outcome = downloadVersion(changed);
        if (!changed)
            return outcome;
        // With MaxRestarts at 2, attempts 0, 1 and 2 are made, three in all.
        if (attempt >= MaxRestarts)
            return DownloadOutcome(Error("ObjectChanged", "The object was replaced during the download, again and again."));
    }
}

namespace detail {

// Searches the text for the elements instead of parsing XML, and takes the first of each name.
// Code is required, while Message and RequestId may be missing. error is set only when the result
// is true.
bool parseErrorXml(const std::string &body, Error &error)
{
    auto element = [&body](const std::string &name, std::string &value) {
        const std::string open = "<" + name + ">", close = "</" + name + ">";
        const auto start = body.find(open);
        if (start == std::string::npos)
            return false;
        const auto end = body.find(close, start + open.size());
        if (end == std::string::npos)
            return false;
        value = body.substr(start + open.size(), end - start - open.size());
        // The ampersand comes last: decoded first, "&amp;lt;" would turn into "&lt;" and then
        // wrongly into "<".
        for (const auto &entity : {std::pair<std::string, std::string>{"&lt;", "<"},
                                   {"&gt;", ">"}, {"&quot;", "\""}, {"&apos;", "'"}, {"&#39;", "'"}, {"&amp;", "&"}}) {
            for (auto at = value.find(entity.first); at != std::string::npos;
                 at = value.find(entity.first, at + entity.second.size()))
                value.replace(at, entity.first.size(), entity.second);
        }
        return true;
    };
    if (body.find("<Error>") == std::string::npos)
        return false;
    std::string code, message, requestId;
    if (!element("Code", code) || code.empty())
        return false;
    element("Message", message);
    element("RequestId", requestId);
    error = Error(code, message, requestId);
    return true;
}

bool parseContentRange(const std::string &value, std::uint64_t &first, std::uint64_t &last, std::uint64_t &size)
{
    const std::string text = trim(value);
    if (text.rfind("bytes ", 0) != 0)
        return false;
    const auto dash = text.find('-', 6);
    const auto slash = text.find('/', 6);
    if (dash == std::string::npos || slash == std::string::npos || dash > slash)
        return false;
    return parseNumber(text.substr(6, dash - 6), first) && parseNumber(text.substr(dash + 1, slash - dash - 1), last)
           && parseNumber(text.substr(slash + 1), size) && first <= last && last < size;
}

void parseHeaderLine(const std::string &line, std::map<std::string, std::string> &headers)
{
    const auto colon = line.find(':');
    if (colon == std::string::npos || colon == 0 || line.rfind("HTTP/", 0) == 0)
        return;
    // Split at the first colon, so a value may contain more of them. A repeated header keeps its
    // last value.
    headers[lower(trim(line.substr(0, colon)))] = trim(line.substr(colon + 1));
}

// Size 10, parts of 4, part 0 done and one byte of part 1 held give the lines "size 10", "etag
// ...", "part 4", "done 0" and "partial 1:1". The done line is written even when empty, since
// parseCheckpoint() insists on it.
std::string writeCheckpoint(const Checkpoint &checkpoint)
{
    std::string done, partial;
    for (const auto &part : checkpoint.done)
        done += (done.empty() ? "" : ",") + std::to_string(part.first);
    for (const auto &part : checkpoint.partial)
        partial += (partial.empty() ? "" : ",") + std::to_string(part.first) + ":" + std::to_string(part.second);
    return "size " + std::to_string(checkpoint.size) + "\netag " + checkpoint.etag + "\npart "
           + std::to_string(checkpoint.partSize) + "\ndone " + done + "\npartial " + partial + "\n";
}

bool parseCheckpoint(const std::string &text, Checkpoint &checkpoint)
{
    // Filled apart from checkpoint, which is left alone when the text is refused.
    Checkpoint parsed;
    std::istringstream in(text);
    std::string line;
    // One bit for each kind of line: 1 size, 2 etag, 4 part, 8 done, 16 partial. An unknown or
    // malformed line refuses the whole record, and the download starts afresh.
    int seen = 0;
    while (std::getline(in, line)) {
        const auto space = line.find(' ');
        const std::string key = line.substr(0, space);
        const std::string value = space == std::string::npos ? std::string() : line.substr(space + 1);
        if (key == "size" && parseNumber(value, parsed.size)) {
            seen |= 1;
        } else if (key == "etag" && !value.empty()) {
            parsed.etag = value;
            seen |= 2;
        } else if (key == "part" && parseNumber(value, parsed.partSize) && parsed.partSize > 0) {
            seen |= 4;
        } else if (key == "done") {
            std::istringstream list(value);
            std::string item;
            while (std::getline(list, item, ',')) {
                std::uint64_t index = 0;
                if (!parseNumber(item, index))
                    return false;
                parsed.done[index] = true;
            }
            seen |= 8;
        } else if (key == "partial" && !(seen & 16)) {
            std::istringstream list(value);
            std::string item;
            while (std::getline(list, item, ',')) {
                const auto colon = item.find(':');
                std::uint64_t index = 0, bytes = 0;
                // A count of zero is refused; keep() records a part only when bytes have come.
                if (colon == std::string::npos || !parseNumber(item.substr(0, colon), index)
                    || !parseNumber(item.substr(colon + 1), bytes) || bytes == 0)
                    return false;
                parsed.partial[index] = bytes;
            }
            seen |= 16;
        } else {
            return false;
        }
    }
    // Records written before partial parts were kept have no "partial" line.
    if ((seen & 15) != 15)
        return false;
    // Rounds up without adding first, because the sum of two 19-digit numbers could overflow.
    const std::uint64_t parts = parsed.size / parsed.partSize + (parsed.size % parsed.partSize ? 1 : 0);
    // The map is sorted, so its last key is the highest part.
    if (!parsed.done.empty() && parsed.done.rbegin()->first >= parts)
        return false;
    for (const auto &part : parsed.partial) {
        // The index is tested first, which keeps the subtraction below from going under zero. With
        // size 10 and parts of 4, part 2 has two bytes, so "2:1" passes and "2:2" does not.
        if (part.first >= parts || parsed.done.count(part.first)
            || part.second >= std::min(parsed.partSize, parsed.size - part.first * parsed.partSize))
            return false;
    }
    checkpoint = parsed;
    return true;
}

std::string signature(const std::string &keyId, const std::string &secret, const std::string &method,
                      const std::string &path, const std::string &range, const std::string &date)
{
    // An empty range still takes up its line, as for a HEAD. Order and line breaks are part of
    // what is signed, so the server must build the very same text.
    const std::string toSign = method + "\n" + path + "\n" + range + "\n" + date;
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int digestLength = 0;
    HMAC(EVP_sha256(), secret.data(), int(secret.size()), reinterpret_cast<const unsigned char *>(toSign.data()),
         toSign.size(), digest, &digestLength);
    // Base64 makes 4 characters of each 3 bytes begun, plus a closing zero: the largest digest of
    // 64 bytes needs 88 + 1, and 4 * 64 / 3 + 4 is 89. The returned length leaves out the zero.
    unsigned char encoded[4 * EVP_MAX_MD_SIZE / 3 + 4];
    const int encodedLength = EVP_EncodeBlock(encoded, digest, int(digestLength));
    return "QSS " + keyId + ":" + std::string(reinterpret_cast<char *>(encoded), size_t(encodedLength));
}

}  // namespace detail
}  // namespace ObjectStoreKit
