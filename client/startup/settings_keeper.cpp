/*
 * Coalesces change signals into one write of both settings files. Once watch() has run, each
 * change restarts a single-shot timer, and its timeout calls flush, which writes pz.ini and then
 * e.ini. Before watch() has run, both changes and flushes are ignored.
 */
#include "settings_keeper.h"

#include <QCheckBox>
#include <QLineEdit>

#include "chat_page.h"
#include "client_context.h"
#include "client_settings.h"
#include "client_state.h"
#include "main_window.h"
#include "settings_drawer.h"

namespace lirune::client {

SettingsKeeper::SettingsKeeper(ClientContext& ctx, QObject* parent) : QObject(parent), m_ctx(ctx)
{
    // Each restart pushes the write back, e.g. edits 100 ms apart lead to one write 200 ms after
    // the last.
    m_timer.setSingleShot(true);
    m_timer.setInterval(kCoalesceMs);
    connect(&m_timer, &QTimer::timeout, this, &SettingsKeeper::flush);
}

void SettingsKeeper::watch()
{
    // A second call would duplicate every connection, so it returns early.
    if (m_watching)
        return;
    m_watching = true;
    SettingsDrawer* d = m_ctx.window->chatPage()->settingsDrawer;
    for (QLineEdit* edit : {d->address, d->port, d->nickname})
        connect(edit, &QLineEdit::textChanged, this, &SettingsKeeper::changed);
    for (QCheckBox* box : {d->popups, d->desktopLyrics, d->autoConnect})
        connect(box, &QCheckBox::toggled, this, &SettingsKeeper::changed);
    connect(m_ctx.state, &ClientState::avatarUrlChanged, this, &SettingsKeeper::changed);
}

void SettingsKeeper::changed()
{
    // Changes before watch() are dropped.
    if (m_watching)
        m_timer.start();
}

void SettingsKeeper::flush()
{
    // Stopped so an explicit flush is not followed by a second, timer-driven one.
    m_timer.stop();
    // Before start-up has put the stored settings into the controls, the
    // controls hold defaults, which must not replace them.
    if (!m_watching)
        return;
    // Results are not checked; e.ini is written even when pz.ini fails.
    SaveClientSettings(m_ctx);
    WriteExitSnapshot(m_ctx);
}

} // namespace lirune::client
