/*
 * Reads the server's command line into ServerOptions, checking ports, addresses and engine names
 * as it goes, and gives the Chinese help text with the default ports filled in. Parsing stops at
 * the first problem and leaves its message in error; the caller checks error before using any
 * other field. wantsHeadless scans argv on its own, before parse runs.
 */
#include "server/core/config/server_options.h"

#include <cstring>

namespace lirune::server {

// Any argument equal to one of these flags counts, wherever it stands, even as another option's
// value.
bool wantsHeadless(int argc, char** argv)
{
    // Help and version need no window either, nor a display.
    for (int i = 1; i < argc; ++i)
        for (const char* flag : {"--headless", "--help", "-h", "--version"})
            if (std::strcmp(argv[i], flag) == 0)
                return true;
    return false;
}

QString ServerOptions::helpText()
{
    // %1, %2 and %3 take the room, catalogue and web ports, in that order.
    return QStringLiteral(
        "用法：lirune-server [选项]\n"
        "局域网点歌服务端。\n\n"
        "  --headless            无窗口运行：日志输出到标准输出，从标准输入读取操作命令（help 查看）\n"
        "  --port N              监听端口（默认 %1；Linux 上 1024 以下的端口需要权限）\n"
        "  --config-dir DIR      sys.ini 所在目录（默认：程序目录可写时为程序目录，否则为用户配置目录）\n"
        "  --state-dir DIR       room.json 所在目录（默认与 sys.ini 同一目录）\n"
        "  --music-dir DIR       内置曲库服务：为该音乐目录建立索引并提供曲库、歌词与电台接口（默认 sys.ini [Lirune] MusicDir）\n"
        "  --catalog-port N      内置曲库服务的端口（默认 %2）\n"
        "  --web-port N          手机网页（访客页与大屏）的端口（默认 sys.ini [Lirune] WebPort，否则 %3；0 为关闭）\n"
        "  --music-api URL       曲库接口地址（默认 sys.ini [Lirune] MusicApiBase，或内置/本机曲库）\n"
        "  --radio-api URL       电台接口地址（默认 sys.ini [Lirune] RadioApiBase，或内置/本机曲库）\n"
        "  --update-base URL     更新检查地址（默认 sys.ini [Lirune] UpdateBase，或内置/本机曲库；空值为不检查）\n"
        "  --audio-output NAME   音频输出（默认系统默认输出；null 为静音）\n"
        "  --speech-engine NAME  语音合成：offline（默认，本机合成）、baidu 或 second（需在 sys.ini [Lirune] 配置）\n"
        "  --console-socket PATH 以服务方式运行：也从该本地套接字接收操作命令；SIGHUP 重新扫描音乐目录\n"
        "  --console [PATH]      连接正在运行的服务端的控制台（默认 /run/lirune/console.sock）\n"
        "  --fresh               以空房间启动：不读取上次保存的已点歌曲与正在播放的歌曲（room.json）\n"
        "  --version             显示版本\n"
        "  --help                显示本帮助\n")
        .arg(ports::kRoom)
        .arg(ports::kCatalog)
        .arg(ports::kWeb);
}

ServerOptions ServerOptions::parse(const QStringList& args)
{
    ServerOptions o;
    // Moves i onto the value so that the loop's increment steps past it; a flag given last sets an
    // error instead.
    auto needValue = [&](int& i, QString* out) {
        if (i + 1 >= args.size()) {
            o.error = QStringLiteral("%1 需要一个值").arg(args[i]);
            return false;
        }
        *out = args[++i];
        return true;
    };
    // The port after the flag at `i`, or -1 with the error set.
    auto portValue = [&](int& i) {
        const QString flag = args[i];
        QString value;
        if (!needValue(i, &value))
            return -1;
        bool ok = false;
        const uint port = value.toUInt(&ok);
        if (!ok || port > 65535) {
            o.error = QStringLiteral("%1 需要 0 到 65535 之间的端口号：%2").arg(flag, value);
            return -1;
        }
        return static_cast<int>(port);
    };
    // The error check in the condition ends parsing at the first error, so error holds only the
    // first problem.
    for (int i = 1; i < args.size() && o.error.isEmpty(); ++i) {
        const QString& a = args[i];
        QString value;
        if (a == QLatin1String("--headless")) {
            o.headless = true;
        } else if (a == QLatin1String("--help") || a == QLatin1String("-h")) {
            o.showHelp = true;
        } else if (a == QLatin1String("--version")) {
            o.showVersion = true;
        } else if (a == QLatin1String("--fresh")) {
            o.fresh = true;
        } else if (a == QLatin1String("--port")) {
            // On -1 the default port stays, and the error already set ends the loop.
            if (const int port = portValue(i); port >= 0)
                o.port = static_cast<quint16>(port);
        } else if (a == QLatin1String("--config-dir")) {
            if (needValue(i, &value))
                o.configDir = value;
        } else if (a == QLatin1String("--state-dir")) {
            if (needValue(i, &value))
                o.stateDir = value;
        } else if (a == QLatin1String("--console-socket")) {
            if (needValue(i, &value))
                o.consoleSocket = value;
        } else if (a == QLatin1String("--music-dir")) {
            if (needValue(i, &value))
                o.musicDir = value;
        } else if (a == QLatin1String("--catalog-port")) {
            if (const int port = portValue(i); port >= 0)
                o.catalogPort = static_cast<quint16>(port);
        } else if (a == QLatin1String("--web-port")) {
            // Kept as an int; the help text gives 0 as turning the web page off.
            if (const int port = portValue(i); port >= 0)
                o.webPort = port;
        } else if (a == QLatin1String("--music-api") || a == QLatin1String("--radio-api")) {
            if (!needValue(i, &value))
                break;
            // Only the scheme prefix is checked; the rest of the address is taken as given.
            if (!value.startsWith(QLatin1String("http://")) && !value.startsWith(QLatin1String("https://")))
                o.error = QStringLiteral("%1 需要 http:// 或 https:// 地址：%2").arg(a, value);
            else
                (a == QLatin1String("--music-api") ? o.musicApi : o.radioApi) = value;
        } else if (a == QLatin1String("--update-base")) {
            if (!needValue(i, &value))
                break;
            // An empty value is accepted and stored.
            if (!value.isEmpty() && !value.startsWith(QLatin1String("http://")) &&
                !value.startsWith(QLatin1String("https://")))
                o.error = QStringLiteral("--update-base 需要 http:// 或 https:// 地址，或空值：%1").arg(value);
            else
                o.updateBase = value;
        } else if (a == QLatin1String("--speech-engine")) {
            if (!needValue(i, &value))
                break;
            if (value != QLatin1String("offline") && value != QLatin1String("baidu") &&
                value != QLatin1String("second"))
                o.error = QStringLiteral("--speech-engine 需要 offline、baidu 或 second：%1").arg(value);
            else
                o.speechEngine = value;
        } else if (a == QLatin1String("--audio-output")) {
            if (needValue(i, &value))
                o.audioOutput = value;
        } else {
            // Any argument not matched above sets an error, including a bare value with no flag
            // before it.
            o.error = QStringLiteral("未知选项：%1").arg(a);
        }
    }
    // Flags read before an error, such as showHelp, stay set.
    return o;
}

} // namespace lirune::server
