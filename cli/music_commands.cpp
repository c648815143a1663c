// The catalogue subcommands of lirune-cli.
#include <fstream>

#include "cli_command.h"
#include "musicapi.h"

namespace lirune::cli {
namespace {

// Builds a new MusicApi for each command run, using the music API and page bases of this
// invocation's settings.
MusicApi apiOf(const Invocation& inv)
{
    return MusicApi(inv.services.musicApiBase, inv.services.musicPageBase);
}

// Joins the words with single spaces, so "search hello world" searches for "hello world". No words
// give "".
std::string joined(const std::vector<std::string>& words)
{
    std::string text;
    for (const std::string& w : words)
        text += (text.empty() ? "" : " ") + w;
    return text;
}

void printSong(std::ostream& out, const SongInfo& s)
{
    // One row with the columns name, artists, album and id. The playlist command puts "song\t" in
    // front of it.
    out << s.name << '\t' << s.artists << '\t' << s.album << '\t' << s.id << '\n';
}

int noResult(const Invocation& inv, const std::string& what)
{
    *inv.err << "lirune-cli: " << what << "\n";
    return ExitNoResult;
}

int search(const Invocation& inv)
{
    int offset = 0;
    if (!readCount(inv, "--offset", offset))
        return ExitUsage;
    const std::vector<SongInfo> songs = apiOf(inv).SearchSongs(joined(inv.args), offset);
    // An empty list can mean no match or no answer, because the API gives no way to tell these
    // apart. Both cases exit with ExitNoResult.
    if (songs.empty())
        return noResult(inv, "no songs found (or the catalogue did not answer)");
    for (const SongInfo& song : songs)
        printSong(*inv.out, song);
    return ExitOk;
}

int songUrl(const Invocation& inv)
{
    // args[0] always exists here, because the table gives url exactly one argument; the same holds
    // for cover and playlist.
    const std::string url = apiOf(inv).GetSongUrl(inv.args[0]);
    if (url.empty())
        return noResult(inv, "song " + inv.args[0] + " has no stream address");
    *inv.out << url << '\n';
    return ExitOk;
}

int cover(const Invocation& inv)
{
    // Checked here because runCli only checks that an option is allowed, never that it is given.
    if (!inv.has("--out")) {
        *inv.err << "lirune-cli: cover needs --out FILE\n";
        return ExitUsage;
    }
    // The picture is fetched before the file is opened, so a song without a cover leaves no file
    // behind.
    const Bytes picture = apiOf(inv).GetSongCover(inv.args[0]);
    if (picture.empty())
        return noResult(inv, "song " + inv.args[0] + " has no cover picture");
    const std::string& path = inv.option("--out");
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(picture.data(), static_cast<std::streamsize>(picture.size()));
    file.close();
    // The stream state is read after close, so a failure to open, to write or to flush all give
    // the same message and ExitNoResult.
    if (!file) {
        *inv.err << "lirune-cli: cannot write " << path << "\n";
        return ExitNoResult;
    }
    *inv.out << path << '\t' << picture.size() << '\n';
    return ExitOk;
}

int playlists(const Invocation& inv)
{
    int offset = 0;
    if (!readCount(inv, "--offset", offset))
        return ExitUsage;
    const TopPlaylists top = apiOf(inv).GetTopPlaylists(joined(inv.args), offset);
    // An empty answer is reported apart from an answer that has no playlists, so the two messages
    // tell them apart.
    if (top.emptyResponse)
        return noResult(inv, "the catalogue gave an empty answer");
    if (top.cards.empty())
        return noResult(inv, "no playlists in this category");
    for (const PlaylistCard& card : top.cards)
        *inv.out << card.coverUrl << '\t' << card.name << '\t' << card.id << '\n';
    return ExitOk;
}

int playlist(const Invocation& inv)
{
    const PlaylistDetail detail = apiOf(inv).GetPlaylistDetail(inv.args[0]);
    // An empty page link is taken to mean the catalogue gave nothing, even if other fields are
    // filled.
    if (detail.pageLink.empty())
        return noResult(inv, "the catalogue gave an empty answer");
    std::ostream& out = *inv.out;
    out << "name\t" << detail.nameLine << "\ndescription\t" << detail.description << "\nlink\t" << detail.pageLink
        << '\n';
    for (const SongInfo& song : detail.songs) {
        out << "song\t";
        printSong(out, song);
    }
    return ExitOk;
}

int defaultKeyword(const Invocation& inv)
{
    const std::string keyword = apiOf(inv).GetDefaultKeyword();
    if (keyword.empty())
        return noResult(inv, "no default keyword");
    *inv.out << keyword << '\n';
    return ExitOk;
}

} // namespace

std::vector<Command> musicCommands()
{
    // Each row gives the name, the argument text, the summary, minArgs, maxArgs (-1 means any
    // number), the options that take a value and the handler. search and playlists take one or
    // more words, which are joined.
    return {
        {"search", "KEYWORDS... [--offset N]", "songs found: name, artists, album, id", 1, -1, {"--offset"}, search},
        {"url", "ID", "the stream address of a song", 1, 1, {}, songUrl},
        {"cover", "ID --out FILE", "save the cover picture of a song", 1, 1, {"--out"}, cover},
        {"playlists", "CATEGORY [--offset N]", "hot playlists: cover URL, name, id", 1, -1, {"--offset"}, playlists},
        {"playlist", "ID", "name, description, link, then one 'song' row per song", 1, 1, {}, playlist},
        {"default-keyword", "", "the suggested search keyword", 0, 0, {}, defaultKeyword},
    };
}

} // namespace lirune::cli
