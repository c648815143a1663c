/*
 * Keeps the request queue as a flat six-column table for Qt views. Each row's cells come straight
 * from its QueueEntry's columns, and every change goes through Qt's begin/end notifications so
 * attached views and listeners stay in step. Each inserted row gets a fresh id, and removeId uses
 * it to find a row after other rows have moved.
 */
#include "server/core/room/queue_model.h"

#include <algorithm>

namespace lirune::server {

int QueueModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(m_rows.size());
}

int QueueModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : 6;
}

QVariant QueueModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= m_rows.size() || index.column() >= 6 ||
        (role != Qt::DisplayRole && role != Qt::ToolTipRole))
        return {};
    return m_rows.at(index.row()).columns[static_cast<size_t>(index.column())];
}

QVariant QueueModel::headerData(int section, Qt::Orientation o, int role) const
{
    if (o != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    static const char* names[] = {"点歌人", "歌曲名称", "歌手", "歌曲ID", "封面ID", "歌词ID"};
    return section >= 0 && section < 6 ? QString::fromUtf8(names[section]) : QVariant();
}

void QueueModel::append(const QueueEntry& entry)
{
    insert(static_cast<int>(m_rows.size()), entry);
}

void QueueModel::insert(int row, const QueueEntry& entry)
{
    // Out-of-range rows are clamped: -3 inserts at 0, and 10 on a four-row queue appends at 4.
    row = std::clamp(row, 0, static_cast<int>(m_rows.size()));
    beginInsertRows({}, row, row);
    m_rows.insert(row, entry);
    // The counter only grows, so ids are never reused after a removal or a clear; any id the
    // caller put in the entry is overwritten.
    m_rows[row].id = ++m_lastId;
    endInsertRows();
}

void QueueModel::remove(int row)
{
    // A bad row is ignored without telling the views anything.
    if (row < 0 || row >= m_rows.size())
        return;
    beginRemoveRows({}, row, row);
    m_rows.removeAt(row);
    endRemoveRows();
}

void QueueModel::removeId(quint64 id)
{
    for (int i = 0; i < m_rows.size(); ++i)
        if (m_rows[i].id == id) {
            remove(i);
            return;
        }
}

void QueueModel::clear()
{
    // An empty queue skips the reset, so views see no needless modelReset.
    if (m_rows.isEmpty())
        return;
    beginResetModel();
    m_rows.clear();
    endResetModel();
}

} // namespace lirune::server
