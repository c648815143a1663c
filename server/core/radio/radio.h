#pragma once
#include <atomic>
#include <memory>
// The web radio: the channel list, the channel's playlist and the position
// of the next song, and the three fetches that resolve a song. The fetches
// block and are meant for worker threads; the state belongs to the core.
#include <QObject>
#include <QString>
#include <QThreadPool>
#include <span>
#include <string>
#include <vector>

#include "common/radioapi.h"
#include "common/tables/radio_channel_table.h"

namespace lirune::server {

// The items of the channel list, headings included.
inline std::span<const RadioChannelItem> RadioChannels()
{
    return kRadioChannels;
}

class Radio : public QObject {
    Q_OBJECT
public:
    static inline const std::string kDefaultChannel{kDefaultRadioChannel};

    explicit Radio(QObject* parent = nullptr) : QObject(parent) {}
    ~Radio() override
    {
        abort();
        m_pool.waitForDone();
    }

    void setApiBase(const std::string& base) { m_base = base; }
    const std::string& apiBase() const { return m_base; }

    const std::string& RadioChannel() const { return m_channel; }
    const std::vector<std::string>& RadioPlaylist() const { return m_playlist; }
    int RadioIndex() const { return m_index; }
    int selectedPosition() const { return m_position; }
    // Counts channel choices: a song resolved under an older choice is stale.
    int selection() const { return m_selection; }

    // Back to the first channel, entry 1, and fetch its playlist.
    void reset();
    // The channel list's item chosen: headings select nothing.
    bool SelectChannel(int position);
    // Fetches the playlist of the current channel on a worker.
    void refetch();
    bool fetching() const { return m_fetching; }
    // Ends the fetch in flight at once (the service stops or the program ends).
    void abort();

    // The id of the next song, or empty when the playlist is empty.
    std::string nextSongId() const;
    // After a song started: the next entry, or entry 1 of a fresh playlist
    // after the last one.
    void advance();

signals:
    void playlistChanged(int size);
    // SelectChannel took another item of the list.
    void channelSelected();

private:
    std::string m_base;
    std::string m_channel = kDefaultChannel;
    int m_position = radioChannelPosition(kDefaultRadioChannel);
    std::vector<std::string> m_playlist;
    int m_index = 1;
    bool m_fetching = false;
    int m_generation = 0;
    int m_selection = 0;
    std::shared_ptr<std::atomic<bool>> m_cancel = std::make_shared<std::atomic<bool>>(false);
    QThreadPool m_pool; // a hanging radio service holds up nothing else
};

} // namespace lirune::server
