#pragma once
// ObjectStoreKit: a small object-storage client over libcurl.
//
// Addresses are path-style: endpoint + "/" + bucket + "/" + key. A resumable download asks
// HEAD for the object's size and ETag, then fetches ranges of the part size, several in flight,
// into "<target>.qsstmp" beside the target, renamed to the target when every part is in. The
// checkpoint record "<checkpoint folder>/<target file name>.<hash of the target path>.qsscp"
// (lines "size N", "etag E", "part P", "done I,J,...", "partial I:BYTES,...") is reused only
// while size, ETag and part size match and the temporary file is whole; it is removed on
// success. A part cut off keeps the bytes it received: the next download asks only for the
// rest of it. After a failed request the download starts no new part, lets the running ones
// end and fails. Every ranged GET carries "If-Match: <ETag of the HEAD>"; an answer 412, or a
// part whose ETag differs, means the object was replaced meanwhile: the temporary file and the
// record are dropped and the download starts again from its HEAD (twice at most, then the code
// "ObjectChanged"). Room for the whole object is taken in the temporary file first; a write the
// disk cannot take (no space, quota, file too large) fails with the code "DiskFull" and other
// write failures with "FileError", and either drops the temporary file and the record.
//
// Signature: every request carries
//   X-Qss-Date: <seconds since 1970>
//   Authorization: QSS <AccessKeyId>:<Base64(HMAC-SHA256(AccessKeySecret, StringToSign))>
// where StringToSign = METHOD "\n" path "\n" Range header value (empty without one) "\n" date.
//
// Failures: a server answer gives its error code (the XML <Error><Code/><Message/><RequestId/>,
// or for HEAD the x-qss-error-code, x-qss-error-message and x-qss-request-id headers); a
// transport failure (refused, reset, time-out, short body) and a 5xx answer without a code give
// the code "null". No retries, no redirects (a 3xx gives "UnexpectedRedirect"). A host outside
// the network scope gives "NetworkScopeRefused" before any packet is sent. A download past its
// time limit fails with "DownloadTimeLimit", a cancelled one with "Cancelled"; both keep what has
// arrived (temporary file and record) for a later download to go on from.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>

namespace ObjectStoreKit {

// Process-wide set-up and tear-down of the transfer library; calls pair up.
void InitializeSdk();
void ShutdownSdk();
bool IsSdkInitialized();

struct ClientConfiguration {
    long connectTimeoutMs = 5000;
    long requestTimeoutMs = 60000;  // per request without any byte moving
    // A download that receives no byte of the object for this long fails with the code "null"
    // (0: no limit); it bounds a server that answers nothing across all of a download's requests.
    long idleTimeoutMs = 0;
    // A download that has not finished this long after it began fails with the code
    // "DownloadTimeLimit" (0: no limit); it bounds a server that sends, but too slowly to finish.
    long totalTimeoutMs = 0;
    // Set from another thread, it ends the download within a tenth of a second with the code
    // "Cancelled".
    const std::atomic<bool> *cancel = nullptr;
};

class Error
{
public:
    Error() = default;
    Error(std::string code, std::string message, std::string requestId = std::string())
        : code_(std::move(code)), message_(std::move(message)), requestId_(std::move(requestId)) {}
    const std::string &Code() const { return code_; }
    const std::string &Message() const { return message_; }
    const std::string &RequestId() const { return requestId_; }

private:
    std::string code_;
    std::string message_;
    std::string requestId_;
};

class DownloadOutcome
{
public:
    DownloadOutcome() = default;
    explicit DownloadOutcome(Error error) : success_(false), error_(std::move(error)) {}
    bool isSuccess() const { return success_; }
    const Error &error() const { return error_; }

private:
    bool success_ = true;
    Error error_;
};

// Progress: bytes added since the previous report, bytes held so far, size of the object.
using TransferProgressHandler = void (*)(std::size_t increment, std::int64_t transferred, std::int64_t total,
                                         void *userData);

class DownloadObjectRequest
{
public:
    static constexpr std::uint64_t DefaultPartSize = 8u * 1024 * 1024;

    DownloadObjectRequest(std::string bucket, std::string key, std::string filePath, std::string checkpointDir)
        : bucket_(std::move(bucket)), key_(std::move(key)), filePath_(std::move(filePath)),
          checkpointDir_(std::move(checkpointDir)) {}
    void setPartSize(std::uint64_t size) { partSize_ = size ? size : DefaultPartSize; }
    void setThreadNum(int count) { threads_ = count > 0 ? count : 1; }
    void setTransferProgress(TransferProgressHandler handler, void *userData)
    {
        progress_ = handler;
        userData_ = userData;
    }

    const std::string &bucket() const { return bucket_; }
    const std::string &key() const { return key_; }
    const std::string &filePath() const { return filePath_; }
    const std::string &checkpointDir() const { return checkpointDir_; }
    std::uint64_t partSize() const { return partSize_; }
    int threadNum() const { return threads_; }
    TransferProgressHandler progress() const { return progress_; }
    void *userData() const { return userData_; }

private:
    std::string bucket_, key_, filePath_, checkpointDir_;
    std::uint64_t partSize_ = DefaultPartSize;
    int threads_ = 3;
    TransferProgressHandler progress_ = nullptr;
    void *userData_ = nullptr;
};

class Client
{
public:
    Client(std::string endpoint, std::string accessKeyId, std::string accessKeySecret,
           ClientConfiguration configuration = ClientConfiguration());
    DownloadOutcome ResumableDownloadObject(const DownloadObjectRequest &request) const;

private:
    std::string endpoint_, keyId_, secret_;
    ClientConfiguration configuration_;
};

// Parsing of server answers and of the checkpoint record, open for tests and fuzzing.
namespace detail {

// Code, message and request id of an <Error> document; false when it has no <Code>.
bool parseErrorXml(const std::string &body, Error &error);
// "bytes a-b/size"; false unless 0 <= a <= b < size.
bool parseContentRange(const std::string &value, std::uint64_t &first, std::uint64_t &last, std::uint64_t &size);
// Adds one "Name: value" line (name lower-cased) to headers; status lines and others are ignored.
void parseHeaderLine(const std::string &line, std::map<std::string, std::string> &headers);

struct Checkpoint {
    std::uint64_t size = 0;
    std::string etag;
    std::uint64_t partSize = 0;
    std::map<std::uint64_t, bool> done;              // part index -> fetched
    std::map<std::uint64_t, std::uint64_t> partial;  // part index -> bytes held from its first byte
};
std::string writeCheckpoint(const Checkpoint &checkpoint);
// False for anything but a well-formed record whose done and partial parts lie within the
// object (a partial part holds fewer bytes than the part and is not done).
bool parseCheckpoint(const std::string &text, Checkpoint &checkpoint);

// The Authorization value for these request parts.
std::string signature(const std::string &keyId, const std::string &secret, const std::string &method,
                      const std::string &path, const std::string &range, const std::string &date);

}  // namespace detail
}  // namespace ObjectStoreKit
