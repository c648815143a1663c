#pragma once
// What the client takes from its command line and from the extra section of
// pz.ini: where its files live and the values the settings leave to
// configuration.
#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

#include "client_settings.h"

namespace lirune::client {

// The extra section of pz.ini that holds configuration beyond the "Wind" keys.
inline constexpr const char* kConfigSection = "Lirune";

struct ClientOptions {
    // Directory of pz.ini and e.ini.
    QString configDir;
    // Directory of the single-instance lock; empty means the user's runtime
    // directory.
    QString runtimeDir;
    // Message boxes are written to standard error and questions answered
    // "No" instead of waiting for a user (scripts, tests).
    bool unattended = false;

    // Initial server address when pz.ini has none.
    QString defaultServer = QStringLiteral("192.168.1.100");
    // Initial avatar address when pz.ini has none; empty means the picture
    // the catalogue of the default server offers.
    QString defaultAvatarUrl;
    // Base address of the music catalogue API (covers), key "MusicApiBase";
    // empty means the server the client connects to, port 3000.
    QString catalogueUrl;
    // Base address of the update host, key "UpdateBase" / --update-base;
    // unset means the catalogue of the server in the address box; set but
    // empty means no update check.
    std::optional<QString> updateBase;
    // The picture-emoticon search site, key "EmoticonSearchBase" (its
    // "/search?keyword=" is asked); empty means the catalogue's "/emoticon".
    QString emoticonSearchUrl;
    // The avatar of anonymous (F1) messages, key "AnonymousAvatar"; empty
    // means the catalogue's default avatar.
    QString anonymousAvatarUrl;
    // The site "推荐网站>>" opens, key "AvatarSite"; empty means the catalogue's
    // own page.
    QString avatarSiteUrl;
    // Listening along: the room's web port, key "WebPort" (empty: learnt
    // from a web guest's chat line, else 8080), and
    // libmpv's audio output, key "AudioOutput" (empty: the system's).
    QString webPort;
    QString audioOutput;
    // --listen-trace: while listening along, what is heard is written here
    // every 100 ms (a diagnostic; no pz.ini key).
    QString listenTrace;
    // Upper bound of decoded pictures kept in memory.
    int imageCacheMegabytes = 64;
    // The [Wind] values of pz.ini as read with the rest of the file at
    // launch; unset when there was no pz.ini.
    std::optional<PzSettings> stored;

    QString effectiveDefaultAvatar() const;
    // The catalogue base for a given server address.
    QString catalogueFor(const QString& serverAddress) const;
    // The update host for a given server address (empty: none).
    QString updateBaseFor(const QString& serverAddress) const;
    // The catalogue's default avatar for a given server address.
    QString defaultAvatarFor(const QString& serverAddress) const;
    QString emoticonSearchFor(const QString& serverAddress) const;
    QString anonymousAvatarFor(const QString& serverAddress) const;
    QString avatarSiteFor(const QString& serverAddress) const;
    QString pzIniPath() const;
    QString eIniPath() const;
};

struct ParsedOptions {
    ClientOptions options;
    QString error; // not empty: the command line was wrong
};

// One command-line flag: its name, the name of its value (empty: it takes
// none), the key of pz.ini's [Lirune] section that sets the same (null: the
// command line only), how it is read, the option it sets, and its --help text
// (a "%1" in it names the default).
struct ClientFlag {
    enum class Kind {
        ConfigDir,  // resolved before pz.ini is read
        Text,       // a text; empty leaves the default
        UpdateBase, // a text that may be empty (no update check)
        Megabytes,  // a positive whole number
        Switch,     // takes no value
        Program,    // answered by main before any option is read
    };
    const char* name;
    const char* value;
    const char* iniKey;
    Kind kind;
    QString ClientOptions::*text;
    const char* help;
};

// Every flag, in --help order.
const std::vector<ClientFlag>& ClientFlags();

// What --help prints: the usage line and every flag, one a line.
QString ClientHelpText();
// The usage lines printed after a wrong command line.
QString ClientUsage();

// Parses the command line (arguments without the program name), resolves the
// configuration directory and reads pz.ini once: its extra section merged
// into the options (flags win), its [Wind] keys kept in `stored`.
ParsedOptions ParseClientOptions(const QStringList& arguments);

// The executable's directory when writable, else the user's configuration
// directory; `overrideDir` (--config-dir) wins when given.
QString ResolveConfigDir(const QString& overrideDir);

} // namespace lirune::client
