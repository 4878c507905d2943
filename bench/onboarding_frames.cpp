// One frame of each animated first-run view painted into a 700×650 image, as the live demo's wave
// (every display frame) and the flow's background glow (up to 30 a second) draw them.
// Goal on one core: each frame under 2 ms.
#include "OneCoreWidgetMain.h"
#include "ui/onboarding/AuroraBackgroundView.h"
#include "ui/onboarding/LiveWaveformView.h"

#include <QImage>
#include <QPainter>

namespace {
QImage frameImage()
{
    QImage image(700, 650, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    return image;
}
} // namespace

static void BM_LiveWaveformFrame(benchmark::State& state)
{
    QImage image = frameImage();
    double seconds = 1.7e9;
    for (auto _ : state) {
        image.fill(Qt::transparent);
        QPainter painter(&image);
        LiveWaveformView::drawWave(painter, image.size(), 0.4, LiveWaveformView::phase(seconds));
        seconds += 1.0 / 60;
    }
    benchmark::DoNotOptimize(image.constBits());
}
BENCHMARK(BM_LiveWaveformFrame)->Unit(benchmark::kMillisecond);

static void BM_AuroraBackgroundFrame(benchmark::State& state)
{
    QImage image = frameImage();
    double seconds = 8.1e8;
    for (auto _ : state) {
        image.fill(Qt::transparent);
        QPainter painter(&image);
        AuroraBackgroundView::drawAurora(painter, image.size(), seconds, 1.0);
        seconds += 1.0 / 30;
    }
    benchmark::DoNotOptimize(image.constBits());
}
BENCHMARK(BM_AuroraBackgroundFrame)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    return runWidgetBenchmarksOnOneCore(argc, argv, false);
}
