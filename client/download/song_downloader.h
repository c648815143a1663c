#pragma once
// DownloadSong: the selected song of a song list saved in the folder
// "下载的歌曲" on the desktop, named "name-artists" with the suffix of its
// kind (.mp3, .ogg, ...). The body streams to a temporary file in the folder
// on a web worker and is renamed to its name only when the whole body came
// with a success status, so a failure leaves no file. The page's status
// label shows the progress meanwhile.
#include <QObject>
#include <QString>

class QLabel;
class QTreeWidget;

namespace lirune::client {

struct ClientContext;

class SongDownloader : public QObject {
    Q_OBJECT
public:
    SongDownloader(ClientContext& ctx, QObject* parent = nullptr);

    // `statusLabel` shows the progress (may be null).
    void DownloadSong(QTreeWidget* list, QLabel* statusLabel);

    // The desktop folder from the desktop's own settings, the home folder
    // when there is none, and in it "下载的歌曲".
    static QString defaultFolder();
    // The desktop folder; empty when this desktop has none.
    static QString desktopFolder();
    QString folder() const { return m_folder; }
    void setFolder(const QString& folder) { m_folder = folder; }

signals:
    // A download has ended; `file` is empty when it failed.
    void finished(const QString& file);

public:
    // Downloads started and not yet ended.
    int running() const { return m_running; }

private:
    // Leaving through a close button ends the process at once: running
    // downloads are stopped first so that no temporary file stays behind.
    void stopAll();

    ClientContext& m_ctx;
    QString m_folder;
    int m_running = 0;
};

} // namespace lirune::client
