// The radio and lyric subcommands of lirune-cli.
#include "cli_command.h"
#include "radioapi.h"

namespace lirune::cli {
namespace {

// Writes the message to `err` and returns ExitNoResult, like the helper of the same name in the
// music commands.
int noResult(const Invocation& inv, const std::string& what)
{
    *inv.err << "lirune-cli: " << what << "\n";
    return ExitNoResult;
}

int radioPlaylist(const Invocation& inv)
{
    const std::vector<std::string> ids = FetchRadioPlaylist(inv.services.radioApiBase, inv.args[0]);
    if (ids.empty())
        return noResult(inv, "channel " + inv.args[0] + " has no playlist (or the radio did not answer)");
    for (const std::string& id : ids)
        *inv.out << id << '\n';
    return ExitOk;
}

int radioSong(const Invocation& inv)
{
    RadioSongDetails song;
    // Both calls fill the same RadioSongDetails. The song counts as not found only when both the
    // title and the stream are empty, so a partial result is still printed, with empty columns.
    RadioSongLink(inv.services.radioApiBase, inv.args[0], song);
    RadioSongInfo(inv.services.radioApiBase, inv.args[0], song);
    if (song.title.empty() && song.streamUrl.empty())
        return noResult(inv, "radio song " + inv.args[0] + " not found");
    *inv.out << song.title << '\t' << song.artist << '\t' << song.streamUrl << '\t' << song.lyricUrl << '\t'
             << song.pictureUrl << '\n';
    return ExitOk;
}

int lyric(const Invocation& inv)
{
    // The lyric is read from the music API base, not from the radio base.
    const std::string text = FetchLyric(inv.services.musicApiBase, inv.args[0]);
    if (text.empty())
        return noResult(inv, "song " + inv.args[0] + " has no lyrics");
    *inv.out << text << '\n';
    return ExitOk;
}

} // namespace

std::vector<Command> radioCommands()
{
    // Each of these commands takes exactly one argument, so the handlers read args[0] without
    // checking.
    return {
        {"radio", "CHANNEL", "song ids of a radio channel's playlist, in order", 1, 1, {}, radioPlaylist},
        {"radio-song", "ID", "title, artist, stream, lyric and picture addresses of a radio song", 1, 1, {},
         radioSong},
        {"lyric", "ID", "the lyric text of a song, as the server reads it", 1, 1, {}, lyric},
    };
}

} // namespace lirune::cli
