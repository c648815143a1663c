#pragma once
// While the room is out of reach (not yet connected, reconnecting, kicked)
// nothing can be sent: the input area, the emoticon panel, the voice
// broadcast and the skip button are disabled, and the reason is shown in the
// header (连接状态) and in the empty input box, never in a box of its own.
#include <QObject>
#include <QString>

namespace lirune::client {

struct ClientContext;

class OfflineViews : public QObject {
    Q_OBJECT
public:
    OfflineViews(ClientContext& ctx, QObject* parent);

private:
    void show(const QString& reason);

    ClientContext& m_ctx;
};

} // namespace lirune::client
