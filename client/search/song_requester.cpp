/*
 * Turns a double-click on a song row into a request to the server. RequestSong checks the interval
 * with RequestTiming and queues an Attempt either way; lookUpNext works through the queue,
 * emitting `attempted` at once for refused ones and, for admitted ones, looking up the stream
 * address on a web worker before sending. m_lookingUp keeps a second lookup from starting until
 * the first reply is handled, so messages and history keep the order of the clicks. The clock is a
 * replaceable function, local time by default.
 */
#include "song_requester.h"

#include <QLabel>
#include <QPointer>
#include <QTreeWidget>

#include "client_context.h"
#include "client_state.h"
#include "connection_controller.h"
#include "outgoing.h"
#include "prompts.h"
#include "server_connection.h"
#include "song_rows.h"
#include "ui_language.h"
#include "web_tasks.h"

namespace lirune::client {

namespace {

// The stream address, asked twice: once to send, once to tell the user.
struct Addresses {
    std::string forSending;
    std::string forChecking;
};

} // namespace

SongRequester::SongRequester(ClientContext& ctx, QObject* parent)
    : QObject(parent), m_ctx(ctx), m_clock([] { return QDateTime::currentDateTime(); })
{
}

void SongRequester::RequestSong(QTreeWidget* list, QLabel* statusLabel)
{
    const std::optional<SongRow> row = SelectedSong(list);
    if (!row)
        return;
    const int interval = m_ctx.state->requestInterval();
    // Traced with interval 10: accepted at 12:00:00, a click at 12:00:07 is refused and the last
    // time stays 12:00:00, so 12:00:10 is accepted.
    const bool admitted = m_timing.admit(m_clock(), interval);
    if (!admitted) // said on the page's status line, not in a box
        ShowInlineHint(statusLabel, QStringLiteral("点歌时间间隔过快！请") + QString::number(interval) +
                                        QStringLiteral("秒后再点！"));
    // Looked up one after the other, so that requests reach the server (and
    // the history, refused ones included) in the order of the clicks.
    m_queue.push_back({*row, m_ctx.nickname(), statusLabel, !admitted});
    // While a lookup runs, its reply's callback picks this attempt up.
    if (!m_lookingUp)
        lookUpNext();
}

void SongRequester::lookUpNext()
{
    // Refused attempts at the head only produce their history entry; one queued behind an accepted
    // attempt waits until that lookup is done.
    while (!m_queue.empty() && m_queue.front().refused) {
        const SongRow row = m_queue.front().row;
        m_queue.pop_front();
        emit attempted(row.name, row.artists, row.album);
    }
    if (m_queue.empty())
        return;
    Attempt next = std::move(m_queue.front());
    m_queue.pop_front();
    m_lookingUp = true;
    const MusicApi api = CatalogueApi(m_ctx);
    const std::string id = next.row.id.toStdString();
    m_ctx.web->run<Addresses>(
        QString(), WebTasks::kPage,
        [api, id](WebJob&) {
            Addresses a;
            // The address is asked for twice and each result is judged on its own: an empty first
            // one skips the send, an empty second one shows the invalid-song prompt.
            a.forSending = api.GetSongUrl(id, DefaultBitrate);
            a.forChecking = api.GetSongUrl(id, DefaultBitrate);
            return a;
        },
        [this, attempt = std::move(next)](Addresses a) {
            const SongRow& row = attempt.row;
            if (!a.forSending.empty()) {
                // The message carries the song id, not the address; sent is false with no
                // connection controller or a failed send.
                const bool sent = m_ctx.connection &&
                                  m_ctx.connection->connection()->send(proto::songRequest(
                                      attempt.nickname.toStdString(), row.name.toStdString(),
                                      row.artists.toStdString(), row.id.toStdString()));
                // status is a QPointer, so a label deleted while the lookup ran is null and
                // skipped.
                if (attempt.status)
                    attempt.status->setText(sent ? QStringLiteral("点播歌曲《") + row.name + QStringLiteral("》成功！")
                                                 : QStringLiteral("点播失败！"));
            }
            if (a.forChecking.empty())
                m_ctx.prompts->message(QString(), QStringLiteral("当前歌曲失效！无法点播！"), Prompts::Icon::None);
            // History is announced whether or not the send happened, and the flag is cleared
            // before the next attempt starts.
            emit attempted(row.name, row.artists, row.album);
            m_lookingUp = false;
            lookUpNext();
        },
        this);
}

} // namespace lirune::client
