#pragma once
// The online-user list: one row per joined connection, in join order.
#include <QAbstractTableModel>
#include <QList>

#include "server/core/room/online_user.h"

namespace lirune::server {

class UserListModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column { Nickname, Address, Handle, JoinedAt, RequestState, ColumnCount };

    using QAbstractTableModel::QAbstractTableModel;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation o, int role = Qt::DisplayRole) const override;

    const QList<OnlineUser>& rows() const { return m_rows; }
    int size() const { return static_cast<int>(m_rows.size()); }
    const OnlineUser& at(int row) const { return m_rows.at(row); }

    // The first row, from the top, of a connection; -1 when none.
    int findHandle(ConnectionHandle handle) const;
    void append(const OnlineUser& user);
    void update(int row, const OnlineUser& user);
    void remove(int row);
    OnlineUser* mutableRow(int row) { return &m_rows[row]; }
    void rowChanged(int row);

private:
    QList<OnlineUser> m_rows;
};

} // namespace lirune::server
