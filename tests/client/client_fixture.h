#pragma once
// Shared pieces of the client tests: a client in this process with its own
// settings and lock directories, prompts that record instead of asking, and
// a GBK pz.ini writer.
#include <QBuffer>
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QHash>
#include <QImage>
#include <QStringList>
#include <QTemporaryDir>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "client_app.h"
#include "gbk.h"
#include "ini_file.h"
#include "main_window.h"
#include "prompts.h"
#include "raw_http_server.h"

namespace lirune::client::test {

// Records every message and question; answers questions with `answer`.
class RecordingPrompts : public Prompts {
public:
    struct Shown {
        QString title;
        QString text;
        Icon icon;
    };
    void message(const QString& title, const QString& text, Icon icon, std::function<void()> done = {}) override
    {
        shown.push_back({title, text, icon});
        if (done)
            done();
    }
    void askYesNo(const QString& title, const QString& text, std::function<void(bool)> reply) override
    {
        shown.push_back({title, text, Icon::None});
        reply(answer);
    }
    bool answer = false;
    std::vector<Shown> shown;
};

// A picture of one colour as PNG bytes.
inline QByteArray pngOf(int w, int h, QColor colour = Qt::green)
{
    QImage img(w, h, QImage::Format_ARGB32);
    img.fill(colour);
    QByteArray out;
    QBuffer b(&out);
    b.open(QIODevice::WriteOnly);
    img.save(&b, "PNG");
    return out;
}

inline QByteArray gbk(const QString& text)
{
    return QByteArray::fromStdString(utf8ToGbk(text.toStdString()));
}

inline bool writeBytes(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

inline QByteArray readBytes(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A [Wind] section as GBK bytes, keys in the order given.
inline QByteArray windIni(const std::vector<std::pair<QString, QString>>& entries)
{
    QString text = QStringLiteral("[Wind]\r\n");
    for (const auto& [k, v] : entries)
        text += k + QLatin1Char('=') + v + QStringLiteral("\r\n");
    return gbk(text);
}

// A music catalogue that knows nothing: every answer is an empty JSON
// object, so start-up's playlist page asks no question and nothing leaves
// this machine.
inline std::unique_ptr<lirune::test::RawHttpServer> quietCatalogue()
{
    return std::make_unique<lirune::test::RawHttpServer>([](const lirune::test::RawRequest&) {
        return std::optional<std::string>(lirune::test::httpResponse(200, "{}"));
    });
}

// One client with its own directories. The process-ending hooks only record.
struct TestClient {
    std::unique_ptr<lirune::test::RawHttpServer> catalogue;
    QTemporaryDir configDir;
    QTemporaryDir runtimeDir;
    RecordingPrompts* prompts = nullptr;
    int endNowCalls = 0;
    int quitCalls = 0;
    // Picture bytes by address; filled before the client asks for them.
    QHash<QString, QByteArray> pictures;
    std::unique_ptr<ClientApp> app;

    // `lockDir`: where the single-instance lock lives (own directory when empty).
    // `catalogueUrl`: the music catalogue to use (a quiet one when empty).
    // `tweak` changes the options before the client is made.
    explicit TestClient(const QByteArray& pzIni = {}, ChannelOptions channel = {}, const QString& lockDir = {},
                        const QString& catalogueUrl = {}, const std::function<void(ClientOptions&)>& tweak = {})
    {
        if (!pzIni.isNull())
            writeBytes(pzPath(), pzIni);
        ClientOptions o;
        o.configDir = configDir.path();
        o.runtimeDir = lockDir.isEmpty() ? runtimeDir.path() : lockDir;
        // Nothing in the tests may reach another host.
        o.defaultServer = QStringLiteral("127.0.0.1");
        o.defaultAvatarUrl = QStringLiteral("http://127.0.0.1:9/avatar.png");
        if (catalogueUrl.isEmpty())
            catalogue = quietCatalogue();
        o.catalogueUrl = catalogueUrl.isEmpty() ? QString::fromStdString(catalogue->base()) : catalogueUrl;
        o.updateBase = QStringLiteral("http://127.0.0.1:9");
        if (tweak)
            tweak(o);
        // Read once at launch, as the program reads it.
        o.stored = ReadPzSettings(IniFile::load(QFile::encodeName(pzPath()).toStdString()));
        auto p = std::make_unique<RecordingPrompts>();
        prompts = p.get();
        ClientApp::Hooks hooks;
        hooks.endNow = [this] { ++endNowCalls; };
        hooks.quit = [this] { ++quitCalls; };
        app = std::make_unique<ClientApp>(o, std::move(p), std::move(hooks), channel);
        // No HTTP in the widget tests: pictures come from `pictures`.
        app->setImageFetcher([this](const QString& url) { return pictures.value(url); });
        app->setCoverFetcher([](const QString&) { return QByteArray(); });
    }

    QString pzPath() const { return QDir(configDir.path()).filePath(QStringLiteral("pz.ini")); }
    QString ePath() const { return QDir(configDir.path()).filePath(QStringLiteral("e.ini")); }
    MainWindow* window() const { return app->window(); }
    template <typename T> T* find(const QString& name) const { return app->window()->findChild<T*>(name); }
};

} // namespace lirune::client::test
