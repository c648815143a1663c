#pragma once
// Which speech engine reads texts aloud, and where the cloud engines find
// their services. Kept in sys.ini's section [Lirune] (its keys are in
// config/sys_ini.h); the engine can also be chosen on the command line.
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "server/core/speech/speech_engine.h"

namespace lirune::server {

inline constexpr std::string_view DefaultBaiduClientId = "Qm7TzR2vLp9XwK4dNc8HbY3s";
inline constexpr std::string_view DefaultBaiduClientSecret = "Vb4nJr8TqLw2ZyXe6HsPd9KmUc3FgA7t";
inline constexpr std::string_view DefaultBaiduOAuthBase = "https://aip.baidubce.com";
inline constexpr std::string_view DefaultBaiduSynthesisBase = "https://tsn.baidu.com";
// The second service's synthesis host listens here unless its setting names a port.
inline constexpr int SecondSynthesisPort = 17063;

struct SpeechSettings {
    std::string engine = "offline"; // "offline", "baidu" or "second"
    std::string baiduClientId{DefaultBaiduClientId};
    std::string baiduClientSecret{DefaultBaiduClientSecret};
    std::string baiduOAuthBase{DefaultBaiduOAuthBase};         // token: <base>/oauth/2.0/token
    std::string baiduSynthesisBase{DefaultBaiduSynthesisBase}; // synthesis: <base>/text2audio
    std::string secondServiceBase;   // exchange and sign: <base>/web-server/...; empty: not configured
    std::string secondOrigin;        // the service's web front end, sent as Origin; empty: secondServiceBase
    std::string secondSynthesisHost; // "host", "host:port" or "http://host[:port]"; empty: not configured
};

// The engine the settings choose. When a cloud engine lacks its credentials or
// hosts (or the name is unknown), the offline engine instead, after one call
// of `log` saying so.
std::unique_ptr<SpeechEngine> makeSpeechEngine(const SpeechSettings& settings,
                                               std::function<void(const std::string&)> log);

} // namespace lirune::server
