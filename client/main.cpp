// lirune-client: the desktop client of the song-request room.
#include <QApplication>
#include <QFontDatabase>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "client_app.h"
#include "client_options.h"
#include "main_window.h"
#include "prompts.h"
#include "ui_language.h"
#include "update_description.h"

using namespace lirune::client;

namespace {

// The interface is Chinese: prefer a CJK font family when one is installed,
// so every text (and the chat layout's line metrics) uses one font.
void chooseFont(QApplication& app)
{
    const QStringList families = QFontDatabase::families();
    for (const char* wanted : {"Noto Sans CJK SC", "Source Han Sans SC", "WenQuanYi Micro Hei", "Microsoft YaHei"}) {
        if (families.contains(QLatin1String(wanted))) {
            QFont font{QString::fromLatin1(wanted)};
            font.setPixelSize(13);
            app.setFont(font);
            return;
        }
    }
}

} // namespace

int main(int argc, char** argv)
{
    // The version the update check compares, and the help; no display needed.
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--version") == 0) {
            std::printf("lirune-client %s\n", lirune::update::ProductVersion.data());
            return 0;
        }
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            std::fputs(ClientHelpText().toUtf8().constData(), stdout);
            return 0;
        }
    }
    QApplication app(argc, argv);
    std::setlocale(LC_NUMERIC, "C");
    QApplication::setApplicationName(QStringLiteral("lirune-client"));
    QApplication::setQuitOnLastWindowClosed(false);
    // Standard boxes say 是/否/确定/取消 and the file dialog is Chinese.
    InstallChineseTranslation(&app);
    chooseFont(app);

    const ParsedOptions parsed = ParseClientOptions(app.arguments().mid(1));
    if (!parsed.error.isEmpty()) {
        std::fprintf(stderr, "lirune-client: %s\n", qPrintable(parsed.error));
        std::fputs(ClientUsage().toUtf8().constData(), stderr);
        return 2;
    }

    std::unique_ptr<Prompts> prompts;
    if (parsed.options.unattended)
        prompts = std::make_unique<UnattendedPrompts>();
    else
        prompts = std::make_unique<DialogPrompts>();

    ClientApp::Hooks hooks;
    // Leaving through a close button or by the server's word ends the process
    // on the spot: nothing else is saved on the way out.
    hooks.endNow = [] {
        std::fflush(nullptr);
        std::_Exit(0);
    };
    hooks.quit = [] { QCoreApplication::exit(0); };

    ClientApp client(parsed.options, std::move(prompts), std::move(hooks));
    if (!client.StartClient())
        return app.exec(); // the refusal is on screen; closing it ends the process
    // Only the client that runs: a refused copy must not write its defaults
    // over the settings of the one running.
    client.catchExitSignals();
    client.window()->show();
    return app.exec();
}
