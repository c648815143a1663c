/*
 * Converts between song records and rows of a song list tree. It also builds the music catalogue
 * client for the server address typed in the settings drawer.
 */
#include "song_rows.h"

#include <QLineEdit>
#include <QTreeWidget>

#include "chat_page.h"
#include "client_context.h"
#include "main_window.h"
#include "settings_drawer.h"

namespace lirune::client {

void AppendSongRows(QTreeWidget* list, const std::vector<SongInfo>& songs)
{
    // Rows are created without a parent and added in one call, which hands them to the list.
    QList<QTreeWidgetItem*> items;
    items.reserve(qsizetype(songs.size()));
    for (const SongInfo& s : songs) {
        auto* item = new QTreeWidgetItem();
        item->setText(0, QString::fromStdString(s.name));
        item->setText(1, QString::fromStdString(s.artists));
        item->setText(2, QString::fromStdString(s.album));
        item->setText(kSongIdColumn, QString::fromStdString(s.id));
        items.push_back(item);
    }
    list->addTopLevelItems(items);
}

std::optional<SongRow> SelectedSong(const QTreeWidget* list)
{
    const QList<QTreeWidgetItem*> selected = list->selectedItems();
    if (selected.isEmpty())
        return std::nullopt;
    // With several rows selected, the first item that selectedItems returns is used.
    const QTreeWidgetItem* item = selected.front();
    return SongRow{item->text(0), item->text(1), item->text(2), item->text(kSongIdColumn)};
}

MusicApi CatalogueApi(const ClientContext& ctx)
{
    const QString address = ctx.window->chatPage()->settingsDrawer->address->text();
    // The address box text goes through catalogueFor to pick the catalogue, and the result becomes
    // a std::string for MusicApi.
    return MusicApi(ctx.options.catalogueFor(address).toStdString());
}

} // namespace lirune::client
