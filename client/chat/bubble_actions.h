#pragma once
// What the user can do with a bubble of the chat view: the right-click menu
// (复制 copies a text whole, however long; 保存图片 saves a picture as it was
// sent or fetched, not as shown) and a double-click that opens a picture at
// its full size.
#include <QObject>
#include <QPointer>
#include <functional>

#include "picture_viewer.h"

class QMenu;

namespace lirune::client {

struct ClientContext;


class BubbleActions : public QObject {
    Q_OBJECT
public:
    BubbleActions(ClientContext& ctx, QObject* parent);

    // The menu of row `row`'s bubble, made afresh (the one shown on a right
    // click); null for a row without one.
    QMenu* menuFor(int row);
    // 复制: the row's whole text to the clipboard.
    void copyText(int row);
    // 保存图片: asks where, then writes the picture's own bytes.
    void savePicture(int row);
    // Opens the row's picture at full size.
    void openPicture(int row);

    PictureViewer* viewer() const { return m_viewer; }
    // The save dialog; replaced in tests. Takes a suggested file name,
    // returns the chosen path (empty: cancelled).
    void setSavePicker(std::function<QString(const QString&)> picker) { m_pickSavePath = std::move(picker); }

signals:
    // A picture has been saved (`path`) or not (empty).
    void pictureSaved(const QString& path);

private:
    ClientContext& m_ctx;
    QPointer<QMenu> m_menu;
    QPointer<PictureViewer> m_viewer;
    std::function<QString(const QString&)> m_pickSavePath;
};

} // namespace lirune::client
