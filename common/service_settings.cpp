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

std::string* addressField(ServiceSettings& s, std::string_view key)
{
    if (key == "MusicApiBase")
        return &s.musicApiBase;
    if (key == "MusicPageBase")
        return &s.musicPageBase;
    if (key == "RadioApiBase")
        return &s.radioApiBase;
    if (key == "EmoticonSearchBase")
        return &s.emoticonSearchBase;
    if (key == "UpdateBase" || key == "UpdateHost") // the older name still reads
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
    s.musicApiBase = s.radioApiBase = s.emoticonSearchBase = s.updateHost = base;
    return s;
}

const std::vector<std::string_view>& ServiceSettings::keys()
{
    static const std::vector<std::string_view> names = {"MusicApiBase",       "MusicPageBase", "RadioApiBase",
                                                        "EmoticonSearchBase", "UpdateBase",    "TlsRelaxedHosts"};
    return names;
}

bool ServiceSettings::set(std::string_view key, std::string_view value)
{
    value = trimmed(value, " \t");
    if (key == "TlsRelaxedHosts") {
        tlsRelaxedHosts.clear();
        for (std::string_view host : splitAt(value, ","))
            if (!trimmed(host, " \t").empty())
                tlsRelaxedHosts.emplace_back(trimmed(host, " \t"));
        return true;
    }
    std::string* field = addressField(*this, key);
    // An empty page base falls back to the API address; the others must be
    // web addresses.
    if (!field || (!isWebAddress(value) && !(key == "MusicPageBase" && value.empty())))
        return false;
    *field = std::string(value);
    return true;
}

std::string ServiceSettings::get(std::string_view key) const
{
    if (key == "TlsRelaxedHosts") {
        std::string joined;
        for (const std::string& host : tlsRelaxedHosts)
            joined += (joined.empty() ? "" : ",") + host;
        return joined;
    }
    std::string* field = addressField(const_cast<ServiceSettings&>(*this), key);
    return field ? *field : std::string();
}

void ServiceSettings::applyTls() const
{
    setTlsRelaxedHosts(tlsRelaxedHosts);
}

} // namespace lirune
