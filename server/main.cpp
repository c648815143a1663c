/*
 * Starts the server process. It settles GUI or headless mode, parses the flags and merges them
 * with sys.ini into the core's options. When a music folder is given, it starts a local catalogue
 * service whose address then serves as the music, radio and update base. After the core is built,
 * headless runs send the log to stdout and take commands from stdin and an optional socket, while
 * GUI runs show the window. The update check, the SIGHUP reload and the phone web page are wired
 * next, and the event loop runs until the core asks to quit.
 */
#include <QCoreApplication>
#include <QDir>
#include <QTimer>
#include <QtConcurrent>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <memory>

#ifdef LIRUNE_WITH_GUI
#include <QApplication>

#include "server/gui/server_window.h"
#include "server/gui/update_prompts.h"
#endif

#include "catalog/catalog_service.h"
#include "common/service_settings.h"
#include "common/unix_signal.h"
#include "server/console/console.h"
#include "server/console/console_attach.h"
#include "server/console/console_socket.h"
#include "server/console/hangup_reload.h"
#include "server/core/config/config_paths.h"
#include "server/core/config/server_options.h"
#include "server/core/config/sys_ini.h"
#include "server/core/server_core.h"
#include "server/core/update/server_update_check.h"
#include "server/web/room_web.h"

using namespace lirune;
using namespace lirune::server;

int main(int argc, char** argv)
{
    // An operator attaching to a running server needs no application of its own.
    if (const std::optional<int> rc = attachConsoleIfAsked(argc, argv))
        return *rc;
    // The mode must be settled before any application object exists, because it decides between
    // QApplication and QCoreApplication.
    bool headless = wantsHeadless(argc, argv);
#ifndef LIRUNE_WITH_GUI
    headless = true;
#else
    // No display to show a window on: run headless rather than fail.
    if (!headless && qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") &&
        qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        std::fprintf(stderr, "没有可用的显示，以无窗口模式运行（--headless）\n");
        headless = true;
    }
#endif
    std::unique_ptr<QCoreApplication> app;
#ifdef LIRUNE_WITH_GUI
    if (!headless)
        app = std::make_unique<QApplication>(argc, argv);
#endif
    // Only a GUI build that is not headless gets a QApplication; every other case gets a
    // QCoreApplication here.
    if (!app)
        app = std::make_unique<QCoreApplication>(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("lirune-server"));
    QCoreApplication::setApplicationVersion(ServerCore::kVersion);
    // This is set after the application object, which on Unix adopts the environment's locale, so
    // C number conversions keep using a dot.
    std::setlocale(LC_NUMERIC, "C");

    const ServerOptions cli = ServerOptions::parse(QCoreApplication::arguments());
    // A bad flag prints the error and the help and exits with 2; help and version exit with 0
    // before any service starts.
    if (!cli.error.isEmpty()) {
        std::fprintf(stderr, "%s\n%s", qPrintable(cli.error), qPrintable(ServerOptions::helpText()));
        return 2;
    }
    if (cli.showHelp) {
        std::fputs(qPrintable(ServerOptions::helpText() + sysIniHelp()), stdout);
        return 0;
    }
    if (cli.showVersion) {
        std::printf("lirune-server %s\n", qPrintable(ServerCore::kVersion));
        return 0;
    }

    ServerCore::Options options;
    options.configDir = resolveConfigDir(cli.configDir);
    // The state folder is created when absent and stored as an absolute path.
    if (!cli.stateDir.isEmpty()) {
        QDir().mkpath(cli.stateDir);
        options.stateDir = QDir(cli.stateDir).absolutePath();
    }
    options.port = cli.port;
    options.headless = headless;
    options.freshRoom = cli.fresh;

    // sys.ini is read once, here; the flags win over it.
    const SysIni settings = SysIni::load(sysIniPath(options.configDir),
                                         [](const std::string& line) { std::fprintf(stderr, "%s\n", line.c_str()); });
    // Saved values reach the core only when sys.ini exists; the fields below are copied from
    // whatever load returned either way.
    if (settings.exists)
        options.saved = settings.values();
    options.channel = settings.channel;
    // sys.ini gives the cooldown in seconds and the core takes milliseconds, so 30 becomes 30000;
    // the qint64 factor keeps the product out of int range.
    options.kickCooldownMs = settings.kickCooldownSeconds * qint64(1000);
    options.speech = settings.speech;
    options.loudness = settings.loudness;
    options.loudness.enabled = settings.loudnessOn;
    // Service addresses: flags, then the embedded catalogue, then sys.ini,
    // then the catalogue on this machine.
    ServiceSettings services = settings.services;
    // Each of these takes the flag when given, else sys.ini; a web port below 0 means no flag, so
    // a flag of 0 still wins.
    const std::string audioOutput = cli.audioOutput.isEmpty() ? settings.audioOutput : cli.audioOutput.toStdString();
    const int webPort = cli.webPort >= 0 ? cli.webPort : settings.webPort;
    const QString musicDir = cli.musicDir.isEmpty() ? QString::fromStdString(settings.musicDir) : cli.musicDir;
    std::unique_ptr<catalog::CatalogService> catalogService;
    // With a music folder, the catalogue service's local address replaces the music, radio and
    // update addresses from sys.ini; a failed start ends the program with 1.
    if (!musicDir.isEmpty()) {
        catalogService = std::make_unique<catalog::CatalogService>();
        catalog::CatalogConfig cfg;
        cfg.musicDir = musicDir.toStdString();
        cfg.port = cli.catalogPort;
        // The update description files are published from the config folder.
        cfg.announceDir = options.configDir.toStdString();
        cfg.log = [](const std::string& line) { std::fprintf(stderr, "%s\n", line.c_str()); };
        if (!catalogService->start(cfg)) {
            std::fprintf(stderr, "曲库服务无法启动：%s\n", catalogService->lastError().c_str());
            return 1;
        }
        const std::string base = "http://127.0.0.1:" + std::to_string(catalogService->port());
        std::fprintf(stderr, "曲库服务：%s（%zu 首）\n", base.c_str(), catalogService->trackCount());
        services.musicApiBase = base;
        services.radioApiBase = base;
        services.updateHost = base;
    }
    // The API flags are applied after the catalogue service, so they override both it and sys.ini.
    if (!cli.musicApi.isEmpty())
        services.musicApiBase = cli.musicApi.toStdString();
    if (!cli.radioApi.isEmpty())
        services.radioApiBase = cli.radioApi.toStdString();
    services.applyTls();
    options.musicApiBase = services.musicApiBase;
    options.radioApiBase = services.radioApiBase;
    options.audio.output = audioOutput;
    if (!cli.speechEngine.isEmpty())
        options.speech.engine = cli.speechEngine.toStdString();
    ServerCore core(options);
    // Queued, so a quit requested by the core is carried out on a later pass of the event loop
    // rather than inside the emitting call.
    QObject::connect(&core, &ServerCore::exitRequested, app.get(), &QCoreApplication::quit, Qt::QueuedConnection);

    std::unique_ptr<OperatorConsole> console;
#ifdef LIRUNE_WITH_GUI
    std::unique_ptr<ServerWindow> window;
#endif
    if (headless) {
        // Log entries carry CRLF breaks; the carriage returns are removed and stdout is flushed
        // after each entry so piped output shows at once.
        QObject::connect(&core, &ServerCore::logAppended, [](const QString& text) {
            QString t = text;
            t.remove(QLatin1Char('\r'));
            std::fputs(t.toStdString().c_str(), stdout);
            std::fflush(stdout);
        });
        console = std::make_unique<OperatorConsole>(&core);
        console->catchExitSignals();
        console->startReadingStdin();
        if (!cli.consoleSocket.isEmpty()) {
            auto* socket = new ConsoleSocket(console.get(), console.get());
            QString error;
            // A socket path that cannot be listened on ends the program with 1.
            if (!socket->listen(cli.consoleSocket, &error)) {
                std::fprintf(stderr, "控制台套接字无法打开（%s）：%s\n", qPrintable(cli.consoleSocket),
                             qPrintable(error));
                return 1;
            }
        }
    } else {
#ifdef LIRUNE_WITH_GUI
        // Turned off so that closing or hiding the window does not end the event loop.
        QApplication::setQuitOnLastWindowClosed(false);
        window = std::make_unique<ServerWindow>(&core);
        window->show();
#endif
    }
    // The update check runs beside start-up; its answer comes later.
    ServerUpdateCheck updateCheck(cli.updateBase ? cli.updateBase->toStdString() : services.updateHost);
    QObject::connect(&updateCheck, &ServerUpdateCheck::logAppended, &core, &ServerCore::appendLog);
    // Without a window, update messages and new-version notices go into the core's log, with the
    // download address trimmed.
    if (headless) {
        QObject::connect(&updateCheck, &ServerUpdateCheck::message, &core,
                         [&core](const QString& text) { core.appendLog(QStringLiteral("\r\n") + text); });
        QObject::connect(&updateCheck, &ServerUpdateCheck::newerVersion, &core,
                         [&core](const update::UpdateDescription& d) {
                             core.appendLog(QStringLiteral("\r\n发现新版本 V%1：%2")
                                                .arg(QString::fromStdString(d.newestVersion),
                                                     QString::fromStdString(d.downloadUrl).trimmed()));
                         });
    }
#ifdef LIRUNE_WITH_GUI
    if (window)
        AttachUpdatePrompts(&updateCheck, window.get());
#endif
    updateCheck.start();
    core.initialize();

    // SIGHUP (`systemctl reload`, or a terminal that went away) reads sys.ini
    // again, and the music folder the server catalogues is scanned again.
    std::function<void()> rescan;
    // Without a catalogue service, rescan stays empty and the hangup handler gets an empty
    // function.
    if (catalogService) {
        rescan = [&core, service = catalogService.get()] {
            core.appendLog(QStringLiteral("\r\n重新扫描音乐目录"));
            // The scan runs on a pool thread. The continuation has the core as its context, so the
            // log line is written on the core's thread. An empty result is reported as a folder
            // that could not be scanned.
            QtConcurrent::run([service] {
                return service->rescan();
            }).then(&core, [&core, service](const std::optional<catalog::ScanStats>& stats) {
                core.appendLog(stats ? QStringLiteral("\r\n曲库已更新（%1 首）").arg(service->trackCount())
                                     : QStringLiteral("\r\n音乐目录无法扫描"));
            });
        };
    }
    HangupReload hangup(core, rescan);

    // Phones join through the web page on a port of its own.
    std::unique_ptr<WebServer> webServer;
    // The page starts only when the port is above 0 and the core is running after initialize; a
    // failed start is reported, not fatal.
    if (webPort > 0 && core.isRunning()) {
        RoomWebOptions wo;
        wo.port = static_cast<quint16>(webPort);
        wo.musicApiBase = services.musicApiBase;
        wo.radioApiBase = services.radioApiBase;
        QString error;
        webServer = startRoomWeb(core, wo, &error);
        if (webServer)
            core.appendLog(QStringLiteral("\r\n手机加入：") + webServer->guestUrl() + QStringLiteral("\r\n"));
        else
            std::fprintf(stderr, "手机网页无法启动（端口 %d）：%s（可用 --web-port 换一个端口，0 为关闭）\n", webPort,
                         qPrintable(error));
    }
    if (console) {
        // webServer is captured by reference, so the text follows the pointer as it stands each
        // time the console asks.
        console->qrText = [&webServer] {
            return webServer ? joinText(*webServer)
                             : QStringLiteral("手机网页未开启（--web-port 或 sys.ini [Lirune] WebPort）\n");
        };
    }
#ifdef LIRUNE_WITH_GUI
    if (window && webServer)
        window->showJoinAddress(webServer->guestUrl(), webServer->qrCode().toImage(6));
#endif
    const int rc = app->exec();
    // Log entries begin with their line break, so one newline ends the last entry on the terminal.
    if (headless)
        std::fputs("\n", stdout);
    return rc;
}
