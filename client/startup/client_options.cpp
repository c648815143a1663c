#include "client_options.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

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
    return QStringLiteral("http://%1:3000").arg(serverAddress);
}

QString ClientOptions::updateBaseFor(const QString& serverAddress) const
{
    if (updateBase)
        return *updateBase;
    return QStringLiteral("http://%1:3000").arg(serverAddress);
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
                          "                     [--update-base URL] [--version] [--help]\n");
}

QString ClientHelpText()
{
    return QStringLiteral(
        "用法：lirune-client [选项]\n"
        "局域网点歌客户端：在同一个聊天室里聊天、点歌。\n"
        "\n"
        "  --config-dir DIR             pz.ini、e.ini、dgjl.ini、gcsz.ini 所在目录（默认：程序目录可写时为程序目录，"
        "否则为 ~/.config/lirune-client）\n"
        "  --runtime-dir DIR            单实例锁所在目录（默认 XDG_RUNTIME_DIR）\n"
        "  --default-server ADDRESS     尚无 pz.ini 时显示的服务端地址（默认 192.168.1.100）\n"
        "  --default-avatar URL         默认头像地址（默认：服务端曲库的默认头像）\n"
        "  --music-api-base URL         曲库接口地址（默认：服务端地址的 3000 端口）\n"
        "  --image-cache-mb N           内存中保留的图片上限（MB，默认 64）\n"
        "  --emoticon-search-base URL   表情搜索地址（默认：曲库的 /emoticon）\n"
        "  --anonymous-avatar URL       匿名（F1）消息的头像（默认：曲库的默认头像）\n"
        "  --avatar-site URL            “推荐网站>>”打开的地址（默认：曲库首页）\n"
        "  --update-base URL            更新检查地址（默认：服务端曲库；空值为不检查）\n"
        "  --unattended                 消息框写到标准错误输出，不弹窗\n"
        "  --version                    显示版本\n"
        "  --help                       显示本帮助\n"
        "\n"
        "这些值也可以写在 pz.ini 的 [Lirune] 节中；命令行优先。\n");
}

ParsedOptions ParseClientOptions(const QStringList& arguments)
{
    ParsedOptions out;
    ClientOptions& o = out.options;
    QString configDir, server, avatar, catalogue, cacheMb, emoticons, anonymous, avatarSite;
    std::optional<QString> updateBase;
    for (int i = 0; i < arguments.size(); ++i) {
        const QString& a = arguments[i];
        auto take = [&](QString& into) {
            if (i + 1 >= arguments.size()) {
                out.error = QStringLiteral("%1 needs a value").arg(a);
                return;
            }
            into = arguments[++i];
        };
        if (a == QLatin1String("--config-dir"))
            take(configDir);
        else if (a == QLatin1String("--runtime-dir"))
            take(o.runtimeDir);
        else if (a == QLatin1String("--default-server"))
            take(server);
        else if (a == QLatin1String("--default-avatar"))
            take(avatar);
        else if (a == QLatin1String("--music-api-base"))
            take(catalogue);
        else if (a == QLatin1String("--update-base"))
            take(updateBase.emplace());
        else if (a == QLatin1String("--emoticon-search-base"))
            take(emoticons);
        else if (a == QLatin1String("--anonymous-avatar"))
            take(anonymous);
        else if (a == QLatin1String("--avatar-site"))
            take(avatarSite);
        else if (a == QLatin1String("--image-cache-mb"))
            take(cacheMb);
        else if (a == QLatin1String("--unattended"))
            o.unattended = true;
        else
            out.error = QStringLiteral("unknown argument: %1").arg(a);
        if (!out.error.isEmpty())
            return out;
    }
    if (!configDir.isEmpty() && !QDir().mkpath(configDir)) {
        out.error = QStringLiteral("cannot create the configuration directory %1").arg(configDir);
        return out;
    }
    o.configDir = ResolveConfigDir(configDir);

    // The file's extra section first, then the flags over it.
    const IniFile ini = IniFile::load(QFile::encodeName(o.pzIniPath()).toStdString());
    if (ini.exists()) {
        auto fromFile = [&](const char* key, QString& into) {
            const QString v = QString::fromStdString(ini.text(kConfigSection, key));
            if (!v.isEmpty())
                into = v;
        };
        fromFile("DefaultServer", o.defaultServer);
        fromFile("DefaultAvatar", o.defaultAvatarUrl);
        fromFile("MusicApiBase", o.catalogueUrl);
        if (auto v = ini.value(kConfigSection, "UpdateBase"))
            o.updateBase = QString::fromStdString(*v);
        fromFile("EmoticonSearchBase", o.emoticonSearchUrl);
        fromFile("AnonymousAvatar", o.anonymousAvatarUrl);
        fromFile("AvatarSite", o.avatarSiteUrl);
        QString mb;
        fromFile("ImageCacheMB", mb);
        if (mb.toInt() > 0)
            o.imageCacheMegabytes = mb.toInt();
    }
    if (!server.isEmpty())
        o.defaultServer = server;
    if (!avatar.isEmpty())
        o.defaultAvatarUrl = avatar;
    if (!catalogue.isEmpty())
        o.catalogueUrl = catalogue;
    if (updateBase)
        o.updateBase = updateBase;
    for (auto [flag, into] : {std::pair{&emoticons, &o.emoticonSearchUrl}, std::pair{&anonymous, &o.anonymousAvatarUrl},
                              std::pair{&avatarSite, &o.avatarSiteUrl}})
        if (!flag->isEmpty())
            *into = *flag;
    if (!cacheMb.isEmpty()) {
        bool ok = false;
        int mbValue = cacheMb.toInt(&ok);
        if (!ok || mbValue <= 0) {
            out.error = QStringLiteral("--image-cache-mb needs a positive number");
            return out;
        }
        o.imageCacheMegabytes = mbValue;
    }
    return out;
}

} // namespace lirune::client
