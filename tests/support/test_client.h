#pragma once
// A protocol client for tests: a real ClientChannel that records every
// decoded message it receives. Texts go in and come out as UTF-8.
#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <vector>

#include "client_channel.h"
#include "gbk.h"
#include "message.h"
#include "message_table.h"
#include "outgoing.h"

namespace lirune::test {

class TestClient {
public:
    struct Received {
        std::string command; // UTF-8
        std::string payload; // raw bytes as received
        std::chrono::steady_clock::time_point at{};
        std::string text() const { return gbkToUtf8(textOf(payload)); }
        std::vector<std::string> fields() const
        {
            std::vector<std::string> out;
            for (const auto& f : SplitFields(textOf(payload)))
                out.push_back(gbkToUtf8(f));
            return out;
        }
    };

    // When set, "卸载" closes the connection as a real client would.
    bool obeyUnload = true;

    TestClient() = default;
    // A peer on another machine of the LAN, played from `localAddress`
    // (127.0.0.2 and up), which the server's limits apply to.
    explicit TestClient(const std::string& localAddress) : m_channel(ChannelOptions{.localAddress = localAddress}) {}

    // The channel's threads call into the members below: stop them first.
    ~TestClient() { m_channel.Close(); }

    bool connect(uint16_t port, const std::string& host = "127.0.0.1")
    {
        return m_channel.Connect(host, port, [this](const ChannelEvent& e) {
            if (e.kind == ChannelEventKind::ConnectionLost) {
                m_lost = true;
                return;
            }
            Message m = DecodeMessage(e.data);
            if (m.command.empty())
                return;
            const bool unload = m.command == proto::commandWord(proto::Command::Unload);
            {
                std::lock_guard lock(m_mutex);
                m_got.push_back({gbkToUtf8(m.command), std::move(m.payload), std::chrono::steady_clock::now()});
            }
            if (unload && obeyUnload)
                m_channel.Close();
        });
    }
    void close() { m_channel.Close(); }
    bool lost() const { return m_lost; }
    bool connected() const { return m_channel.connected(); }

    // Sends a command with UTF-8 fields joined by the field separator.
    bool send(const std::string& command, const std::vector<std::string>& fields, bool trailingSeparator = false)
    {
        std::string payload;
        for (size_t i = 0; i < fields.size(); ++i) {
            if (i)
                payload += FieldSeparator;
            payload += utf8ToGbk(fields[i]);
        }
        if (trailingSeparator)
            payload += FieldSeparator;
        return sendRaw(command, payload);
    }
    bool sendRaw(const std::string& command, const std::string& payloadBytes)
    {
        return m_channel.Send(EncodeMessage(utf8ToGbk(command), payloadBytes));
    }
    bool join(const std::string& nickname, const std::string& address = "127.0.0.1")
    {
        return m_channel.Send(proto::userJoin(nickname, address));
    }
    bool requestSong(const std::string& nick, const std::string& song, const std::string& artists,
                     const std::string& id)
    {
        return m_channel.Send(proto::songRequest(nick, song, artists, id));
    }

    std::vector<Received> messages()
    {
        std::lock_guard lock(m_mutex);
        return m_got;
    }
    std::vector<Received> of(const std::string& command)
    {
        std::vector<Received> out;
        for (auto& r : messages())
            if (r.command == command)
                out.push_back(r);
        return out;
    }
    size_t count(const std::string& command) { return of(command).size(); }
    // The text of the last message of a command, or "<none>".
    std::string lastText(const std::string& command)
    {
        auto all = of(command);
        return all.empty() ? std::string("<none>") : all.back().text();
    }
    void clear()
    {
        std::lock_guard lock(m_mutex);
        m_got.clear();
    }

private:
    ClientChannel m_channel;
    std::mutex m_mutex;
    std::vector<Received> m_got;
    std::atomic<bool> m_lost{false};
};

} // namespace lirune::test
