#pragma once
// A server end for the client tests: our real ServerChannel, run by the test,
// for messages the room's server sends only in situations a test cannot set
// up (a song starting, its progress).
#include <QString>
#include <mutex>
#include <string>
#include <vector>

#include "commands.h"
#include "gbk.h"
#include "message.h"
#include "server_channel.h"
#include "wait.h"

namespace lirune::client::test {

class TestServer {
public:
    struct Received {
        std::string command;
        std::vector<QString> fields; // payload cut at the field separator, as UTF-8
        QString text;                // the whole payload as UTF-8
    };

    TestServer()
    {
        m_channel.Listen(0, [this](const ChannelEvent& ev) {
            std::lock_guard lock(m_mutex);
            if (ev.kind == ChannelEventKind::Connected)
                m_handles.push_back(ev.handle);
            if (ev.kind != ChannelEventKind::Data)
                return;
            const Message m = DecodeMessage(ev.data);
            Received r{m.command, {}, QString::fromStdString(gbkToUtf8(textOf(m.payload)))};
            for (const auto& f : SplitFields(textOf(m.payload)))
                r.fields.push_back(QString::fromStdString(gbkToUtf8(f)));
            m_received.push_back(std::move(r));
        });
    }
    ~TestServer() { m_channel.Stop(); }

    quint16 port() const { return m_channel.localPort(); }
    ServerChannel& channel() { return m_channel; }

    ConnectionHandle handle(size_t i = 0)
    {
        std::lock_guard lock(m_mutex);
        return i < m_handles.size() ? m_handles[i] : 0;
    }
    size_t connections()
    {
        std::lock_guard lock(m_mutex);
        return m_handles.size();
    }
    std::vector<Received> received(std::string_view command)
    {
        std::lock_guard lock(m_mutex);
        std::vector<Received> out;
        for (const auto& r : m_received)
            if (r.command == command)
                out.push_back(r);
        return out;
    }

    // Sends a message to the first client; `fields` are joined and made GBK.
    bool push(std::string_view command, const std::vector<QString>& fields, bool trailingSeparator = false)
    {
        std::string payload;
        for (size_t i = 0; i < fields.size(); ++i) {
            if (i)
                payload += FieldSeparator;
            payload += utf8ToGbk(fields[i].toStdString());
        }
        if (trailingSeparator)
            payload += FieldSeparator;
        return pushRaw(command, payload);
    }
    bool pushText(std::string_view command, const QString& text) { return push(command, {text}); }
    bool pushEmpty(std::string_view command) { return pushRaw(command, cmd::kEmptyPayload); }
    bool pushRaw(std::string_view command, std::string_view payload)
    {
        return m_channel.Send(handle(), EncodeMessage(command, payload));
    }

private:
    ServerChannel m_channel;
    std::mutex m_mutex;
    std::vector<ConnectionHandle> m_handles;
    std::vector<Received> m_received;
};

} // namespace lirune::client::test
