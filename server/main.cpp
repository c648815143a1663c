#include <QCoreApplication>
#include <QTimer>
#include <clocale>
#include <cstdio>
#include <memory>

#ifdef LIRUNE_WITH_GUI
#include <QApplication>

#include "server_window.h"
#endif

#include "config_paths.h"
#include "console.h"
#include "server_core.h"
#include "server_options.h"

using namespace lirune;

int main(int argc, char** argv)
{
    bool headless = wantsHeadless(argc, argv);
#ifndef LIRUNE_WITH_GUI
    headless = true;
#endif
    std::unique_ptr<QCoreApplication> app;
#ifdef LIRUNE_WITH_GUI
    if (!headless)
        app = std::make_unique<QApplication>(argc, argv);
#endif
    if (!app)
        app = std::make_unique<QCoreApplication>(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("lirune-server"));
    QCoreApplication::setApplicationVersion(ServerCore::kVersion);
    std::setlocale(LC_NUMERIC, "C");

    const ServerOptions cli = ServerOptions::parse(QCoreApplication::arguments());
    if (!cli.error.isEmpty()) {
        std::fprintf(stderr, "%s\n%s", qPrintable(cli.error), qPrintable(ServerOptions::helpText()));
        return 2;
    }
    if (cli.showHelp) {
        std::fputs(qPrintable(ServerOptions::helpText()), stdout);
        return 0;
    }
    if (cli.showVersion) {
        std::printf("lirune-server %s\n", qPrintable(ServerCore::kVersion));
        return 0;
    }

    ServerCore::Options options;
    options.configDir = resolveConfigDir(cli.configDir);
    options.port = cli.port;
    options.headless = headless;
    ServerCore core(options);
    QObject::connect(&core, &ServerCore::exitRequested, app.get(), &QCoreApplication::quit, Qt::QueuedConnection);

    std::unique_ptr<OperatorConsole> console;
#ifdef LIRUNE_WITH_GUI
    std::unique_ptr<ServerWindow> window;
#endif
    if (headless) {
        QObject::connect(&core, &ServerCore::logAppended, [](const QString& text) {
            QString t = text;
            t.remove(QLatin1Char('\r'));
            std::fputs(t.toStdString().c_str(), stdout);
            std::fflush(stdout);
        });
        console = std::make_unique<OperatorConsole>(&core);
        QObject::connect(console.get(), &OperatorConsole::exitSignal, &core, &ServerCore::ExitServer);
        console->catchExitSignals();
        console->startReadingStdin();
    } else {
#ifdef LIRUNE_WITH_GUI
        QApplication::setQuitOnLastWindowClosed(false);
        window = std::make_unique<ServerWindow>(&core);
        window->show();
#endif
    }
    core.initialize();
    const int rc = app->exec();
    if (headless)
        std::fputs("\n", stdout);
    return rc;
}
