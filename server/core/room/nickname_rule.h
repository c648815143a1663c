#pragma once
// The one rule for the names members take, web guests and desktop clients
// alike: the room's lists and messages are built with these names.
#include <QString>
#include <functional>

namespace lirune::server {

inline constexpr int kMaxNicknameChars = 16;

// Why `nickname` cannot be used; empty when it can. `taken` says whether
// another member has the name now.
QString nicknameProblem(const QString& nickname, const std::function<bool(const QString&)>& taken,
                        int maxChars = kMaxNicknameChars);

// The name anonymous chat goes out under: nobody can take it, and a member
// may send under it.
QString anonymousNickname();

} // namespace lirune::server
