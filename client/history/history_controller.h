#pragma once
// The request history (已点歌曲列表): AppendHistory on every request attempt,
// its two buttons, a double-click that searches the row again, and dgjl.ini:
// read at start-up, written after every change (atomically, so a crash or a
// logout loses nothing) and again on leaving through a close button.
#include <QObject>
#include <QString>

namespace lirune::client {

struct ClientContext;
class HistoryPage;

class HistoryController : public QObject {
    Q_OBJECT
public:
    HistoryController(ClientContext& ctx, QObject* parent = nullptr);

    // Inserts a row at the top unless one has the same name and artists.
    void AppendHistory(const QString& name, const QString& artists, const QString& album);

    QString iniPath() const;
    bool load();
    bool save() const;

signals:
    // A row was double-clicked: search "name artists" and show the search page.
    void searchRequested(const QString& text);

private:
    ClientContext& m_ctx;
    HistoryPage* m_page;
};

} // namespace lirune::client
