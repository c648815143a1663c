#pragma once
// The song request controls (音乐列表框, 歌单列表框, 搜索框, 加载更多) and the
// status line 透明标签1: enabled by a connection and by "正常点歌", disabled by
// a loss and by "禁止点歌"; the status line tells the room's word on
// requests and skips.
#include <QObject>

namespace lirune::client {

struct ClientContext;

class RequestControls : public QObject {
    Q_OBJECT
public:
    RequestControls(ClientContext& ctx, QObject* parent);

private:
    void setAllEnabled(bool enabled);
    void setStatus(const QString& text);

    ClientContext& m_ctx;
};

} // namespace lirune::client
