// lirune-client as a program: what it prints before any window exists.
#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <gtest/gtest.h>

#include "update_description.h"

namespace {

// Result of one client run. exitCode stays -1 and both texts stay empty when the process does not
// finish within the wait.
struct Outcome {
    int exitCode = -1;
    QString out, err;
};

// `platform`: let Qt start (offscreen); otherwise no display at all.
Outcome runClient(const QStringList& arguments, bool platform = false)
{
    QProcess p;
    // The binary is looked up in the folder named by LIRUNE_BIN_DIR in the test's environment.
    p.setProgram(QDir(qEnvironmentVariable("LIRUNE_BIN_DIR")).filePath(QStringLiteral("lirune-client")));
    p.setArguments(arguments);
    // The display variables are removed so the child cannot reach a real screen. Only with
    // `platform` is Qt pointed at its offscreen backend.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    env.remove(QStringLiteral("QT_QPA_PLATFORM"));
    if (platform)
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    p.setProcessEnvironment(env);
    p.start();
    Outcome r;
    // A hung process leaves r at its defaults after 20 seconds, so the caller's exit-code
    // assertion fails instead of the test blocking.
    if (!p.waitForFinished(20000))
        return r;
    r.exitCode = p.exitCode();
    r.out = QString::fromUtf8(p.readAllStandardOutput());
    r.err = QString::fromUtf8(p.readAllStandardError());
    return r;
}

} // namespace

TEST(ClientProgram, HelpNamesEveryFlagAndVersionPrintsTheComparedVersion)
{
    // Both spellings must succeed, print a usage header starting 用法：lirune-client on stdout, and
    // mention every flag by name.
    for (const char* flag : {"--help", "-h"}) {
        const Outcome help = runClient({QString::fromLatin1(flag)});
        ASSERT_EQ(help.exitCode, 0) << flag << help.err.toStdString();
        EXPECT_TRUE(help.out.startsWith(QStringLiteral("用法：lirune-client"))) << help.out.toStdString();
        for (const char* name : {"--config-dir", "--runtime-dir", "--default-server", "--default-avatar",
                                 "--music-api-base", "--image-cache-mb", "--emoticon-search-base", "--anonymous-avatar",
                                 "--avatar-site", "--update-base", "--unattended", "--web-port", "--audio-output",
                                 "--listen-trace", "--version", "--help"})
            EXPECT_TRUE(help.out.contains(QString::fromLatin1(name))) << name;
    }

    const Outcome version = runClient({QStringLiteral("--version")});
    ASSERT_EQ(version.exitCode, 0);
    // The expected line is built from ProductVersion in the update code, so --version reports the
    // same version the update check compares against.
    EXPECT_EQ(version.out,
              QStringLiteral("lirune-client %1\n").arg(QString::fromLatin1(lirune::update::ProductVersion.data())));
}

TEST(ClientProgram, AWrongCommandLineSaysWhatAndShowsTheUsage)
{
    const struct {
        QStringList arguments;
        QString says;
    } cases[] = {
        {{QStringLiteral("--bogus")}, QStringLiteral("unknown argument: --bogus")},
        {{QStringLiteral("--config-dir")}, QStringLiteral("--config-dir needs a value")},
    };
    for (const auto& c : cases) {
        // The flags are read once the application object, and so a platform,
        // exists.
        const Outcome r = runClient(c.arguments, true);
        // Exit code 2 marks a command-line error. The reason and the usage go to stderr, and
        // stdout stays empty.
        EXPECT_EQ(r.exitCode, 2) << c.says.toStdString();
        EXPECT_TRUE(r.err.contains(c.says)) << r.err.toStdString();
        EXPECT_TRUE(r.err.contains(QStringLiteral("usage: lirune-client"))) << r.err.toStdString();
        EXPECT_TRUE(r.out.isEmpty());
    }
}
