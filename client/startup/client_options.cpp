/*
 * Turns the command line and pz.ini's [Lirune] section into ClientOptions, and derives the service
 * addresses from them. ClientFlags is the one table that drives parsing, the ini merge and the
 * --help text, so a flag added there is read from both places and listed. ParseClientOptions
 * resolves the configuration directory first, reads pz.ini once from it, then applies the ini keys
 * and the command-line values over them. When no explicit address was configured, the *For methods
 * fall back to the catalogue at the server address on ports::kCatalog.
 */
#include "client_options.h"
#include "common/service_settings.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <algorithm>

#include "common/default_ports.h"
#include "ini_file.h"
#include "program_dir.h"

namespace lirune::client {

QString ClientOptions::effectiveDefaultAvatar() const
{
    if (!defaultAvatarUrl.isEmpty())
        return defaultAvatarUrl;
    return catalogueFor(defaultServer) + QStringLiteral("/avatar/default.png");
}

QString ClientOptions::catalogueFor(const QString& serverAddress) const
{
    if (!catalogueUrl.isEmpty())
        return catalogueUrl.endsWith(QLatin1Char('/')) ? catalogueUrl.chopped(1) : catalogueUrl;
    return QStringLiteral("http://%1:%2").arg(serverAddress).arg(ports::kCatalog);
}

QString ClientOptions::updateBaseFor(const QString& serverAddress) const
{
    // A set but empty updateBase is returned as it is; the empty result is how callers learn there
    // is no update check.
    if (updateBase)
        return *updateBase;
    return QStringLiteral("http://%1:%2").arg(serverAddress).arg(ports::kCatalog);
}

QString ClientOptions::defaultAvatarFor(const QString& serverAddress) const
{
    return catalogueFor(serverAddress) + QStringLiteral("/avatar/default.png");
}

QString ClientOptions::emoticonSearchFor(const QString& serverAddress) const
{
    if (!emoticonSearchUrl.isEmpty())
        return emoticonSearchUrl.endsWith(QLatin1Char('/')) ? emoticonSearchUrl.chopped(1) : emoticonSearchUrl;
    return catalogueFor(serverAddress) + QStringLiteral("/emoticon");
}

QString ClientOptions::anonymousAvatarFor(const QString& serverAddress) const
{
    return anonymousAvatarUrl.isEmpty() ? defaultAvatarFor(serverAddress) : anonymousAvatarUrl;
}

QString ClientOptions::avatarSiteFor(const QString& serverAddress) const
{
    // The catalogue fallback gets a trailing slash, while a configured site is returned untouched.
    return avatarSiteUrl.isEmpty() ? catalogueFor(serverAddress) + QLatin1Char('/') : avatarSiteUrl;
}

QString ClientOptions::pzIniPath() const
{
    return QDir(configDir).filePath(QStringLiteral("pz.ini"));
}

QString ClientOptions::eIniPath() const
{
    return QDir(configDir).filePath(QStringLiteral("e.ini"));
}

// Precedence: an explicit directory made absolute, then the program directory when
// settingsBesideProgram accepts it, then the user's GenericConfigLocation plus /lirune-client.
QString ResolveConfigDir(const QString& overrideDir)
{
    if (!overrideDir.isEmpty())
        return QDir(overrideDir).absolutePath();
    const QString exeDir = QCoreApplication::applicationDirPath();
    if (!exeDir.isEmpty() && settingsBesideProgram(exeDir.toStdString()))
        return exeDir;
    const QString dir =
        QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + QStringLiteral("/lirune-client");
    QDir().mkpath(dir);
    return dir;
}

QString ClientUsage()
{
    return QStringLiteral("usage: lirune-client [--config-dir DIR] [--runtime-dir DIR] [--default-server ADDRESS]\n"
                          "                     [--default-avatar URL] [--music-api-base URL] [--image-cache-mb N]\n"
                          "                     [--emoticon-search-base URL] [--anonymous-avatar URL] "
                          "[--avatar-site URL] [--unattended]\n"
                          "                     [--web-port PORT] [--audio-output AO] [--listen-trace FILE]\n"
                          "                     [--update-base URL] [--version] [--help]\n");
}

const std::vector<ClientFlag>& ClientFlags()
{
    using K = ClientFlag::Kind;
    // Built once on the first call and shared; the text member is null for every kind but Text,
    // and the help strings use %1 only where helpLine fills in a default.
    static const std::vector<ClientFlag> flags = {
        {"--config-dir", "DIR", nullptr, K::ConfigDir, nullptr,
         "pz.ini、e.ini、dgjl.ini、gcsz.ini 所在目录（默认：程序目录可写时为程序目录，否则为 "
         "~/.config/lirune-client）"},
        {"--runtime-dir", "DIR", nullptr, K::Text, &ClientOptions::runtimeDir,
         "单实例锁所在目录（默认 XDG_RUNTIME_DIR）"},
        {"--default-server", "ADDRESS", "DefaultServer", K::Text, &ClientOptions::defaultServer,
         "尚无 pz.ini 时显示的服务端地址（默认 %1）"},
        {"--default-avatar", "URL", "DefaultAvatar", K::Text, &ClientOptions::defaultAvatarUrl,
         "默认头像地址（默认：服务端曲库的默认头像）"},
        {"--music-api-base", "URL", service_keys::kMusicApiBase.data(), K::Text, &ClientOptions::catalogueUrl,
         "曲库接口地址（默认：服务端地址的 %1 端口）"},
        {"--image-cache-mb", "N", "ImageCacheMB", K::Megabytes, nullptr, "内存中保留的图片上限（MB，默认 %1）"},
        {"--emoticon-search-base", "URL", service_keys::kEmoticonSearchBase.data(), K::Text,
         &ClientOptions::emoticonSearchUrl, "表情搜索地址（默认：曲库的 /emoticon）"},
        {"--anonymous-avatar", "URL", "AnonymousAvatar", K::Text, &ClientOptions::anonymousAvatarUrl,
         "匿名（F1）消息的头像（默认：曲库的默认头像）"},
        {"--avatar-site", "URL", "AvatarSite", K::Text, &ClientOptions::avatarSiteUrl,
         "“推荐网站>>”打开的地址（默认：曲库首页）"},
        {"--web-port", "PORT", "WebPort", K::Text, &ClientOptions::webPort,
         "同步收听用的服务端网页端口（默认：从手机访客的聊天消息得知，此前为 8080）"},
        {"--audio-output", "AO", "AudioOutput", K::Text, &ClientOptions::audioOutput,
         "同步收听的音频输出（libmpv 的 ao；null 为静音；默认系统输出）"},
        {"--listen-trace", "FILE", nullptr, K::Text, &ClientOptions::listenTrace,
         "同步收听时每 100 毫秒把所听到的位置写入此文件（诊断用）"},
        {"--update-base", "URL", service_keys::kUpdateBase.data(), K::UpdateBase, nullptr,
         "更新检查地址（默认：服务端曲库；空值为不检查）"},
        {"--unattended", "", nullptr, K::Switch, nullptr, "消息框写到标准错误输出，不弹窗"},
        {"--version", "", nullptr, K::Program, nullptr, "显示版本"},
        {"--help", "", nullptr, K::Program, nullptr, "显示本帮助"},
    };
    return flags;
}

namespace {

// The defaults a help line names.
QString helpLine(const ClientFlag& f)
{
    const QString help = QString::fromUtf8(f.help);
    // A default-constructed ClientOptions supplies the numbers, so the help follows the struct's
    // initial values, e.g. 64 for --image-cache-mb.
    const ClientOptions defaults;
    if (f.name == std::string_view("--default-server"))
        return help.arg(defaults.defaultServer);
    if (f.name == std::string_view("--music-api-base"))
        return help.arg(ports::kCatalog);
    if (f.name == std::string_view("--image-cache-mb"))
        return help.arg(defaults.imageCacheMegabytes);
    return help;
}

} // namespace

QString ClientHelpText()
{
    // leftJustified pads shorter flags to 29 characters but never cuts a longer one, which would
    // push its help text to the right.
    constexpr int kFlagColumn = 29; // flag and value name, padded
    QString text = QStringLiteral("用法：lirune-client [选项]\n"
                                  "局域网点歌客户端：在同一个聊天室里聊天、点歌。\n"
                                  "\n");
    for (const ClientFlag& f : ClientFlags()) {
        QString flag = QString::fromLatin1(f.name);
        // An empty value name marks a flag that takes no argument.
        if (*f.value)
            flag += QLatin1Char(' ') + QString::fromLatin1(f.value);
        text += QStringLiteral("  ") + flag.leftJustified(kFlagColumn) + helpLine(f) + QLatin1Char('\n');
    }
    text += QStringLiteral("\n这些值也可以写在 pz.ini 的 [Lirune] 节中；命令行优先。\n");
    return text;
}

ParsedOptions ParseClientOptions(const QStringList& arguments)
{
    using K = ClientFlag::Kind;
    ParsedOptions out;
    ClientOptions& o = out.options;
    // The values given on the command line, by flag.
    std::vector<std::pair<const ClientFlag*, QString>> given;
    // Every argument must be a known flag; Program flags are excluded, so --help or --version
    // reaching here is an unknown argument.
    for (int i = 0; i < arguments.size(); ++i) {
        const QString& a = arguments[i];
        const auto& flags = ClientFlags();
        const auto flag = std::find_if(flags.begin(), flags.end(), [&](const ClientFlag& f) {
            return f.kind != K::Program && a == QLatin1String(f.name);
        });
        if (flag == flags.end()) {
            out.error = QStringLiteral("unknown argument: %1").arg(a);
            return out;
        }
        QString value;
        // The next argument is taken as the value whatever it looks like, so "--config-dir --help"
        // names a directory called --help.
        if (*flag->value) {
            if (i + 1 >= arguments.size()) {
                out.error = QStringLiteral("%1 needs a value").arg(a);
                return out;
            }
            value = arguments[++i];
        }
        given.emplace_back(&*flag, value);
    }
    // Repeated flags are all kept, and the lookup returns the last, so "--web-port 1 --web-port 2"
    // gives "2".
    auto givenValue = [&](const ClientFlag& f) -> std::optional<QString> {
        std::optional<QString> v;
        for (const auto& [flag, value] : given)
            if (flag == &f)
                v = value; // the last one counts
        return v;
    };

    QString configDir;
    for (const ClientFlag& f : ClientFlags())
        if (f.kind == K::ConfigDir)
            configDir = givenValue(f).value_or(QString());
    // A given directory is created before resolving, and if it cannot be created, parsing ends
    // with an error instead of falling back.
    if (!configDir.isEmpty() && !QDir().mkpath(configDir)) {
        out.error = QStringLiteral("cannot create the configuration directory %1").arg(configDir);
        return out;
    }
    // pz.ini is loaded from this resolved directory, so --config-dir or the fallback decides where
    // it is found.
    o.configDir = ResolveConfigDir(configDir);

    // pz.ini, read once: its extra section here, its [Wind] keys for
    // start-up; then the flags over the extra section.
    const IniFile ini = IniFile::load(QFile::encodeName(o.pzIniPath()).toStdString());
    o.stored = ReadPzSettings(ini);
    for (const ClientFlag& f : ClientFlags()) {
        // The [Lirune] keys are skipped entirely when pz.ini does not exist, and for flags that
        // have no key.
        if (!f.iniKey || !ini.exists())
            continue;
        const std::optional<std::string> stored = ini.value(kConfigSection, f.iniKey);
        const QString v = QString::fromStdString(stored.value_or(std::string()));
        // Ini values are lenient: an empty text keeps the default, a present but empty UpdateBase
        // turns the check off, and a non-numeric or non-positive ImageCacheMB is ignored because
        // toInt gives 0.
        if (f.kind == K::Text && !v.isEmpty())
            o.*f.text = v;
        else if (f.kind == K::UpdateBase && stored)
            o.updateBase = v;
        else if (f.kind == K::Megabytes && v.toInt() > 0)
            o.imageCacheMegabytes = v.toInt();
    }
    // The second pass applies the command-line values, so they override pz.ini key by key.
    for (const ClientFlag& f : ClientFlags()) {
        const std::optional<QString> v = givenValue(f);
        if (!v)
            continue;
        // An empty command-line text does not clear an ini value; only UpdateBase accepts an empty
        // value, which turns the check off.
        if (f.kind == K::Text && !v->isEmpty())
            o.*f.text = *v;
        else if (f.kind == K::UpdateBase)
            o.updateBase = *v;
        else if (f.kind == K::Switch)
            o.unattended = true;
        else if (f.kind == K::Megabytes) {
            bool ok = false;
            const int mb = v->toInt(&ok);
            // Unlike the ini key, a bad command-line size is an error: "--image-cache-mb 0" or
            // "abc" stops parsing.
            if (!ok || mb <= 0) {
                out.error = QStringLiteral("%1 needs a positive number").arg(QLatin1String(f.name));
                return out;
            }
            o.imageCacheMegabytes = mb;
        }
    }
    return out;
}

} // namespace lirune::client
