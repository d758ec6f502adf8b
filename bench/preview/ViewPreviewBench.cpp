// The live preview in the main view of the slider dialogs that have one there
// (Brightness/Contrast, Hue/Saturation, Rotate, Sharpen), on a 6000 x 4000 pf24bit picture in
// the real window, measured as a person meets it: from a step of the dialog's slider to the
// repainted view (its paint event done on the offscreen platform). The dialogs are opened by
// their menu items, as the window runs them. All the machine's threads, and one for comparison.
//
//   pictavo_view_preview_bench [--benchmark_filter=...] [--benchmark_repetitions=N]
//   (Release build; the offscreen platform is chosen by the program itself)

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QSlider>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "Application.h"
#include "base/Parallel.h"
#include "bitmap/TBitmap.h"
#include "editing/EditorState.h"
#include "mainwindow/Unit1.h"
#include "mainwindow/Unit1Probe.h"
#include "toolkit/TImage.h"

namespace {

constexpr int PictureWidth = 6000;
constexpr int PictureHeight = 4000;

// Smooth gradients with noise, as a photo has.
void MakePicture(TBitmap& b) {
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
}

void LoadIntoWindow() {
    EditorState& e = TForm1Probe::Editor(*Form1);
    Form1->Image1->SetAutoSize(true); // as opening a file does
    MakePicture(Form1->WorkingBitmap());
    e.History.Clear();
    Commit(Form1->WorkingBitmap(), e.BackupBitmap);
    e.Tool = ToolSelect;
    MarkEdited(e);
    MarkSaved(e);
    QApplication::processEvents();
    Form1->UpdateActions();
}

class PaintCounter : public QObject {
  public:
    int paints = 0;
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::Paint)
            ++paints;
        return false;
    }
};

struct ViewCase {
    const char* name;
    const char* action; // the menu item's object name
    int low, high;      // the first slider goes back and forth between these values
};

const ViewCase Cases[] = {
    {"Brightness/Contrast", "BrightnessContrast1", 20, 21},
    {"Hue/Saturation", "HueSaturation1", 20, 21},
    {"Rotate 3 degrees", "Rotate1", 30, 31},
    {"Sharpen radius 2", "Sharpen1", 20, 21},
};

void Step(QSlider* slider, PaintCounter& counter, int value) {
    const int before = counter.paints;
    slider->setValue(value);
    QApplication::processEvents(QEventLoop::AllEvents);
    if (counter.paints == before)
        Form1->Image1->repaint();
}

void ViewPreview(benchmark::State& state, const ViewCase& c) {
    SetWorkThreads(static_cast<int>(state.range(0)));
    auto* action = Form1->findChild<QAction*>(QString::fromUtf8(c.action));
    if (!action) {
        state.SkipWithError("no such menu item");
        return;
    }
    PaintCounter counter;
    Form1->Image1->installEventFilter(&counter);
    bool ran = false, painted = true;
    auto* timer = new QTimer(Form1);
    timer->setInterval(5);
    QObject::connect(timer, &QTimer::timeout, [&, timer] {
        QWidget* dialog = QApplication::activeModalWidget();
        if (!dialog)
            return;
        timer->stop();
        ran = true;
        auto* slider = dialog->findChild<QSlider*>(QStringLiteral("Slider1"));
        if (std::getenv("PICTAVO_BENCH_SHOW_VIEW")) {
            const QRect v = Form1->Image1->visibleRegion().boundingRect();
            std::fprintf(stderr, "view %d,%d %dx%d of %dx%d\n", v.x(), v.y(), v.width(), v.height(),
                         Form1->Image1->width(), Form1->Image1->height());
        }
        if (slider) {
            Step(slider, counter, c.low);
            Step(slider, counter, c.high);
            bool up = true;
            for (auto _ : state) {
                const int before = counter.paints;
                Step(slider, counter, up ? c.high : c.low);
                painted = painted && counter.paints > before;
                up = !up;
            }
        }
        static_cast<QDialog*>(dialog)->reject();
    });
    timer->start();
    action->trigger();
    timer->deleteLater();
    Form1->Image1->removeEventFilter(&counter);
    SetWorkThreads(0);
    if (!ran || !painted)
        state.SkipWithError("the dialog did not come up or the view was not repainted");
}

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    CreateForms();
    Form1->resize(1280, 900);
    Form1->show();
    LoadIntoWindow();
    for (const ViewCase& c : Cases) {
        auto* b = benchmark::RegisterBenchmark(
            c.name, [&c](benchmark::State& state) { ViewPreview(state, c); });
        b->Arg(1)->Arg(MachineWorkThreads());
        b->ArgName("threads")->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(0.5);
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    DestroyForms();
    return 0;
}
