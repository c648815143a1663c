#pragma once
// Everything the operator can do to the running server, whether from the
// window or from the console. The checks live here once: a row that is no
// longer there, a number out of range, a text that is missing. Front ends
// read what they show straight from the parts; they act only through here.
#include <QString>

namespace lirune::server {

class QueueModel;
class Radio;
class RoomDispatcher;
class Scheduler;
class ServerSettings;
class ServiceControl;
class UserListModel;
class VoiceBroadcast;

class OperatorActions {
public:
    // What an action did: on success the thing it acted on (a nickname, a
    // song, a channel), else the reason nothing changed, worded for the
    // operator without a line end.
    struct Result {
        QString error;
        QString subject;
        bool ok() const { return error.isEmpty(); }
    };

    enum class UserAction { Kick, Ban, Unban };
    enum class SongAction { PlayNow, Delete };
    // The queue rules that take a number (0 switches the rule off).
    enum class QueueLimit { WaitingPerUser, ReplayCooldownMinutes, MaxSongMinutes };

    // The parts acted on; all borrowed, and they must outlive the actions.
    struct Parts {
        ServiceControl& service;
        ServerSettings& settings;
        UserListModel& users;
        QueueModel& queue;
        RoomDispatcher& room;
        Scheduler& scheduler;
        Radio& radio;
        VoiceBroadcast& voice;
    };

    explicit OperatorActions(const Parts& parts) : m_parts(parts) {}

    // The service.
    bool startServer();
    void stopServer();
    // Writes sys.ini, stops everything and asks the program to end.
    void exitServer();

    // The settings boxes as the operator types in them: every text passes,
    // the empty one included, and its change is broadcast.
    void setIntervalText(const QString& text);
    void setGroupName(const QString& name);
    // The same settings given whole: a whole number of seconds, not below
    // 0; a group name that is not empty.
    Result setIntervalSeconds(const QString& seconds);
    Result renameGroup(const QString& name);

    void setAllowSkip(bool on);
    void setRandomPlay(bool on);
    void setVoiceEnabled(bool on);
    void setFairQueue(bool on);
    void setVoteSkip(bool on);
    void setLoudness(bool on);

    // The queue rules. The operator's own actions are never subject to them.
    void setNoDuplicates(bool on);
    void setQueueLimit(QueueLimit limit, int value);
    // A whole number from 0 up to the limit's largest; the subject is the
    // number as set.
    Result setQueueLimit(QueueLimit limit, const QString& value);
    static int queueLimitMaximum(QueueLimit limit);

    // The voice list's item; the subject is the voice code it gives.
    Result selectVoice(int index);
    Result selectVoice(const QString& index);
    // The radio channel list's item; headings select nothing. The subject
    // is the item's text.
    Result selectRadioChannel(int position);
    Result selectRadioChannel(const QString& position);

    // A row of the online-user list: `row` counts from 0, `number` is what
    // the operator typed, counting from 1 as the lists are numbered.
    Result onUser(UserAction action, int row);
    Result onUser(UserAction action, const QString& number);
    // A row of the queue, the same way.
    Result onSong(SongAction action, int row);
    Result onSong(SongAction action, const QString& number);
    void clearQueue();

    void skipSong();
    void pauseSong();
    void resumeSong();
    // To `permille` thousandths of the song (0 to 1000).
    Result seek(int permille);
    Result seek(const QString& permille);

    // Reads `text` aloud with the chosen voice; only while voice is on.
    Result speak(const QString& text);

private:
    Parts m_parts;
};

} // namespace lirune::server
