// The settings drawer's "同步收听" switch and volume: off by default, and
// remembered in pz.ini as they change, not only at a confirmed exit.
#include <QCheckBox>
#include <QSlider>
#include <QTest>
#include <gtest/gtest.h>

#include "client_fixture.h"
#include "ini_file.h"

using namespace lirune::client;
using namespace lirune::client::test;

namespace {

// Loads pz.ini from disk on every call, so each check sees what the client has already written to
// the file, not what its widgets hold.
std::string stored(const TestClient& c, const char* key)
{
    return lirune::IniFile::load(QFile::encodeName(c.pzPath()).toStdString()).text("Lirune", key);
}

TEST(ListenSwitchTest, OffByDefaultAndRememberedAsItChanges)
{
    // The bytes outlive the first client, so the second one starts from exactly the file the first
    // left behind.
    QByteArray pz;
    {
        TestClient c;
        auto* on = c.find<QCheckBox>(QStringLiteral("同步收听"));
        auto* volume = c.find<QSlider>(QStringLiteral("收听音量"));
        ASSERT_TRUE(on && volume);
        EXPECT_FALSE(on->isChecked());
        EXPECT_EQ(volume->value(), 100);

        // The file is read straight after each change, with no exit in between.
        on->setChecked(true);
        EXPECT_EQ(stored(c, "ListenAlong"), "真");
        volume->setValue(35);
        // The release is emitted by hand, as the end of a drag would be, before the stored volume
        // is read back.
        emit volume->sliderReleased();
        EXPECT_EQ(stored(c, "ListenVolume"), "35");
        QFile f(c.pzPath());
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        pz = f.readAll();
    }
    // A new client built from those bytes must show both settings as they were left.
    TestClient again(pz);
    EXPECT_TRUE(again.find<QCheckBox>(QStringLiteral("同步收听"))->isChecked());
    EXPECT_EQ(again.find<QSlider>(QStringLiteral("收听音量"))->value(), 35);
    again.find<QCheckBox>(QStringLiteral("同步收听"))->setChecked(false);
    EXPECT_EQ(stored(again, "ListenAlong"), "假");
}

} // namespace
