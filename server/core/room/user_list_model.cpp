/*
 * Table model over the online users, flat with five text columns. Row inserts and removals are
 * wrapped in begin/end calls so attached views and listeners see each change.
 */
#include "server/core/room/user_list_model.h"

namespace lirune::server {

int UserListModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(m_rows.size());
}

int UserListModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant UserListModel::data(const QModelIndex& index, int role) const
{
    // The tooltip role gets the same text as the display role; a row out of range gives an empty
    // value.
    if (!index.isValid() || index.row() >= m_rows.size() || (role != Qt::DisplayRole && role != Qt::ToolTipRole))
        return {};
    const OnlineUser& u = m_rows.at(index.row());
    switch (index.column()) {
    case Nickname:
        return u.nickname;
    case Address:
        return u.address;
    case Handle:
        return QString::number(u.handle);
    case JoinedAt:
        return u.joinedAt;
    case RequestState:
        return requestStateText(u.requestState);
    }
    return {};
}

QVariant UserListModel::headerData(int section, Qt::Orientation o, int role) const
{
    if (o != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    static const char* names[] = {"昵称", "IP地址", "连接", "登录时间", "点歌状态"};
    // The names are indexed by section, so their order must match the column enum.
    return section >= 0 && section < ColumnCount ? QString::fromUtf8(names[section]) : QVariant();
}

int UserListModel::findHandle(ConnectionHandle handle) const
{
    // A linear scan that returns the first matching row, or -1 when no user has the handle.
    for (int i = 0; i < m_rows.size(); ++i)
        if (m_rows[i].handle == handle)
            return i;
    return -1;
}

void UserListModel::append(const OnlineUser& user)
{
    const int row = static_cast<int>(m_rows.size());
    beginInsertRows({}, row, row);
    m_rows.append(user);
    endInsertRows();
}

void UserListModel::update(int row, const OnlineUser& user)
{
    m_rows[row] = user;
    rowChanged(row);
}

void UserListModel::rowChanged(int row)
{
    // The whole row, from the first column to the last, is reported as changed, whatever field was
    // edited.
    emit dataChanged(index(row, 0), index(row, ColumnCount - 1));
}

void UserListModel::remove(int row)
{
    beginRemoveRows({}, row, row);
    m_rows.removeAt(row);
    endRemoveRows();
}

} // namespace lirune::server
