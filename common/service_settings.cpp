/*
 * Reads and writes service settings by their string keys, checks that addresses are web addresses,
 * and builds the defaults that point every service at one catalogue host. set and get both go
 * through addressField, which maps a key to the address member it controls, so the two accept the
 * same address keys. The TLS host list is handled apart, as one comma-separated string. applyTls
 * hands the stored host list on to setTlsRelaxedHosts.
 */
#include "service_settings.h"

#include "default_ports.h"
#include "http.h"
#include "string_util.h"

namespace lirune {
namespace {

bool isWebAddress(std::string_view value)
{
    const std::string lower = asciiLower(value);
    return lower.starts_with("http://") || lower.starts_with("https://");
}

// Gives a pointer into `s` for the address member a key names, or null for any other key,
// TlsRelaxedHosts included; the newer and older update keys both land on updateHost.
std::string* addressField(ServiceSettings& s, std::string_view key)
{
    if (key == service_keys::kMusicApiBase)
        return &s.musicApiBase;
    if (key == service_keys::kMusicPageBase)
        return &s.musicPageBase;
    if (key == service_keys::kRadioApiBase)
        return &s.radioApiBase;
    if (key == service_keys::kEmoticonSearchBase)
        return &s.emoticonSearchBase;
    if (key == service_keys::kUpdateBase || key == service_keys::kUpdateHost) // the older name still reads
        return &s.updateHost;
    return nullptr;
}

} // namespace

std::string catalogueBaseFor(std::string_view host)
{
    const bool ipv6 = host.find(':') != std::string_view::npos;
    return "http://" + (ipv6 ? "[" + std::string(host) + "]" : std::string(host)) + ":" +
           std::to_string(ports::kCatalog);
}

ServiceSettings ServiceSettings::forCatalogueHost(std::string_view host)
{
    const std::string base = catalogueBaseFor(host);
    ServiceSettings s;
    // musicPageBase is left empty, so it falls back to the API address.
    s.musicApiBase = s.radioApiBase = s.emoticonSearchBase = s.updateHost = base;
    return s;
}

const std::vector<std::string_view>& ServiceSettings::keys()
{
    static const std::vector<std::string_view> names = {service_keys::kMusicApiBase, service_keys::kMusicPageBase,
                                                        service_keys::kRadioApiBase, service_keys::kEmoticonSearchBase,
                                                        service_keys::kUpdateBase,   service_keys::kTlsRelaxedHosts};
    return names;
}

bool ServiceSettings::set(std::string_view key, std::string_view value)
{
    // Spaces and tabs are trimmed before any check, so a value of only blanks counts as empty.
    value = trimmed(value, " \t");
    if (key == service_keys::kTlsRelaxedHosts) {
        tlsRelaxedHosts.clear();
        // Each piece is trimmed and empty pieces are dropped: " a, ,b " gives {"a", "b"}. An empty
        // value clears the list, and this key is always accepted.
        for (std::string_view host : splitAt(value, ","))
            if (!trimmed(host, " \t").empty())
                tlsRelaxedHosts.emplace_back(trimmed(host, " \t"));
        return true;
    }
    std::string* field = addressField(*this, key);
    // An empty page base falls back to the API address; the others must be
    // web addresses.
    if (!field || (!isWebAddress(value) && !(key == service_keys::kMusicPageBase && value.empty())))
        return false;
    *field = std::string(value);
    return true;
}

std::string ServiceSettings::get(std::string_view key) const
{
    if (key == service_keys::kTlsRelaxedHosts) {
        std::string joined;
        for (const std::string& host : tlsRelaxedHosts)
            joined += (joined.empty() ? "" : ",") + host;
        return joined;
    }
    // The const_cast only lets get share addressField with set; the pointer is only read here.
    std::string* field = addressField(const_cast<ServiceSettings&>(*this), key);
    return field ? *field : std::string();
}

void ServiceSettings::applyTls() const
{
    setTlsRelaxedHosts(tlsRelaxedHosts);
}

} // namespace lirune
