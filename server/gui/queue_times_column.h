#pragma once
// The queue as the window lists it: the queue's own columns and one more,
// "预计播放", the clock time each row is expected to start.
#include <QIdentityProxyModel>

namespace lirune::server {

class QueueModel;
class QueueTimes;

class QueueTimesColumn : public QIdentityProxyModel {
    Q_OBJECT
public:
    QueueTimesColumn(QueueModel* queue, QueueTimes* times, QObject* parent = nullptr);

    int expectedColumn() const;

    int columnCount(const QModelIndex& parent = {}) const override;
    QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    QModelIndex sibling(int row, int column, const QModelIndex& idx) const override;
    QModelIndex mapToSource(const QModelIndex& proxyIndex) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation o, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

private:
    QueueTimes* m_times;
};

} // namespace lirune::server
