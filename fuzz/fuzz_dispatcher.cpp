// The room's dispatcher on structured input: messages of every command of
// the table (either direction, any fields, any payload, or a raw block) from
// a few connections, with connects, joins, leaves, the operator's commands,
// the room's switches, the clock and song starts interleaved. A fake link
// stands for the channel; nothing plays and nothing goes on the network.
//
// Checked besides the sanitizers: everything the room sends decodes to a
// word of the table for the clients; a connection has at most one row and a row
// only while its connection is there; a request joins the queue only from a
// joined, unbanned user and never sooner than the interval allows; only
// joined users vote a song away; speech is never longer than the limit.
//
// LIRUNE_FUZZ_WRITE_SEEDS=DIR writes the seed corpus (a join and one valid
// message of each command of the table) to DIR and exits.
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "protocol/message.h"
#include "protocol/message_table.h"
#include "server/core/room/dispatcher.h"
#include "tests/support/fake_room_link.h"

using namespace lirune;
using namespace lirune::server;

namespace {

constexpr int kHandles = 4;

// Reads the input front to back; past the end every read gives zeros.
class Reader {
public:
    Reader(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}
    bool done() const { return m_pos >= m_size; }
    uint8_t byte() { return m_pos < m_size ? m_data[m_pos++] : 0; }
    uint16_t u16() { return static_cast<uint16_t>(byte() | (byte() << 8)); }
    std::string bytes(size_t n)
    {
        n = std::min(n, m_size - std::min(m_pos, m_size));
        std::string s(reinterpret_cast<const char*>(m_data + m_pos), n);
        m_pos += n;
        return s;
    }

private:
    const uint8_t* m_data;
    size_t m_size;
    size_t m_pos = 0;
};

// What the input is made of; the seed writer speaks the same format.
enum Op : uint8_t { Message, Leave, Connect, Operator, Clock, Setting, SongStarted, Join, OpCount };
enum MessageForm : uint8_t { WithFields, WithPayload, RawBlock, FormCount };

void fail(const char* what)
{
    fprintf(stderr, "invariant broken: %s\n", what);
    std::abort();
}

// A word of the table for the clients. Field counts are not checked: relays
// pass on what the sender wrote, and texts of users may hold separators.
bool isClientWord(const std::string& word)
{
    static const std::set<std::string> words = [] {
        std::set<std::string> all;
        for (const proto::CommandSpec& spec : proto::commandTable()) {
            if (spec.direction != proto::Direction::ToClients)
                continue;
            if (spec.id == proto::Command::ReceivedEmoticon)
                for (int n = 1; n <= proto::kEmoticonCount; ++n)
                    all.insert(proto::commandWord(spec.id, n));
            else
                all.insert(std::string(spec.word));
        }
        return all;
    }();
    return words.count(word) != 0;
}

// Everything the room sends is checked, a block shared by many connections
// once per step (the set keeps it alive, so no other block can take its
// address meanwhile).
class CheckedSends {
public:
    void operator()(ConnectionHandle, const std::shared_ptr<const Bytes>& block)
    {
        if (m_checked.insert(block).second && !isClientWord(DecodeMessage(*block, SIZE_MAX).command))
            fail("the room sent a message that is not in the table for the clients");
    }
    void stepDone() { m_checked.clear(); }

private:
    std::set<std::shared_ptr<const Bytes>> m_checked;
};

struct Room {
    test::FakeRoomLink link;
    CheckedSends checked;
    UserListModel users;
    QueueModel queue;
    RoomSettings settings;
    NowPlaying now;
    qint64 clock = 0;
    RoomDispatcher dispatcher{link, users, queue, settings, now, [this] { return clock; }};
    std::map<ConnectionHandle, qint64> accepted; // the last request each connection got queued
    int skips = 0;

    Room()
    {
        link.onSend = [this](ConnectionHandle h, const std::shared_ptr<const Bytes>& b) { checked(h, b); };
        settings.kickGraceMs = 0;
        settings.maxMessageBytes = 1 << 20;
        // The scheduler's part of a skip: the next row starts.
        QObject::connect(&dispatcher, &RoomDispatcher::skipRequested, [this] {
            ++skips;
            if (!queue.isEmpty())
                queue.remove(0);
        });
        QObject::connect(&dispatcher, &RoomDispatcher::speechRequested, [this](const QString& text, const QString&) {
            if (text.toUcs4().size() > settings.clientSpeechMaxChars)
                fail("speech longer than the limit");
        });
    }

    void deliver(ChannelEventKind kind, ConnectionHandle handle, Bytes data = {})
    {
        dispatcher.HandleChannelEvent(ChannelEvent{kind, handle, std::move(data)});
    }

    void leave(ConnectionHandle handle)
    {
        deliver(ChannelEventKind::Disconnected, handle);
        accepted.erase(handle);
        if (users.findHandle(handle) >= 0)
            fail("a row outlived its connection's leave");
    }

    // Data only ever comes from an open connection.
    void ensureOpen(ConnectionHandle handle)
    {
        if (link.open.insert(handle).second)
            deliver(ChannelEventKind::Connected, handle);
    }

    void message(ConnectionHandle handle, Bytes block)
    {
        ensureOpen(handle);
        const int rowsBefore = queue.size();
        const int row = users.findHandle(handle);
        const bool banned = row >= 0 && users.at(row).requestState == server::RequestState::Banned;
        const int skipsBefore = skips;
        deliver(ChannelEventKind::Data, handle, std::move(block));
        if (skips > skipsBefore && row < 0 && settings.voteSkip)
            fail("a connection without a row voted a song away");
        if (queue.size() <= rowsBefore)
            return;
        // Queued by this message: the sender's own request.
        if (row < 0 || banned)
            fail("a request was queued for a connection without a row or with a ban");
        const int interval = settings.interval.trimmed().toInt();
        auto last = accepted.find(handle);
        if (last != accepted.end() && interval > 0 && clock - last->second < qint64(interval) * 1000 - 2000)
            fail("a request was queued sooner than the interval allows");
        accepted[handle] = clock;
    }

    void checkRows() const
    {
        std::set<ConnectionHandle> seen;
        for (const OnlineUser& u : users.rows()) {
            if (!seen.insert(u.handle).second)
                fail("a connection has two rows");
            if (!link.open.count(u.handle) &&
                std::find(link.closed.begin(), link.closed.end(), u.handle) == link.closed.end())
                fail("a row without its connection");
        }
    }
};

ConnectionHandle handleOf(uint8_t b)
{
    return static_cast<ConnectionHandle>(b % kHandles + 1);
}

Bytes buildMessage(Reader& in)
{
    const auto table = proto::commandTable();
    const proto::CommandSpec& spec = table[in.byte() % table.size()];
    const int emoticon = in.byte() % (proto::kEmoticonCount + 2); // 0 and 29 are not words
    const std::string word = proto::commandWord(spec.id, emoticon);
    switch (in.byte() % FormCount) {
    case WithFields: {
        std::vector<std::string> fields(in.byte() % 9);
        for (auto& f : fields)
            f = in.bytes(in.byte());
        if (spec.payload == proto::Payload::Empty && fields.empty())
            return proto::encodeCommand(spec.id, {}, emoticon);
        return EncodeMessage(word, JoinFields(std::vector<std::string_view>(fields.begin(), fields.end())));
    }
    case WithPayload:
        return EncodeMessage(word, in.bytes(in.u16()));
    default:
        return in.bytes(in.u16());
    }
}

void run(Room& room, Reader& in)
{
    static const char* const intervals[] = {"0", "1", "3", "60", "", " 5 ", "abc", "-4", "99999999999"};
    while (!in.done()) {
        switch (in.byte() % OpCount) {
        case Message:
            room.message(handleOf(in.byte()), buildMessage(in));
            break;
        case Join: {
            const ConnectionHandle h = handleOf(in.byte());
            const std::string name = in.bytes(in.byte() % 16);
            room.message(h, proto::encodeCommand(proto::Command::UserJoin, {name, "127.0.0.1"}));
            break;
        }
        case Leave: {
            const ConnectionHandle h = handleOf(in.byte());
            if (room.link.open.erase(h))
                room.leave(h);
            break;
        }
        case Connect:
            room.ensureOpen(handleOf(in.byte()));
            break;
        case Operator: {
            const uint8_t which = in.byte();
            const int row = static_cast<int8_t>(in.byte()) % 6;
            if (which % 3 == 0)
                room.dispatcher.kickUser(row);
            else if (which % 3 == 1)
                room.dispatcher.banUser(row);
            else
                room.dispatcher.unbanUser(row);
            // A kick's grace is over at once here; the leaves it caused follow.
            QCoreApplication::processEvents();
            for (ConnectionHandle h : std::exchange(room.link.closed, {}))
                room.leave(h);
            break;
        }
        case Clock:
            room.clock += qint64(in.u16()) * 10;
            break;
        case Setting:
            switch (in.byte() % 5) {
            case 0:
                room.settings.allowSkip = !room.settings.allowSkip;
                break;
            case 1:
                room.settings.voteSkip = !room.settings.voteSkip;
                room.dispatcher.resetSkipVote();
                break;
            case 2:
                room.settings.fairQueue = !room.settings.fairQueue;
                break;
            case 3:
                room.settings.interval = QString::fromLatin1(intervals[in.byte() % std::size(intervals)]);
                break;
            default:
                room.settings.groupName = QString::fromStdString(in.bytes(in.byte() % 32));
                break;
            }
            break;
        case SongStarted:
            room.dispatcher.songStarted();
            break;
        }
        room.checkRows();
        room.checked.stepDone();
    }
}

// The seed corpus: for every command of the table, one valid message of it
// from a joined user (with skipping allowed, so skips reach their handler).
void writeSeeds(const QString& dir)
{
    QDir().mkpath(dir);
    int n = 0;
    for (const proto::CommandSpec& spec : proto::commandTable()) {
        std::string seed;
        seed += char(Setting), seed += char(0); // allow skip
        seed += char(Join), seed += char(0), seed += char(1), seed += 'A';
        seed += char(Message), seed += char(0);
        seed += char(static_cast<int>(spec.id)), seed += char(1), seed += char(WithFields);
        const int count = spec.payload == proto::Payload::Text    ? 1
                          : spec.payload == proto::Payload::Empty ? 0
                                                                  : std::max(spec.fieldCount, 1);
        seed += char(count);
        for (int i = 0; i < count; ++i)
            seed += char(1), seed += char('a' + i);
        QFile f(QDir(dir).filePath(QStringLiteral("seed-%1").arg(n++, 2, 10, QLatin1Char('0'))));
        if (!f.open(QIODevice::WriteOnly) || f.write(seed.data(), qint64(seed.size())) != qint64(seed.size()))
            std::exit(1);
    }
    fprintf(stderr, "%d seeds written to %s\n", n, qPrintable(dir));
    std::exit(0);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    static int argc = 1;
    static char name[] = "fuzz_dispatcher";
    static char* argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
    if (const char* dir = std::getenv("LIRUNE_FUZZ_WRITE_SEEDS"))
        writeSeeds(QString::fromLocal8Bit(dir));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Room room;
    Reader in(data, size);
    run(room, in);
    return 0;
}
