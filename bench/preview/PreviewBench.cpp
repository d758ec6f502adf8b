// The live preview of the Thresholding and LowPass dialogs on a 6000 x 4000 pf24bit picture,
// measured as a person meets it: from the scroll bar's change of value to the repainted
// preview (its paint event done on the offscreen platform). The dialogs are the real ones, shown
// modally by the same call the menu commands use. Each preview runs at 1, 2, 4, 8 and all threads.
//
//   pictavo_preview_bench [--benchmark_filter=...] [--benchmark_repetitions=N]
//   (Release build; the offscreen platform is chosen by the program itself)

#include <QApplication>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "Application.h"
#include "base/Parallel.h"
#include "bitmap/TBitmap.h"
#include "dialogs/Unit6.h"
#include "dialogs/Unit7.h"
#include "toolkit/TImage.h"
#include "toolkit/TPreviewDlg.h"

namespace {

constexpr int PictureWidth = 6000;
constexpr int PictureHeight = 4000;

// A photo-like picture: smooth colour gradients with noise, so that thresholding and
// filtering have real work (no uniform areas).
const TBitmap& Picture() {
    static TBitmap picture;
    static const bool made = [] {
        TBitmap& b = picture;
        b.Allocate(PictureWidth, PictureHeight, pf24bit);
        std::mt19937 gen(7);
        for (int y = 0; y < PictureHeight; ++y) {
            std::uint8_t* row = b.ScanLine(y);
            for (int x = 0; x < PictureWidth; ++x) {
                const unsigned noise = gen() & 31;
                row[3 * x] = std::uint8_t(x * 255 / PictureWidth ^ noise);
                row[3 * x + 1] = std::uint8_t(y * 255 / PictureHeight + noise);
                row[3 * x + 2] = std::uint8_t((x + y) / 40 + noise);
            }
        }
        return true;
    }();
    (void)made;
    return picture;
}

// Counts the paint events that reach the preview control.
class PaintCounter : public QObject {
  public:
    int paints = 0;
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::Paint)
            ++paints;
        return false;
    }
};

struct PreviewCase {
    const char* name;
    TPreviewDlg* (*dialog)();
    QScrollBar* (*scrollBar)();
    TImage* (*image)();
    int low, high; // the scroll bar goes back and forth between these values
};

const PreviewCase Cases[] = {
    {"Thresholding", [] { return static_cast<TPreviewDlg*>(ThresholdDlg); },
     [] { return static_cast<QScrollBar*>(ThresholdDlg->ScrollBar1); },
     [] { return ThresholdDlg->Image1; }, 127, 128},
    {"LowPass 15 passes", [] { return static_cast<TPreviewDlg*>(LowPassDlg); },
     [] { return static_cast<QScrollBar*>(LowPassDlg->ScrollBar1); },
     [] { return LowPassDlg->Image1; }, 14, 15},
};

// One step of the scroll bar's value (what a drag of its thumb or an arrow key does): the
// dialog computes the preview from the value-changed signal; then the pending events run,
// and the preview is painted at once if its update was not painted among them.
void StepAndRepaint(QScrollBar* bar, TImage* image, PaintCounter& counter, int value) {
    const int before = counter.paints;
    bar->setValue(value);
    QApplication::processEvents(QEventLoop::AllEvents);
    if (counter.paints == before)
        image->repaint();
}

std::map<std::string, double> medians; // milliseconds

void Preview(benchmark::State& state, const PreviewCase& c) {
    SetWorkThreads(static_cast<int>(state.range(0)));
    TPreviewDlg* dlg = c.dialog();
    QScrollBar* bar = c.scrollBar();
    PaintCounter counter;
    c.image()->installEventFilter(&counter);
    bool painted = true;
    QTimer::singleShot(0, dlg, [&] {
        bar->setFocus();
        bar->setValue(c.low);
        // Warm up: both values once, so that the preview has the picture's size.
        StepAndRepaint(bar, c.image(), counter, c.high);
        StepAndRepaint(bar, c.image(), counter, c.low);
        bool up = true;
        for (auto _ : state) {
            const int before = counter.paints;
            StepAndRepaint(bar, c.image(), counter, up ? c.high : c.low);
            painted = painted && counter.paints > before && bar->value() == (up ? c.high : c.low);
            up = !up;
        }
        dlg->reject();
    });
    dlg->ShowModal(Picture(), Picture());
    c.image()->removeEventFilter(&counter);
    SetWorkThreads(0);
    if (!painted)
        std::fprintf(stderr, "%s: %d paints, value %d\n", c.name, counter.paints, bar->value());
    if (!painted)
        state.SkipWithError("the preview was not repainted after a step of the scroll bar");
}

class MedianCollector : public benchmark::ConsoleReporter {
  public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& r : runs)
            if (r.run_type == Run::RT_Aggregate && r.aggregate_name == "median")
                medians[r.run_name.str()] = r.GetAdjustedRealTime();
            else if (r.run_type == Run::RT_Iteration && r.repetitions <= 1)
                medians[r.run_name.str()] = r.GetAdjustedRealTime();
        ConsoleReporter::ReportRuns(runs);
    }
};

std::vector<int> ThreadCounts() {
    const int all = MachineWorkThreads();
    std::vector<int> counts;
    for (int n : {1, 2, 4, 8})
        if (n < all)
            counts.push_back(n);
    counts.push_back(all);
    return counts;
}

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    CreateForms();
    Picture();
    const std::vector<int> counts = ThreadCounts();
    for (const PreviewCase& c : Cases) {
        auto* b = benchmark::RegisterBenchmark(
            c.name, [&c](benchmark::State& state) { Preview(state, c); });
        for (int n : counts)
            b->Arg(n);
        b->ArgName("threads")->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(0.5);
    }
    benchmark::Initialize(&argc, argv);
    MedianCollector reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);

    std::printf("\nPreview from the scroll bar's step to the repainted preview, %d x %d pf24bit, "
                "median ms (goal: at most 16 ms)\n",
                PictureWidth, PictureHeight);
    std::printf("%-20s", "dialog");
    for (int n : counts)
        std::printf(" %6s%-3d", "t", n);
    std::printf("\n");
    for (const PreviewCase& c : Cases) {
        std::printf("%-20s", c.name);
        for (int n : counts) {
            const std::string name = std::string(c.name) + "/threads:" + std::to_string(n);
            auto it = medians.lower_bound(name + "/");
            if (it != medians.end() && it->first.rfind(name + "/", 0) != 0)
                it = medians.end();
            std::printf(" %9.2f", it == medians.end() ? -1.0 : it->second);
        }
        std::printf("\n");
    }
    benchmark::Shutdown();
    DestroyForms();
    return 0;
}
