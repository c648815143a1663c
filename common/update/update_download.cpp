/*
 * Downloads a new version into a hidden temporary file beside its final name, and renames it into
 * place only after every check passes. DownloadUpdate vets the URL scheme and the network-supplied
 * version, then drives curl with two callbacks that share one Sink. onBody writes each chunk and
 * counts the received bytes; onProgress records the announced size and aborts on cancellation.
 * ProgressTitle turns the shared counters into the window title.
 */
#include "update_download.h"

#include <cmath>
#include <cstdio>
#include <curl/curl.h>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

#include "http_transport.h"
#include "string_util.h"

namespace lirune::update {

namespace {

// State shared by both curl callbacks through their user pointer; writeFailed tells a disk error
// apart from a network one after curl aborts.
struct Sink {
    int fd = -1;
    DownloadProgress* progress = nullptr;
    bool writeFailed = false;
};

size_t onBody(char* data, size_t size, size_t count, void* user)
{
    auto* sink = static_cast<Sink*>(user);
    const size_t bytes = size * count;
    size_t done = 0;
    // write may take fewer bytes than asked, so the loop continues until the whole chunk is on
    // disk.
    while (done < bytes) {
        const ssize_t n = ::write(sink->fd, data + done, bytes - done);
        if (n <= 0) {
            sink->writeFailed = true;
            return 0; // aborts the transfer
        }
        done += static_cast<size_t>(n);
    }
    sink->progress->received += static_cast<int64_t>(bytes);
    return bytes;
}

int onProgress(void* user, curl_off_t dltotal, curl_off_t, curl_off_t, curl_off_t)
{
    auto* sink = static_cast<Sink*>(user);
    if (dltotal > 0)
        sink->progress->total = static_cast<int64_t>(dltotal);
    const DownloadProgress& p = *sink->progress;
    // Returning nonzero makes curl abort the transfer with an error, which later removes the
    // temporary file.
    return p.cancel || (p.stopRequested && p.stopRequested()) ? 1 : 0;
}

bool allowedScheme(std::string_view url)
{
    const std::string lower = asciiLower(url.substr(0, 8));
    return lower.starts_with("http://") || lower.starts_with("https://") || lower.starts_with("ftp://");
}

} // namespace

std::string ProgressTitle(int64_t received, int64_t total, int* percent)
{
    int p = 0;
    if (total > 0)
        p = static_cast<int>(std::lround(static_cast<double>(received) * 100.0 / static_cast<double>(total)));
    if (percent)
        *percent = p;
    return total > 0 ? "已完成：" + std::to_string(p) + "%" : "准备下载最新版本";
}

std::string DownloadFileName(Program program, std::string_view version)
{
    version = trimmed(version, " \t\r\n");
    // A leading dot is refused so no name can start hidden or with ".."; because only digits and
    // dots are allowed, no '/' can enter.
    if (version.empty() || version.size() > 32 || version.front() == '.')
        return {};
    for (char c : version)
        if (!((c >= '0' && c <= '9') || c == '.'))
            return {};
    return (program == Program::Client ? "lirune-clientV" : "lirune-serverV") + std::string(version);
}

DownloadResult DownloadUpdate(std::string_view rawUrl, const std::string& folder, Program program,
                              std::string_view version, DownloadProgress& progress)
{
    DownloadResult r;
    const std::string url(trimmed(rawUrl, " "));
    if (!allowedScheme(url)) {
        r.error = "下载地址不是 http、https 或 ftp 地址：" + url;
        return r;
    }
    const std::string name = DownloadFileName(program, version);
    if (name.empty()) {
        r.error = "版本号不可用作文件名：" + std::string(version);
        return r;
    }
    const std::string target = (folder.empty() ? std::string(".") : folder) + "/" + name;
    // mkstemp replaces the six X's; the leading dot keeps the partial file hidden next to its
    // target.
    std::string temp = (folder.empty() ? std::string(".") : folder) + "/." + name + ".XXXXXX";
    Sink sink;
    sink.progress = &progress;
    sink.fd = ::mkstemp(temp.data()); // created exclusively
    if (sink.fd < 0) {
        r.error = "无法在 " + folder + " 中创建文件";
        return r;
    }

    ensureCurlGlobal();
    std::unique_ptr<CURL, void (*)(CURL*)> curl(curl_easy_init(), curl_easy_cleanup);
    CURLcode code = CURLE_FAILED_INIT;
    long status = 0;
    curl_off_t announced = -1;
    if (curl) {
        CURL* c = curl.get();
        curl_easy_setopt(c, CURLOPT_URL, url.c_str());
        curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https,ftp");
        curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "http,https,ftp");
        curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
        curl_easy_setopt(c, CURLOPT_MAXREDIRS, 10L);
        // FAILONERROR turns an HTTP status of 400 or more into a curl error, so error pages are
        // never saved.
        curl_easy_setopt(c, CURLOPT_FAILONERROR, 1L);
        curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, 30'000L);
        // A download may take long; one that stops moving for a minute has failed.
        curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
        curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, 60L);
        curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
        curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
        curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, onBody);
        curl_easy_setopt(c, CURLOPT_WRITEDATA, &sink);
        curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
        curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, onProgress);
        curl_easy_setopt(c, CURLOPT_XFERINFODATA, &sink);
        code = curl_easy_perform(c);
        curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
        curl_easy_getinfo(c, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced);
    }
    // The descriptor is closed before the checks, so a failed close, which can report a delayed
    // write error, still counts as a failure.
    const bool closed = ::close(sink.fd) == 0;
    const int64_t received = progress.received;
    // The "http" prefix matches both http and https; for ftp the status check is skipped.
    const bool httpScheme = asciiLower(url.substr(0, 4)) == "http";

    if (code != CURLE_OK)
        r.error = sink.writeFailed ? "写入文件失败" : std::string("下载失败：") + curl_easy_strerror(code);
    else if (httpScheme && (status < 200 || status > 299))
        r.error = "下载失败：状态 " + std::to_string(status);
    else if (announced >= 0 && received != static_cast<int64_t>(announced))
        r.error = "下载不完整：" + std::to_string(received) + " / " + std::to_string(announced);
    else if (!closed)
        r.error = "写入文件失败";
    // chmod widens mkstemp's owner-only mode to 0644; any failure here or earlier removes the
    // temporary file so nothing partial remains.
    if (!r.error.empty() || ::chmod(temp.c_str(), 0644) != 0 || std::rename(temp.c_str(), target.c_str()) != 0) {
        if (r.error.empty())
            r.error = "无法保存 " + target;
        ::unlink(temp.c_str());
        return r;
    }
    r.ok = true;
    r.path = target;
    return r;
}

} // namespace lirune::update
