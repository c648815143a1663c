#include "server/core/speech/baidu_speech_engine.h"

#include "common/http.h"
#include "common/string_util.h"
#include "common/text.h"
#include "server/core/speech/speech_voices.h"

namespace lirune::server {

BaiduSpeechEngine::BaiduSpeechEngine(const SpeechSettings& settings)
    : m_clientId(settings.baiduClientId), m_clientSecret(settings.baiduClientSecret),
      m_oauthBase(trimmed(settings.baiduOAuthBase, "/")), m_synthesisBase(trimmed(settings.baiduSynthesisBase, "/"))
{
}

int BaiduSpeechEngine::personFor(const std::string& voice)
{
    if (isServerVoiceCode(voice))
        return voice[0] - '0';
    return voiceTraits(voice).female ? 0 : 1;
}

std::string BaiduSpeechEngine::requestToken() const
{
    // The query carries the client secret: it goes to the service only, never
    // into a log.
    HttpRequestOptions token;
    token.url = m_oauthBase + "/oauth/2.0/token?grant_type=client_credentials&client_id=" + m_clientId +
                "&client_secret=" + m_clientSecret;
    return TextBetween(responseText(HttpRequest(token)), "access_token\":\"", "\"");
}

SpeechAudio BaiduSpeechEngine::synthesize(const std::string& text, const std::string& voice)
{
    // A failed token request leaves the token empty; the service then refuses
    // the synthesis and nothing is played.
    const std::string token = requestToken();
    HttpRequestOptions synthesis;
    synthesis.url = m_synthesisBase + "/text2audio?tex=" + UrlEncode(text, false, true) + "&tok=" + token +
                    "&cuid=" + RandomAlnum(10) + "&ctp=1&lan=zh&vol=5&per=" + std::to_string(personFor(voice));
    Bytes body = HttpRequest(synthesis);
    if (synthesis.responseHeaders.find("audio/mp3") == std::string::npos || body.empty())
        return {};
    return {std::move(body), "mp3"};
}

} // namespace lirune::server
