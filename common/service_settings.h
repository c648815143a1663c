#pragma once
// The addresses of the web services the programs call, with defaults that
// point at the local catalogue service, so that everything works on a machine
// without internet. The programs keep them in an extra section of their INI
// files and accept them as command-line flags.
#include <string>
#include <string_view>
#include <vector>

namespace lirune {

inline constexpr std::string_view DefaultCatalogueBase = "http://127.0.0.1:3000";

struct ServiceSettings {
    std::string musicApiBase{DefaultCatalogueBase};
    std::string musicPageBase; // empty: musicApiBase
    std::string radioApiBase{DefaultCatalogueBase};
    std::string emoticonSearchBase{DefaultCatalogueBase};
    std::string updateHost{DefaultCatalogueBase};
    // Hosts whose certificate problems are tolerated (see setTlsRelaxedHosts).
    std::vector<std::string> tlsRelaxedHosts;

    // Every service at the catalogue on `host` (the client's default is the
    // server it connects to), port 3000.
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
