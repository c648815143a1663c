#pragma once
// A libmpv instance as both programs use one: sound only, no window, no
// terminal, no user configuration or scripts, idle between sources. Header
// only: it is compiled where libmpv is linked (the server's player and the
// client's listening along), and common/ itself does not need libmpv.
#include <clocale>
#include <mpv/client.h>

namespace lirune {

// Created, not yet initialised; null when libmpv cannot make one.
inline mpv_handle* createQuietPlayer()
{
    // libmpv refuses to start unless numbers are formatted the C way.
    std::setlocale(LC_NUMERIC, "C");
    mpv_handle* mpv = mpv_create();
    if (!mpv)
        return nullptr;
    for (const auto& [name, value] : {std::pair{"vo", "null"}, {"vid", "no"}, {"audio-display", "no"}, {"idle", "yes"},
                                      {"terminal", "no"}, {"input-default-bindings", "no"},
                                      {"input-vo-keyboard", "no"}, {"ytdl", "no"}, {"load-scripts", "no"},
                                      {"config", "no"}, {"resume-playback", "no"}, {"network-timeout", "15"}})
        mpv_set_option_string(mpv, name, value);
    return mpv;
}

} // namespace lirune
