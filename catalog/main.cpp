// lirune-catalog: serves a music folder as the catalogue, lyric, radio and
// emoticon services the programs use.
#include <csignal>
#include <cstdio>
#include <ctime>
#include <iostream>
#include <mutex>
#include <string>

#include "catalog_service.h"
#include "common/default_ports.h"
#include "text_util.h"

using lirune::catalog::CatalogConfig;
using lirune::catalog::CatalogService;

namespace {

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
                        以 /gengxin/ 提供，内容为 GB18030（GBK）文本
  --rescan              重新读取全部文件（默认只读取新增和改动的文件）
  --help                显示本帮助

运行中收到 SIGHUP 时重新扫描音乐目录。
)";
}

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
            auto port = value(v) ? lirune::catalog::parseId(v) : std::nullopt;
            if (!port || *port > 65535)
                return usageError("--port 需要 0 到 65535 之间的端口号");
            config.port = static_cast<uint16_t>(*port);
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
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);

    CatalogService service;
    if (!service.start(config))
        return 1;
    for (;;) {
        int sig = 0;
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
