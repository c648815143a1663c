#pragma once
// How the song features (search, playlists, history, downloads) ask things of
// each other without seeing each other's folders: a feature emits here what
// it asks, and the feature that answers connects to it. Lives in the client
// context; everything runs on the GUI thread.
#include <QObject>
#include <QString>

class QLabel;
class QTreeWidget;

namespace lirune::client {

class SongActions : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

signals:
    // Request the selected song of `list`; the outcome text goes to `status`
    // (answered by the request flow, search/).
    void requestSong(QTreeWidget* list, QLabel* status);
    // A request was attempted, refused ones included (history/ keeps it).
    void requestAttempted(const QString& name, const QString& artists, const QString& album);
    // Search for `text` on the search page (search/).
    void searchFor(const QString& text);
    // Download the selected song of `list`, telling `status` (download/).
    void download(QTreeWidget* list, QLabel* status);
    // A playlist was opened on the detail page (search/ turns 加载更多 off).
    void playlistOpened();
};

} // namespace lirune::client
