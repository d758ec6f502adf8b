// The undo history of a 6000 x 4000 24-bit photo-like picture (smooth gradients, a disc with
// sharp edges, blocks of texture, noise): Undo and Redo of a step kept compressed (Brightness/
// Contrast, Thresholding) and of steps that run backwards (Complement, a quarter turn), each
// against the goal of 150 ms; and what the history holds after 100 whole-picture steps, beside
// its budget (at most 1 GiB) and the 72 MB a step would take as a plain copy.
//
//   pictavo_undo_bench [--benchmark_filter=...] [--benchmark_repetitions=N]

#include "bitmap/TBitmap.h"
#include "editing/EditorState.h"
#include "ops/Operations.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <random>
#include <unistd.h>

namespace {

constexpr int W = 6000, H = 4000;

void MakePhoto(TBitmap& pic) {
    pic.Allocate(W, H, pf24bit);
    std::mt19937 rng(1);
    std::normal_distribution<float> noise(0.0f, 6.0f);
    for (int y = 0; y < H; ++y) {
        std::uint8_t* row = pic.ScanLine(y);
        for (int x = 0; x < W; ++x) {
            const float fx = float(x) / W, fy = float(y) / H;
            float r = 128 + 90 * std::sin(6.0f * fx + 2.0f * fy);
            float g = 110 + 80 * std::cos(4.0f * fy - 3.0f * fx * fy);
            float b = 100 + 70 * std::sin(9.0f * fx * fy + 1.0f);
            const float dx = fx - 0.6f, dy = fy - 0.4f;
            if (dx * dx + dy * dy < 0.03f)
                r = 230, g = 200, b = 60;
            if (((x / 300) + (y / 300)) % 7 == 0)
                g *= 0.6f;
            const float n = noise(rng);
            auto clamp = [](float v) { return std::uint8_t(v < 0 ? 0 : v > 255 ? 255 : v); };
            row[3 * x] = clamp(b + n);
            row[3 * x + 1] = clamp(g + n);
            row[3 * x + 2] = clamp(r + n);
        }
    }
}

const TBitmap& Photo() {
    static TBitmap* photo = [] {
        auto* b = new TBitmap;
        MakePhoto(*b);
        return b;
    }();
    return *photo;
}

// An editing record with the photo opened.
struct TSession {
    EditorState e;
    TBitmap working;
    TSession() {
        working.Assign(Photo());
        Commit(working, e.BackupBitmap);
    }
    // Runs the operation on the working picture and commits it, as the window's command does.
    void Run(const char* name, const TOperationArgs& args) {
        const TOperation& op = *OperationNamed(name);
        TBitmap result;
        op.Apply(working, result, args, 0);
        working.TakeFrom(result);
        CommitOperation(working, e, op, args);
    }
};

// Undo (or Redo) of one step, the history settled (the step's picture compressed) before each.
void UndoRedo(benchmark::State& state, const char* name, TOperationArgs args, bool redo) {
    TSession s;
    s.Run(name, args);
    s.e.History.WaitForCompression();
    if (redo) {
        UndoEdit(s.working, s.e);
        s.e.History.WaitForCompression();
    }
    for (auto _ : state) {
        if (redo)
            RedoEdit(s.working, s.e);
        else
            UndoEdit(s.working, s.e);
        state.PauseTiming();
        s.e.History.WaitForCompression();
        if (redo)
            UndoEdit(s.working, s.e);
        else
            RedoEdit(s.working, s.e);
        s.e.History.WaitForCompression();
        state.ResumeTiming();
    }
    state.counters["step_MB"] = double(s.e.History.Bytes()) / 1e6;
}

void BM_UndoCompressed_BrightnessContrast(benchmark::State& state) {
    UndoRedo(state, "brightness-contrast", {{20, 10}}, false);
}
void BM_RedoCompressed_BrightnessContrast(benchmark::State& state) {
    UndoRedo(state, "brightness-contrast", {{20, 10}}, true);
}
void BM_UndoCompressed_Threshold(benchmark::State& state) {
    UndoRedo(state, "threshold", {{128}}, false);
}
void BM_RedoCompressed_Threshold(benchmark::State& state) {
    UndoRedo(state, "threshold", {{128}}, true);
}
void BM_UndoReversible_Complement(benchmark::State& state) {
    UndoRedo(state, "complement", {}, false);
}
void BM_RedoReversible_Complement(benchmark::State& state) {
    UndoRedo(state, "complement", {}, true);
}
void BM_UndoReversible_QuarterTurn(benchmark::State& state) {
    UndoRedo(state, "flip-rotate", {{2}}, false);
}
void BM_RedoReversible_QuarterTurn(benchmark::State& state) {
    UndoRedo(state, "flip-rotate", {{2}}, true);
}

struct TStep {
    const char* Name;
    TOperationArgs Args;
};

double ResidentMB() {
    long pages = 0, resident = 0;
    if (FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2)
            resident = 0;
        std::fclose(f);
    }
    return double(resident) * double(::sysconf(_SC_PAGESIZE)) / 1e6;
}

// 100 whole-picture steps, one after another as a user makes them (each compressed before the
// next), then all undone: the time is of the whole, the counters say what the history holds.
void Hundred(benchmark::State& state, const std::vector<TStep>& cycle) {
    for (auto _ : state) {
        TSession s;
        for (int i = 0; i < 100; ++i) {
            const TStep& step = cycle[std::size_t(i) % cycle.size()];
            s.Run(step.Name, step.Args);
            s.e.History.WaitForCompression();
        }
        state.counters["steps_kept"] = double(s.e.History.StepsBehind());
        state.counters["history_MB"] = double(s.e.History.Bytes()) / 1e6;
        state.counters["budget_MB"] = double(s.e.History.Budget()) / 1e6;
        state.counters["resident_MB"] = ResidentMB();
        while (UndoEdit(s.working, s.e)) {
        }
    }
}

// The Image menu's and the adjustments' whole-picture commands in turn.
void BM_HundredSteps_Mixed(benchmark::State& state) {
    Hundred(state, {{"complement", {}},
                    {"brightness-contrast", {{10, 0}}},
                    {"flip-rotate", {{1}}},
                    {"rotate-180", {{180}}},
                    {"greyscale", {}},
                    {"flip-rotate", {{2}}},
                    {"brightness-contrast", {{-10, 5}}},
                    {"flip-rotate", {{0}}},
                    {"threshold", {{128}}},
                    {"complement", {}}});
}

// The operations that run backwards only.
void BM_HundredSteps_Reversible(benchmark::State& state) {
    Hundred(state, {{"complement", {}}, {"flip-rotate", {{2}}}, {"rotate-180", {{180}}}});
}

// Steps that must keep their picture, every one of them a photo (the worst case).
void BM_HundredSteps_Brightness(benchmark::State& state) {
    Hundred(state, {{"brightness-contrast", {{4, 0}}}, {"brightness-contrast", {{-3, 0}}}});
}

} // namespace

BENCHMARK(BM_UndoCompressed_BrightnessContrast)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RedoCompressed_BrightnessContrast)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_UndoCompressed_Threshold)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RedoCompressed_Threshold)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_UndoReversible_Complement)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RedoReversible_Complement)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_UndoReversible_QuarterTurn)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RedoReversible_QuarterTurn)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_HundredSteps_Mixed)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_HundredSteps_Reversible)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_HundredSteps_Brightness)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(1);

BENCHMARK_MAIN();
