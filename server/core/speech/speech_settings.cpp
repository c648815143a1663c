#include "server/core/speech/speech_settings.h"

#include "common/string_util.h"
#include "server/core/speech/baidu_speech_engine.h"
#include "server/core/speech/offline_speech_engine.h"
#include "server/core/speech/second_speech_engine.h"

namespace lirune::server {
namespace {

bool isWebAddress(std::string_view value)
{
    const std::string lower = asciiLower(value);
    return lower.starts_with("http://") || lower.starts_with("https://");
}

// A host with an optional port, or a web address: no spaces, and no path.
bool isHostValue(std::string_view value)
{
    std::string_view rest = value;
    if (isWebAddress(value))
        rest = value.substr(value.find("://") + 3);
    rest = trimmed(rest, "/");
    return !rest.empty() && rest.find_first_of(" \t/?#") == std::string_view::npos;
}

std::string* field(SpeechSettings& s, std::string_view key)
{
    if (key == "SpeechEngine")
        return &s.engine;
    if (key == "BaiduClientId")
        return &s.baiduClientId;
    if (key == "BaiduClientSecret")
        return &s.baiduClientSecret;
    if (key == "BaiduOAuthBase")
        return &s.baiduOAuthBase;
    if (key == "BaiduSynthesisBase")
        return &s.baiduSynthesisBase;
    if (key == "SecondServiceBase")
        return &s.secondServiceBase;
    if (key == "SecondOrigin")
        return &s.secondOrigin;
    if (key == "SecondSynthesisHost")
        return &s.secondSynthesisHost;
    return nullptr;
}

bool isAddressKey(std::string_view key)
{
    return key == "BaiduOAuthBase" || key == "BaiduSynthesisBase" || key == "SecondServiceBase" ||
           key == "SecondOrigin";
}

bool validValue(std::string_view key, std::string_view value)
{
    if (value.find_first_of("\r\n") != std::string_view::npos)
        return false;
    if (key == "SpeechEngine")
        return value == "offline" || value == "baidu" || value == "second";
    if (value.empty())
        return true;
    if (isAddressKey(key))
        return isWebAddress(value) && value.find_first_of(" \t") == std::string_view::npos;
    if (key == "SecondSynthesisHost")
        return isHostValue(value);
    return true;
}

std::string joinedNames(const std::vector<std::string_view>& names)
{
    std::string text;
    for (std::string_view name : names)
        text += (text.empty() ? "" : "、") + std::string(name);
    return text;
}

} // namespace

const std::vector<std::string_view>& SpeechSettings::keys()
{
    static const std::vector<std::string_view> names = {"SpeechEngine",   "BaiduClientId",      "BaiduClientSecret",
                                                        "BaiduOAuthBase", "BaiduSynthesisBase", "SecondServiceBase",
                                                        "SecondOrigin",   "SecondSynthesisHost"};
    return names;
}

bool SpeechSettings::set(std::string_view key, std::string_view value)
{
    value = trimmed(value, " \t");
    const std::string stored = key == "SpeechEngine" ? asciiLower(value) : std::string(value);
    std::string* target = field(*this, key);
    if (!target || !validValue(key, stored))
        return false;
    *target = stored;
    return true;
}

std::string SpeechSettings::get(std::string_view key) const
{
    const std::string* source = field(const_cast<SpeechSettings&>(*this), key);
    return source ? *source : std::string();
}

std::string SpeechSettings::missingForEngine() const
{
    std::vector<std::string_view> missing;
    if (engine == "baidu") {
        for (std::string_view key : {"BaiduClientId", "BaiduClientSecret", "BaiduOAuthBase", "BaiduSynthesisBase"})
            if (get(key).empty())
                missing.push_back(key);
        if (!missing.empty())
            return "百度语音的凭据或地址未设置（" + joinedNames(missing) + "），改用离线语音";
    } else if (engine == "second") {
        for (std::string_view key : {"SecondServiceBase", "SecondSynthesisHost"})
            if (get(key).empty())
                missing.push_back(key);
        if (!missing.empty())
            return "第二语音服务的地址未设置（" + joinedNames(missing) + "），改用离线语音";
    } else if (engine != "offline") {
        return "未知的语音引擎“" + engine + "”，改用离线语音";
    }
    return {};
}

std::unique_ptr<SpeechEngine> makeSpeechEngine(const SpeechSettings& settings,
                                               std::function<void(const std::string&)> log)
{
    const std::string missing = settings.missingForEngine();
    if (!missing.empty()) {
        if (log)
            log(missing);
        return std::make_unique<OfflineSpeechEngine>();
    }
    if (settings.engine == "baidu")
        return std::make_unique<BaiduSpeechEngine>(settings);
    if (settings.engine == "second")
        return std::make_unique<SecondSpeechEngine>(settings);
    return std::make_unique<OfflineSpeechEngine>();
}

} // namespace lirune::server
