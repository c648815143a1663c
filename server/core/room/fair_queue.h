#pragma once
// Fair queue order: requesters take turns, so one person cannot fill the
// queue ahead of everyone else.
#include <QString>
#include <vector>

namespace lirune::server {

// Who asked for a queued song: the connection it came from and the nickname
// it used. A user who reconnects is a new requester; rows of a user who left
// keep their owner.
struct RequestOwner {
    quint64 connection = 0;
    QString nickname;

    bool operator==(const RequestOwner&) const = default;
};

// The row at which a new request of `owner` joins a queue whose waiting rows
// belong to `waiting` (row 0 first): a requester's n-th waiting song goes
// after every other requester's n-th and before anyone's (n+1)-th
// (A1 B1 C1 A2 B2 A3 ...). Rows already waiting never move, so switching
// the fair order on keeps the queue as it stands.
int fairInsertPosition(const std::vector<RequestOwner>& waiting, const RequestOwner& owner);

} // namespace lirune::server
