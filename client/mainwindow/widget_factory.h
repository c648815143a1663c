#pragma once
// Small helpers that build the named controls of the pages at fixed places.
#include <QRect>
#include <QString>

class QEvent;
class QWidget;
class QLabel;
class QPushButton;
class QToolButton;
class QLineEdit;
class QCheckBox;
class QTreeWidget;

namespace lirune::client {

// Every helper sets the control's objectName to `name` (when not empty).
QLabel* MakeLabel(QWidget* parent, const QString& name, const QString& text, QRect geometry);
QPushButton* MakeButton(QWidget* parent, const QString& name, const QString& text, QRect geometry);
// A flat icon button (header icons, window buttons).
QToolButton* MakeIconButton(QWidget* parent, const QString& name, const QString& icon, const QString& tip,
                            QRect geometry, int iconSize = 20);
QLineEdit* MakeLineEdit(QWidget* parent, const QString& name, const QString& text, QRect geometry);
QCheckBox* MakeCheckBox(QWidget* parent, const QString& name, const QString& text, QRect geometry);
// A song list with the nine columns of the catalogue lists: 歌曲, 歌手, 专辑
// and six hidden ones.
QTreeWidget* MakeSongList(QWidget* parent, const QString& name, QRect geometry);

// The page title with its icon, and the page's own minimise and close
// buttons at its top right.
void MakePageTitle(QWidget* page, const QString& icon, const QString& title);
struct WindowButtons {
    QToolButton* minimise;
    QToolButton* close;
};
WindowButtons MakeWindowButtons(QWidget* page, const QString& minimiseName, const QString& closeName);

// Whether a focus-in event is the user entering the control (a click, Tab,
// a shortcut, the program moving the focus there), rather than the focus
// coming back with its window or after a menu closed. Boxes that empty
// themselves on entering keep what was typed in the second case.
bool EnteredByUser(const QEvent* focusIn);

} // namespace lirune::client
