/*
 * Drives a NowPlayingPanel from the core's now-playing state and checks what its labels, group
 * title, progress slider and cover show. The fixture builds the panel on the ServerFixture core
 * and shows it. change() edits the core's NowPlaying in place and then emits nowPlayingChanged,
 * which is how the panel learns of each update in these tests. find() looks widgets up by object
 * name and records a failure when one is missing.
 */
#include <QBuffer>
#include <QImage>
#include <QLabel>
#include <QSlider>

#include "server/core/operator_actions.h"
#include "server/gui/now_playing_panel.h"
#include "tests/server/server_fixture.h"

using namespace lirune;
using namespace lirune::server;
using namespace lirune::test;

namespace {

class NowPlayingPanelTest : public ServerFixture {
protected:
    std::unique_ptr<NowPlayingPanel> panel;
    void SetUp() override
    {
        ServerFixture::SetUp();
        panel = std::make_unique<NowPlayingPanel>(core.get(), core->actions());
        panel->show();
    }
    // The core's now-playing state changes, and the core says so.
    void change(const std::function<void(NowPlaying&)>& edit)
    {
        // nowPlaying() hands out a const reference, so the cast lets a test write the core's own
        // state; the emit that follows is what makes the panel read it again.
        edit(const_cast<NowPlaying&>(core->nowPlaying()));
        emit core->nowPlayingChanged();
    }
    template <typename T> T* find(const char* name)
    {
        T* w = panel->findChild<T*>(QString::fromUtf8(name));
        // The name is streamed into the failure message so the missing widget can be identified.
        EXPECT_NE(w, nullptr) << name;
        return w;
    }
};

// Encodes a solid red image of the given size as PNG bytes, so a test can give the panel a real
// cover whose size it can check, here 40x30.
QByteArray pngOf(QSize size)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::red);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

} // namespace

TEST_F(NowPlayingPanelTest, ShowsTheCoresNowPlaying)
{
    EXPECT_EQ(panel->objectName(), "分组框3");
    EXPECT_EQ(panel->title(), "正在播放");
    EXPECT_EQ(find<QLabel>("歌曲名称")->text(), "当前暂无播放歌曲");
    EXPECT_EQ(find<QLabel>("歌词文本")->text(), "当前暂无歌词");
    // Saved before any change so the fallback shown after undecodable bytes can be compared pixel
    // for pixel.
    const QPixmap defaultCover = find<QLabel>("Pic")->pixmap();

    change([](NowPlaying& now) {
        now.requester = "甲";
        now.title = "晴天";
        now.lyricLine = "刮风这天";
        now.timeText = "01:01 | 03:00";
        now.modeCaption = "随机播放中";
        now.sliderPos = 339;
        now.cover = pngOf({40, 30});
    });
    EXPECT_EQ(find<QLabel>("点歌人")->text(), "甲");
    EXPECT_EQ(find<QLabel>("歌曲名称")->text(), "晴天");
    EXPECT_EQ(find<QLabel>("歌词文本")->text(), "刮风这天");
    EXPECT_EQ(find<QLabel>("歌曲时间")->text(), "01:01 | 03:00");
    EXPECT_EQ(panel->title(), "随机播放中");
    EXPECT_EQ(find<QSlider>("歌曲进度")->value(), 339);
    EXPECT_EQ(find<QLabel>("Pic")->pixmap().size(), QSize(40, 30));

    // Bytes that are no picture show the default cover, not a blank.
    change([](NowPlaying& now) {
        now.cover = "not a picture";
        now.modeCaption.clear();
    });
    EXPECT_EQ(find<QLabel>("Pic")->pixmap().toImage(), defaultCover.toImage());
    // An empty mode caption puts the default group title back.
    EXPECT_EQ(panel->title(), "正在播放");
}

TEST_F(NowPlayingPanelTest, TheOperatorsDragWinsOverTheTicks)
{
    auto* slider = find<QSlider>("歌曲进度");
    // While the slider is held down, a tick carrying sliderPos 100 must not move it from the
    // dragged 800.
    slider->setSliderDown(true);
    slider->setValue(800);
    change([](NowPlaying& now) { now.sliderPos = 100; });
    EXPECT_EQ(slider->value(), 800);
    slider->setSliderDown(false); // releasing seeks; nothing plays, so the next tick wins
    change([](NowPlaying& now) { now.sliderPos = 120; });
    EXPECT_EQ(slider->value(), 120);
}
