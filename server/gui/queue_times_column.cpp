/*
 * Extends the queue model by one read-only column after its last: indexes in that column are made
 * by the proxy itself and map to no source cell, while every other index passes through
 * QIdentityProxyModel. Its text comes from QueueTimes::secondsUntil for the row, and each
 * QueueTimes change marks the whole column changed.
 */
#include "server/gui/queue_times_column.h"


#include "server/core/room/queue_model.h"
#include "server/core/room/queue_times.h"

namespace lirune::server {

QueueTimesColumn::QueueTimesColumn(QueueModel* queue, QueueTimes* times, QObject* parent)
    : QIdentityProxyModel(parent), m_times(times)
{
    setSourceModel(queue);
    connect(times, &QueueTimes::changed, this, [this] {
        // With an empty queue there is no valid index to send.
        if (rowCount() > 0)
            emit dataChanged(index(0, expectedColumn()), index(rowCount() - 1, expectedColumn()), {Qt::DisplayRole});
    });
}

int QueueTimesColumn::expectedColumn() const
{
    // The added column's number is the source's column count, e.g. 3 source columns make it column
    // 3, with 4 in all.
    return sourceModel()->columnCount();
}

int QueueTimesColumn::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : expectedColumn() + 1;
}

QModelIndex QueueTimesColumn::index(int row, int column, const QModelIndex& parent) const
{
    // Made here because the source has no such cell; rows outside the queue or a valid parent give
    // an invalid index.
    if (column == expectedColumn())
        return !parent.isValid() && row >= 0 && row < rowCount() ? createIndex(row, column) : QModelIndex();
    return QIdentityProxyModel::index(row, column, parent);
}

QModelIndex QueueTimesColumn::parent(const QModelIndex& child) const
{
    return child.column() == expectedColumn() ? QModelIndex() : QIdentityProxyModel::parent(child);
}

// Overridden so a sibling in the added column is made by index above rather than through the
// source.
QModelIndex QueueTimesColumn::sibling(int row, int column, const QModelIndex& idx) const
{
    return index(row, column, parent(idx));
}

QModelIndex QueueTimesColumn::mapToSource(const QModelIndex& proxyIndex) const
{
    // The added column has no cell in the queue.
    if (proxyIndex.isValid() && proxyIndex.column() == expectedColumn())
        return {};
    return QIdentityProxyModel::mapToSource(proxyIndex);
}

QVariant QueueTimesColumn::data(const QModelIndex& index, int role) const
{
    if (index.column() != expectedColumn())
        return QIdentityProxyModel::data(index, role);
    if (role != Qt::DisplayRole && role != Qt::ToolTipRole)
        return {};
    const std::vector<double> until = m_times->secondsUntil();
    // Rows that the list of times does not reach show an empty cell.
    if (index.row() >= static_cast<int>(until.size()))
        return {};
    const double seconds = until[static_cast<size_t>(index.row())];
    if (role == Qt::ToolTipRole)
        return QueueTimes::waitText(seconds);
    return QueueTimes::clockText(seconds);
}

QVariant QueueTimesColumn::headerData(int section, Qt::Orientation o, int role) const
{
    if (o == Qt::Horizontal && section == expectedColumn())
        return role == Qt::DisplayRole ? QVariant(QStringLiteral("预计播放")) : QVariant();
    return QIdentityProxyModel::headerData(section, o, role);
}

Qt::ItemFlags QueueTimesColumn::flags(const QModelIndex& index) const
{
    if (index.column() == expectedColumn())
        return Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    return QIdentityProxyModel::flags(index);
}

} // namespace lirune::server
