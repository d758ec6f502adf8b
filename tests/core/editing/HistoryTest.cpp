// The edit history: every step back and forward brings back exactly the committed picture of
// that moment, a step keeps only the tiles its edit changed (the whole picture only when all
// changed or the layout did, compressed in the background; nothing for an operation that runs
// backwards), the budget drops the oldest steps but never the newest, and the changed-since-
// saved record follows the steps.

#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <ostream>
#include <random>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "bitmap/TCanvas.h"
#include "editing/EditorState.h"
#include "editing/History.h"
#include "ops/Operations.h"
#include "ops/PictureOps.h"

namespace {

void Pattern(TBitmap& b, int w, int h, TPixelFormat pf, unsigned seed) {
    b.Allocate(w, h, pf);
    if (pf == pf8bit) {
        std::vector<TPaletteEntry> pal;
        for (std::uint32_t i = 0; i < 256; ++i)
            pal.push_back(0xFF000000u | (i * 7 % 256) << 16 | (255 - i) << 8 | i);
        b.SetPalette(pal);
    }
    const int n = w * BytesPerPixel(pf);
    for (int y = 0; y < h; ++y) {
        std::uint8_t* row = b.ScanLine(y);
        for (int i = 0; i < n; ++i)
            row[i] = std::uint8_t(i * 13 + y * 7 + seed * 31 + (i * y) % 17);
    }
}

void Noise(TBitmap& b, int w, int h, TPixelFormat pf, unsigned seed) {
    Pattern(b, w, h, pf, seed);
    std::mt19937 gen(seed);
    const int n = w * BytesPerPixel(pf);
    for (int y = 0; y < h; ++y) {
        std::uint8_t* row = b.ScanLine(y);
        for (int i = 0; i < n; ++i)
            row[i] = std::uint8_t(gen());
    }
}

::testing::AssertionResult Same(const TBitmap& a, const TBitmap& b) {
    if (a.Width() != b.Width() || a.Height() != b.Height() || a.PixelFormat() != b.PixelFormat())
        return ::testing::AssertionFailure()
               << a.Width() << "x" << a.Height() << " vs " << b.Width() << "x" << b.Height();
    if (a.Palette() != b.Palette())
        return ::testing::AssertionFailure() << "palettes differ";
    const std::size_t n = std::size_t(a.Width()) * BytesPerPixel(a.PixelFormat());
    for (int y = 0; y < a.Height(); ++y)
        if (std::memcmp(a.ScanLine(y), b.ScanLine(y), n) != 0)
            return ::testing::AssertionFailure() << "row " << y << " differs";
    return ::testing::AssertionSuccess();
}

// An editing record with a picture opened: the working bitmap committed, a fresh history.
struct Session {
    EditorState e;
    TBitmap working;
    explicit Session(const TBitmap& picture, std::int64_t budget = TEditHistory::DefaultBudget()) {
        e.History.SetBudget(budget);
        working.Assign(picture);
        Commit(working, e.BackupBitmap);
        MarkEdited(e);
        MarkSaved(e);
    }
};

struct Edit {
    const char* name;
    std::function<void(TBitmap&)> apply;
    bool whole; // the step keeps the whole picture
};

void DrawRectangle(TBitmap& b, int x1, int y1, int x2, int y2) {
    TCanvas& c = b.Canvas();
    c.Pen.Mode = pmBlack;
    c.Pen.Width = 3;
    c.Brush.Style = bsClear;
    c.Rectangle(x1, y1, x2, y2);
}

std::vector<Edit> Edits() {
    return {
        {"Shape", [](TBitmap& b) { DrawRectangle(b, 10, 10, 90, 50); }, false},
        {"Complement", [](TBitmap& b) { ComplementPicture(b); }, true},
        {"OnePixelThroughTheRows", [](TBitmap& b) { b.ScanLine(150)[300] ^= 0xFF; }, false},
        {"Rotate", [](TBitmap& b) { FlipRotatePicture(b, frQuarterTurnClockwise); }, true},
        {"AnotherShape", [](TBitmap& b) { DrawRectangle(b, 120, 20, 130, 30); }, false},
        {"Grow", [](TBitmap& b) { b.SetSize(b.Width() + 7, b.Height() + 3); }, true},
        {"Threshold", [](TBitmap& b) { ThresholdPicture(b, 128); }, true},
        {"ToEightBit", [](TBitmap& b) { b.SetPixelFormat(pf8bit); }, true},
        {"PaletteOnly",
         [](TBitmap& b) {
             std::vector<TPaletteEntry> p = b.Palette();
             p[3] ^= 0x00FFFFFF;
             b.SetPalette(p);
         },
         true},
        {"ShapeOnEightBit", [](TBitmap& b) { DrawRectangle(b, 0, 0, 5, 5); }, false},
    };
}

// Every edit in turn, then back to the start and forward to the end, twice: each state equals
// the committed picture recorded when it was first reached, and the working bitmap always
// equals (and is marked equal to) the committed one.
TEST(History, UndoAndRedoBringBackEveryCommittedPicture) {
    TBitmap start;
    Pattern(start, 400, 260, pf24bit, 1);
    Session s(start);
    std::vector<std::unique_ptr<TBitmap>> states;
    auto snapshot = [&] {
        states.push_back(std::make_unique<TBitmap>());
        states.back()->Assign(s.e.BackupBitmap);
    };
    snapshot();
    for (const Edit& edit : Edits()) {
        edit.apply(s.working);
        ASSERT_TRUE(CommitEdit(s.working, s.e)) << edit.name;
        EXPECT_EQ(s.e.History.LastStepKind() == TEditHistory::WholeStep, edit.whole)
            << edit.name << ": " << s.e.History.LastStepBytes() << " bytes";
        snapshot();
    }
    const std::size_t last = states.size() - 1;
    auto check = [&](std::size_t i) {
        EXPECT_TRUE(Same(s.e.BackupBitmap, *states[i])) << "state " << i;
        EXPECT_TRUE(Same(s.working, *states[i])) << "state " << i;
        EXPECT_TRUE(s.working.IsSyncedWith(s.e.BackupBitmap)) << "state " << i;
    };
    for (int round = 0; round < 2; ++round) {
        for (std::size_t i = last; i > 0; --i) {
            ASSERT_TRUE(UndoEdit(s.working, s.e));
            check(i - 1);
        }
        EXPECT_FALSE(s.e.History.CanUndo());
        EXPECT_FALSE(UndoEdit(s.working, s.e));
        for (std::size_t i = 1; i <= last; ++i) {
            ASSERT_TRUE(RedoEdit(s.working, s.e));
            check(i);
        }
        EXPECT_FALSE(s.e.History.CanRedo());
        EXPECT_FALSE(RedoEdit(s.working, s.e));
    }
}

// Marks on the working bitmap (a selection frame) are wiped by Undo, not kept or recorded.
TEST(History, UndoWipesMarksOnTheWorkingBitmap) {
    TBitmap start;
    Pattern(start, 200, 100, pf24bit, 2);
    Session s(start);
    DrawRectangle(s.working, 5, 5, 50, 50);
    CommitEdit(s.working, s.e);
    DrawRectangle(s.working, 100, 10, 150, 90); // a frame, not committed
    ASSERT_TRUE(UndoEdit(s.working, s.e));
    EXPECT_TRUE(Same(s.working, start));
    ASSERT_TRUE(RedoEdit(s.working, s.e));
    TBitmap want;
    want.Assign(start);
    DrawRectangle(want, 5, 5, 50, 50);
    EXPECT_TRUE(Same(s.working, want));
}

// A shape on a 6000 x 4000 picture costs the tiles along its outline, not the picture; an
// operation that changes every pixel costs one picture.
TEST(History, AShapeCostsItsTilesAndAWholeOperationOnePicture) {
    TBitmap start;
    start.Allocate(6000, 4000, pf24bit);
    for (int y = 0; y < 4000; ++y)
        std::memset(start.ScanLine(y), 0xFF, std::size_t(start.Stride())); // white paper
    Session s(start);
    const std::int64_t picture = s.e.BackupBitmap.Stride() * 4000;

    DrawRectangle(s.working, 1000, 1000, 5000, 3000); // outline 12000 pixels long, 3 wide
    ASSERT_TRUE(CommitEdit(s.working, s.e));
    const std::int64_t shape = s.e.History.LastStepBytes();
    // The outline crosses (4000 / 64 + 2000 / 64) * 2 + 4 tiles or so, 12 KiB each.
    EXPECT_LE(shape, 200 * 64 * 64 * 3);
    EXPECT_GE(shape, 150 * 64 * 64 * 3);

    // Until it is compressed, the step holds the picture; white paper then takes next to
    // nothing.
    ComplementPicture(s.working);
    ASSERT_TRUE(CommitEdit(s.working, s.e));
    EXPECT_EQ(s.e.History.LastStepKind(), TEditHistory::WholeStep);
    EXPECT_LE(s.e.History.LastStepBytes(), picture);
    s.e.History.WaitForCompression();
    EXPECT_LT(s.e.History.LastStepBytes(), picture / 100);
    EXPECT_EQ(s.e.History.Bytes(), s.e.History.LastStepBytes() + shape);
}

TEST(History, AnEditThatChangesNothingIsNoStep) {
    TBitmap start;
    Pattern(start, 100, 80, pf24bit, 3);
    Session s(start);
    const std::uint64_t revision = s.e.Revision;
    LowPassPicture(s.working, 0);
    EXPECT_FALSE(CommitEdit(s.working, s.e));
    TCanvas& c = s.working.Canvas();
    c.CopyRect(TRect{0, 0, 10, 10}, s.e.BackupBitmap, TRect{0, 0, 10, 10}); // same pixels
    EXPECT_FALSE(CommitEdit(s.working, s.e));
    EXPECT_FALSE(s.e.History.CanUndo());
    EXPECT_EQ(s.e.Revision, revision);
    EXPECT_FALSE(PictureChanged(s.e));
}

TEST(History, ANewEditAfterUndoDropsTheStepsAhead) {
    TBitmap start;
    Pattern(start, 300, 200, pf24bit, 4);
    Session s(start);
    for (int i = 0; i < 3; ++i) {
        DrawRectangle(s.working, 10 + 60 * i, 10, 60 + 60 * i, 60);
        CommitEdit(s.working, s.e);
    }
    UndoEdit(s.working, s.e);
    UndoEdit(s.working, s.e);
    EXPECT_EQ(s.e.History.StepsAhead(), 2u);
    ComplementPicture(s.working);
    CommitEdit(s.working, s.e);
    EXPECT_EQ(s.e.History.StepsBehind(), 2u);
    EXPECT_EQ(s.e.History.StepsAhead(), 0u);
    EXPECT_FALSE(s.e.History.CanRedo());
}

// With room for about two pictures, ten whole-picture steps keep the newest two; a step
// larger than the whole budget is still kept, alone. The picture is noise, which compression
// cannot shrink, so each step takes a whole picture.
TEST(History, TheBudgetDropsTheOldestButKeepsTheNewest) {
    TBitmap start;
    Noise(start, 256, 128, pf24bit, 5);
    const std::int64_t picture = start.Stride() * 128;
    Session s(start, picture * 2 + picture / 2);
    for (int i = 0; i < 10; ++i) {
        ComplementPicture(s.working);
        ASSERT_TRUE(CommitEdit(s.working, s.e));
        EXPECT_LE(s.e.History.Bytes(), s.e.History.Budget());
    }
    EXPECT_EQ(s.e.History.StepsBehind(), 2u);
    UndoEdit(s.working, s.e);
    UndoEdit(s.working, s.e);
    EXPECT_FALSE(s.e.History.CanUndo());
    TBitmap eighth;
    eighth.Assign(start); // ten complements, two undone: eight, an even number
    EXPECT_TRUE(Same(s.working, eighth));

    s.e.History.SetBudget(picture / 10);
    EXPECT_EQ(s.e.History.StepsAhead(), 2u); // steps ahead are not dropped by a new budget
    RedoEdit(s.working, s.e);
    ComplementPicture(s.working);
    CommitEdit(s.working, s.e);
    EXPECT_EQ(s.e.History.StepsBehind(), 1u);
    EXPECT_GT(s.e.History.Bytes(), s.e.History.Budget());
    ASSERT_TRUE(UndoEdit(s.working, s.e));
}

TEST(History, TheDefaultBudgetIsAQuarterOfTheMemoryAtMostOneGibibyte) {
    const std::int64_t b = TEditHistory::DefaultBudget();
    EXPECT_GT(b, 0);
    EXPECT_LE(b, std::int64_t{1} << 30);
    EXPECT_EQ(TEditHistory().Budget(), b);
}

// Saving marks the revision; stepping away from it makes the picture changed, stepping back
// to it makes it unchanged again, also from the other side.
TEST(History, TheChangedRecordFollowsTheSteps) {
    TBitmap start;
    Pattern(start, 120, 90, pf24bit, 6);
    Session s(start);
    DrawRectangle(s.working, 1, 1, 30, 30);
    CommitEdit(s.working, s.e);
    DrawRectangle(s.working, 40, 40, 80, 80);
    CommitEdit(s.working, s.e);
    EXPECT_TRUE(PictureChanged(s.e));
    MarkSaved(s.e); // saved with both shapes
    EXPECT_FALSE(PictureChanged(s.e));
    UndoEdit(s.working, s.e);
    EXPECT_TRUE(PictureChanged(s.e));
    UndoEdit(s.working, s.e);
    EXPECT_TRUE(PictureChanged(s.e));
    RedoEdit(s.working, s.e);
    RedoEdit(s.working, s.e);
    EXPECT_FALSE(PictureChanged(s.e));
    UndoEdit(s.working, s.e);
    MarkSaved(s.e); // saved with the first shape only
    RedoEdit(s.working, s.e);
    EXPECT_TRUE(PictureChanged(s.e));
    UndoEdit(s.working, s.e);
    EXPECT_FALSE(PictureChanged(s.e));
    // A new edit from here is a revision never saved.
    ComplementPicture(s.working);
    CommitEdit(s.working, s.e);
    EXPECT_TRUE(PictureChanged(s.e));
    UndoEdit(s.working, s.e);
    EXPECT_FALSE(PictureChanged(s.e));
}

} // namespace

namespace {

// Every kind of step, on pictures of each pixel format (rows with padding, pictures of one
// compressed band and of several), undone and redone before and after its picture is
// compressed: each brings back exactly the picture of that moment (every byte, the size,
// format, palette, storage and photo data), and the step keeps what its kind says.
struct StepCase {
    const char* name;
    TEditHistory::TStepKind kind;
    const char* operation = nullptr; // run as the window's command runs it, with args
    TOperationArgs args = {};
    std::function<void(TBitmap&)> draw = nullptr; // or drawn on the working picture
};

std::ostream& operator<<(std::ostream& o, const StepCase& c) {
    return o << c.name;
}

std::vector<StepCase> StepCases() {
    using H = TEditHistory;
    return {
        {"Shape", H::TilesStep, nullptr, {}, [](TBitmap& b) { DrawRectangle(b, 3, 4, 60, 40); }},
        {"PastedClip",
         H::TilesStep,
         nullptr,
         {},
         [](TBitmap& b) {
             TBitmap clip;
             Noise(clip, 37, 29, b.PixelFormat(), 9);
             clip.SetPalette(b.Palette());
             b.Canvas().CopyRect(TRect{20, 10, 57, 39}, clip, TRect{0, 0, 37, 29});
         }},
        {"Complement", H::ReversibleStep, "complement"},
        {"FlipVertical", H::ReversibleStep, "flip-rotate", {{frFlipVertical}}},
        {"FlipHorizontal", H::ReversibleStep, "flip-rotate", {{frFlipHorizontal}}},
        {"QuarterTurnClockwise", H::ReversibleStep, "flip-rotate", {{frQuarterTurnClockwise}}},
        {"QuarterTurnCounterClockwise",
         H::ReversibleStep,
         "flip-rotate",
         {{frQuarterTurnCounterClockwise}}},
        {"Rotate180", H::ReversibleStep, "rotate-180", {{180}}},
        {"RotateMinus90", H::ReversibleStep, "rotate-180", {{-90}}},
        {"Threshold", H::WholeStep, "threshold", {{100}}},
        {"LowPass", H::WholeStep, "lowpass", {{3}}},
        {"Greyscale", H::WholeStep, "greyscale"},
        {"Brightness", H::WholeStep, "brightness-contrast", {{30, -20}}},
        {"Resize", H::WholeStep, "resize", {{70, 1, 45, 1, 0}}},
    };
}

struct Shape {
    TPixelFormat format;
    int width, height;
};

class HistorySteps : public ::testing::TestWithParam<std::tuple<StepCase, Shape, bool>> {};

TEST_P(HistorySteps, UndoAndRedoRestoreExactBytes) {
    const auto& [c, shape, settled] = GetParam();
    TBitmap start;
    Pattern(start, shape.width, shape.height, shape.format, 7);
    auto meta = std::make_shared<TPictureMeta>();
    meta->exif = {'I', 'I', 42, 0};
    start.SetMeta(meta);
    start.SetStorage(TStorage{shape.format == pf32bit ? 32 : 0, shape.format == pf32bit});
    Session s(start);
    if (c.operation) {
        const TOperation& op = *OperationNamed(c.operation);
        TBitmap result;
        op.Apply(s.working, result, c.args, 0);
        s.working.TakeFrom(result);
        ASSERT_TRUE(CommitOperation(s.working, s.e, op, c.args));
    } else {
        c.draw(s.working);
        ASSERT_TRUE(CommitEdit(s.working, s.e));
    }
    ASSERT_EQ(s.e.History.LastStepKind(), c.kind);
    if (c.kind == TEditHistory::ReversibleStep) {
        EXPECT_EQ(s.e.History.LastStepBytes(), 0);
    }
    TBitmap after;
    after.Assign(s.e.BackupBitmap);
    auto check = [&](const TBitmap& want, const char* when) {
        EXPECT_TRUE(Same(s.e.BackupBitmap, want)) << when;
        EXPECT_TRUE(Same(s.working, want)) << when;
        EXPECT_EQ(s.e.BackupBitmap.Meta(), want.Meta()) << when;
        EXPECT_EQ(s.e.BackupBitmap.Storage(), want.Storage()) << when;
        EXPECT_TRUE(s.working.IsSyncedWith(s.e.BackupBitmap)) << when;
    };
    for (int round = 0; round < 2; ++round) {
        if (settled) {
            s.e.History.WaitForCompression();
            if (c.kind == TEditHistory::WholeStep) {
                EXPECT_LT(s.e.History.Bytes(), start.Stride() * start.Height()); // compressed
            }
        }
        ASSERT_TRUE(UndoEdit(s.working, s.e));
        check(start, "undone");
        if (settled)
            s.e.History.WaitForCompression();
        ASSERT_TRUE(RedoEdit(s.working, s.e));
        check(after, "redone");
    }
}

INSTANTIATE_TEST_SUITE_P(
    EveryKind, HistorySteps,
    ::testing::Combine(::testing::ValuesIn(StepCases()),
                       ::testing::Values(Shape{pf24bit, 203, 117}, Shape{pf8bit, 161, 90},
                                         Shape{pf32bit, 77, 51},
                                         Shape{pf24bit, 1500, 1100}), // several bands
                       ::testing::Bool()),
    [](const auto& info) {
        const Shape& shape = std::get<1>(info.param);
        return std::string(std::get<0>(info.param).name) + "_" +
               std::to_string(8 * BytesPerPixel(shape.format)) + "bit" +
               std::to_string(shape.width) + "x" + std::to_string(shape.height) +
               (std::get<2>(info.param) ? "_Compressed" : "_AsCommitted");
    });

// Undo and Redo pressed while the step's picture is being compressed, at every moment of the
// compression: each gets the exact picture, and the step is kept for the next press.
TEST(History, UndoRacingTheCompressionLosesNothing) {
    TBitmap start;
    Pattern(start, 2400, 1800, pf24bit, 11); // several bands of a few milliseconds each
    Session s(start);
    ThresholdPicture(s.working, 120);
    ASSERT_TRUE(CommitEdit(s.working, s.e));
    TBitmap after;
    after.Assign(s.e.BackupBitmap);
    std::mt19937 gen(3);
    for (int i = 0; i < 40; ++i) {
        std::this_thread::sleep_for(std::chrono::microseconds(gen() % 8000));
        ASSERT_TRUE(UndoEdit(s.working, s.e)) << i;
        ASSERT_TRUE(Same(s.working, start)) << i;
        ASSERT_TRUE(Same(s.e.BackupBitmap, start)) << i;
        std::this_thread::sleep_for(std::chrono::microseconds(gen() % 8000));
        ASSERT_TRUE(RedoEdit(s.working, s.e)) << i;
        ASSERT_TRUE(Same(s.working, after)) << i;
        ASSERT_TRUE(Same(s.e.BackupBitmap, after)) << i;
    }
    // A new step while the last one's picture is compressed, then both undone.
    ComplementPicture(s.working);
    ASSERT_TRUE(CommitEdit(s.working, s.e));
    ASSERT_TRUE(UndoEdit(s.working, s.e));
    ASSERT_TRUE(UndoEdit(s.working, s.e));
    EXPECT_TRUE(Same(s.working, start));
    s.e.History.WaitForCompression();
    EXPECT_EQ(s.e.History.StepsAhead(), 2u);
}

// Whole-picture steps that keep the size, format and palette keep the difference between the
// two pictures: several in a row, on every format, with photo data and storage that change
// with the pixels, undone to the start, redone to the end and undone again, both while the
// differences are still being compressed and once they are; every state comes back exactly.
TEST(History, StepsOfOneLayoutComeBackExactlyFromTheirDifferences) {
    for (const TPixelFormat format : {pf24bit, pf8bit, pf32bit}) {
        for (const bool settled : {false, true}) {
            SCOPED_TRACE(::testing::Message() << 8 * BytesPerPixel(format) << "bit"
                                              << (settled ? " settled" : " pending"));
            TBitmap start;
            Pattern(start, 1300, 900, format, 5); // several bands
            Session s(start);
            std::vector<std::unique_ptr<TBitmap>> states;
            auto snapshot = [&] {
                states.push_back(std::make_unique<TBitmap>());
                states.back()->Assign(s.e.BackupBitmap);
            };
            snapshot();
            const std::vector<std::pair<const char*, TOperationArgs>> steps = {
                {"brightness-contrast", {{25, 10}}},
                {"threshold", {{90}}},
                {"brightness-contrast", {{-40, 0}}},
                {"lowpass", {{3}}},
                {"greyscale", {}},
                {"brightness-contrast", {{7, -30}}}};
            int n = 0;
            for (const auto& [name, args] : steps) {
                const TOperation& op = *OperationNamed(name);
                TBitmap result;
                op.Apply(s.working, result, args, 0);
                if (Same(result, s.working))
                    continue; // (greyscale of a picture already grey, threshold of 1 bit)
                auto meta = std::make_shared<TPictureMeta>();
                meta->exif = {'M', 'M', 0, std::uint8_t(42 + n)};
                result.SetMeta(meta);
                result.SetStorage(TStorage{8 + n++, false});
                s.working.TakeFrom(result);
                ASSERT_TRUE(CommitOperation(s.working, s.e, op, args)) << name;
                ASSERT_EQ(s.e.History.LastStepKind(), TEditHistory::WholeStep) << name;
                snapshot();
                if (settled)
                    s.e.History.WaitForCompression();
            }
            ASSERT_GE(states.size(), 5u);
            const std::size_t last = states.size() - 1;
            auto check = [&](std::size_t i) {
                EXPECT_TRUE(Same(s.e.BackupBitmap, *states[i])) << "state " << i;
                EXPECT_TRUE(Same(s.working, *states[i])) << "state " << i;
                EXPECT_EQ(s.e.BackupBitmap.Meta(), states[i]->Meta()) << "state " << i;
                EXPECT_EQ(s.e.BackupBitmap.Storage(), states[i]->Storage()) << "state " << i;
                EXPECT_TRUE(s.working.IsSyncedWith(s.e.BackupBitmap)) << "state " << i;
            };
            for (int round = 0; round < 2; ++round) {
                for (std::size_t i = last; i > 0; --i) {
                    ASSERT_TRUE(UndoEdit(s.working, s.e));
                    check(i - 1);
                    if (settled)
                        s.e.History.WaitForCompression();
                }
                for (std::size_t i = 1; i <= last; ++i) {
                    ASSERT_TRUE(RedoEdit(s.working, s.e));
                    check(i);
                }
                // Back two and forward one, then a new step from there drops the one ahead.
                ASSERT_TRUE(UndoEdit(s.working, s.e));
                ASSERT_TRUE(UndoEdit(s.working, s.e));
                ASSERT_TRUE(RedoEdit(s.working, s.e));
                check(last - 1);
                ASSERT_TRUE(RedoEdit(s.working, s.e));
                check(last);
            }
            BrightnessContrastPicture(s.working, 12, 0);
            ASSERT_TRUE(CommitEdit(s.working, s.e));
            ASSERT_TRUE(UndoEdit(s.working, s.e));
            check(last);
            ASSERT_TRUE(UndoEdit(s.working, s.e));
            check(last - 1);
            ASSERT_TRUE(RedoEdit(s.working, s.e));
            ASSERT_TRUE(RedoEdit(s.working, s.e));
            ASSERT_TRUE(UndoEdit(s.working, s.e));
            check(last);
        }
    }
}

// A brightness step's difference is nearly the same byte everywhere: once compressed it takes
// a tiny part of the picture, both while behind and once undone.
TEST(History, ABrightnessStepKeepsAlmostNothing) {
    TBitmap start;
    Noise(start, 1200, 800, pf24bit, 21); // a picture that cannot itself shrink
    const std::int64_t picture = start.Stride() * start.Height();
    Session s(start);
    for (int y = 0; y < 800; ++y)
        for (int i = 0; i < 3600; ++i)
            s.working.ScanLine(y)[i] = std::uint8_t(start.ScanLine(y)[i] + 3); // modulo 256
    ASSERT_TRUE(CommitEdit(s.working, s.e));
    s.e.History.WaitForCompression();
    EXPECT_EQ(s.e.History.LastStepKind(), TEditHistory::WholeStep);
    EXPECT_LT(s.e.History.Bytes(), picture / 100);
    ASSERT_TRUE(UndoEdit(s.working, s.e));
    EXPECT_TRUE(Same(s.working, start));
    EXPECT_LT(s.e.History.Bytes(), picture / 100);
}

// A commit that fails after the step was recorded gives the backup back exactly.
TEST(History, AbandoningADifferenceStepGivesTheBackupBack) {
    TBitmap start;
    Pattern(start, 300, 200, pf24bit, 4);
    auto meta = std::make_shared<TPictureMeta>();
    start.SetMeta(meta);
    TEditHistory history;
    TBitmap backup, working;
    backup.Assign(start);
    working.Assign(start);
    ThresholdPicture(working, 100);
    working.SetMeta(nullptr);
    ASSERT_TRUE(history.Record(working, backup));
    ASSERT_EQ(history.LastStepKind(), TEditHistory::WholeStep);
    history.Abandon(working, backup);
    EXPECT_TRUE(Same(backup, start));
    EXPECT_EQ(backup.Meta(), start.Meta());
    EXPECT_FALSE(history.CanUndo());
}

// The budget counts pictures as compressed: ten whole-picture steps whose pictures shrink fit
// where two plain ones would, with no word of dropping. Pictures that cannot shrink make the
// history drop its oldest steps, and the notice of it is given once, until the history starts
// again.
TEST(History, TheBudgetCountsCompressedStepsAndNoticesDroppingOnce) {
    TBitmap smooth;
    Pattern(smooth, 512, 256, pf24bit, 12);
    const std::int64_t picture = smooth.Stride() * 256;
    {
        Session s(smooth, picture * 2 + picture / 2);
        for (int i = 0; i < 10; ++i) {
            ComplementPicture(s.working);
            ASSERT_TRUE(CommitEdit(s.working, s.e));
            EXPECT_EQ(s.e.History.LastStepKind(), TEditHistory::WholeStep);
        }
        EXPECT_EQ(s.e.History.StepsBehind(), 10u);
        EXPECT_FALSE(s.e.History.TakeDropNotice());
    }
    TBitmap noise;
    Noise(noise, 512, 256, pf24bit, 13);
    Session s(noise, picture * 2 + picture / 2);
    for (int i = 0; i < 2; ++i) {
        ComplementPicture(s.working);
        ASSERT_TRUE(CommitEdit(s.working, s.e));
    }
    EXPECT_FALSE(s.e.History.TakeDropNotice());
    for (int i = 0; i < 6; ++i) {
        ComplementPicture(s.working);
        ASSERT_TRUE(CommitEdit(s.working, s.e));
        EXPECT_EQ(s.e.History.StepsBehind(), 2u);
        EXPECT_EQ(s.e.History.TakeDropNotice(), i == 0) << i;
    }
    s.e.History.Clear();
    for (int i = 0; i < 3; ++i) {
        ComplementPicture(s.working);
        CommitEdit(s.working, s.e);
    }
    EXPECT_TRUE(s.e.History.TakeDropNotice());
    EXPECT_FALSE(s.e.History.TakeDropNotice());
}

} // namespace
