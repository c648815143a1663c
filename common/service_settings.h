#pragma once
// The addresses of the web services the programs call, with defaults that
// point at the local catalogue service, so that everything works on a machine
// without internet. The programs keep them in an extra section of their INI
// files and accept them as command-line flags.
#include <string>
#include <string_view>
#include <vector>

namespace lirune {

// The catalogue on `host` at its default port, e.g. "http://127.0.0.1:3000".
std::string catalogueBaseFor(std::string_view host);
// The catalogue on this machine: every service's default.
inline std::string defaultCatalogueBase()
{
    return catalogueBaseFor("127.0.0.1");
}

// The keys of these settings, as the INI files and the tables of both
// programs spell them.
namespace service_keys {
inline constexpr std::string_view kMusicApiBase = "MusicApiBase";
inline constexpr std::string_view kMusicPageBase = "MusicPageBase";
inline constexpr std::string_view kRadioApiBase = "RadioApiBase";
inline constexpr std::string_view kEmoticonSearchBase = "EmoticonSearchBase";
inline constexpr std::string_view kUpdateBase = "UpdateBase";
inline constexpr std::string_view kUpdateHost = "UpdateHost"; // the older name of UpdateBase
inline constexpr std::string_view kTlsRelaxedHosts = "TlsRelaxedHosts";
} // namespace service_keys

struct ServiceSettings {
    std::string musicApiBase = defaultCatalogueBase();
    std::string musicPageBase; // empty: musicApiBase
    std::string radioApiBase = defaultCatalogueBase();
    std::string emoticonSearchBase = defaultCatalogueBase();
    std::string updateHost = defaultCatalogueBase();
    // Hosts whose certificate problems are tolerated (see setTlsRelaxedHosts).
    std::vector<std::string> tlsRelaxedHosts;

    // Every service at the catalogue on `host` (the client's default is the
    // server it connects to), at the catalogue's default port.
    static ServiceSettings forCatalogueHost(std::string_view host);

    // Sets one value by its key (the key names below); false for an unknown
    // key or an address that is not http:// or https://. TlsRelaxedHosts takes
    // host names separated by commas.
    bool set(std::string_view key, std::string_view value);
    std::string get(std::string_view key) const;
    static const std::vector<std::string_view>& keys();

    // Makes the TLS host list the one the HTTP layer uses.
    void applyTls() const;
};

} // namespace lirune
