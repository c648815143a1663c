/*
 * Each change to the history list, made by a button or by AppendHistory, is followed by save(), so
 * dgjl.ini in the config folder follows the widget. The list is filled by load() only at the
 * RequestHistory start step, and saved again when leaving through a close button.
 */
#include "history_controller.h"

#include <QDir>
#include <QPushButton>
#include <QTabWidget>
#include <QTreeWidget>

#include "client_context.h"
#include "client_features.h"
#include "song_actions.h"
#include "client_hooks.h"
#include "history_page.h"
#include "list_ini.h"
#include "main_window.h"

namespace lirune::client {

HistoryController::HistoryController(ClientContext& ctx, QObject* parent)
    : QObject(parent), m_ctx(ctx), m_page(ctx.window->historyPage())
{
    QTreeWidget* list = m_page->history;
    connect(m_page->deleteButton, &QPushButton::clicked, this, [this, list] {
        const QList<QTreeWidgetItem*> selected = list->selectedItems();
        if (selected.isEmpty())
            return;
        // Only the first selected row is removed, even when several are selected; deleting the
        // item also takes it out of the tree.
        delete selected.front();
        save();
    });
    connect(m_page->clearButton, &QPushButton::clicked, this, [this, list] {
        // Clearing an empty list still rewrites the file, with Rows 0.
        list->clear();
        save();
    });
    connect(list, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem* item) {
        if (!item)
            return;
        // Name and artists are joined by one space, so a row ("Song", "Artist") searches "Song
        // Artist"; tab 1 is then shown.
        emit searchRequested(item->text(0) + QLatin1Char(' ') + item->text(1));
        m_ctx.window->tabs()->setCurrentIndex(1);
    });
    if (ctx.hooks) {
        ctx.hooks->onStart(StartStep::RequestHistory, [this] { load(); });
        ctx.hooks->onExit(ExitPath::CloseButton, [this] { save(); });
    }
}

QString HistoryController::iniPath() const
{
    return QDir(m_ctx.options.configDir).filePath(QStringLiteral("dgjl.ini"));
}

void HistoryController::AppendHistory(const QString& name, const QString& artists, const QString& album)
{
    QTreeWidget* list = m_page->history;
    // This is a linear scan on name and artists only, so the same song with another album counts
    // as a duplicate and changes nothing, not even the file.
    for (int i = 0; i < list->topLevelItemCount(); ++i) {
        const QTreeWidgetItem* row = list->topLevelItem(i);
        if (row->text(0) == name && row->text(1) == artists)
            return;
    }
    // Newest goes at the top, and the file is rewritten at once.
    list->insertTopLevelItem(0, new QTreeWidgetItem(QStringList{name, artists, album}));
    save();
}

bool HistoryController::load()
{
    return LoadListFromIni(m_page->history, iniPath());
}

bool HistoryController::save() const
{
    return SaveListToIni(m_page->history, iniPath());
}

void InstallHistory(ClientContext& ctx, QObject* owner)
{
    auto* history = new HistoryController(ctx, owner);
    // Every requestAttempted signal feeds the history, and a double-click's search goes back
    // through SongActions::searchFor.
    QObject::connect(ctx.songs, &SongActions::requestAttempted, history, &HistoryController::AppendHistory);
    QObject::connect(history, &HistoryController::searchRequested, ctx.songs, &SongActions::searchFor);
}

} // namespace lirune::client
