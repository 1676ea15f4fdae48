// The plot display drawing an array plot of 10,000 points (frame, axes, labels and the trace) into
// a 600 x 400 off-screen image on the Qt backend, beside the floor: QPainter drawing the same
// 10,000-point polyline straight into a QImage of that size. Run with QT_QPA_PLATFORM=offscreen.
#include <benchmark/benchmark.h>

#include <QImage>
#include <QPainter>
#include <QPoint>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "kolvane/items/displays/plot_display.h"
#include "kolvane/items/displays/std_display.h"
#include "platform/kit/app.h"
#include "platform/kit/qt/qt_application.h"
#include "platform/kit/qt/qt_backend.h"

namespace {

constexpr int kPoints = 10000;
constexpr int kWidth = 600;
constexpr int kHeight = 400;

// An array item of 10,000 16-bit elements, a sine over its range, laid out and read once.
struct PlotItem {
    explicit PlotItem(kit::Drawable* d) : values(kPoints) {
        for (int i = 0; i < kPoints; ++i) values[i] = static_cast<std::int16_t>(20000 * std::sin(i / 300.0));
        record.item.valueFormat = 0x010F1082 | 0x40;  // signed 16-bit array
        record.item.value = values.data();
        record.item.fromField = 0;
        record.item.toField = kPoints - 1;
        record.display.inListLayout = 0;
        record.display.nameShown = 0;
        record.display.activeBoxShown = 0;
        record.display.minimum = -32768;
        record.display.maximum = 32767;
        kolv::DisplayWindow where{nullptr, nullptr};
        display.createDisplay(kolv::kKindPlot, &record, &where);
        display.handleEvent(kolv::kKindPlot, &record, kolv::DPY_EV_PLACE_CONTROLS, d, &rect, nullptr);
        kolv::PlotDisplay::newArray(d, &rect, &record);
    }
    ~PlotItem() { display.releaseDisplay(kolv::kKindPlot, &record, 1); }
    std::vector<std::int16_t> values;
    kolv::WatchRecord record;
    kolv::StdDisplay display;
    kit::Rect rect = kit::Rect::make(kit::Top{0}, kit::Left{0}, kit::Bottom{kHeight}, kit::Right{kWidth});
};

kit::App& app() {
    static kit::App instance(kit::makeQtBackend());
    return instance;
}

void PlotDisplayDraw(benchmark::State& state) {
    auto pixmap = app().createPixmap(kWidth, kHeight);
    PlotItem item(pixmap.get());
    for (auto _ : state) {
        kolv::PlotDisplay::drawStandard(pixmap.get(), &item.rect, &item.record, false);
        app().processPendingEvents();
        benchmark::DoNotOptimize(kit::qtPixel(*pixmap, 300, 200));
    }
    state.SetItemsProcessed(state.iterations() * kPoints);
}
BENCHMARK(PlotDisplayDraw)->Unit(benchmark::kMillisecond);

// The floor: the same screen points as one polyline, QPainter into a QImage.
void QPainterPolylineFloor(benchmark::State& state) {
    auto pixmap = app().createPixmap(kWidth, kHeight);
    PlotItem item(pixmap.get());
    const kolv::PlotState* s = kolv::PlotDisplay::stateOf(&item.record);
    std::vector<QPoint> points;
    for (int i = 0; i < s->pointCount; ++i) points.emplace_back(s->positions[i].h, s->positions[i].v);
    QImage image(kWidth, kHeight, QImage::Format_RGB32);
    for (auto _ : state) {
        image.fill(Qt::white);
        QPainter painter(&image);
        painter.setPen(QPen(Qt::black, 1));
        painter.drawPolyline(points.data(), static_cast<int>(points.size()));
        painter.end();
        benchmark::DoNotOptimize(image.pixel(300, 200));
    }
    state.SetItemsProcessed(state.iterations() * kPoints);
}
BENCHMARK(QPainterPolylineFloor)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    kit::endQtApplication();
    return 0;
}
