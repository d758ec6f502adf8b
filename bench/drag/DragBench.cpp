// One mouse move of a drag on a 6000 x 4000 pf24bit picture, sent as a real QMouseEvent to
// the view and followed by the repaint it causes (restore, mark, paint), at 100 % and 25 %:
// a selection frame, a rectangle with a 1-pixel dashed pen and an ellipse with an 8-pixel
// pen, the corner travelling a long path over the picture. Beside them one memcpy of the
// whole picture, for scale, and Undo/Redo of a drawn wide ellipse (to be no slower than a move
// of its drag) and of Complement, with the memory the history keeps for each step. Each case
// reports the median and 90th percentile of its moves, and the largest block allocated during its
// moves (all allocations are counted).
//
//   pictavo_drag_bench [--benchmark_filter=...]   (Release build, offscreen platform)

#include <QApplication>
#include <QMouseEvent>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "Application.h"
#include "editing/EditorState.h"
#include "mainwindow/Unit1Probe.h"

#ifdef PICTAVO_COUNT_ALLOCATIONS
// Every allocation goes through these while a case is measured; the largest size is kept.
namespace {
std::atomic<bool> counting{false};
std::atomic<std::size_t> largest{0};
std::atomic<std::size_t> allocations{0};
void Note(std::size_t n) {
    if (!counting.load(std::memory_order_relaxed))
        return;
    allocations.fetch_add(1, std::memory_order_relaxed);
    std::size_t cur = largest.load(std::memory_order_relaxed);
    while (n > cur && !largest.compare_exchange_weak(cur, n, std::memory_order_relaxed)) {
    }
}
} // namespace

extern "C" {
void* __libc_malloc(std::size_t);
void* __libc_calloc(std::size_t, std::size_t);
void* __libc_realloc(void*, std::size_t);
void* __libc_memalign(std::size_t, std::size_t);

void* malloc(std::size_t n) {
    Note(n);
    return __libc_malloc(n);
}
void* calloc(std::size_t k, std::size_t n) {
    Note(k * n);
    return __libc_calloc(k, n);
}
void* realloc(void* p, std::size_t n) {
    Note(n);
    return __libc_realloc(p, n);
}
void* aligned_alloc(std::size_t a, std::size_t n) {
    Note(n);
    return __libc_memalign(a, n);
}
void* memalign(std::size_t a, std::size_t n) {
    Note(n);
    return __libc_memalign(a, n);
}
int posix_memalign(void** out, std::size_t a, std::size_t n) {
    Note(n);
    void* p = __libc_memalign(a, n);
    if (!p)
        return 12; // ENOMEM
    *out = p;
    return 0;
}
}
#endif

namespace {

constexpr int PictureWidth = 6000;
constexpr int PictureHeight = 4000;
constexpr int WindowWidth = 1600, WindowHeight = 1000;

std::map<std::string, std::pair<double, double>> medians; // name -> median, p90 (ms)
std::map<std::string, std::size_t> largestBlocks;

void SendMouse(QEvent::Type type, int x, int y, Qt::MouseButton b, Qt::MouseButtons held) {
    QWidget* w = Form1->Image1;
    QMouseEvent ev(type, QPointF(x, y), w->mapToGlobal(QPointF(x, y)), b, held, Qt::NoModifier);
    QApplication::sendEvent(w, &ev);
}

void LoadPicture() {
    TBitmap& b = Form1->WorkingBitmap();
    Form1->Image1->SetAutoSize(true);
    b.Allocate(PictureWidth, PictureHeight, pf24bit, false);
    for (int y = 0; y < PictureHeight; ++y) {
        std::uint8_t* row = b.ScanLine(y);
        for (int i = 0; i < PictureWidth * 3; ++i)
            row[i] = std::uint8_t((i * 7 + y * 13) ^ (i >> 5));
    }
    Commit(b, TForm1Probe::Editor(*Form1).BackupBitmap);
    TForm1Probe::Editor(*Form1).ScaleFactor = 1.0f;
    QApplication::processEvents();
}

enum class Mark { Selection, DashedRectangle, WideEllipse };

void BM_Move(benchmark::State& state, const char* name, Mark mark, const char* zoom) {
    EditorState& e = TForm1Probe::Editor(*Form1);
    // Text set by the program runs no handler; the zoom box's handler then applies it, as when
    // a person picks the level.
    Form1->ComboBox1->setEditText(QString::fromLatin1(zoom));
    Form1->ComboBox1Change(Form1->ComboBox1);
    e.Tool = mark == Mark::Selection         ? ToolSelect
             : mark == Mark::DashedRectangle ? ToolRectangle
                                             : ToolEllipse;
    e.PenStyle = mark == Mark::DashedRectangle ? psDash : psSolid;
    e.PenWidth = mark == Mark::DashedRectangle ? 1 : 8;
    e.PenColor = 0x2040E0;
    const double scale = e.ScaleFactor;
    // The press near the top-left corner; the other corner travels a Lissajous path over the
    // picture, 8 view pixels per move, so the figure spans up to thousands of pixels.
    const int px = int(400 / scale), py = int(300 / scale);
    SendMouse(QEvent::MouseButtonPress, px, py, Qt::LeftButton, Qt::LeftButton);
    QApplication::processEvents();
    std::vector<double> times;
    double a = 0;
    const double radiusX = 2600 / scale, radiusY = 1750 / scale;
    const double centreX = 3000 / scale, centreY = 2000 / scale;
    int x = 0, y = 0;
#ifdef PICTAVO_COUNT_ALLOCATIONS
    largest = 0;
    allocations = 0;
    counting = true;
#endif
    for (auto _ : state) {
        a += 8.0 / std::max(radiusX, radiusY);
        x = int(centreX + radiusX * std::sin(a));
        y = int(centreY + radiusY * std::sin(1.37 * a + 0.5));
        const auto t0 = std::chrono::steady_clock::now();
        SendMouse(QEvent::MouseMove, x, y, Qt::NoButton, Qt::LeftButton);
        QApplication::processEvents();
        const auto t1 = std::chrono::steady_clock::now();
        times.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
    }
#ifdef PICTAVO_COUNT_ALLOCATIONS
    counting = false;
    state.counters["largest_alloc_MB"] = double(largest) / (1 << 20);
    largestBlocks[name] = largest;
#endif
    SendMouse(QEvent::MouseButtonRelease, x, y, Qt::LeftButton, Qt::NoButton);
    // Back to the plain picture for the next case.
    Restore(Form1->WorkingBitmap(), e.BackupBitmap);
    QApplication::processEvents();
    std::sort(times.begin(), times.end());
    const double median = times[times.size() / 2];
    const double p90 = times[times.size() * 9 / 10];
    state.counters["median_ms"] = median;
    state.counters["p90_ms"] = p90;
    medians[name] = {median, p90};
}

std::map<std::string, std::int64_t> stepBytes; // name -> bytes the history keeps for the step

enum class Step { WideEllipse, Complement };

// Undo and Redo, alternately, of one committed step through the Edit menu's actions, each
// followed by the repaint it causes: a wide ellipse drawn with the pointer across most of the
// picture (the step keeps the tiles along its outline), and Complement (the whole picture).
void BM_UndoRedo(benchmark::State& state, const char* name, Step step) {
    EditorState& e = TForm1Probe::Editor(*Form1);
    Form1->ComboBox1->setEditText(QStringLiteral("100%"));
    e.ScaleFactor = 1.0f;
    e.History.Clear();
    if (step == Step::WideEllipse) {
        e.Tool = ToolEllipse;
        e.PenStyle = psSolid;
        e.PenWidth = 8;
        e.PenColor = 0x2040E0;
        SendMouse(QEvent::MouseButtonPress, 400, 300, Qt::LeftButton, Qt::LeftButton);
        SendMouse(QEvent::MouseMove, 5600, 3800, Qt::NoButton, Qt::LeftButton);
        SendMouse(QEvent::MouseButtonRelease, 5600, 3800, Qt::LeftButton, Qt::NoButton);
        e.Tool = ToolSelect;
    } else {
        Form1->Complement1->trigger();
    }
    QApplication::processEvents();
    stepBytes[name] = e.History.LastStepBytes();
    std::vector<double> times;
    bool undo = true;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        Form1->UpdateActions();
        (undo ? Form1->Undo1 : Form1->Redo1)->trigger();
        QApplication::processEvents();
        const auto t1 = std::chrono::steady_clock::now();
        times.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
        undo = !undo;
    }
    // Back to the plain picture for the next case.
    if (!undo) {
        Form1->UpdateActions();
        Form1->Undo1->trigger();
    }
    e.History.Clear();
    QApplication::processEvents();
    std::sort(times.begin(), times.end());
    const double median = times[times.size() / 2];
    const double p90 = times[times.size() * 9 / 10];
    state.counters["median_ms"] = median;
    state.counters["p90_ms"] = p90;
    state.counters["step_MB"] = double(stepBytes[name]) / (1 << 20);
    medians[name] = {median, p90};
}

void BM_MemcpyPicture(benchmark::State& state) {
    const TBitmap& b = TForm1Probe::Editor(*Form1).BackupBitmap;
    const std::size_t bytes = std::size_t(b.Stride()) * b.Height();
    std::vector<std::uint8_t> dst(bytes, 1);
    std::vector<double> times;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        std::memcpy(dst.data(), b.Bits(), bytes);
        benchmark::ClobberMemory();
        const auto t1 = std::chrono::steady_clock::now();
        times.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
    }
    std::sort(times.begin(), times.end());
    const double median = times[times.size() / 2];
    state.counters["median_ms"] = median;
    medians["memcpy of the picture"] = {median, times[times.size() * 9 / 10]};
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(bytes));
}

constexpr int Moves = 600;

BENCHMARK(BM_MemcpyPicture)->Iterations(30)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Move, Selection_100, "Selection at 100%", Mark::Selection, "100%")
    ->Iterations(Moves)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Move, Selection_25, "Selection at 25%", Mark::Selection, "25%")
    ->Iterations(Moves)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Move, DashedRectangle_100, "DashedRectangle at 100%", Mark::DashedRectangle,
                  "100%")
    ->Iterations(Moves)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Move, DashedRectangle_25, "DashedRectangle at 25%", Mark::DashedRectangle,
                  "25%")
    ->Iterations(Moves)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Move, WideEllipse_100, "WideEllipse at 100%", Mark::WideEllipse, "100%")
    ->Iterations(Moves)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_UndoRedo, WideEllipse, "Undo/Redo of a WideEllipse", Step::WideEllipse)
    ->Iterations(200)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_UndoRedo, Complement, "Undo/Redo of Complement", Step::Complement)
    ->Iterations(20)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Move, WideEllipse_25, "WideEllipse at 25%", Mark::WideEllipse, "25%")
    ->Iterations(Moves)
    ->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    CreateForms();
    Form1->resize(WindowWidth, WindowHeight);
    Form1->show();
    LoadPicture();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    const TBitmap& b = TForm1Probe::Editor(*Form1).BackupBitmap;
    const double pictureBytes = double(b.Stride()) * b.Height();
    std::printf("\nOne move (restore, mark, repaint), %d x %d pf24bit, window %d x %d:\n",
                PictureWidth, PictureHeight, WindowWidth, WindowHeight);
    std::printf("%-34s %10s %10s %12s %16s\n", "case", "median ms", "p90 ms", "x memcpy",
                "largest block");
    const double memcpyMs = medians["memcpy of the picture"].first;
    for (const auto& [name, m] : medians) {
        std::printf("%-34s %10.3f %10.3f %12.3f", name.c_str(), m.first, m.second,
                    memcpyMs > 0 ? m.first / memcpyMs : 0.0);
        if (largestBlocks.count(name))
            std::printf(" %9.2f%% pic", 100.0 * double(largestBlocks[name]) / pictureBytes);
        std::printf("\n");
    }
    if (medians.count("WideEllipse at 100%") && medians.count("Undo/Redo of a WideEllipse")) {
        const double move = medians["WideEllipse at 100%"].first;
        const double undo = medians["Undo/Redo of a WideEllipse"].first;
        std::printf(
            "\nUndo/Redo of the drawn ellipse vs one move of its drag (medians): %.3f ms vs "
            "%.3f ms, ratio %.3f (goal <= 1) %s\n",
            undo, move, undo / move, undo <= move ? "ok" : "MISSED");
    }
    std::printf("\nMemory per undo step:\n");
    for (const auto& [name, bytes] : stepBytes)
        std::printf("%-34s %10.2f MiB %9.2f%% pic\n", name.c_str(), double(bytes) / (1 << 20),
                    100.0 * double(bytes) / pictureBytes);
    benchmark::Shutdown();
    DestroyForms();
    return 0;
}
