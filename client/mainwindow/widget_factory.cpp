/*
 * Builds the client's controls with a parent, an optional objectName and absolute geometry, and
 * adds the few settings each kind shares: pointing-hand cursors, plain-text labels, tinted icons
 * and the song list's column layout. The style sheet's selectors match the object names and role
 * properties set here, so renaming a control changes how it looks.
 */
#include "widget_factory.h"

#include <QCheckBox>
#include <QFocusEvent>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <QTreeWidget>

#include "icons.h"
#include "ui_style.h"

namespace lirune::client {

namespace {

template <typename W> W* named(W* w, const QString& name, QRect geometry)
{
    // An empty name leaves the objectName unset, so the control matches no #name rule of the style
    // sheet.
    if (!name.isEmpty())
        w->setObjectName(name);
    w->setGeometry(geometry);
    return w;
}

} // namespace

QLabel* MakeLabel(QWidget* parent, const QString& name, const QString& text, QRect geometry)
{
    auto* l = named(new QLabel(text, parent), name, geometry);
    // Plain text, so a label showing text from elsewhere prints '<' and tags as typed instead of
    // parsing them as rich text.
    l->setTextFormat(Qt::PlainText);
    return l;
}

QPushButton* MakeButton(QWidget* parent, const QString& name, const QString& text, QRect geometry)
{
    auto* b = named(new QPushButton(text, parent), name, geometry);
    b->setCursor(Qt::PointingHandCursor);
    return b;
}

QToolButton* MakeIconButton(QWidget* parent, const QString& name, const QString& icon, const QString& tip,
                            QRect geometry, int iconSize)
{
    auto* b = named(new QToolButton(parent), name, geometry);
    b->setIcon(IconOf(icon, style::kIconColor));
    b->setIconSize(QSize(iconSize, iconSize));
    b->setToolTip(tip);
    b->setAutoRaise(true);
    b->setCursor(Qt::PointingHandCursor);
    b->setProperty("flat", true);
    return b;
}

QLineEdit* MakeLineEdit(QWidget* parent, const QString& name, const QString& text, QRect geometry)
{
    return named(new QLineEdit(text, parent), name, geometry);
}

QCheckBox* MakeCheckBox(QWidget* parent, const QString& name, const QString& text, QRect geometry)
{
    auto* c = named(new QCheckBox(text, parent), name, geometry);
    c->setCursor(Qt::PointingHandCursor);
    return c;
}

QTreeWidget* MakeSongList(QWidget* parent, const QString& name, QRect geometry)
{
    auto* list = named(new QTreeWidget(parent), name, geometry);
    list->setColumnCount(9);
    list->setHeaderLabels({QStringLiteral("歌曲"), QStringLiteral("歌手"), QStringLiteral("专辑"), QString(), QString(),
                           QString(), QString(), QString(), QString()});
    list->setRootIsDecorated(false);
    list->setUniformRowHeights(true);
    list->setAlternatingRowColors(true);
    list->setColumnWidth(0, 200);
    list->setColumnWidth(1, 100);
    list->setColumnWidth(2, 280);
    // Columns 3 to 8 are hidden, not removed: items can still hold values there without showing
    // them.
    for (int c = 3; c < 9; ++c)
        list->setColumnHidden(c, true);
    // Columns keep their set widths; the header does not stretch its last section to fill the
    // view.
    list->header()->setStretchLastSection(false);
    return list;
}

void MakePageTitle(QWidget* page, const QString& icon, const QString& title)
{
    auto* picture = new QLabel(page);
    // The 22 px icon sits at (20,13) and the title starts at x=50, leaving an 8 px gap between
    // them.
    picture->setPixmap(QPixmap::fromImage(IconImage(icon, 22, style::kAccent)));
    picture->setGeometry(20, 13, 22, 22);
    auto* label = MakeLabel(page, QString(), title, QRect(50, 10, 300, 28));
    label->setProperty("role", "pageTitle");
}

WindowButtons MakeWindowButtons(QWidget* page, const QString& minimiseName, const QString& closeName)
{
    WindowButtons b;
    // Both buttons are 30 px wide with a 2 px gap: minimise spans 511 to 541 and close spans 543
    // to 573.
    b.minimise = MakeIconButton(page, minimiseName, QStringLiteral("minimize"), QStringLiteral("最小化"),
                                QRect(511, 8, 30, 28), 16);
    b.close =
        MakeIconButton(page, closeName, QStringLiteral("close"), QStringLiteral("关闭"), QRect(543, 8, 30, 28), 16);
    // The close role gives this button the red hover of the style sheet.
    b.close->setProperty("role", "close");
    return b;
}

bool EnteredByUser(const QEvent* focusIn)
{
    // Precondition: focusIn must really be a QFocusEvent, since the cast does not check the type.
    const Qt::FocusReason reason = static_cast<const QFocusEvent*>(focusIn)->reason();
    // Only focus coming back with the window or after a popup counts as not entered; a mouse
    // click, Tab, a shortcut and every other reason count as entered.
    return reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason;
}

} // namespace lirune::client
