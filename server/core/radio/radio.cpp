/*
 * Keeps the web radio's chosen channel, that channel's fetched playlist and a 1-based cursor into
 * it. Choosing a channel, resetting, or stepping past the last entry refetches the playlist on the
 * object's own thread pool. Each fetch carries a generation number, and its result is applied on
 * the object's thread only while that number is still current. abort sets the cancel flag that the
 * running fetch's HTTP limits watch, so it stops early.
 */
#include "server/core/radio/radio.h"

#include "common/http_limits.h"

#include <QFuture>
#include <QtConcurrent/QtConcurrentRun>
#include <algorithm>

namespace lirune::server {

void Radio::reset()
{
    m_channel = kDefaultChannel;
    m_position = radioChannelPosition(kDefaultRadioChannel);
    m_index = 1;
    ++m_selection;
    m_playlist.clear();
    refetch();
}

bool Radio::SelectChannel(int position)
{
    if (position < 0 || position >= static_cast<int>(kRadioChannels.size()) ||
        kRadioChannels[static_cast<size_t>(position)].isHeading())
        return false;
    m_position = position;
    m_channel = kRadioChannels[static_cast<size_t>(position)].id;
    m_index = 1;
    // No entry of the old channel's list plays once another is chosen.
    ++m_selection;
    m_playlist.clear();
    refetch();
    emit channelSelected();
    return true;
}

void Radio::abort()
{
    m_cancel->store(true);
    // The stopped fetch keeps its flag, which is now true; later fetches get a fresh flag that
    // starts out false.
    m_cancel = std::make_shared<std::atomic<bool>>(false);
    ++m_generation;
    m_fetching = false;
}

void Radio::refetch()
{
    m_fetching = true;
    const int generation = ++m_generation;
    // The worker gets copies of the base, the channel and the flag pointer, so it never reads
    // members that change on the object's thread.
    QtConcurrent::run(&m_pool, [base = m_base, channel = m_channel, cancel = m_cancel] {
        HttpLimits limits;
        limits.cancel = cancel.get();
        ScopedHttpLimits scope(limits);
        return FetchRadioPlaylist(base, channel);
    }).then(this, [this, generation](const std::vector<std::string>& playlist) {
        if (generation != m_generation)
            return; // a newer fetch (another channel) is under way
        m_fetching = false;
        m_playlist = playlist;
        emit playlistChanged(static_cast<int>(m_playlist.size()));
    });
}

std::string Radio::nextSongId() const
{
    // The index is 1-based, so with 3 entries indexes 1 to 3 read elements 0 to 2. Any other
    // index, including 1 on an empty list, gives an empty id.
    if (m_index < 1 || m_index > static_cast<int>(m_playlist.size()))
        return {};
    return m_playlist[static_cast<size_t>(m_index - 1)];
}

void Radio::advance()
{
    // With 3 entries, index 3 wraps to 1 and a fresh list is fetched. An empty list also takes
    // this branch.
    if (m_index >= static_cast<int>(m_playlist.size())) {
        m_index = 1;
        refetch();
    } else {
        ++m_index;
    }
}

} // namespace lirune::server
