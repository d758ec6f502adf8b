#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/Exception.h"
#include "base/Parallel.h"
#include "bitmap/TBitmap.h"
#include "bitmap/TCanvas.h"
#include "editing/EditorState.h"
#include "support/FormsFixture.h"

TEST(Bitmap, RowsAreTopDownAndPaddedToFourBytes) {
    // A stride is the row's bytes rounded up to a multiple of four: 5 pixels of pf24bit take 15
    // bytes and get 16, 3 take 9 and get 12.
    for (auto [w, pf, stride] : {std::tuple{1, pf8bit, 4},
                                 {5, pf8bit, 8},
                                 {3, pf24bit, 12},
                                 {5, pf24bit, 16},
                                 {3, pf32bit, 12}}) {
        TBitmap b;
        b.Allocate(w, 3, pf);
        EXPECT_EQ(b.Stride(), stride);
        // The difference is positive, so row 1 lies after row 0 in memory.
        EXPECT_EQ(b.ScanLine(1) - b.ScanLine(0), stride);
    }
}

TEST(Bitmap, EmptyBitmapHasNoRows) {
    TBitmap b;
    EXPECT_TRUE(b.Empty());
    EXPECT_EQ(b.ScanLine(0), nullptr);
    EXPECT_FALSE(PicturePresent(b));
    // One zero side is enough for a bitmap to count as no picture, even with a height of 5.
    b.Allocate(0, 5, pf24bit);
    EXPECT_FALSE(PicturePresent(b));
}

TEST(Bitmap, RefusesPicturesOverTheLimitBeforeAllocating) {
    TBitmap b;
    // A row of 70000 one-byte pixels is small in memory, so it is the width that is refused here.
    // The next call has shorter sides but would need 4.8 billion bytes.
    EXPECT_THROW(b.Allocate(70000, 1, pf8bit), Exception);
    EXPECT_THROW(b.Allocate(40000, 40000, pf24bit), Exception);
    try {
        b.Allocate(65536, 65536, pf32bit);
        FAIL();
    } catch (const Exception& e) {
        EXPECT_NE(std::string(e.what()).find("65536 x 65536"), std::string::npos) << e.what();
    }
    // A refused Allocate leaves the bitmap as it was, here still empty.
    EXPECT_TRUE(b.Empty());
}

TEST(Bitmap, PixelFormatConversionsKeepColours) {
    TBitmap src;
    FillPattern(src, 7, 5, pf24bit);
    TBitmap wide;
    wide.Assign(src);
    wide.SetPixelFormat(pf32bit);
    wide.SetPixelFormat(pf24bit);
    EXPECT_TRUE(SameBitmap(src, wide));

    TBitmap grey;
    FillPattern(grey, 7, 5, pf8bit);
    TBitmap colour;
    colour.Assign(grey);
    colour.SetPixelFormat(pf24bit);
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 7; ++x)
            EXPECT_EQ(colour.PixelColor(x, y), grey.PixelColor(x, y));

    // Down to 8 bits: each pixel takes a nearby palette colour.
    TBitmap reduced;
    reduced.Assign(src);
    reduced.SetPixelFormat(pf8bit);
    EXPECT_EQ(reduced.Palette().size(), 256u);
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 7; ++x) {
            TPaletteEntry a = src.PixelColor(x, y), b = reduced.PixelColor(x, y);
            // The shifts pick out the three colour bytes one at a time and leave the top byte out.
            // Each may differ by at most 26 of 255.
            for (int shift : {0, 8, 16})
                EXPECT_LE(std::abs(int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF)), 26);
        }
}

TEST(Bitmap, SizeSettersKeepTheOverlap) {
    TBitmap b;
    FillPattern(b, 6, 4, pf24bit);
    TBitmap before;
    before.Assign(b);
    // The setters act one after the other: 6 x 4 becomes 3 x 4, then 3 x 8. Only the 3 x 4 overlap
    // has old pixels to compare.
    b.SetWidth(3);
    b.SetHeight(8);
    EXPECT_EQ(b.Width(), 3);
    EXPECT_EQ(b.Height(), 8);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 3; ++x)
            EXPECT_EQ(b.PixelColor(x, y), before.PixelColor(x, y));
    // Row 7 is new, and its colour bytes must be zero rather than left unset.
    EXPECT_EQ(b.PixelColor(0, 7) & 0xFFFFFF, 0u);
}

// Restore and commit, the two steps that bind the working picture to its backup.
struct RestoreCase {
    int backupW, backupH;
};

class RestoreSizes : public ::testing::TestWithParam<RestoreCase> {};

TEST_P(RestoreSizes, RestoreCopiesTheBackupOverItsExtentOnly) {
    const RestoreCase c = GetParam();
    TBitmap working, backup;
    FillPattern(working, 10, 8, pf24bit, 1);
    FillPattern(backup, c.backupW, c.backupH, pf24bit, 2);
    TBitmap before;
    // Restore overwrites the working picture, so its old pixels are kept here to check the area
    // the backup does not reach.
    before.Assign(working);
    Restore(working, backup);
    EXPECT_EQ(working.Width(), 10);
    EXPECT_EQ(working.Height(), 8);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 10; ++x) {
            // Each side is limited on its own. With a 12 x 2 backup, rows 0 and 1 come from the
            // backup over all ten columns and rows 2 to 7 keep their old pixels; a 25 x 30 backup
            // covers everything and its surplus is ignored.
            const bool inside = x < c.backupW && y < c.backupH;
            EXPECT_EQ(working.PixelColor(x, y),
                      inside ? backup.PixelColor(x, y) : before.PixelColor(x, y))
                << x << "," << y;
        }
}

INSTANTIATE_TEST_SUITE_P(Sizes, RestoreSizes,
                         ::testing::Values(RestoreCase{4, 3}, RestoreCase{10, 8},
                                           RestoreCase{25, 30}, RestoreCase{12, 2}));

// The copies of restore and commit shared over threads, with even small pictures split into
// strips of a row or more: every byte arrives, none beyond the backup's extent.
class RestoreThreads : public ::testing::TestWithParam<int> {
  protected:
    void SetUp() override {
        // Both settings are shared by the whole process, so without the resets in TearDown later
        // tests would run with them.
        SetWorkThreads(GetParam());
        SetSmallWorkBytes(0);
    }
    void TearDown() override {
        SetWorkThreads(0);
        SetSmallWorkBytes(-1);
    }
};

TEST_P(RestoreThreads, CopyEveryByteOnce) {
    for (TPixelFormat pf : {pf8bit, pf24bit, pf32bit}) {
        TBitmap working, backup, before;
        // The heights 29 and 23 divide evenly by neither 2 nor 7, so the rows cannot be shared out
        // equally between several threads.
        FillPattern(working, 41, 29, pf, 1);
        FillPattern(backup, 37, 23, pf, 2);
        before.Assign(working);
        Restore(working, backup);
        for (int y = 0; y < 29; ++y)
            for (int x = 0; x < 41; ++x)
                ASSERT_EQ(working.PixelColor(x, y),
                          x < 37 && y < 23 ? backup.PixelColor(x, y) : before.PixelColor(x, y))
                    << x << "," << y;
        // The backup is still 37 x 23 here, so this Commit must also resize it to 41 x 29.
        Commit(working, backup);
        EXPECT_TRUE(SameBitmap(working, backup));
    }
}

INSTANTIATE_TEST_SUITE_P(Threads, RestoreThreads, ::testing::Values(1, 2, 7));

TEST(Commit, CopiesSizeFormatPaletteAndPixelsIndependently) {
    TBitmap working, backup;
    FillPattern(working, 9, 6, pf8bit);
    // The backup starts with another size and format, so nothing of its old layout may survive the
    // commit.
    FillPattern(backup, 3, 3, pf32bit);
    Commit(working, backup);
    EXPECT_TRUE(SameBitmap(working, backup));
    // Later writes to one leave the other alone.
    working.ScanLine(0)[0] ^= 0xFF;
    // Flipping all bits is sure to change the byte. If the two bitmaps shared storage, both sides
    // would change together and compare equal.
    EXPECT_NE(working.ScanLine(0)[0], backup.ScanLine(0)[0]);
    backup.ScanLine(1)[1] ^= 0xFF;
    EXPECT_NE(working.ScanLine(1)[1], backup.ScanLine(1)[1]);
}

// A committed copy reads the picture's own pixels until one of the two is written; every way
// of writing gives the writer pixels of its own first and leaves the other as it was.
struct ShareWriteCase {
    const char* name;
    bool writeBackup; // else the working bitmap is written
    std::function<void(TBitmap&)> write;
};

class SharedPixels : public ::testing::TestWithParam<ShareWriteCase> {};

TEST_P(SharedPixels, WriterCopiesFirstAndTheOtherKeepsItsPixels) {
    const ShareWriteCase& c = GetParam();
    for (TPixelFormat pf : {pf8bit, pf24bit, pf32bit}) {
        TBitmap working, backup, before;
        FillPattern(working, 130, 70, pf);
        before.Assign(working);
        Commit(working, backup);
        ASSERT_TRUE(working.SharesPixelsWith(backup)) << "format " << pf;
        ASSERT_TRUE(SameBitmap(working, backup));
        TBitmap& written = c.writeBackup ? backup : working;
        const TBitmap& other = c.writeBackup ? working : backup;
        c.write(written);
        EXPECT_FALSE(working.SharesPixelsWith(backup)) << "format " << pf;
        EXPECT_TRUE(SameBitmap(other, before)) << "format " << pf;
        EXPECT_FALSE(SameBitmap(written, before)) << "format " << pf;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Writes, SharedPixels,
    ::testing::Values(
        ShareWriteCase{"ScanLine", false, [](TBitmap& b) { b.ScanLine(3)[5] ^= 0xFF; }},
        ShareWriteCase{"Canvas", false,
                       [](TBitmap& b) {
                           b.Canvas().Pen.Mode = pmBlack;
                           b.Canvas().Pen.Width = 3;
                           b.Canvas().MoveTo(0, 0);
                           b.Canvas().LineTo(120, 60);
                       }},
        ShareWriteCase{"PixelWriter", true,
                       [](TBitmap& b) {
                           TPixelWriter w(b);
                           w.Take(TRect{
                               10, 10, 11,
                               11})[10 * BytesPerPixel(b.PixelFormat()) + 10 * w.Stride()] ^= 0x0F;
                       }},
        ShareWriteCase{"AssignOfAnother", true,
                       [](TBitmap& b) {
                           TBitmap other;
                           FillPattern(other, b.Width(), b.Height(), b.PixelFormat());
                           other.ScanLine(0)[0] ^= 0xFF;
                           b.Assign(other);
                       }},
        ShareWriteCase{"Resize", false, [](TBitmap& b) { b.SetSize(90, 90); }},
        ShareWriteCase{"Restore", false,
                       [](TBitmap& b) {
                           TBitmap other;
                           FillPattern(other, b.Width(), b.Height(), b.PixelFormat());
                           other.ScanLine(1)[2] ^= 0x33;
                           Restore(b, other);
                       }}),
    [](const auto& info) { return std::string(info.param.name); });

// A restore or commit with nothing drawn since writes nothing, so the copy stays unmade.
TEST(SharedPixels, RestoreAndCommitOfAnUnchangedPictureKeepOneCopy) {
    TBitmap working, backup;
    FillPattern(working, 200, 100, pf24bit);
    Commit(working, backup);
    Restore(working, backup);
    Commit(working, backup);
    EXPECT_TRUE(working.SharesPixelsWith(backup));
    working.Clear();
    EXPECT_FALSE(backup.Empty());
    EXPECT_EQ(backup.Width(), 200);
}

TEST(Restore, AfterMarksGivesExactlyTheFullCopy) {
    // Marks drawn on the working picture are wiped by the restore, however they were drawn,
    // and the restore that copies only changed tiles gives the pixels of a full copy.
    for (TPixelFormat pf : {pf8bit, pf24bit, pf32bit}) {
        TBitmap working, backup;
        FillPattern(working, 300, 200, pf);
        // Restore can only limit itself to changed tiles once the two pictures are known to match,
        // so they are committed first.
        Commit(working, backup);
        TCanvas& c = working.Canvas();
        for (int i = 0; i < 5; ++i) {
            c.Pen.Mode = pmBlack;
            c.Pen.Width = 2;
            c.Brush.Style = bsClear;
            c.Rectangle(10 + i * 7, 20, 250 - i * 30, 190 - i * 11);
            c.Pen.Width = 8;
            // The left edge lies outside the picture and the pen is 8 wide, so the marks are
            // clipped on one side and spread past the given corners on the others. Restore has to
            // wipe that spread too.
            c.Ellipse(-40, 5 * i, 200 + i, 150);
            Restore(working, backup);
            ASSERT_TRUE(SameBitmap(working, backup)) << "format " << pf << " step " << i;
        }
        // A write that the canvas does not see is wiped too.
        working.ScanLine(150)[77] ^= 0x55;
        Restore(working, backup);
        EXPECT_TRUE(SameBitmap(working, backup));
    }
}

TEST(Commit, AfterCanvasMarksGivesExactlyTheFullCopy) {
    // A commit after drawing copies only what was drawn; the backup must still equal a full
    // copy, and a later restore must still wipe later marks.
    for (TPixelFormat pf : {pf8bit, pf24bit, pf32bit}) {
        TBitmap working, backup;
        FillPattern(working, 300, 200, pf);
        Commit(working, backup);
        TCanvas& c = working.Canvas();
        for (int i = 0; i < 4; ++i) {
            c.Pen.Mode = pmCopy;
            // Each step has its own colour, so a tile left over from an earlier step differs from
            // the new one. The factor reaches 4, giving 0x4080C0, with no carry between the colour
            // bytes.
            c.Pen.Color = 0x102030 * (i + 1);
            c.Pen.Width = 1 + 3 * i;
            c.Brush.Style = bsClear;
            c.Ellipse(5 * i, 10, 290 - 20 * i, 190);
            Commit(working, backup);
            // Assign makes the reference without going through Commit, so a tile that Commit
            // misses shows as a difference.
            TBitmap full;
            full.Assign(working);
            ASSERT_TRUE(SameBitmap(backup, full)) << "format " << pf << " step " << i;
            // This mark is never committed: the restore must bring back the ellipse under it, not
            // the picture from before the ellipse.
            c.Rectangle(0, 0, 100 + i, 50);
            Restore(working, backup);
            ASSERT_TRUE(SameBitmap(working, full)) << "format " << pf << " step " << i;
        }
    }
}

namespace {

// The VmFlags of the mapping of this process that holds address p ("" when none does).
std::string MappingFlags(const void* p) {
    std::FILE* f = std::fopen("/proc/self/smaps", "r");
    if (!f)
        return "";
    const auto at = reinterpret_cast<std::uintptr_t>(p);
    bool inside = false;
    std::string flags;
    char line[512];
    while (std::fgets(line, sizeof line, f)) {
        std::uintptr_t first = 0, end = 0;
        if (std::sscanf(line, "%lx-%lx ", &first, &end) == 2 && std::strchr(line, ':') &&
            std::strchr(line, '-') < std::strchr(line, ' ')) {
            inside = at >= first && at < end;
            continue;
        }
        if (inside && std::strncmp(line, "VmFlags:", 8) == 0) {
            flags = line + 8;
            break;
        }
    }
    std::fclose(f);
    return flags;
}

} // namespace

// A photo's pixels are asked to be backed by huge pages (the mapping is marked "hg", however
// the system then decides), start on a 2 MiB boundary, and the buffer a picture of that size
// frees is the next one's, cleared when the new picture is to be blank; small pictures are
// left to the ordinary allocator.
TEST(Bitmap, LargePixelsAskForHugePagesAndAreReusedBetweenPicturesOfASize) {
    const void* first;
    {
        TBitmap a;
        a.Allocate(3000, 2000, pf24bit);
        first = a.Bits();
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(first) % (std::uintptr_t{2} << 20), 0u);
        EXPECT_NE(MappingFlags(first).find(" hg"), std::string::npos) << MappingFlags(first);
        std::memset(a.ScanLine(0), 0x5A, std::size_t(a.Stride()) * 2000);
    }
    TBitmap b;
    b.Allocate(3000, 2000, pf24bit);
    EXPECT_EQ(b.Bits(), first);
    for (int y : {0, 999, 1999})
        for (int x : {0, 1500, 8999})
            ASSERT_EQ(b.Bits()[std::size_t(y) * std::size_t(b.Stride()) + std::size_t(x)], 0);
    TBitmap c; // the kept buffer is b's now: c gets one of its own
    c.Allocate(3000, 2000, pf24bit);
    EXPECT_NE(c.Bits(), b.Bits());
    TBitmap small;
    small.Allocate(40, 30, pf24bit);
    EXPECT_EQ(MappingFlags(small.Bits()).find(" hg"), std::string::npos);
}

// A write through the writer is recorded as it is taken, so a restore from the backup brings
// back exactly the pixels written, and the view hears of them in the announcement the writer
// was made with.
TEST(PixelWriter, WritesAreRecordedAndAnnounced) {
    struct Case {
        TPixelWriter::TAnnounce how;
        std::vector<TRect> heard;
    };
    const TRect a{3, 2, 9, 4}, b{70, 100, 80, 101}, c{5, 130, 6, 131};
    const Case cases[] = {
        {TPixelWriter::Each, {a, b, c}},
        {TPixelWriter::AsOne, {a.United(b).United(c)}},
        // a in the band of rows 0..63, b in 64..127, c in 128..191
        {TPixelWriter::ByBands, {a, b, c}},
    };
    for (const Case& k : cases) {
        TBitmap backup, working;
        backup.Allocate(100, 140, pf24bit);
        working.Assign(backup);
        working.MarkSyncedWith(backup);
        std::vector<TRect> heard;
        working.SetOnChange([&](const TRect& r) { heard.push_back(r); });
        {
            TPixelWriter w(working, k.how);
            for (const TRect& r : {a, b, c}) {
                std::uint8_t* row = w.Take(r);
                for (int y = r.Top; y < r.Bottom; ++y, row += w.Stride())
                    std::memset(row + r.Left * 3, 0xAB, std::size_t(r.Width()) * 3);
            }
            EXPECT_TRUE(heard.empty()) << "announced before the writer let go";
        }
        ASSERT_EQ(heard.size(), k.heard.size()) << int(k.how);
        for (std::size_t i = 0; i < heard.size(); ++i) {
            EXPECT_EQ(heard[i].Left, k.heard[i].Left) << int(k.how) << " " << i;
            EXPECT_EQ(heard[i].Top, k.heard[i].Top) << int(k.how) << " " << i;
            EXPECT_EQ(heard[i].Right, k.heard[i].Right) << int(k.how) << " " << i;
            EXPECT_EQ(heard[i].Bottom, k.heard[i].Bottom) << int(k.how) << " " << i;
        }
        EXPECT_FALSE(SameBitmap(working, backup));
        EXPECT_TRUE(working.IsSyncedWith(backup)) << "a partial write keeps the tile record";
        Restore(working, backup);
        EXPECT_TRUE(SameBitmap(working, backup)) << int(k.how) << ": a written pixel survived";
    }
}
