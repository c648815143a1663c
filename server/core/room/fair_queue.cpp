#include "server/core/room/fair_queue.h"

#include <map>
#include <utility>

namespace lirune::server {

int fairInsertPosition(const std::vector<RequestOwner>& waiting, const RequestOwner& owner)
{
    using Key = std::pair<quint64, QString>;
    const Key self{owner.connection, owner.nickname};
    int ownRows = 0;
    for (const RequestOwner& row : waiting)
        if (Key{row.connection, row.nickname} == self)
            ++ownRows;
    const int turn = ownRows + 1; // the new row is the owner's turn-th

    // After the last row that is some requester's turn-th or earlier.
    std::map<Key, int> seen;
    int position = 0;
    for (int i = 0; i < static_cast<int>(waiting.size()); ++i) {
        const int rank = ++seen[Key{waiting[i].connection, waiting[i].nickname}];
        if (rank <= turn)
            position = i + 1;
    }
    return position;
}

} // namespace lirune::server
