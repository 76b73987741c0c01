// One download job over libcurl. A request "fails" (and may be retried) until the headers of
// a final 2xx answer have arrived; from then on the body belongs to the file and a failure
// fails the job.
#include "resources/web_download_job.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string_view>

#include <curl/curl.h>
#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include "engine/log.h"
#include "resources/download_body.h"

namespace moon::resources {
namespace {

namespace fs = std::filesystem;

// The HTTP client's receive block when writing per block; decoded bodies are staged in a
// buffer of the same size.
constexpr size_t kBlockBufferSize = 128 * 1024;


// libcurl's global setup has to run once before handles are used; call_once keeps that true
// whichever thread gets here first.
void curlGlobalInit() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

class Easy {
public:
    Easy() : h_(curl_easy_init()) {
        if (!h_) throw DownloadError("cannot create an HTTP request");
    }
    ~Easy() { curl_easy_cleanup(h_); }
    Easy(const Easy&) = delete;
    Easy& operator=(const Easy&) = delete;
    CURL* get() const { return h_; }

private:
    CURL* h_;
};

// Owns the list for the length of a request. libcurl keeps only the pointer, so the object has to
// outlive curl_easy_perform.
class HeaderList {
public:
    HeaderList() = default;
    ~HeaderList() { curl_slist_free_all(list_); }
    HeaderList(const HeaderList&) = delete;
    HeaderList& operator=(const HeaderList&) = delete;
    void add(const std::string& line) {
        // A failed append returns null and leaves the old list intact, so list_ is replaced only
        // after the check and the destructor can still free it.
        auto* next = curl_slist_append(list_, line.c_str());
        if (!next) throw DownloadError("cannot build the request headers");
        list_ = next;
    }
    curl_slist* get() const { return list_; }

private:
    curl_slist* list_ = nullptr;
};

class File {
public:
    // The mode 0644 matters only when flags hold O_CREAT. O_CLOEXEC keeps the descriptor from
    // leaking into programs the process starts.
    File(const std::string& path, int flags) : fd_(::open(path.c_str(), flags | O_CLOEXEC, 0644)) {
        if (fd_ < 0) throw DownloadError(fmt::format("cannot open '{}': {}", path, std::strerror(errno)));
    }
    ~File() { close(); }
    File(const File&) = delete;
    File& operator=(const File&) = delete;
    int fd() const { return fd_; }
    void close() {
        if (fd_ >= 0) ::close(fd_);
        // Makes a second close harmless: the job closes the file explicitly and the destructor
        // calls close again, by when the number could belong to another file.
        fd_ = -1;
    }

private:
    int fd_;
};

// The answer being read. Header lines of every answer pass by (redirects, 1xx); only the last
// status line's fields count.
struct Answer {
    long status = 0;
    std::string reason;
    std::string contentEncoding;
    std::string contentRange;

    // Starts from a blank Answer, so the fields of a redirect or a 1xx answer do not leak into the
    // next one. "HTTP/1.1 404 Not Found" gives status 404 and reason "Not Found"; "HTTP/2 200"
    // gives 200 and an empty reason.
    void statusLine(std::string_view line) {
        *this = Answer{};
        auto sp = line.find(' ');
        if (sp == std::string_view::npos) return;
        auto rest = line.substr(sp + 1);
        auto sp2 = rest.find(' ');
        auto code = rest.substr(0, sp2);
        for (char ch : code) {
            if (ch < '0' || ch > '9') break;
            // Builds the number digit by digit: for "206" status goes 2, 20, 206. A line without a
            // code leaves it at 0, which no success check accepts.
            status = status * 10 + (ch - '0');
        }
        if (sp2 != std::string_view::npos) reason = std::string(trimmed(rest.substr(sp2 + 1)));
    }
    void headerLine(std::string_view line) {
        auto colon = line.find(':');
        if (colon == std::string_view::npos) return;
        auto name = line.substr(0, colon);
        auto value = std::string(trimmed(line.substr(colon + 1)));
        // The length test turns the prefix test into a whole-name match that ignores case:
        // "content-encoding" has 16 characters and "content-range" 13. If a field is repeated, the
        // last value wins.
        if (name.size() == 16 && startsWithNoCase(name, "content-encoding")) contentEncoding = value;
        if (name.size() == 13 && startsWithNoCase(name, "content-range")) contentRange = value;
    }
    std::string statusFailure() const {
        return fmt::format("The remote server returned an error: ({}) {}.", status, reason);
    }
};

// Picks the most telling text: the server's status for a 4xx or 5xx answer, else libcurl's
// detailed message with its general one, else the general one alone.
std::string curlFailure(CURLcode rc, const char* errorBuffer, const Answer& answer) {
    if (rc == CURLE_HTTP_RETURNED_ERROR && answer.status >= 400) return answer.statusFailure();
    if (!errorBuffer[0]) return curl_easy_strerror(rc);
    return fmt::format("{} ({})", errorBuffer, curl_easy_strerror(rc));
}

// Reports the whole block as consumed; a smaller count would make libcurl abort the request.
size_t discardBody(char*, size_t size, size_t count, void*) { return size * count; }

// libcurl passes one header line per call, with its line ending and without a terminating null,
// hence the view built from the explicit length.
size_t collectHeader(char* data, size_t size, size_t count, void* user) {
    std::string_view line(data, size * count);
    auto& answer = *static_cast<Answer*>(user);
    if (startsWithNoCase(line, "http/")) answer.statusLine(trimmed(line));
    else answer.headerLine(line);
    return size * count;
}

// Options shared by the probe and the transfer. "https" URLs speak HTTP/1.0; certificates
// are always checked against the trusted roots and the host name.
void requestOptions(CURL* h, const WebDownloadJob& job, bool https, char* errorBuffer) {
    const WebDownloadSettings& settings = job.settings;
    curl_easy_setopt(h, CURLOPT_URL, job._webPath.c_str());
    // Both the first URL and each redirect are held to HTTP and HTTPS, so a server cannot redirect
    // the job to another scheme such as file.
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(h, CURLOPT_MAXREDIRS, 50L);
    // Keeps libcurl from using signals for timeouts, which is needed because the request runs on a
    // worker thread.
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    // Makes curl_easy_perform fail on status 400 and above. Other answers outside 2xx still count
    // as success there, so callers check the status themselves.
    curl_easy_setopt(h, CURLOPT_FAILONERROR, 1L);
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errorBuffer);
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT, settings.connectTimeoutSeconds);
    // Together with the next option: a transfer averaging below 1 byte per second for stallSeconds
    // is aborted. There is no limit on the total time, so a slow but moving download goes on.
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, settings.stallSeconds);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!settings.caFile.empty()) curl_easy_setopt(h, CURLOPT_CAINFO, settings.caFile.c_str());
    if (https) curl_easy_setopt(h, CURLOPT_HTTP_VERSION, CURL_HTTP_VERSION_1_0);
    // An empty buffer afterwards tells curlFailure that libcurl left no detailed message.
    errorBuffer[0] = 0;
}

// HEAD request without custom headers; the announced length, or -1 when there is none.
int64_t probeLength(CURL* h, const WebDownloadJob& job, bool https) {
    char err[CURL_ERROR_SIZE];
    Answer answer;
    HeaderList headers;
    // A name with nothing after the colon removes the header libcurl would otherwise add by
    // itself.
    headers.add("Accept:");  // nothing but what the request line needs
    // Clears the options of an earlier request but keeps the handle's open connections, so the
    // transfer can reuse the probe's.
    curl_easy_reset(h);
    requestOptions(h, job, https, err);
    // Turns the request into a HEAD, so the length is learned without fetching the body.
    curl_easy_setopt(h, CURLOPT_NOBODY, 1L);
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get());
    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, collectHeader);
    curl_easy_setopt(h, CURLOPT_HEADERDATA, &answer);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, discardBody);
    CURLcode rc = curl_easy_perform(h);
    if (rc != CURLE_OK) throw DownloadError(curlFailure(rc, err, answer));
    // Catches what FAILONERROR lets through, for example a 304 or a redirect status without a
    // Location.
    if (answer.status < 200 || answer.status > 299) throw DownloadError(answer.statusFailure());
    curl_off_t length = -1;
    curl_easy_getinfo(h, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
    return length < 0 ? -1 : int64_t(length);
}

// A write may take only part of the data, so the loop goes on with the rest and repeats a call
// interrupted by a signal. A result of 0 counts as failure, which keeps the loop from spinning.
void writeAll(int fd, std::span<const uint8_t> data, const std::string& path) {
    while (!data.empty()) {
        ssize_t n = ::write(fd, data.data(), data.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) throw DownloadError(fmt::format("cannot write '{}': {}", path, std::strerror(errno)));
        data = data.subspan(size_t(n));
    }
}

// What one job works with: its hand-over copy, the fixed headers, its progress and the buffers.
struct JobContext {
    const WebDownloadJob& job;
    const WebDownloadHeaders& headers;
    WebDownloadProgress& progress;
    WebDownloadBuffers& buffers;
};

// One transfer request and, once its answer is accepted, the copy of its body into the file.
class Transfer {
public:
    // startPos is held by reference: what this request writes or resets is seen by the retry and
    // by the caller's final size check.
    Transfer(const JobContext& j, File& file, int64_t& startPos, bool resume)
        : j_(j), file_(file), startPos_(startPos), resume_(resume) {}

    // Sends the request (with a range from startPos when rangeFrom is set). Returns the
    // failure's text when no answer was accepted; raises on a failure after that.
    std::optional<std::string> run(CURL* h, bool https, bool ranged, const std::string* firstFailure) {
        retryOf_ = firstFailure;
        char err[CURL_ERROR_SIZE];
        HeaderList headers;
        headers.add("Accept: " + j_.headers._accept);
        headers.add("Accept-Language: " + j_.headers._acceptLanguage);
        // Sent as a plain header rather than through libcurl's own decoding option, so the body
        // arrives still encoded and BodyDecoder has to unpack it.
        headers.add("Accept-Encoding: " + j_.headers._acceptEncoding);
        headers.add("Accept-Charset: " + j_.headers._acceptCharset);
        headers.add("Expect:");
        if (https) headers.add("Connection: Keep-Alive");  // HTTP/1.1 keeps connections by default
        curl_easy_reset(h);
        requestOptions(h, j_.job, https, err);
        curl_easy_setopt(h, CURLOPT_USERAGENT, j_.headers._userAgent.c_str());
        if (j_.job.settings.writePerBlock) curl_easy_setopt(h, CURLOPT_BUFFERSIZE, long(kBlockBufferSize));
        curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get());
        std::string range;
        if (ranged) {
            // With 1000 bytes on disk this gives "1000-", which asks for everything from offset
            // 1000 to the end.
            range = fmt::format("{}-", startPos_);
            curl_easy_setopt(h, CURLOPT_RANGE, range.c_str());
        }
        curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, onHeader);
        curl_easy_setopt(h, CURLOPT_HEADERDATA, this);
        curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, onBody);
        curl_easy_setopt(h, CURLOPT_WRITEDATA, this);
        CURLcode rc = curl_easy_perform(h);
        // Checked first: a callback that stops the request makes libcurl report only a general
        // write error, which would hide the real cause. A fault inside accept also leaves decoder_
        // empty and would otherwise pass for a failure worth retrying.
        if (fault_) throw DownloadError(*fault_);
        // No decoder means no 2xx answer was accepted and nothing was written, so the failure is
        // returned as text and the caller may retry.
        if (!decoder_) return rc != CURLE_OK ? curlFailure(rc, err, answer_) : answer_.statusFailure();
        // Here part of the body may already be in the file, so the failure ends the job instead of
        // leading to a retry.
        if (rc != CURLE_OK) throw DownloadError(curlFailure(rc, err, answer_));
        decoder_->finish();
        return std::nullopt;
    }

private:
    // Static because libcurl takes a plain function pointer; the object comes back through user.
    // Exceptions are caught and kept in fault_, since they must not travel through libcurl's C
    // code.
    static size_t onHeader(char* data, size_t size, size_t count, void* user) {
        auto* t = static_cast<Transfer*>(user);
        std::string_view line(data, size * count);
        if (startsWithNoCase(line, "http/")) {
            t->answer_.statusLine(trimmed(line));
        } else if (trimmed(line).empty()) {
            // The blank line ends each answer's headers, including those of a redirect, which the
            // status range filters out. Testing decoder_ keeps a later blank line from accepting
            // the answer twice.
            if (t->answer_.status >= 200 && t->answer_.status <= 299 && !t->decoder_) {
                try {
                    t->accept();
                } catch (const std::exception& e) {
                    t->fault_ = e.what();
                    // Any count other than the one passed in makes libcurl stop the request; run
                    // then raises fault_.
                    return 0;
                }
            }
        } else {
            t->answer_.headerLine(line);
        }
        return size * count;
    }

    static size_t onBody(char* data, size_t size, size_t count, void* user) {
        auto* t = static_cast<Transfer*>(user);
        size_t n = size * count;
        if (!t->decoder_) return n;  // the body of an answer that is not the file
        try {
            t->decoder_->feed({reinterpret_cast<const uint8_t*>(data), n});
        } catch (const std::exception& e) {
            t->fault_ = e.what();
            return 0;
        }
        return n;
    }

    // The headers of the final answer are in: decide where its body goes.
    void accept() {
        if (retryOf_) engine::logInfo("[WebDownload] Error retry error:" + *retryOf_);
        // Only a partial answer that starts where the file ends may be appended; any other
        // answer carries the file from its first byte.
        bool continues = answer_.status == 206 && contentRangeStart(answer_.contentRange) == startPos_;
        // With 1000 bytes on disk, a 206 starting at 1000 is appended, while a 200 empties the
        // file first. The retry sends no range, so it restarts too. Without resume the file was
        // truncated on opening and a failed first request wrote nothing, so there is nothing to
        // empty.
        if (resume_ && (retryOf_ || !continues)) {
            // Truncating does not move the write position. Without the seek, new data would land
            // at the old offset behind a gap of zeros.
            if (::ftruncate(file_.fd(), 0) != 0 || ::lseek(file_.fd(), 0, SEEK_SET) != 0)
                throw DownloadError(fmt::format("cannot empty '{}': {}", j_.job._savePath, std::strerror(errno)));
            startPos_ = 0;
        }
        j_.progress.loadedSize.store(int32_t(startPos_), std::memory_order_relaxed);
        std::span<uint8_t> out(j_.buffers.buffer);
        if (j_.job.settings.writePerBlock) {
            auto& block = j_.buffers.blockBuffer;
            // Allocated by the first job that needs it and then kept, so later jobs skip this.
            if (block.size() < kBlockBufferSize) block.assign(kBlockBufferSize, 0);
            out = std::span<uint8_t>(block);
        }
        // Creating the decoder marks the answer as accepted. The lambda receives decoded pieces,
        // so startPos_ counts bytes in the file, not bytes on the wire.
        decoder_.emplace(bodyEncodingOf(answer_.contentEncoding), out, [this](std::span<const uint8_t> piece) {
            // The limit is tested before writing, so the file does not grow past INT32_MAX and the
            // cast to int32_t below keeps its value.
            int64_t next = startPos_ + int64_t(piece.size());
            if (next > INT32_MAX)
                throw DownloadError(fmt::format("the download passed {} bytes; files of 2 GiB or more are not supported",
                                                INT32_MAX));
            writeAll(file_.fd(), piece, j_.job._savePath);
            // Advanced only after the whole piece is written, so the position and the reported
            // progress do not run ahead of the file.
            startPos_ = next;
            j_.progress.loadedSize.store(int32_t(next), std::memory_order_relaxed);
        });
    }

    const JobContext& j_;
    File& file_;
    int64_t& startPos_;
    bool resume_;
    const std::string* retryOf_ = nullptr;
    Answer answer_;
    // Empty until an answer is accepted; run, onHeader and onBody all use that as the test for
    // whether the body belongs to the file.
    std::optional<BodyDecoder> decoder_;
    std::optional<std::string> fault_;
};

}  // namespace

WebDownloadResult runWebDownloadJob(const WebDownloadJob& job, const WebDownloadHeaders& headers,
                                    WebDownloadProgress& progress, WebDownloadBuffers& buffers) {
    curlGlobalInit();
    const JobContext j{job, headers, progress, buffers};
    // A bare file name has no parent and is used relative to the working directory; otherwise
    // missing parent directories are made, since opening the file would not create them.
    const fs::path savePath(job._savePath);
    if (savePath.has_parent_path() && !fs::is_directory(savePath.parent_path()))
        fs::create_directories(savePath.parent_path());

    // One handle serves the probe, the transfer and the retry, which lets them share a connection.
    Easy easy;
    const bool https = startsWithNoCase(job._webPath, "https");
    // Probes before the file is opened, so an unreachable server or a missing remote file leaves
    // an existing local file untouched, even when not resuming.
    int64_t length = probeLength(easy.get(), job, https);
    if (length > INT32_MAX)
        throw DownloadError(fmt::format("the remote file has {} bytes; files of 2 GiB or more are not supported", length));
    // The check above makes the cast fit, and -1 stays as the mark for an unknown length.
    const int32_t totalSize = int32_t(length);
    progress.totalSize.store(totalSize, std::memory_order_relaxed);

    const bool resume = job._resumeBroken && fs::exists(savePath);
    // When resuming, the file is opened without O_TRUNC so its bytes survive until accept decides
    // whether they can be kept.
    File file(job._savePath, resume ? O_WRONLY : O_WRONLY | O_CREAT | O_TRUNC);
    int64_t startPos = 0;
    if (resume) {
        struct stat st{};
        if (::fstat(file.fd(), &st) != 0)
            throw DownloadError(fmt::format("cannot read the size of '{}': {}", job._savePath, std::strerror(errno)));
        // The size on disk becomes the resume offset; the seek below moves the write position
        // there, as the file is not opened in append mode.
        startPos = st.st_size;
        if (startPos > 0 && ::lseek(file.fd(), 0, SEEK_END) < 0)
            throw DownloadError(fmt::format("cannot seek '{}': {}", job._savePath, std::strerror(errno)));
    }

    // Nothing is left to fetch: a resumed file already has the announced size, or the remote file
    // is empty and opening has created the local one. An unknown length of -1 never matches,
    // because startPos is at least 0.
    if (startPos == totalSize) {
        file.close();
        return {std::nullopt, totalSize};
    }

    Transfer first(j, file, startPos, resume);
    // A range is asked for only when bytes exist. If the local file has 6000 bytes and the remote
    // one 5000, a server answering 416 to the range fails this request, and the retry below
    // fetches the whole file from 0.
    if (auto failure = first.run(easy.get(), https, startPos > 0, nullptr)) {
        Transfer second(j, file, startPos, resume);
        // The second failure is the one reported; the first is logged only if the retry's answer
        // is accepted.
        if (auto again = second.run(easy.get(), https, false, &*failure)) throw DownloadError(*again);
    }
    const int32_t fileSize = int32_t(startPos);
    file.close();

    // Skipped when no length was announced. With 5000 announced and 4000 written, the job ends
    // with the error text and the short file stays on disk, where a later resuming job can pick it
    // up.
    if (totalSize != -1 && fileSize != totalSize)
        return {fmt::format("total size error: fileSize:{0} totalSize:{1}", fileSize, totalSize), fileSize};
    return {std::nullopt, fileSize};
}

}  // namespace moon::resources
