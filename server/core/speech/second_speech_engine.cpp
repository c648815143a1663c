#include "server/core/speech/second_speech_engine.h"

#include "common/http.h"
#include "common/string_util.h"
#include "common/text.h"
#include "server/core/speech/second_signing.h"

namespace lirune::server {
namespace {

// "host[:port]" of a web address.
std::string authorityOf(std::string_view url)
{
    const std::size_t scheme = url.find("://");
    std::string_view rest = scheme == std::string_view::npos ? url : url.substr(scheme + 3);
    return std::string(rest.substr(0, rest.find('/')));
}

// scheme://host[:port] of a web address.
std::string originOf(std::string_view url)
{
    const std::size_t scheme = url.find("://");
    return std::string(url.substr(0, scheme + 3)) + authorityOf(url);
}

std::string synthesisBaseOf(std::string_view hostSetting)
{
    std::string base(trimmed(hostSetting, "/"));
    if (base.find("://") == std::string::npos)
        base = "http://" + base;
    if (authorityOf(base).find(':') == std::string::npos)
        base += ":" + std::to_string(SecondSynthesisPort);
    return base;
}

std::string postWithLocation(const std::string& url, const std::string& body, const std::string& headers)
{
    HttpRequestWithLocationOptions request;
    request.url = url;
    request.method = HttpPost;
    request.postText = body;
    request.extraHeaders = headers;
    return responseText(HttpRequestWithLocation(request));
}

} // namespace

SecondSpeechEngine::SecondSpeechEngine(const SpeechSettings& settings)
    : m_serviceBase(trimmed(settings.secondServiceBase, "/")),
      m_origin(settings.secondOrigin.empty() ? originOf(m_serviceBase) : settings.secondOrigin),
      m_synthesisBase(synthesisBaseOf(settings.secondSynthesisHost))
{
}

std::string SecondSpeechEngine::signHeaders(std::size_t bodyLength) const
{
    return "Host: " + authorityOf(m_serviceBase) +
           "\r\nConnection: keep-alive\r\nContent-Length: " + std::to_string(bodyLength) + "\r\nOrigin: " + m_origin +
           "\r\nContent-type: application/json";
}

std::string SecondSpeechEngine::synthesisUrl(const std::string& ts, const std::string& sign, const std::string& voice,
                                             const std::string& text) const
{
    // The voice may come from a client: encoded, so that it stays one value.
    return m_synthesisBase + "/synth?ts=" + ts + "&sign=" + sign + "&vid=" + UrlEncode(voice, true, true) +
           "&volume=0&speed=0&content=" + UrlEncode(text, true, true);
}

SpeechAudio SecondSpeechEngine::synthesize(const std::string& text, const std::string& voice)
{
    // No step stops the sequence: a failed request leaves its value empty,
    // the service refuses what follows, and nothing is played.
    const std::string exchange = postWithLocation(m_serviceBase + "/web-server/exchange", {}, {});
    const std::string req = getReq(synthRequestDocument(md5(text)), exchange);
    const std::string signBody = "{\"req\":\"" + req + "\"}";
    const std::string signAnswer =
        postWithLocation(m_serviceBase + "/web-server/1.0/works_synth_sign", signBody, signHeaders(signBody.size()));
    const std::string signText = getSign(TextBetween(signAnswer, "body\":\"", "\""), exchange);
    const std::string ts = TextBetween(signText, "time_stamp\":\"", "\"");
    const std::string sign = TextBetween(signText, "sign_text\":\"", "\"");

    HttpRequestWithLocationOptions synthesis;
    synthesis.url = synthesisUrl(ts, sign, voice, text);
    Bytes body = HttpRequestWithLocation(synthesis);
    if (synthesis.responseHeaders.find("audio/mpeg") == std::string::npos || body.empty())
        return {};
    return {std::move(body), "mp3"};
}

} // namespace lirune::server
