#pragma once
// A RoomBroadcaster that records what the playback told the room, in UTF-8.
#include <QString>
#include <string>
#include <string_view>
#include <vector>

#include "protocol/gbk.h"
#include "protocol/message.h"
#include "protocol/message_table.h"
#include "server/core/room/queue_model.h"
#include "server/core/room/room_broadcaster.h"

namespace lirune::test {

class FakeRoomBroadcaster final : public server::RoomBroadcaster {
public:
    struct Sent {
        std::string command; // the word, as cmd::k… spells it
        std::string payload; // wire bytes
        std::string text() const { return gbkToUtf8(payload); }
        std::vector<std::string> fields() const
        {
            std::vector<std::string> out;
            for (const std::string& f : SplitFields(payload))
                out.push_back(gbkToUtf8(f));
            return out;
        }
    };
    explicit FakeRoomBroadcaster(const server::QueueModel& queue) : m_queue(queue) {}

    std::vector<Sent> sent;
    std::vector<QString> progressValues; // only the changes, as the real room sends them
    std::vector<QString> timeValues;
    std::vector<int> lowQueueChecks; // the queue's size at each check
    int queueBroadcasts = 0;
    int captionUpdates = 0;
    int members = 0;

    std::vector<Sent> of(std::string_view command) const
    {
        std::vector<Sent> out;
        for (const Sent& s : sent)
            if (s.command == command)
                out.push_back(s);
        return out;
    }

    // Decoded as a client would: a block the table refuses is recorded
    // with an empty command.
    void broadcast(PackedBlock block) override
    {
        const auto m = proto::decodeCommand(block, proto::Direction::ToClients);
        sent.push_back(m ? Sent{proto::commandWord(m->id, m->emoticon), m->payload} : Sent{});
    }
    void setProgressValue(const QString& value) override
    {
        if (progressValues.empty() || progressValues.back() != value)
            progressValues.push_back(value);
    }
    void setTimeValue(const QString& value) override
    {
        if (timeValues.empty() || timeValues.back() != value)
            timeValues.push_back(value);
    }
    void warnIfQueueRunsLow() override { lowQueueChecks.push_back(m_queue.size()); }
    void BroadcastQueue() override { ++queueBroadcasts; }
    void updateQueueCaption() override { ++captionUpdates; }
    int memberCount() const override { return members; }

private:
    const server::QueueModel& m_queue;
};

} // namespace lirune::test
