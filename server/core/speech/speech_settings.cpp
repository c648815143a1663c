/*
 * Chooses the speech engine from the settings: a non-empty problem text from speechEngineProblem
 * goes to the log and yields the offline engine, otherwise the engine name picks a cloud engine,
 * and any other name falls back to offline.
 */
#include "server/core/speech/speech_settings.h"

#include "server/core/config/sys_ini.h"
#include "server/core/speech/baidu_speech_engine.h"
#include "server/core/speech/offline_speech_engine.h"
#include "server/core/speech/second_speech_engine.h"

namespace lirune::server {

std::unique_ptr<SpeechEngine> makeSpeechEngine(const SpeechSettings& settings,
                                               std::function<void(const std::string&)> log)
{
    const std::string missing = speechEngineProblem(settings);
    if (!missing.empty()) {
        // The log callback may be empty; the offline engine is returned either way.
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
