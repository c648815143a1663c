#include "client_state.h"

namespace lirune::client {

namespace {

// Stores `value` and announces it, when it differs from what is held.
template <class T, class Signal> void update(ClientState* state, T& held, const T& value, Signal changed)
{
    if (held == value)
        return;
    held = value;
    emit(state->*changed)(value);
}

} // namespace

void ClientState::setDefaultAvatar(const QString& url)
{
    m_avatarChosen = false;
    update(this, m_avatarUrl, url, &ClientState::avatarUrlChanged);
}

void ClientState::chooseAvatar(const QString& url)
{
    // Choosing the address of the default is still a change: it is saved now.
    const bool wasDefault = !m_avatarChosen;
    m_avatarChosen = true;
    if (wasDefault && m_avatarUrl == url) {
        emit avatarUrlChanged(url);
        return;
    }
    update(this, m_avatarUrl, url, &ClientState::avatarUrlChanged);
}

void ClientState::setPopups(bool on)
{
    update(this, m_popups, on, &ClientState::popupsChanged);
}

void ClientState::setRequestInterval(int seconds)
{
    update(this, m_requestInterval, seconds, &ClientState::requestIntervalChanged);
}

void ClientState::setRequestBan(RequestBan ban)
{
    update(this, m_requestBan, ban, &ClientState::requestBanChanged);
}

void ClientState::setConnection(ConnectionState state)
{
    update(this, m_connection, state, &ClientState::connectionChanged);
}

} // namespace lirune::client
