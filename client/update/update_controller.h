#pragma once
// The update check at start-up: the room's announcement on the personal
// page, the administrator's greeting in the chat view, and the update window
// when a newer version is published. The check runs on a worker; start-up
// does not wait for the network.
#include <QObject>
#include <QPointer>

#include "update_check.h"
#include "update_window.h"

namespace lirune::client {

struct ClientContext;

class UpdateController : public QObject {
    Q_OBJECT
public:
    UpdateController(ClientContext& ctx, QObject* parent);

    // Acts on the result of a check (public for tests).
    void handleResult(const update::UpdateCheckResult& result);
    desktop::UpdateWindow* updateWindow() const { return m_window; }
    // The administrator's name, avatar address and greeting from the file.
    const update::UpdateDescription& administrator() const { return m_admin; }

signals:
    // A check has been handled (tests).
    void checked();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void startCheck();
    void storeAdministrator(const update::UpdateDescription& d);
    void openWindowWhenShown(const update::UpdateDescription& d);
    void openWindow();

    ClientContext& m_ctx;
    update::UpdateDescription m_admin;
    update::UpdateDescription m_pending; // waits for the main window
    bool m_waitingForWindow = false;
    QPointer<desktop::UpdateWindow> m_window;
};

} // namespace lirune::client
