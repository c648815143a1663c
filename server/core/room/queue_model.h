#pragma once
// The request queue: rows in request order, row 0 plays next.
#include <QAbstractTableModel>
#include <QList>
#include <array>

#include "protocol/channel_event.h"

namespace lirune::server {

struct QueueEntry {
    // requester, song name, artists, id for the stream, id for the cover,
    // id for the lyrics
    std::array<QString, 6> columns;
    ConnectionHandle key = 0; // the requesting connection
    // Who the row belongs to for the fair order: the requesting connection,
    // or for a row restored after a restart an id no connection can have.
    quint64 owner = 0;
    // The requester's nickname as the room knows the connection; empty for a
    // restored row, whose requester column stands for it. The requester
    // column is the client's own text and could name anyone.
    QString ownerName;
    quint64 id = 0; // unique per row, given on append

    const QString& requester() const { return columns[0]; }
    const QString& ownerNickname() const { return ownerName.isEmpty() ? columns[0] : ownerName; }
    const QString& songName() const { return columns[1]; }
    const QString& artists() const { return columns[2]; }
};

class QueueModel : public QAbstractTableModel {
    Q_OBJECT
public:
    using QAbstractTableModel::QAbstractTableModel;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation o, int role = Qt::DisplayRole) const override;

    int size() const { return static_cast<int>(m_rows.size()); }
    bool isEmpty() const { return m_rows.isEmpty(); }
    const QueueEntry& at(int row) const { return m_rows.at(row); }
    const QList<QueueEntry>& rows() const { return m_rows; }

    void append(const QueueEntry& entry);
    // Inserts before `row` (appends when `row` is past the end).
    void insert(int row, const QueueEntry& entry);
    void remove(int row);
    // Removes the row with that id, wherever it now stands.
    void removeId(quint64 id);
    void clear();

private:
    QList<QueueEntry> m_rows;
    quint64 m_lastId = 0;
};

} // namespace lirune::server
