// The image operations on whole bitmaps, as the menu commands and the command-line tool
// apply them.

#include "ops/PictureOps.h"
#include "base/Exception.h"
#include "base/Parallel.h"
#include "base/Work.h"
#include "bitmap/TBitmap.h"
#include "core/ops/ReferenceKernels.h"
#include "ops/ByteRaster.h"
#include "ops/Kernels.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace {

// Entry i is opaque with three equal channels, so entry 128 is 0xFF808080. All 256 entries exist,
// so every random byte in an 8-bit picture is a valid index.
const std::vector<TPaletteEntry> GreyPalette = [] {
    std::vector<TPaletteEntry> p;
    for (std::uint32_t i = 0; i < 256; ++i)
        p.push_back(0xFF000000u | (i << 16) | (i << 8) | i);
    return p;
}();

// The bytes depend only on size, format and seed, because std::mt19937 gives the same sequence for
// the same seed. Tests rely on this to build two identical pictures with two calls. Only picture
// bytes are written here, and row padding is left as Allocate made it.
void FillRandom(TBitmap& b, int w, int h, TPixelFormat pf, unsigned seed) {
    b.Allocate(w, h, pf);
    if (pf == pf8bit)
        b.SetPalette(GreyPalette);
    std::mt19937 gen(seed);
    for (int r = 0; r < h; ++r)
        for (int i = 0; i < w * BytesPerPixel(pf); ++i)
            b.ScanLine(r)[i] = static_cast<std::uint8_t>(gen());
}

// The picture bytes of a bitmap, row after row, without padding.
std::vector<std::uint8_t> Bytes(const TBitmap& b) {
    // The result carries no shape: 37x21 and 21x37 pictures in one format give vectors of equal
    // length. Callers that care about the size therefore compare Width and Height separately.
    std::vector<std::uint8_t> out;
    for (int r = 0; r < b.Height(); ++r) {
        const std::uint8_t* row = b.ScanLine(r);
        out.insert(out.end(), row,
                   row + std::ptrdiff_t{b.Width()} * BytesPerPixel(b.PixelFormat()));
    }
    return out;
}

// One operation stated twice: as the library call that changes a bitmap in place, and as the
// reference rule it must agree with.
struct OpCase {
    const char* name;
    std::function<void(TBitmap&)> ours;
    // The rule on a raster; flips and turns write a second raster.
    std::function<void(const ByteRaster&, const ByteRaster&)> rule;
    // Tells the test where the rule leaves its result: in the second raster when true, in the
    // first when false.
    bool movesPixels;
    // Set for the quarter turns, whose 37x21 source becomes a 21x37 result. It decides the size of
    // the second raster and the size expected of the picture.
    bool swapsSize;
};

std::vector<OpCase> Operations() {
    // Adapts a rule that works on one raster to the two-raster signature by ignoring the second
    // argument. The rule is captured by value because the returned lambda outlives this function's
    // locals.
    auto inPlace = [](std::function<void(const ByteRaster&)> f) {
        return [f](const ByteRaster& r, const ByteRaster&) { f(r); };
    };
    std::vector<OpCase> ops = {
        {"Complement", [](TBitmap& b) { ComplementPicture(b); }, inPlace(reference::Complement),
         false, false},
        {"Threshold128", [](TBitmap& b) { ThresholdPicture(b, 128); },
         inPlace([](const ByteRaster& r) { reference::Threshold(r, r, 128); }), false, false},
        {"LowPass3", [](TBitmap& b) { LowPassPicture(b, 3); },
         inPlace([](const ByteRaster& r) { reference::LowPass(r, 3); }), false, false},
    };
    // Codes 0 and 1 are the flips, which keep the size, and 2 and 3 the turns, which swap it. The
    // lambdas capture code by value since they run after the loop has ended.
    for (int code = 0; code < 4; ++code)
        ops.push_back({code < 2 ? "Flip" : "Turn",
                       [code](TBitmap& b) { FlipRotatePicture(b, TFlipRotate(code)); },
                       [code](const ByteRaster& s, const ByteRaster& t) {
                           reference::FlipRotate(s, t, code);
                       },
                       true, code >= 2});
    return ops;
}

class PictureOps : public ::testing::TestWithParam<TPixelFormat> {};

// Runs the library call on one random picture and the reference rule on an identical one, then
// compares size, format, palette and bytes. The palette is checked against the picture's own
// earlier one, because the rule works on bare rasters and the bitmap it fills gets no palette
// here.
TEST_P(PictureOps, ActLikeTheRuleAndKeepFormatAndPalette) {
    const TPixelFormat pf = GetParam();
    for (const OpCase& op : Operations()) {
        TBitmap picture, expected, moved;
        FillRandom(picture, 37, 21, pf, 5);
        FillRandom(expected, 37, 21, pf, 5);
        const std::vector<TPaletteEntry> palette = picture.Palette();
        // For operations that stay in place this second raster is ignored by the rule, so pointing
        // it at the same pixels is harmless. For the others it is replaced below.
        ByteRaster target = RasterOf(expected);
        if (op.movesPixels) {
            // The bitmap must be allocated before its raster is taken, since the raster holds a
            // pointer to the pixels along with their size and stride.
            moved.Allocate(op.swapsSize ? 21 : 37, op.swapsSize ? 37 : 21, pf);
            target = RasterOf(moved);
        }
        op.rule(RasterOf(expected), target);
        op.ours(picture);
        const TBitmap& want = op.movesPixels ? moved : expected;
        EXPECT_EQ(picture.Width(), op.swapsSize ? 21 : 37) << op.name;
        EXPECT_EQ(picture.Height(), op.swapsSize ? 37 : 21) << op.name;
        EXPECT_EQ(picture.PixelFormat(), pf) << op.name;
        EXPECT_EQ(picture.Palette(), palette) << op.name;
        EXPECT_EQ(Bytes(picture), Bytes(want)) << op.name;
    }
}

INSTANTIATE_TEST_SUITE_P(Formats, PictureOps, ::testing::Values(pf8bit, pf24bit, pf32bit),
                         [](const auto& info) {
                             // GoogleTest needs unique alphanumeric suffixes; one, three and four
                             // bytes per pixel give 8bit, 24bit and 32bit.
                             return std::to_string(8 * BytesPerPixel(info.param)) + "bit";
                         });

// The values tried lie just outside each range: -1 and 256 for the threshold, -1 and 16 for the
// passes, -1 and 4 for the flip code. One picture goes through all the refused calls, so a single
// comparison afterwards shows that none of them changed it.
TEST(PictureOpsArguments, OutOfRangeValuesThrowAndLeaveThePicture) {
    TBitmap picture;
    FillRandom(picture, 5, 4, pf24bit, 9);
    const std::vector<std::uint8_t> before = Bytes(picture);
    EXPECT_THROW(ThresholdPicture(picture, -1), Exception);
    EXPECT_THROW(ThresholdPicture(picture, 256), Exception);
    EXPECT_THROW(LowPassPicture(picture, -1), Exception);
    EXPECT_THROW(LowPassPicture(picture, 16), Exception);
    EXPECT_THROW(FlipRotatePicture(picture, TFlipRotate(-1)), Exception);
    EXPECT_THROW(FlipRotatePicture(picture, TFlipRotate(4)), Exception);
    EXPECT_EQ(Bytes(picture), before);
    EXPECT_EQ(picture.Width(), 5);
    try {
        ThresholdPicture(picture, 300);
    } catch (const Exception& e) {
        // The message has to quote the refused value, so that the user can see which number was
        // wrong.
        EXPECT_NE(std::string(e.what()).find("300"), std::string::npos) << e.what();
    }
}

// A default-constructed bitmap has no pixels. Valid arguments must then neither throw nor give it
// a size, even with 15 passes, the largest count used in these tests.
TEST(PictureOpsArguments, EmptyPictureIsLeftEmpty) {
    TBitmap picture;
    ComplementPicture(picture);
    ThresholdPicture(picture, 3);
    LowPassPicture(picture, 15);
    FlipRotatePicture(picture, frQuarterTurnClockwise);
    EXPECT_TRUE(picture.Empty());
}

// ---- bands ----

// An operation in both forms: banded into a new picture, and the kernel over the whole
// picture in place (or into a second raster).
struct BandedCase {
    const char* name;
    // The arguments are the source, the result and the number of rows in a band.
    std::function<void(const TBitmap&, TBitmap&, int)> banded;
    // Replaces the picture's content with the kernel's result, computed without bands, which
    // serves as the expected value.
    std::function<void(TBitmap&)> whole;
};

std::vector<BandedCase> BandedOperations() {
    std::vector<BandedCase> ops = {
        {"Complement", [](const TBitmap& s, TBitmap& r, int b) { ComplementPicture(s, r, b); },
         [](TBitmap& p) { ComplementRaster(RasterOf(p)); }},
        {"Threshold77", [](const TBitmap& s, TBitmap& r, int b) { ThresholdPicture(s, r, 77, b); },
         [](TBitmap& p) { ThresholdRaster(RasterOf(p), RasterOf(p), 77); }},
    };
    // One and two passes are the short cases and 15 is the top of the range, as 16 is refused.
    for (int passes : {1, 2, 15})
        ops.push_back(
            {passes == 1   ? "LowPass1"
             : passes == 2 ? "LowPass2"
                           : "LowPass15",
             [passes](const TBitmap& s, TBitmap& r, int b) { LowPassPicture(s, r, passes, b); },
             [passes](TBitmap& p) { LowPassFilter(RasterOf(p), passes); }});
    for (int code = 0; code < 4; ++code)
        ops.push_back({code == 0   ? "FlipVertical"
                       : code == 1 ? "FlipHorizontal"
                       : code == 2 ? "TurnClockwise"
                                   : "TurnCounterClockwise",
                       [code](const TBitmap& s, TBitmap& r, int b) {
                           FlipRotatePicture(s, r, TFlipRotate(code), b);
                       },
                       [code](TBitmap& p) {
                           // The flip and turn kernel writes to a separate raster, so the result
                           // is built in a temporary bitmap, with width and height exchanged for
                           // codes 2 and 3. The palette is copied over before the picture takes
                           // the temporary's content, so that 8-bit cases have one to hand over.
                           TBitmap t;
                           const bool turn = code >= 2;
                           t.Allocate(turn ? p.Height() : p.Width(), turn ? p.Width() : p.Height(),
                                      p.PixelFormat());
                           t.SetPalette(p.Palette());
                           FlipRotateRaster(ConstRasterOf(p), RasterOf(t), code);
                           p.TakeFrom(t);
                       }});
    return ops;
}

// Whatever the bands, the banded form gives exactly the whole-picture kernel's bytes, leaves
// the source alone, zeroes the row padding and reports every row of the result as done.
TEST(PictureOpsBands, GiveTheWholePictureResultWhateverTheBands) {
    struct Size {
        int w, h;
    };
    // The sizes and bands are chosen to meet uneven splits: 97 rows in bands of 7 leave 6 over,
    // and a band of 64 is taller than a 40-row picture. A turn changes the number of result rows,
    // so 13x40 gives 13 rows to divide.
    for (const BandedCase& op : BandedOperations())
        for (TPixelFormat pf : {pf8bit, pf24bit, pf32bit})
            for (Size size : {Size{5, 1}, Size{3, 2}, Size{7, 3}, Size{13, 40}, Size{9, 97}})
                for (int bandRows : {1, 2, 3, 7, 64, 0}) {
                    TBitmap source, expected, result;
                    FillRandom(source, size.w, size.h, pf, unsigned(size.w * 100 + size.h));
                    expected.Assign(source);
                    op.whole(expected);
                    const std::vector<std::uint8_t> before = Bytes(source);
                    TWork work;
                    {
                        // The scope makes this TWork the one the operation reports to. It closes
                        // before the counters are read below.
                        TWorkScope scope(&work);
                        op.banded(source, result, bandRows);
                    }
                    const std::string where =
                        std::string(op.name) + " " + std::to_string(8 * BytesPerPixel(pf)) +
                        "-bit " + std::to_string(size.w) + "x" + std::to_string(size.h) +
                        " bands of " + std::to_string(bandRows);
                    // The sizes are asserted first because equal bytes alone would not tell a 5x1
                    // result from a 1x5 one.
                    ASSERT_EQ(result.Width(), expected.Width()) << where;
                    ASSERT_EQ(result.Height(), expected.Height()) << where;
                    EXPECT_EQ(result.PixelFormat(), pf) << where;
                    EXPECT_EQ(result.Palette(), source.Palette()) << where;
                    EXPECT_EQ(Bytes(result), Bytes(expected)) << where;
                    EXPECT_EQ(Bytes(source), before) << where;
                    // The bytes from here up to the stride are padding; a 24-bit row 3 pixels wide
                    // uses 9 bytes.
                    const std::ptrdiff_t used = std::ptrdiff_t{result.Width()} * BytesPerPixel(pf);
                    for (int r = 0; r < result.Height(); ++r)
                        for (std::ptrdiff_t i = used; i < result.Stride(); ++i)
                            ASSERT_EQ(result.ScanLine(r)[i], 0) << where << " padding row " << r;
                    EXPECT_EQ(work.Done.load(), work.Total.load()) << where;
                    // Progress is counted in rows of the result, not of the source: a 5x1 picture
                    // turned by a quarter must report 5.
                    EXPECT_EQ(work.Total.load(), result.Height()) << where;
                }
}

// A cancelled piece of work stops at the next band with TWorkCancelled; the picture is as
// it was.
TEST(PictureOpsBands, CancelledWorkStopsAndLeavesThePicture) {
    for (const BandedCase& op : BandedOperations()) {
        TBitmap picture, result;
        FillRandom(picture, 11, 50, pf24bit, 3);
        const std::vector<std::uint8_t> before = Bytes(picture);
        TWork work;
        // Cancelled before the operation starts, so the test needs no second thread and no timing.
        work.Cancelled = true;
        // Declared after the TWork, so it is destroyed first and does not outlast the object it
        // points to, even when the loop goes on to the next case.
        TWorkScope scope(&work);
        EXPECT_THROW(op.banded(picture, result, 4), TWorkCancelled) << op.name;
        // At most one band of 4 rows out of the 50 may be counted as done before the cancellation
        // is noticed.
        EXPECT_LE(work.Done.load(), 4) << op.name;
        EXPECT_EQ(Bytes(picture), before) << op.name;
    }
}

// The in-place forms, shared over several threads even for small pictures: without a TWork
// (as the command-line tool runs them, on the picture's own pixels) and with one, the same
// bytes as the operation into a new picture, with zero row padding; a cancelled TWork leaves
// the picture as it was.
TEST(PictureOpsInPlace, GiveTheNewPicturesBytesWithOrWithoutWorkAndCancelCleanly) {
    // Seven threads and a small-work limit of zero bytes make even a 33x1 picture go through the
    // threaded path. Both settings hold beyond this test's calls, hence the two calls at its end.
    SetWorkThreads(7);
    SetSmallWorkBytes(0);
    struct Case {
        const char* name;
        std::function<void(TBitmap&)> inPlace;
        std::function<void(const TBitmap&, TBitmap&)> into;
    };
    const std::vector<Case> cases = {
        {"Complement", [](TBitmap& b) { ComplementPicture(b); },
         [](const TBitmap& s, TBitmap& r) { ComplementPicture(s, r); }},
        {"Threshold", [](TBitmap& b) { ThresholdPicture(b, 90); },
         [](const TBitmap& s, TBitmap& r) { ThresholdPicture(s, r, 90); }},
        {"FlipVertical", [](TBitmap& b) { FlipRotatePicture(b, frFlipVertical); },
         [](const TBitmap& s, TBitmap& r) { FlipRotatePicture(s, r, frFlipVertical); }},
        {"FlipHorizontal", [](TBitmap& b) { FlipRotatePicture(b, frFlipHorizontal); },
         [](const TBitmap& s, TBitmap& r) { FlipRotatePicture(s, r, frFlipHorizontal); }},
    };
    // Heights 1 and 2 give fewer rows than threads, and 61 and 300 do not divide evenly by 7. The
    // odd heights also leave a middle row that a vertical flip has to keep in place.
    for (const Case& c : cases)
        for (TPixelFormat pf : {pf8bit, pf24bit, pf32bit})
            for (int h : {1, 2, 61, 300}) {
                const std::string where = std::string(c.name) + " " +
                                          std::to_string(8 * BytesPerPixel(pf)) + "-bit 33x" +
                                          std::to_string(h);
                TBitmap source, want;
                FillRandom(source, 33, h, pf, unsigned(h));
                // Padding bytes that are not zero, as a reader might leave them.
                for (int r = 0; r < h; ++r)
                    for (std::int64_t i = 33 * BytesPerPixel(pf); i < source.Stride(); ++i)
                        source.ScanLine(r)[i] = 0xA5;
                // The form that writes a new picture supplies the expected bytes. The bands test
                // above has already held it against the whole-picture kernels.
                c.into(source, want);
                for (bool withWork : {false, true}) {
                    TBitmap picture;
                    picture.Assign(source);
                    TWork work;
                    {
                        // A null pointer gives the run without a TWork, so both runs share the
                        // same code.
                        TWorkScope scope(withWork ? &work : nullptr);
                        c.inPlace(picture);
                    }
                    EXPECT_EQ(Bytes(picture), Bytes(want)) << where << " work " << withWork;
                    // The source's padding was filled with 0xA5, so zeros found here cannot be
                    // left over from it.
                    for (int r = 0; r < h; ++r)
                        for (std::int64_t i = 33 * BytesPerPixel(pf); i < picture.Stride(); ++i)
                            ASSERT_EQ(picture.ScanLine(r)[i], 0) << where << " padding row " << r;
                }
                TBitmap picture;
                picture.Assign(source);
                TWork cancelled;
                cancelled.Cancelled = true;
                TWorkScope scope(&cancelled);
                EXPECT_THROW(c.inPlace(picture), TWorkCancelled) << where;
                // Bytes skips the padding, so this promises that the pixels are intact and says
                // nothing of the bytes after each row.
                EXPECT_EQ(Bytes(picture), Bytes(source)) << where;
            }
    // Sets both values again so that the ones chosen at the top do not stay in force for tests
    // that run later in the same process.
    SetSmallWorkBytes(-1);
    SetWorkThreads(0);
}

} // namespace

// A kernel's source is a read-only view: a writable raster passes for one, never the other
// way round, and reading a picture through it leaves the picture's change record as it was.
static_assert(std::is_convertible_v<ByteRaster, ConstByteRaster>);
static_assert(!std::is_convertible_v<ConstByteRaster, ByteRaster>);
// The call sits inside decltype and is not evaluated, so no bitmap is needed to check the pointer
// type.
static_assert(std::is_same_v<decltype(ConstRasterOf(std::declval<const TBitmap&>()).Row(0)),
                             const std::uint8_t*>);

// Writing the source's pixels may leave a change record, so the test works on an assigned copy
// whose record is first asserted to be empty. Three kernels then read the copy, and both its
// record and its pixels must be as before.
TEST(ReadOnlyRaster, ReadingASourceRecordsNoChange) {
    TBitmap source;
    source.Allocate(70, 9, pf24bit);
    std::mt19937 random(7);
    for (int y = 0; y < source.Height(); ++y)
        for (int i = 0; i < 70 * 3; ++i)
            source.ScanLine(y)[i] = std::uint8_t(random());
    TBitmap copy;
    copy.Assign(source);
    ASSERT_TRUE(copy.ChangedRects().empty());

    // Going through a const reference selects the read-only access to the rows, so the checks
    // themselves cannot count as changes to the copy.
    const TBitmap& reading = copy;
    const ConstByteRaster from = ConstRasterOf(reading);
    EXPECT_EQ(from.Data, reading.ScanLine(0));
    EXPECT_EQ(from.Stride, reading.Stride());
    EXPECT_EQ(from.Width, 70);
    EXPECT_EQ(from.Height, 9);
    EXPECT_EQ(from.BytesPerPixel, 3);
    TBitmap turned, thresholded;
    // Code 2 is a quarter turn, so the 70x9 source needs a target 9 wide and 70 high.
    turned.Allocate(9, 70, pf24bit);
    thresholded.Allocate(70, 9, pf24bit);
    FlipRotateRaster(from, RasterOf(turned), 2);
    ThresholdRaster(from, RasterOf(thresholded), 100);
    // Writes over the threshold's result, which is fine because only the effect on the source is
    // examined.
    LowPassFilter(from, RasterOf(thresholded), 2);
    EXPECT_TRUE(copy.ChangedRects().empty());
    // Compares 210 bytes a row, 70 pixels of 3 bytes, and leaves the padding out. The copy is read
    // as const here too.
    for (int y = 0; y < source.Height(); ++y)
        EXPECT_EQ(
            std::memcmp(std::as_const(copy).ScanLine(y), std::as_const(source).ScanLine(y), 70 * 3),
            0);
}
