/*
 * Connects the update check's two signals to the window: a message becomes a message box, and a
 * newer version opens the update window, whose quit request runs the window's exitServer.
 */
#include "server/gui/update_prompts.h"

#include <QMessageBox>

#include "desktop/update/update_window.h"
#include "server/core/update/server_update_check.h"
#include "server/gui/server_window.h"

namespace lirune::server {

void AttachUpdatePrompts(ServerUpdateCheck* check, ServerWindow* window)
{
    QObject::connect(check, &ServerUpdateCheck::message, window, [window](const QString& text) {
        auto* box = new QMessageBox(QMessageBox::NoIcon, QString(), text, QMessageBox::Ok, window);
        // open() returns at once and nothing keeps the pointer, so the box deletes itself when
        // closed; the update window below is handled the same way.
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->open();
    });
    QObject::connect(
        check, &ServerUpdateCheck::newerVersion, window, [window](const update::UpdateDescription& description) {
            auto* dialog = new desktop::UpdateWindow(update::Program::Server, description, window);
            dialog->setAttribute(Qt::WA_DeleteOnClose);
            // Quitting goes the normal way out: sys.ini is written.
            QObject::connect(dialog, &desktop::UpdateWindow::quitRequested, window, &ServerWindow::exitServer);
            dialog->open();
        });
}

} // namespace lirune::server
