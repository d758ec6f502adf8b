// Restoring during a drag copies only what changed since the last restore or commit; the
// result must be exactly that of a full copy.
#include <QApplication>

#include <random>

#include "bitmap/TCanvas.h"
#include "editing/EditorState.h"
#include "support/FormsFixture.h"

namespace {

struct RestoreCase {
    int w, h;
    TPixelFormat pf;
    unsigned seed;
};

class FastRestoreTest : public ::testing::TestWithParam<RestoreCase> {};

// Random marks of every kind, some reaching past the edges; after each batch the restore
// gives the backup's pixels.
TEST_P(FastRestoreTest, EqualsAFullCopy) {
    const RestoreCase& c = GetParam();
    TBitmap backup, working, clip;
    FillPattern(backup, c.w, c.h, c.pf, c.seed);
    FillPattern(clip, 37, 23, pf24bit, c.seed + 1);
    working.Assign(backup);
    Commit(working, backup);
    std::mt19937 rng(c.seed);
    auto coord = [&](int n) { return int(rng() % unsigned(n + 80)) - 40; };
    TCanvas& cv = working.Canvas();
    for (int round = 0; round < 40; ++round) {
        const int marks = 1 + int(rng() % 4);
        for (int m = 0; m < marks; ++m) {
            cv.Pen.Mode = TPenMode(rng() % 3);
            cv.Pen.Style = TPenStyle(rng() % 4);
            cv.Pen.Width = int(rng() % 9);
            cv.Pen.Color = rng() & 0xFFFFFF;
            cv.Brush.Style = rng() % 3 ? bsClear : bsSolid;
            const int x1 = coord(c.w), y1 = coord(c.h), x2 = coord(c.w), y2 = coord(c.h);
            switch (rng() % 5) {
            case 0:
                cv.Rectangle(x1, y1, x2, y2);
                break;
            case 1:
                cv.Ellipse(x1, y1, x2, y2);
                break;
            case 2:
                cv.MoveTo(x1, y1);
                cv.LineTo(x2, y2);
                break;
            case 3:
                cv.Draw(x1, y1, clip);
                break;
            case 4:
                cv.FillRect(TRect{x1, y1, x2, y2});
                break;
            }
        }
        ASSERT_TRUE(working.IsSyncedWith(backup)) << "canvas marks keep the sync";
        Restore(working, backup);
        ASSERT_TRUE(SameBitmap(working, backup)) << "round " << round;
        ASSERT_TRUE(working.ChangedRects().empty());
    }
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, FastRestoreTest,
    ::testing::Values(RestoreCase{300, 200, pf24bit, 1}, RestoreCase{130, 70, pf8bit, 2},
                      RestoreCase{65, 129, pf32bit, 3}, RestoreCase{1, 1, pf24bit, 4},
                      RestoreCase{64, 64, pf8bit, 5}, RestoreCase{257, 3, pf24bit, 6}));

// Anything that is not a canvas change makes the next restore a full copy.
TEST(FastRestore, WritesThroughRowsAndChangesOfTheBackupCopyEverything) {
    TBitmap backup, working;
    FillPattern(backup, 200, 150, pf24bit, 1);
    working.Assign(backup);
    Commit(working, backup);
    working.ScanLine(100)[30] ^= 0xFF;
    Restore(working, backup);
    EXPECT_TRUE(SameBitmap(working, backup));

    backup.ScanLine(7)[9] ^= 0xFF; // the backup changes behind the working bitmap's back
    Restore(working, backup);
    EXPECT_TRUE(SameBitmap(working, backup));

    TBitmap other;
    FillPattern(other, 200, 150, pf24bit, 2);
    Restore(working, other); // a different bitmap of the same size
    EXPECT_TRUE(SameBitmap(working, other));
    Restore(working, backup);
    EXPECT_TRUE(SameBitmap(working, backup));
}

TEST(FastRestore, NotFooledByANewBitmapAtTheAddressOfTheOld) {
    TBitmap working;
    for (unsigned seed = 1; seed < 20; ++seed) {
        auto backup = std::make_unique<TBitmap>();
        FillPattern(*backup, 70, 70, pf8bit, seed);
        Restore(working, *backup); // sizes differ at first: nothing synced
        working.Assign(*backup);
        working.MarkSyncedWith(*backup);
        backup.reset();
        auto next = std::make_unique<TBitmap>();
        FillPattern(*next, 70, 70, pf8bit, seed + 100);
        Restore(working, *next);
        ASSERT_TRUE(SameBitmap(working, *next)) << seed;
    }
}

// In the window: painting the view between moves must not make the next restore copy the
// whole picture, and every restore still gives exactly the backup.
class DragRestoreTest : public FormsTest {};

TEST_F(DragRestoreTest, PaintingBetweenMovesKeepsTheRestorePartial) {
    TBitmap b;
    FillPattern(b, 400, 300, pf24bit, 4);
    LoadPicture(b);
    State().Tool = ToolEllipse;
    State().PenWidth = 8;
    Press(20, 20);
    for (int i = 0; i < 12; ++i) {
        Move(60 + 25 * i, 40 + 20 * i);
        Form1->Image1->repaint();
        QApplication::processEvents();
        const std::vector<TRect> changed = Working().ChangedRects();
        ASSERT_TRUE(Working().IsSyncedWith(State().BackupBitmap)) << i;
        std::int64_t area = 0;
        for (const TRect& r : changed)
            area += std::int64_t(r.Width()) * r.Height();
        EXPECT_LT(area, 400 * 300) << "move " << i;
        TBitmap full;
        full.Assign(State().BackupBitmap);
        Restore(Working(), State().BackupBitmap);
        ASSERT_TRUE(SameBitmap(Working(), full)) << i;
    }
    Release(350, 270);
    EXPECT_TRUE(SameBitmap(Working(), State().BackupBitmap));
}

} // namespace
