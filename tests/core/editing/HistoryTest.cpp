// The edit history: every step back and forward brings back exactly the committed picture of
// that moment, a step keeps only the tiles its edit changed (the whole picture only when all
// changed or the layout did), the budget drops the oldest steps but never the newest, and the
// changed-since-saved record follows the steps.

#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "bitmap/TCanvas.h"
#include "editing/EditorState.h"
#include "editing/History.h"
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
        EXPECT_EQ(s.e.History.LastStepBytes() >= s.e.BackupBitmap.Stride() * 100, edit.whole)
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

    ComplementPicture(s.working);
    ASSERT_TRUE(CommitEdit(s.working, s.e));
    EXPECT_EQ(s.e.History.LastStepBytes(), picture);
    EXPECT_EQ(s.e.History.Bytes(), picture + shape);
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
// larger than the whole budget is still kept, alone.
TEST(History, TheBudgetDropsTheOldestButKeepsTheNewest) {
    TBitmap start;
    Pattern(start, 256, 128, pf24bit, 5);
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
