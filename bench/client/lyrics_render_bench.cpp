// The cost of painting one desktop lyric line (outline, gradient, soft
// shadow) at the width of a screen, against the least a line can cost: the
// same text drawn in one colour on the same transparent surface.
#include <QApplication>
#include <QFontMetricsF>
#include <QImage>
#include <QPainter>
#include <benchmark/benchmark.h>

#include "lyrics_window.h"

using lirune::client::LyricsWindow;

namespace {

const QString kLine = QStringLiteral("晴天娃娃 挂在窗前 等一场雨停 等一片蓝天");

struct Window {
    LyricsWindow w;
    explicit Window(bool shadow)
    {
        w.Create(1920, 150);
        w.Hide();
        w.SetFont(QString(), 45, true, false, false);
        w.SetTextColors(255, 65535, 0, 1);
        if (!shadow)
            w.SetShadow(0, 0, 0, false);
        w.SetLine(kLine, 0);
    }
};

void BM_LyricLine(benchmark::State& state)
{
    Window win(true);
    for (auto _ : state)
        benchmark::DoNotOptimize(win.w.RenderImage());
}
BENCHMARK(BM_LyricLine)->Unit(benchmark::kMillisecond);

void BM_LyricLineWithoutShadow(benchmark::State& state)
{
    Window win(false);
    for (auto _ : state)
        benchmark::DoNotOptimize(win.w.RenderImage());
}
BENCHMARK(BM_LyricLineWithoutShadow)->Unit(benchmark::kMillisecond);

// The baseline: plain anti-aliased text, one colour, no path.
void BM_PlainText(benchmark::State& state)
{
    Window win(false);
    const QFont font = win.w.font();
    for (auto _ : state) {
        QImage img(1920, 150, QImage::Format_ARGB32_Premultiplied);
        img.fill(Qt::transparent);
        QPainter p(&img);
        p.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing);
        p.setFont(font);
        p.setPen(Qt::red);
        p.drawText(img.rect(), Qt::AlignCenter, kLine);
        p.end();
        benchmark::DoNotOptimize(img);
    }
}
BENCHMARK(BM_PlainText)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
