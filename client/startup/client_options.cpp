#include "client_options.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include "ini_file.h"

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
    if (!exeDir.isEmpty() && QFileInfo(exeDir).isWritable())
        return exeDir;
    const QString dir =
        QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + QStringLiteral("/lirune-client");
    QDir().mkpath(dir);
    return dir;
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
