// What the colour-managed view costs: painting a 1600 x 1000 area of a 24-bit photo without a
// profile (the view as it was), with a wide-gamut profile once its tiles are converted (every
// repaint after the first), and with every tile converted afresh (the first paint of a
// picture, or after an edit of all of it), the last also on one thread (the paint's work
// whatever the machine's other load) and on four (a laptop's). The table at the end gives
// each median and what the conversion adds to a repaint.

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <cmath>
#include <cstdio>
#include <lcms2.h>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "base/Parallel.h"
#include "core/files/PhotoTestFile.h"
#include "toolkit/ShaperMatrix.h"
#include "toolkit/TImage.h"

namespace {

constexpr int W = 1600, H = 1000;

void Photo(TBitmap& pic, int w = W, int h = H) {
    pic.Allocate(w, h, pf24bit);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            std::uint8_t* p = pic.ScanLine(y) + 3 * x;
            p[0] = std::uint8_t(100 + 70 * std::sin(0.01 * x * y / 100.0));
            p[1] = std::uint8_t(110 + 80 * std::cos(0.004 * y - 0.003 * x));
            p[2] = std::uint8_t(128 + 90 * std::sin(0.006 * x + 0.002 * y));
        }
}

enum Case { NoProfile, Warm, Cold, ColdOneThread, ColdFourThreads };

void BM_Repaint(benchmark::State& state) {
    const Case c = Case(state.range(0));
    TImage view;
    view.resize(W, H);
    Photo(view.Picture());
    if (c != NoProfile) {
        auto meta = std::make_shared<TPictureMeta>();
        meta->iccProfile = phototest::MakeProfile(true);
        view.Picture().SetMeta(meta);
    }
    QImage target(W, H, QImage::Format_ARGB32_Premultiplied);
    view.render(&target); // the transform is made and (warm) the tiles converted
    if (c == ColdOneThread)
        SetWorkThreads(1);
    if (c == ColdFourThreads)
        SetWorkThreads(4);
    for (auto _ : state) {
        if (c != NoProfile && c != Warm)
            view.Picture().Changed(TRect{}); // the whole picture changed: all tiles again
        view.render(&target);
        benchmark::DoNotOptimize(target.constBits());
    }
    SetWorkThreads(0);
}

// A 6000 x 4000 photo shown whole in the same area (zoomed out to a quarter), with or without
// its profile, repainted after an edit of the whole picture.
void BM_ZoomedOut(benchmark::State& state) {
    TImage view;
    view.SetStretch(true);
    view.resize(6000 / 4, 4000 / 4);
    Photo(view.Picture(), 6000, 4000);
    if (state.range(0)) {
        auto meta = std::make_shared<TPictureMeta>();
        meta->iccProfile = phototest::MakeProfile(true);
        view.Picture().SetMeta(meta);
    }
    QImage target(view.size(), QImage::Format_ARGB32_Premultiplied);
    view.render(&target);
    for (auto _ : state) {
        view.Picture().Changed(TRect{});
        view.render(&target);
        benchmark::DoNotOptimize(target.constBits());
    }
}
// The pixel conversion alone, on one thread, for the 1600 x 1000 area's pixels: LittleCMS's
// transform against the same transform's tables converting whole rows.
void BM_Convert(benchmark::State& state) {
    TBitmap pic;
    Photo(pic);
    const std::vector<std::uint8_t> icc = phototest::MakeProfile(true);
    cmsHPROFILE in = cmsOpenProfileFromMemTHR(static_cast<cmsContext>(ViewColourContext()),
                                              icc.data(), cmsUInt32Number(icc.size()));
    cmsHPROFILE out = cmsCreate_sRGBProfileTHR(static_cast<cmsContext>(ViewColourContext()));
    std::shared_ptr<const TShaperMatrix> shaper;
    auto* t = static_cast<cmsHTRANSFORM>(MakeViewTransform(in, TYPE_BGR_8, out, shaper));
    if (!shaper)
        state.SkipWithError("no tables for the profile");
    std::vector<std::uint32_t> row(W, 0xFF000000u);
    for (auto _ : state) {
        for (int y = 0; y < H; ++y) {
            if (state.range(0))
                shaper->ConvertRow(pic.ScanLine(y), 3, row.data(), W);
            else
                cmsDoTransform(t, pic.ScanLine(y), row.data(), W);
            benchmark::DoNotOptimize(row.data());
        }
    }
    cmsDeleteTransform(t);
    cmsCloseProfile(in);
    cmsCloseProfile(out);
}
BENCHMARK(BM_Convert)
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(7)
    ->ReportAggregatesOnly(true);

BENCHMARK(BM_ZoomedOut)
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(7)
    ->ReportAggregatesOnly(true);

BENCHMARK(BM_Repaint)
    ->Arg(NoProfile)
    ->Arg(Warm)
    ->Arg(Cold)
    ->Arg(ColdOneThread)
    ->Arg(ColdFourThreads)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(7)
    ->ReportAggregatesOnly(true);

class Table : public benchmark::ConsoleReporter {
  public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& r : runs)
            if (r.aggregate_name == "median")
                medians_[r.run_name.function_name + "/" + r.run_name.args] =
                    r.GetAdjustedRealTime();
    }
    void Finalize() override {
        ConsoleReporter::Finalize();
        const double none = medians_["BM_Repaint/0"], warm = medians_["BM_Repaint/1"],
                     cold = medians_["BM_Repaint/2"], one = medians_["BM_Repaint/3"],
                     four = medians_["BM_Repaint/4"];
        std::printf("\nRepaint of a %d x %d area, medians:\n", W, H);
        std::printf("  without profile          %7.2f ms\n", none);
        std::printf("  with profile, converted  %7.2f ms  (conversion adds %.2f ms)\n", warm,
                    warm - none);
        std::printf("  with profile, all tiles  %7.2f ms  (converting adds %.2f ms)\n", cold,
                    cold - none);
        std::printf("  the same on one thread   %7.2f ms\n", one);
        std::printf("  the same on four threads %7.2f ms\n", four);
        std::printf("Converting the area's pixels on one thread: LittleCMS %.2f ms, its tables "
                    "%.2f ms\n",
                    medians_["BM_Convert/0"], medians_["BM_Convert/1"]);
        const double outNone = medians_["BM_ZoomedOut/0"], outWith = medians_["BM_ZoomedOut/1"];
        std::printf("6000 x 4000 photo shown whole in 1500 x 1000, after an edit of all of it:\n");
        std::printf("  without profile          %7.2f ms\n", outNone);
        std::printf("  with profile             %7.2f ms  (converting adds %.2f ms)\n", outWith,
                    outWith - outNone);
    }

  private:
    std::map<std::string, double> medians_;
};

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    Table table;
    benchmark::RunSpecifiedBenchmarks(&table);
    benchmark::Shutdown();
    return 0;
}
