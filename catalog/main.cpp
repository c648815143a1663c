// lirune-catalog: serves a music folder as the catalogue, lyric, radio and
// emoticon services the programs use.
#include <algorithm>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <iostream>
#include <mutex>
#include <string>
#include <vector>

#include "catalog_service.h"
#include "common/default_ports.h"
#include "text_util.h"

using lirune::catalog::CatalogConfig;
using lirune::catalog::CatalogService;

namespace {

// The limits against slow and hostile clients: flag, help, field.
struct LimitFlag {
    const char* flag;
    const char* help;
    // Each entry sets exactly one of field64 and field. Only the 64-bit field is scaled by unit;
    // the int fields take the number as given, and every one of those entries has unit 1.
    int64_t CatalogConfig::*field64;
    int CatalogConfig::*field;
    int64_t unit;
};

const std::vector<LimitFlag>& limitFlags()
{
    // Built once on first use. main's find_if compares iterators from two separate calls, which
    // works because both calls return this same vector.
    static const std::vector<LimitFlag> flags = {
        {"--request-seconds", "一个请求须在这么多秒内发完（从第一个字节或连接建立算起），默认 10", nullptr,
         &CatalogConfig::requestSeconds, 1},
        {"--connections-per-address", "每个地址同时打开的连接数，默认 16", nullptr,
         &CatalogConfig::connectionsPerAddress, 1},
        {"--write-timeout", "接收方这么多秒不取数据即断开（本机 127.0.0.1 至少 120 秒），默认 20", nullptr,
         &CatalogConfig::writeTimeoutSeconds, 1},
        {"--keep-alive", "空闲的保持连接这么多秒后关闭（至少 1），默认 15", nullptr, &CatalogConfig::keepAliveSeconds, 1},
        {"--max-ranges", "一个请求的字节范围数（重叠的先合并），默认 8", nullptr, &CatalogConfig::maxRanges, 1},
        {"--avatar-uploads", "每个地址每分钟上传头像次数，默认 6", nullptr, &CatalogConfig::avatarUploadsPerMinute,
         1},
        {"--avatar-folder-mb", "头像目录的大小上限（MB），超过时先删最旧的，默认 50",
         &CatalogConfig::avatarFolderBytes, nullptr, 1024 * 1024},
    };
    return flags;
}

std::string limitHelp()
{
    std::string out;
    for (const LimitFlag& f : limitFlags()) {
        std::string name = std::string("  ") + f.flag + " N";
        // Pads the flag column to 28 characters and always leaves at least one space: "
        // --request-seconds N" (21 characters) grows to 28, while "  --connections-per-address N"
        // (29) grows to 30.
        name.resize(std::max<size_t>(name.size() + 1, 28), ' ');
        out += name + f.help + "\n";
    }
    return out;
}

std::string usage()
{
    return R"(用法：lirune-catalog --music-dir 目录 [选项]

把本地音乐目录作为曲库服务（搜索、歌曲地址、歌单、歌词、电台、表情搜索）提供给局域网。

选项：
  --music-dir 目录      音乐目录（递归扫描）
  --port 端口           监听端口，默认 )" +
           std::to_string(lirune::ports::kCatalog) + R"(（0 表示任选空闲端口）
  --bind 地址           监听地址，默认 0.0.0.0（全部网卡）
  --db 文件             索引数据库文件，默认在 $XDG_CACHE_HOME/lirune/ 下
  --emoticon-dir 目录   表情图片目录，默认为音乐目录下的 emoticons
  --avatar-dir 目录     用户上传头像的保存目录，默认为索引数据库旁的 avatars
  --announce-dir 目录   更新说明目录：其中的 khdgx.txt（客户端）和 fwdgx.txt（服务端）
                        以 /gengxin/ 提供，内容为 GBK 文本
  --rescan              重新读取全部文件（默认只读取新增和改动的文件）
  --help                显示本帮助

限制（0 表示不限；本机 127.0.0.1 和 ::1 不受按地址的限制）：
)" + limitHelp() + R"(
运行中收到 SIGHUP 时重新扫描音乐目录。
)";
}

// Serialises lines from the request, scan and analyzer threads so they do not interleave.
std::mutex logMutex;

void logLine(const std::string& line)
{
    std::time_t now = std::time(nullptr);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%H:%M:%S", std::localtime(&now));
    std::lock_guard lock(logMutex);
    std::cerr << stamp << ' ' << line << std::endl;
}

int usageError(const std::string& message)
{
    // Exit status 2 means a bad command line, as against 1 when the service fails to start.
    std::cerr << "lirune-catalog：" << message << "\n\n" << usage();
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    CatalogConfig config;
    config.log = logLine;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        // Consumes the next argument as the option's value by advancing i. Returns false when the
        // option is the last argument.
        auto value = [&](std::string& out) {
            if (i + 1 >= argc)
                return false;
            out = argv[++i];
            return true;
        };
        std::string v;
        if (arg == "--help" || arg == "-h") {
            std::cout << usage();
            return 0;
        } else if (arg == "--rescan") {
            config.rescan = true;
        } else if (arg == "--music-dir") {
            if (!value(config.musicDir))
                return usageError("--music-dir 需要一个目录");
        } else if (arg == "--db") {
            if (!value(config.dbPath))
                return usageError("--db 需要一个文件名");
        } else if (arg == "--emoticon-dir") {
            if (!value(config.emoticonDir))
                return usageError("--emoticon-dir 需要一个目录");
        } else if (arg == "--avatar-dir") {
            if (!value(config.avatarDir))
                return usageError("--avatar-dir 需要一个目录");
        } else if (arg == "--announce-dir") {
            if (!value(config.announceDir))
                return usageError("--announce-dir 需要一个目录");
        } else if (arg == "--bind") {
            if (!value(config.bindAddress))
                return usageError("--bind 需要一个地址");
        } else if (arg == "--port") {
            // A missing or unparsable value and anything above 65535 are rejected alike. Port 0 is
            // passed on as given.
            auto port = value(v) ? lirune::catalog::parseId(v) : std::nullopt;
            if (!port || *port > 65535)
                return usageError("--port 需要 0 到 65535 之间的端口号");
            config.port = static_cast<uint16_t>(*port);
        } else if (auto f = std::find_if(limitFlags().begin(), limitFlags().end(),
                                         [&](const LimitFlag& l) { return arg == l.flag; });
                   f != limitFlags().end()) {
            auto n = value(v) ? lirune::catalog::parseId(v) : std::nullopt;
            // The cap keeps the int cast in range and the MB product small: a value of 50 for
            // --avatar-folder-mb becomes 52428800 bytes.
            if (!n || *n > 1000000)
                return usageError(arg + " 需要一个 0 到 1000000 之间的数");
            if (f->field)
                config.*(f->field) = static_cast<int>(*n);
            else
                config.*(f->field64) = *n * f->unit;
        } else {
            return usageError("未知的参数 " + arg);
        }
    }
    if (config.musicDir.empty())
        return usageError("缺少 --music-dir");

    // Signals are taken by sigwait below; every thread inherits the mask.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGHUP);
    // The signals are blocked before service.start creates any thread, so every thread inherits
    // the mask and these signals only reach sigwait.
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);

    CatalogService service;
    if (!service.start(config))
        return 1;
    for (;;) {
        int sig = 0;
        // SIGHUP rescans and goes back to waiting. SIGINT or SIGTERM stops the service and exits
        // with 0.
        sigwait(&signals, &sig);
        if (sig == SIGHUP) {
            service.rescan();
            continue;
        }
        logLine("正在停止");
        service.stop();
        return 0;
    }
}
