#include "list_ini.h"

#include <QFile>
#include <QHeaderView>
#include <QTreeWidget>
#include <algorithm>
#include <string>

#include "ini_file.h"

namespace lirune::client {

namespace {

std::string path(const QString& file)
{
    return QFile::encodeName(file).toStdString();
}

std::string num(long long n)
{
    return std::to_string(n);
}

// A colour as the decimal number of its red, green and blue bytes, red
// lowest.
std::string colourNumber(const QColor& c)
{
    return num(c.red() | (c.green() << 8) | (c.blue() << 16));
}

// INI readers drop the spaces around a value, and a playlist song's artists
// text begins with one; such a value is written in double quotes, which
// readers of this format take off again.
bool needsQuotes(const std::string& v)
{
    auto outerSpace = [](char c) { return c == ' ' || c == '\t'; };
    return !v.empty() &&
           (outerSpace(v.front()) || outerSpace(v.back()) || (v.size() >= 2 && v.front() == '"' && v.back() == '"'));
}

std::string quoted(const std::string& v)
{
    return needsQuotes(v) ? '"' + v + '"' : v;
}

std::string unquoted(std::string v)
{
    if (v.size() >= 2 && v.front() == '"' && v.back() == '"')
        v = v.substr(1, v.size() - 2);
    return v;
}

int intValue(const IniFile& ini, const std::string& section, const std::string& key)
{
    bool ok = false;
    const int v = QString::fromStdString(ini.text(section, key)).trimmed().toInt(&ok);
    return ok ? v : 0;
}

// A count read from the file, bounded by what the file holds: one past the
// highest number `numberOf` finds among `names`. A damaged count of a billion
// would otherwise build a billion empty rows or columns; gaps below the
// highest one still give empty ones, as the layout says. Counts up to `floor`
// stand as written (the list's own columns).
template <typename Names, typename NumberOf>
int boundedCount(int count, const Names& names, NumberOf numberOf, int floor = 0)
{
    long long highest = std::min(count, floor) - 1;
    for (const auto& name : names) {
        bool ok = false;
        const long long n = QString::fromStdString(numberOf(name)).toLongLong(&ok);
        if (ok && n >= 0 && n < count)
            highest = std::max(highest, n);
    }
    return static_cast<int>(std::min<long long>(count, highest + 1));
}

} // namespace

bool SaveListToIni(const QTreeWidget* list, const QString& file)
{
    IniFile ini = IniFile::load(path(file));
    const int rows = list->topLevelItemCount();
    const int cols = list->columnCount();
    ini.setValue("Rect", "Rows", num(rows));
    ini.setValue("Rect", "Cols", num(cols));

    const QPalette& p = list->palette();
    QTreeWidgetItem* current = list->currentItem();
    const std::pair<const char*, std::string> settings[] = {
        {"Width", num(list->width())},
        {"Height", num(list->height())},
        {"Border", num(list->frameShape() == QFrame::NoFrame ? 0 : 1)},
        {"Visible", list->isVisibleTo(list->window()) ? "真" : "假"},
        {"TextColor", colourNumber(p.color(QPalette::Text))},
        {"TextBackColor", colourNumber(p.color(QPalette::Base))},
        {"BackgroundColor", colourNumber(p.color(QPalette::Base))},
        {"NoHead", list->isHeaderHidden() ? "1" : "0"},
        {"SelectRow", list->selectionBehavior() == QAbstractItemView::SelectRows ? "1" : "0"},
        {"ClickHead", list->header()->sectionsClickable() ? "1" : "0"},
        {"ShowListBorder", "1"},
        {"DragHead", list->header()->sectionsMovable() ? "1" : "0"},
        {"EditAllow", list->editTriggers() == QAbstractItemView::NoEditTriggers ? "0" : "1"},
        {"SortAllow", num(list->isSortingEnabled() ? 1 : 0)},
        {"CheckBox", "0"},
        {"FlatScrollBar", "0"},
        {"SelectOnly", list->selectionMode() == QAbstractItemView::SingleSelection ? "1" : "0"},
        {"SelectNow", num(current && current->isSelected() ? list->indexOfTopLevelItem(current) : -1)},
        {"ShowSelectAlways", "1"},
    };
    for (const auto& [key, value] : settings)
        ini.setValue("Setting", key, value);

    const QTreeWidgetItem* header = list->headerItem();
    for (int c = 0; c < cols; ++c) {
        ini.setValue("Cols", "Width" + num(c), num(list->columnWidth(c)));
        ini.setValue("Cols", "Name" + num(c), quoted(header->text(c).toStdString()));
    }
    for (int r = 0; r < rows; ++r) {
        const QTreeWidgetItem* item = list->topLevelItem(r);
        for (int c = 0; c < cols; ++c)
            ini.setValue(num(r), num(c), quoted(item->text(c).toStdString()));
    }
    return ini.save(path(file));
}

bool LoadListFromIni(QTreeWidget* list, const QString& file)
{
    const IniFile ini = IniFile::load(path(file));
    if (!ini.exists())
        return false;
    const auto colsEntries = ini.entries("Cols");
    const int cols = boundedCount(
        intValue(ini, "Rect", "Cols"), colsEntries,
        [](const auto& entry) {
            // Width<i> and Name<i> name column i.
            const std::string& key = entry.first;
            for (const char* prefix : {"Width", "Name"})
                if (key.rfind(prefix, 0) == 0)
                    return key.substr(std::char_traits<char>::length(prefix));
            return std::string();
        },
        list->columnCount());
    if (list->columnCount() < cols)
        list->setColumnCount(cols);
    QTreeWidgetItem* header = list->headerItem();
    for (int c = 0; c < cols; ++c) {
        list->setColumnWidth(c, intValue(ini, "Cols", "Width" + num(c)));
        header->setText(c, QString::fromStdString(unquoted(ini.text("Cols", "Name" + num(c)))));
    }
    const int rows =
        boundedCount(intValue(ini, "Rect", "Rows"), ini.sectionNames(), [](const std::string& name) { return name; });
    QList<QTreeWidgetItem*> items;
    for (int r = 0; r < rows; ++r) {
        auto* item = new QTreeWidgetItem();
        const std::string section = num(r);
        item->setText(0, QString::fromStdString(unquoted(ini.text(section, "0"))));
        // Keys beyond the last column change nothing.
        for (int c = 1; c <= cols && c < list->columnCount(); ++c)
            item->setText(c, QString::fromStdString(unquoted(ini.text(section, num(c)))));
        items.push_back(item);
    }
    list->addTopLevelItems(items);
    return true;
}

} // namespace lirune::client
