/*
 * Ties the settings drawer's listen switch and volume slider to a ListenSession. The constructor
 * restores both from pz.ini. After that, follow() creates, restarts or drops the session whenever
 * the switch, the connection state or the learnt web port changes. Volume steps go straight to the
 * running session, while the ini file is rewritten on toggling and on slider release. Chat lines
 * whose avatar address reveals the server's web port move the session to that port.
 */
#include "listen_controller.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QNetworkInterface>
#include <QSignalBlocker>
#include <QSlider>
#include <cmath>

#include "chat_page.h"
#include "client_context.h"
#include "client_features.h"
#include "client_state.h"
#include "common/default_ports.h"
#include "common/ini_file.h"
#include "connection_controller.h"
#include "main_window.h"
#include "message_handler.h"
#include "settings_drawer.h"
#include "web_port_hint.h"

namespace lirune::client {

namespace {

constexpr const char* kSwitchKey = "ListenAlong";
constexpr const char* kVolumeKey = "ListenVolume";

SettingsDrawer* drawer(ClientContext& ctx)
{
    return ctx.window->chatPage()->settingsDrawer;
}

} // namespace

ListenController::ListenController(ClientContext& ctx, QObject* parent) : QObject(parent), m_ctx(ctx)
{
    SettingsDrawer* d = drawer(ctx);
    const IniFile ini = IniFile::load(ctx.options.pzIniPath().toStdString());
    {
        const QSignalBlocker a(d->listenAlong);
        const QSignalBlocker b(d->listenVolume);
        // The switch is on only when the saved text is 真; a missing or unparsable volume falls
        // back to 100.
        d->listenAlong->setChecked(ini.text(kConfigSection, kSwitchKey) == "真");
        bool ok = false;
        const int volume = QString::fromStdString(ini.text(kConfigSection, kVolumeKey)).toInt(&ok);
        d->listenVolume->setValue(ok ? volume : 100);
    }
    connect(d->listenAlong, &QCheckBox::toggled, this, [this] {
        remember();
        follow();
    });
    connect(d->listenVolume, &QSlider::valueChanged, this, [this](int v) {
        if (m_session)
            m_session->setVolume(v);
    });
    // Written when the slider is let go, not at every step of a drag.
    connect(d->listenVolume, &QSlider::sliderReleased, this, &ListenController::remember);
    connect(ctx.state, &ClientState::connectionChanged, this, &ListenController::follow);
    const MessageHandler* messages = ctx.connection->handler();
    connect(messages, &MessageHandler::textReceived, this, &ListenController::learnWebPort);
    connect(messages, &MessageHandler::pictureReceived, this, &ListenController::learnWebPort);
    connect(messages, &MessageHandler::pictureEmoticonReceived, this, &ListenController::learnWebPort);
    connect(messages, &MessageHandler::emoticonReceived, this, &ListenController::learnWebPort);
    if (!ctx.options.listenTrace.isEmpty()) {
        m_trace.setFileName(ctx.options.listenTrace);
        if (m_trace.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            connect(&m_traceTimer, &QTimer::timeout, this, [this] {
                if (m_session && m_session->running()) {
                    m_trace.write(m_session->sample().jsonLine());
                    m_trace.flush();
                }
            });
            m_traceTimer.start(100);
        }
    }
    // Called once here, so a switch saved as on starts listening at once if the client is already
    // in the room.
    follow();
}

ListenController::~ListenController() = default;

QString ListenController::webBase() const
{
    const QString port = !m_ctx.options.webPort.isEmpty() ? m_ctx.options.webPort
                         : m_learntWebPort               ? QString::number(*m_learntWebPort)
                                                         : QString::number(ports::kWeb);
    return QStringLiteral("http://%1:%2").arg(m_ctx.serverAddress(), port);
}

void ListenController::learnWebPort(const QString& avatarUrl)
{
    if (!m_ctx.options.webPort.isEmpty())
        return; // the setting says
    const std::optional<quint16> port =
        webPortFromAvatar(avatarUrl, m_ctx.serverAddress(), [] { return QNetworkInterface::allAddresses(); });
    // A port equal to the one already learnt does nothing; a new one goes through follow(), which
    // restarts the session at the new base.
    if (!port || port == m_learntWebPort)
        return;
    m_learntWebPort = port;
    follow();
}

void ListenController::follow()
{
    SettingsDrawer* d = drawer(m_ctx);
    // A room connection that dropped and is being tried again quietly does
    // not stop the music: the session has its own way back to the web port.
    const bool inRoom = m_ctx.state->connection() == ConnectionState::Connected || m_ctx.connection->isReconnecting();
    if (!d->listenAlong->isChecked() || !inRoom) {
        m_session.reset();
        showOffset(std::nullopt);
        return;
    }
    // A session already pointed at the same base is kept, so repeated connection signals do not
    // interrupt playback.
    if (m_session && m_session->base() == webBase())
        return;
    // The old session is destroyed before the new one is made, so two sessions never play at once.
    m_session.reset(); // another server or port: start again there
    m_session = std::make_unique<ListenSession>(ListenSession::Options{
        webBase(), m_ctx.options.audioOutput.toStdString(), d->listenVolume->value()});
    connect(m_session.get(), &ListenSession::offsetChanged, this, &ListenController::showOffset);
    // If the player cannot start, the session is dropped and the offset label shows the failure
    // text instead.
    if (!m_session->start()) {
        m_session.reset();
        d->listenOffset->setText(QStringLiteral("无法打开音频输出"));
    }
}

// Reloads the ini file before writing, so other keys written to it since startup are kept.
void ListenController::remember() const
{
    SettingsDrawer* d = drawer(m_ctx);
    const std::string path = m_ctx.options.pzIniPath().toStdString();
    IniFile ini = IniFile::load(path);
    ini.setValue(kConfigSection, kSwitchKey, d->listenAlong->isChecked() ? "真" : "假");
    ini.setValue(kConfigSection, kVolumeKey, std::to_string(d->listenVolume->value()));
    ini.save(path);
}

void ListenController::showOffset(std::optional<double> ms)
{
    // The label shows only the size of the gap, rounded to whole milliseconds, without saying
    // ahead or behind; no value clears it.
    drawer(m_ctx)->listenOffset->setText(
        ms ? QStringLiteral("与现场相差 %1 毫秒").arg(std::lround(std::abs(*ms))) : QString());
}

void InstallListen(ClientContext& ctx, QObject* owner)
{
    new ListenController(ctx, owner);
}

} // namespace lirune::client
