#pragma once
// RequestSong: a double-click in a song list asks the server to queue the
// selected song. Shared by the search list and a playlist's song list, so the
// interval rule spans both. The stream address is looked up on a web worker;
// the message goes out when it arrives, one request after the other. Every attempt, refused ones included,
// is announced through `attempted` for the request history.
#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <deque>
#include <functional>

#include "request_timing.h"
#include "song_rows.h"

class QLabel;
class QTreeWidget;

namespace lirune::client {

struct ClientContext;

class SongRequester : public QObject {
    Q_OBJECT
public:
    explicit SongRequester(ClientContext& ctx, QObject* parent = nullptr);

    // The request flow for the selected row of `list`; the outcome text goes
    // to `statusLabel`. Nothing happens when no row is selected.
    void RequestSong(QTreeWidget* list, QLabel* statusLabel);

    // The clock the interval is measured with (tests).
    void setClock(std::function<QDateTime()> clock) { m_clock = std::move(clock); }

signals:
    // A request was attempted (AppendHistory).
    void attempted(const QString& name, const QString& artists, const QString& album);

private:
    struct Attempt {
        SongRow row;
        QString nickname;
        QPointer<QLabel> status;
        bool refused = false; // by the interval: only its history entry waits its turn
    };
    void lookUpNext();

    ClientContext& m_ctx;
    RequestTiming m_timing;
    std::function<QDateTime()> m_clock;
    std::deque<Attempt> m_queue; // waiting for their turn (accepted ones for their address lookup)
    bool m_lookingUp = false;
};

} // namespace lirune::client
