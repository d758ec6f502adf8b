// The fast kernels against the straightforward rules, byte for byte, for every instruction
// set the processor has, on rasters of many shapes with padded rows, on one thread and shared
// over 2 and 7 threads with even the smallest rasters split (so every strip and band edge
// meets every shape).

#include "ops/Kernels.h"
#include "base/Exception.h"
#include "base/Parallel.h"
#include "base/Work.h"
#include "core/ops/ReferenceKernels.h"
#include "core/ops/TestRaster.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

namespace {

// Each test builds rasters from a repeatable seed, runs a kernel on one copy and the matching
// function in the reference namespace on another, then compares the two. The parameterised fixture
// switches the active instruction set and the thread settings before each test body and puts them
// back afterwards; both are process-wide state that the kernels read, so tests must not overlap.
// Later suites do without the reference code and compare with results worked out by hand, which
// also pin down wrap-around at the edges, truncating division and the meaning of the flip codes.
struct Shape {
    int width, height;
};

// Every width from 1 to 70 (each remainder of every vector width, the vector bodies and the
// pixel-by-pixel tails) at a few heights, and some larger odd shapes.
std::vector<Shape> ManyShapes() {
    std::vector<Shape> shapes;
    // This loop gives 70 x 4 = 280 shapes. Heights 1 and 2 matter because the low-pass
    // neighbourhood wraps around, so the row above and the row below are then the same row.
    for (int w = 1; w <= 70; ++w)
        for (int h : {1, 2, 3, 5})
            shapes.push_back({w, h});
    // Single columns: the left and right neighbours of each pixel wrap to the pixel itself, while
    // the height still varies.
    for (int h : {4, 17, 33, 70})
        shapes.push_back({1, h});
    for (Shape s : {Shape{257, 3}, Shape{1023, 2}, Shape{33, 17}, Shape{48, 48}, Shape{50, 37},
                    Shape{129, 65}, Shape{16, 16}, Shape{17, 16}, Shape{16, 31}, Shape{300, 270},
                    Shape{263, 517}})
        shapes.push_back(s);
    return shapes;
}

// Shapes for the runs shared over threads, where every strip and band edge falls somewhere
// new: the smallest, uneven ones, and some past the vector widths and block sizes.
const std::vector<Shape> SplitShapes = {{1, 1},    {2, 1},     {1, 2},    {3, 5},   {5, 3},
                                        {17, 4},   {70, 3},    {1, 70},   {33, 17}, {48, 48},
                                        {129, 65}, {300, 270}, {263, 517}};

// A few shapes for the costlier cases (all pass counts, algebra).
const std::vector<Shape> FewShapes = {{1, 1}, {2, 2},  {3, 4},   {1, 9},   {9, 1},
                                      {5, 5}, {37, 3}, {70, 19}, {33, 48}, {129, 65}};

// Gives 0 to 6 padding bytes a row, varying with the shape so that row starts fall at many
// alignments. A 5 x 3 raster at 3 bytes per pixel gets (15 + 3) % 7 = 4.
int PaddingFor(Shape s, int bpp) {
    return (s.width * bpp + s.height) % 7;
}

// The same shape, depth and extra give the same seed, which is what lets a test call Random twice
// and start from equal rasters. A different extra gives other contents for the same shape.
unsigned Seed(Shape s, int bpp, int extra = 0) {
    return static_cast<unsigned>(s.width * 7919 + s.height * 104729 + bpp * 31 + extra);
}

std::string Describe(Shape s, int bpp) {
    return std::to_string(s.width) + "x" + std::to_string(s.height) + " at " + std::to_string(bpp) +
           " bytes per pixel";
}

// Shares all pixel work over `threads` threads, however small, while it lives.
class ThreadsForTest {
  public:
    // With more than one thread the small-work limit becomes 0, so that even a 1 x 1 raster goes
    // through the sharing code; with one thread it is set to -1, the value the destructor also
    // leaves.
    explicit ThreadsForTest(int threads) {
        SetWorkThreads(threads);
        SetSmallWorkBytes(threads > 1 ? 0 : -1);
    }
    // Writes the fixed values 0 and -1 rather than whatever was set before, so objects of this
    // class must not be nested: the inner one would end the outer one's settings too.
    ~ThreadsForTest() {
        SetWorkThreads(0);
        SetSmallWorkBytes(-1);
    }
};

using Param = std::tuple<int, KernelIsa, int>;

class KernelExactness : public ::testing::TestWithParam<Param> {
  protected:
    // The availability check comes first, so a skipped test changes no global setting. The old
    // instruction set is saved before the new one is chosen, since afterwards it could no longer
    // be read back.
    void SetUp() override {
        if (!KernelIsaAvailable(Isa()))
            GTEST_SKIP() << "the processor lacks this instruction set";
        saved_ = ActiveKernelIsa();
        UseKernelIsa(Isa());
        threads_ = std::make_unique<ThreadsForTest>(Threads());
    }
    // GoogleTest calls this even when SetUp skipped the test. In that case saved_ still holds its
    // initial Baseline and was never read from the active setting, so the same check as in SetUp
    // keeps it from being applied.
    void TearDown() override {
        threads_.reset();
        if (KernelIsaAvailable(Isa()))
            UseKernelIsa(saved_);
    }
    int Bpp() const { return std::get<0>(GetParam()); }
    KernelIsa Isa() const { return std::get<1>(GetParam()); }
    int Threads() const { return std::get<2>(GetParam()); }
    // Every shape on one thread; shared over threads, the shapes that split differently.
    std::vector<Shape> Shapes() const { return Threads() == 1 ? ManyShapes() : SplitShapes; }

    // Takes depth from the test parameter and padding from the shape, so two calls with equal
    // arguments give equal rasters. Tests pass a non-zero extra for a target, so that its old
    // contents differ from the source and pixels left unwritten show up.
    TestRaster Random(Shape s, int extra = 0) const {
        return TestRaster::Random(s.width, s.height, Bpp(), PaddingFor(s, Bpp()),
                                  Seed(s, Bpp(), extra));
    }

  private:
    KernelIsa saved_ = KernelIsa::Baseline;
    // Held by pointer because the settings must begin in SetUp and end in TearDown, not with the
    // fixture's own construction and destruction.
    std::unique_ptr<ThreadsForTest> threads_;
};

TEST_P(KernelExactness, ComplementMatchesTheRule) {
    for (Shape s : Shapes()) {
        TestRaster ours = Random(s), expected = Random(s);
        ComplementRaster(ours.View());
        reference::Complement(expected.View());
        ASSERT_EQ(ours, expected) << Describe(s, Bpp());
    }
}

TEST_P(KernelExactness, ThresholdMatchesTheRuleInPlaceAndIntoAnotherRaster) {
    for (Shape s : Shapes())
        for (int t : {0, 1, 127, 128, 255}) {
            // Thresholds 0 and 255 are the ends of the byte range, 127 and 128 lie on either side
            // of the sign bit, where a signed byte comparison in vector code would go wrong.
            TestRaster ours = Random(s), expected = Random(s);
            ThresholdRaster(ours.View(), ours.View(), t);
            reference::Threshold(expected.View(), expected.View(), t);
            ASSERT_EQ(ours, expected) << Describe(s, Bpp()) << ", T = " << t << ", in place";

            const TestRaster source = Random(s, 1);
            // The target and its expected copy start with the same random bytes, so whatever the
            // rule leaves unwritten must keep its old value in both.
            TestRaster sourceCopy = source, target = Random(s, 2), targetExpected = target;
            ThresholdRaster(sourceCopy.View(), target.View(), t);
            reference::Threshold(sourceCopy.View(), targetExpected.View(), t);
            ASSERT_EQ(target, targetExpected) << Describe(s, Bpp()) << ", T = " << t;
            // This also backs up the comparison before it: the reference read sourceCopy after the
            // kernel had run, so a source changed by the kernel would have misled both sides
            // alike.
            ASSERT_EQ(sourceCopy, source) << "the source was written";
        }
}

// The preview reads a committed picture that may differ in size from the preview: only the
// common part is written, and the smaller source is never read past its rows.
TEST_P(KernelExactness, ThresholdCoversOnlyWhatBothRastersHave) {
    // The pairs cover a source larger both ways, smaller both ways, a single pixel, and a mixed
    // case: 70 x 3 into 2 x 8 shares only 2 x 3 pixels, the smaller of each dimension.
    const std::vector<std::pair<Shape, Shape>> cases = {
        {{40, 9}, {33, 5}}, {{33, 5}, {40, 9}}, {{1, 1}, {70, 3}}, {{70, 3}, {2, 8}}};
    for (auto [sourceShape, targetShape] : cases) {
        TestRaster source = TestRaster::Random(sourceShape.width, sourceShape.height, Bpp(), 0,
                                               Seed(sourceShape, Bpp()));
        TestRaster target = Random(targetShape, 3), expected = target;
        ThresholdRaster(source.View(), target.View(), 100);
        reference::Threshold(source.View(), expected.View(), 100);
        ASSERT_EQ(target, expected)
            << Describe(sourceShape, Bpp()) << " into " << Describe(targetShape, Bpp());
    }
}

TEST_P(KernelExactness, OneAndTwoLowPassPassesMatchTheRule) {
    for (Shape s : Shapes())
        for (int passes : {1, 2}) {
            TestRaster ours = Random(s), expected = Random(s);
            LowPassFilter(ours.View(), passes);
            reference::LowPass(expected.View(), passes);
            ASSERT_EQ(ours, expected) << Describe(s, Bpp()) << ", " << passes << " passes";
        }
}

// Counts 0 to 17 take in no filtering at all as well as odd and even numbers of passes. Rounding
// down happens after every pass, so several passes cannot be replaced by one wider average without
// changing bytes.
TEST_P(KernelExactness, EveryPassCountMatchesTheRule) {
    for (Shape s : FewShapes)
        for (int passes = 0; passes <= 17; ++passes) {
            TestRaster ours = Random(s), expected = Random(s);
            LowPassFilter(ours.View(), passes);
            reference::LowPass(expected.View(), passes);
            ASSERT_EQ(ours, expected) << Describe(s, Bpp()) << ", " << passes << " passes";
        }
    // The single pass can also be called by itself, so it gets its own comparison besides the runs
    // through LowPassFilter.
    TestRaster ours = Random({3, 4}), expected = Random({3, 4});
    BoxFilterPass(ours.View());
    reference::BoxFilterPass(expected.View());
    EXPECT_EQ(ours, expected);
}

// Into another raster (the preview's way): the result of filtering in place, the alpha bytes
// and the padding of the target's own, the source untouched.
TEST_P(KernelExactness, LowPassIntoAnotherRasterMatchesTheRule) {
    for (Shape s : FewShapes)
        for (int passes : {0, 1, 2, 15, 17}) {
            const TestRaster source = Random(s);
            TestRaster sourceCopy = source, expected = source;
            // The target has 3 padding bytes a row while the expected raster has those of
            // PaddingFor, so pixel values are compared and the padding is checked separately.
            // Pixels() includes the fourth byte of 4-byte pixels, so those must match the in-place
            // result too.
            TestRaster target(s.width, s.height, Bpp(), 3);
            LowPassFilter(sourceCopy.View(), target.View(), passes);
            reference::LowPass(expected.View(), passes);
            ASSERT_EQ(target.Pixels(), expected.Pixels())
                << Describe(s, Bpp()) << ", " << passes << " passes";
            ASSERT_TRUE(target.PaddingIntact());
            ASSERT_EQ(sourceCopy, source) << "the source was written";
        }
    // Both rasters hold 20 pixels, so a check on the total size alone would let this pair through;
    // width and height must each agree.
    TestRaster source(5, 4, Bpp()), wrong(4, 5, Bpp());
    EXPECT_THROW(LowPassFilter(source.View(), wrong.View(), 1), Exception);
}

TEST_P(KernelExactness, FlipRotateMatchesTheMapping) {
    for (Shape s : Shapes())
        for (int code = 0; code < 4; ++code) {
            const TestRaster source = Random(s);
            TestRaster sourceCopy = source;
            // Codes 2 and 3 are quarter turns, which exchange width and height: a 70 x 3 source
            // needs a 3 x 70 target. Codes 0 and 1 keep the shape.
            const bool turn = code >= 2;
            const Shape ts = turn ? Shape{s.height, s.width} : s;
            TestRaster target = Random(ts, 5), expected = target;
            FlipRotateRaster(sourceCopy.View(), target.View(), code);
            reference::FlipRotate(sourceCopy.View(), expected.View(), code);
            ASSERT_EQ(target, expected) << Describe(s, Bpp()) << ", code " << code;
            ASSERT_EQ(sourceCopy, source) << "the source was written";
            // Only the two flips may work in place. A quarter turn onto its own source is refused,
            // even for a square, as RefusesBadCodesAndShapes checks.
            if (!turn) {
                TestRaster inPlace = source;
                FlipRotateRaster(inPlace.View(), inPlace.View(), code);
                // The two rasters were filled from different seeds, so their padding need not
                // agree; the pixels are compared here and the padding is checked on its own.
                ASSERT_EQ(inPlace.Pixels(), expected.Pixels())
                    << Describe(s, Bpp()) << ", code " << code << " in place";
                ASSERT_TRUE(inPlace.PaddingIntact());
            }
        }
}

TEST_P(KernelExactness, OperationsUndoEachOther) {
    for (Shape s : FewShapes) {
        const TestRaster original = Random(s);
        TestRaster r = original;
        ComplementRaster(r.View());
        ComplementRaster(r.View());
        EXPECT_EQ(r, original) << "complement twice, " << Describe(s, Bpp());

        // Returns a new raster of the right shape for the code, so calls can be nested. Turning 3
        // x 4 gives 4 x 3, and the next turn brings back 3 x 4. Results have 2 padding bytes
        // whatever the original has, hence the comparisons by pixels alone.
        auto apply = [&](const TestRaster& in, int code) {
            const bool turn = code >= 2;
            TestRaster out(turn ? in.Height() : in.Width(), turn ? in.Width() : in.Height(), Bpp(),
                           2);
            TestRaster source = in;
            FlipRotateRaster(source.View(), out.View(), code);
            return out;
        };
        auto pixels = [](const TestRaster& t) { return t.Pixels(); };
        EXPECT_EQ(pixels(apply(apply(original, 0), 0)), pixels(original)) << "flip v twice";
        EXPECT_EQ(pixels(apply(apply(original, 1), 1)), pixels(original)) << "flip h twice";
        EXPECT_EQ(pixels(apply(apply(original, 2), 3)), pixels(original)) << "cw then ccw";
        EXPECT_EQ(pixels(apply(apply(apply(apply(original, 2), 2), 2), 2)), pixels(original))
            << "four quarter turns";
        // Both sides are a half turn reached by different routes, so this ties the quarter turns
        // to the flips. The pair of inverse turns above would still hold if codes 2 and 3 were
        // exchanged.
        EXPECT_EQ(pixels(apply(apply(original, 2), 2)), pixels(apply(apply(original, 0), 1)))
            << "cw twice is flip v then flip h, " << Describe(s, Bpp());
    }
}

TEST_P(KernelExactness, EmptyRastersAreLeftAlone) {
    // Zero width, zero height and both: every kernel must return without throwing and leave the
    // raster equal to its copy, including the in-place filter with several passes.
    for (Shape s : {Shape{0, 3}, Shape{4, 0}, Shape{0, 0}}) {
        TestRaster r(s.width, s.height, Bpp(), 4);
        const TestRaster before = r;
        ComplementRaster(r.View());
        ThresholdRaster(r.View(), r.View(), 10);
        LowPassFilter(r.View(), 3);
        FlipRotateRaster(r.View(), r.View(), 1);
        EXPECT_EQ(r, before);
    }
}

// Progress and cancellation: a finished kernel has done all it announced; a cancelled one
// throws TWorkCancelled.
TEST_P(KernelExactness, WorkIsCountedAndCancelled) {
    const Shape s{70, 19};
    const Shape turned{s.height, s.width};
    const std::vector<std::pair<const char*, std::function<void(TestRaster&)>>> kernels = {
        {"complement", [](TestRaster& r) { ComplementRaster(r.View()); }},
        {"threshold", [](TestRaster& r) { ThresholdRaster(r.View(), r.View(), 99); }},
        {"low-pass", [](TestRaster& r) { LowPassFilter(r.View(), 20); }},
        {"flip", [](TestRaster& r) { FlipRotateRaster(r.View(), r.View(), 0); }},
        {"mirror", [](TestRaster& r) { FlipRotateRaster(r.View(), r.View(), 1); }},
        {"turn", [&](TestRaster& r) {
             // The turn needs a target of the exchanged shape, 19 x 70, because it cannot write
             // onto its source. It is made inside the kernel so that all entries share one
             // signature.
             TestRaster t = Random(turned);
             FlipRotateRaster(r.View(), t.View(), 2);
         }}};
    // The kernels report to the current thread's work.
    auto runFor = [](const std::function<void(TestRaster&)>& kernel) {
        return [&kernel](TestRaster& r, TWork* w) {
            TWorkScope scope(w);
            kernel(r);
        };
    };
    for (const auto& [name, kernel] : kernels) {
        const auto run = runFor(kernel);
        TestRaster r = Random(s);
        TWork work;
        run(r, &work);
        // Without this check a kernel that reported nothing would pass the next one with 0 equal
        // to 0.
        EXPECT_GT(work.Total.load(), 0) << name;
        EXPECT_EQ(work.Done.load(), work.Total.load()) << name;

        TWork cancelled;
        // Set before the kernel starts, so the throw does not depend on timing. The raster's
        // contents after a cancelled run are not examined.
        cancelled.Cancelled = true;
        EXPECT_THROW(run(r, &cancelled), TWorkCancelled) << name;
    }
}

// Builds names such as 3bytes_avx2_7threads. Every instruction set other than Avx2 is called
// baseline, so adding a third to the list needs a new branch here; GoogleTest requires the names
// within a suite to be unique.
std::string ParamName(const ::testing::TestParamInfo<Param>& info) {
    return std::to_string(std::get<0>(info.param)) + "bytes_" +
           (std::get<1>(info.param) == KernelIsa::Avx2 ? "avx2" : "baseline") + "_" +
           std::to_string(std::get<2>(info.param)) + "threads";
}

// 3 depths x 2 instruction sets x 3 thread counts make 18 runs of every test in the fixture.
INSTANTIATE_TEST_SUITE_P(AllFormats, KernelExactness,
                         ::testing::Combine(::testing::Values(1, 3, 4),
                                            ::testing::Values(KernelIsa::Baseline, KernelIsa::Avx2),
                                            ::testing::Values(1, 2, 7)),
                         ParamName);

// ---- the division by 9, through the filter itself ----

// A raster of 3 rows whose columns repeat with period 3 gives every pixel the same
// neighbourhood: all nine bytes of the pattern. So every output byte is the pattern's
// sum / 9; the sums 0 .. 2295 are all tried, on rows long enough for the vector bodies.
TEST(BoxFilterDivision, EveryPossibleSumIsDividedExactly) {
    for (KernelIsa isa : {KernelIsa::Baseline, KernelIsa::Avx2}) {
        if (!KernelIsaAvailable(isa))
            continue;
        const KernelIsa saved = ActiveKernelIsa();
        UseKernelIsa(isa);
        for (int sum = 0; sum <= 9 * 255; ++sum) {
            // Spreads the sum as evenly as it will go: sum 14 gives five 2s and four 1s. No entry
            // exceeds 255, since the largest sum, 2295, is exactly nine times 255 with no
            // remainder left to add.
            int pattern[9];
            for (int i = 0; i < 9; ++i)
                pattern[i] = sum / 9 + (i < sum % 9 ? 1 : 0);
            // The width must stay a multiple of 3 and the height exactly 3. The filter wraps at
            // the edges, so with 99 = 33 x 3 the pattern runs on unbroken from the last column to
            // the first; at width 100 the edge pixels would see a different sum.
            TestRaster r(99, 3, 1);
            for (int row = 0; row < 3; ++row)
                for (int col = 0; col < 99; ++col)
                    r.Row(row)[col] = static_cast<std::uint8_t>(pattern[row * 3 + col % 3]);
            BoxFilterPass(r.View());
            for (int v : r.Pixels())
                ASSERT_EQ(v, sum / 9) << "sum " << sum;
        }
        UseKernelIsa(saved);
    }
}

// ---- the worked examples, on 1-byte pixels ----

struct ExampleCase {
    // Becomes part of the test's name, so it must be unique in its list and hold only letters,
    // digits and underscores.
    const char* name;
    int width, height;
    // Pixel values row by row from the top, width x height of them; expected uses the same order.
    std::vector<int> input;
    int passes;
    std::vector<int> expected;
};

class LowPassExample : public ::testing::TestWithParam<ExampleCase> {};

TEST_P(LowPassExample, GivesTheWorkedResult) {
    const ExampleCase& c = GetParam();
    TestRaster r = TestRaster::FromBytes(c.width, c.height, c.input);
    LowPassFilter(r.View(), c.passes);
    EXPECT_EQ(r.Pixels(), c.expected);
    EXPECT_TRUE(r.PaddingIntact());
}

std::vector<int> Centre5x5() {
    std::vector<int> v(25, 0);
    // Index 12 is row 2, column 2 of a 5 x 5 raster (2 x 5 + 2), so one pass reaches no edge and
    // the second just reaches it.
    v[12] = 255;
    return v;
}

// The sums divide by 9 and round down. In TwoByTwo the first pixel sees itself once, each side
// neighbour twice and the diagonal one four times: (2 x 255 + 2 x 255) / 9 = 113.3, so 113; its
// neighbour gets (255 + 4 x 255) / 9 = 141.7, so 141. In CentreTwoPasses the first pass leaves
// nine values of 28, and a corner then sees one of them: 28 / 9 = 3.
INSTANTIATE_TEST_SUITE_P(
    Examples, LowPassExample,
    ::testing::Values(
        ExampleCase{"SingleRow", 3, 1, {10, 20, 30}, 1, {20, 20, 20}},
        ExampleCase{"TwoByTwo", 2, 2, {0, 255, 255, 0}, 1, {113, 141, 141, 113}},
        ExampleCase{"CornerWraps",
                    4,
                    3,
                    {90, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
                    1,
                    {10, 10, 0, 10, 10, 10, 0, 10, 10, 10, 0, 10}},
        ExampleCase{"CentreOnePass", 5, 5, Centre5x5(), 1, {0,  0, 0,  0,  0,  0, 28, 28, 28,
                                                            0,  0, 28, 28, 28, 0, 0,  28, 28,
                                                            28, 0, 0,  0,  0,  0, 0}},
        ExampleCase{"CentreTwoPasses", 5, 5, Centre5x5(), 2, {3,  6, 9,  6,  3,  6, 12, 18, 12,
                                                              6,  9, 18, 28, 18, 9, 6,  12, 18,
                                                              12, 6, 3,  6,  9,  6, 3}},
        ExampleCase{"UniformStays", 4, 3, std::vector<int>(12, 77), 15, std::vector<int>(12, 77)},
        ExampleCase{"SinglePixelStays", 1, 1, {200}, 15, {200}},
        ExampleCase{"NoPassesNoChange", 3, 1, {1, 2, 3}, 0, {1, 2, 3}}),
    [](const auto& info) { return std::string(info.param.name); });

struct FlipCase {
    int code;
    // The size of the target, not of the source: 3 x 2 for the flips, 2 x 3 for the quarter turns.
    int width, height;
    std::vector<int> expected;
};

class FlipRotateExample : public ::testing::TestWithParam<FlipCase> {};

// The 3 x 2 picture  a b c / d e f  (a = 1 ... f = 6).
TEST_P(FlipRotateExample, MovesThePixelsOfThreeByTwo) {
    const FlipCase& c = GetParam();
    TestRaster source = TestRaster::FromBytes(3, 2, {1, 2, 3, 4, 5, 6});
    TestRaster target(c.width, c.height, 1, 1);
    FlipRotateRaster(source.View(), target.View(), c.code);
    EXPECT_EQ(target.Pixels(), c.expected);
    EXPECT_TRUE(target.PaddingIntact());
}

// Code 0 exchanges the rows top to bottom, code 1 mirrors each row, code 2 turns clockwise and
// code 3 anticlockwise. Under code 2 the left column, read upwards as 4, 1, becomes the top row;
// under code 3 the right column, read downwards as 3, 6, does.
INSTANTIATE_TEST_SUITE_P(Codes, FlipRotateExample,
                         ::testing::Values(FlipCase{0, 3, 2, {4, 5, 6, 1, 2, 3}},
                                           FlipCase{1, 3, 2, {3, 2, 1, 6, 5, 4}},
                                           FlipCase{2, 2, 3, {4, 1, 5, 2, 6, 3}},
                                           FlipCase{3, 2, 3, {3, 6, 2, 5, 1, 4}}));

// The thinnest case of a turn: 1 x 4 becomes 4 x 1. The pixel in row r lands in column 3 - r, so
// the top value 1 comes last.
TEST(FlipRotateExample, OneColumnTurnedClockwiseEndsWithItsTopPixel) {
    TestRaster source = TestRaster::FromBytes(1, 4, {1, 2, 3, 4});
    TestRaster target(4, 1, 1);
    FlipRotateRaster(source.View(), target.View(), 2);
    EXPECT_EQ(target.Pixels(), (std::vector<int>{4, 3, 2, 1}));
}

// The rules in order: a code must lie in 0 to 3, a quarter turn needs a target with width and
// height exchanged, a flip needs one of the same shape, and both rasters must have the same bytes
// per pixel.
TEST(FlipRotateRaster, RefusesBadCodesAndShapes) {
    TestRaster source(3, 2, 1), same(3, 2, 1), turned(2, 3, 1), deep(3, 2, 3), square(3, 3, 1);
    EXPECT_THROW(FlipRotateRaster(source.View(), same.View(), 4), Exception);
    EXPECT_THROW(FlipRotateRaster(source.View(), same.View(), -1), Exception);
    EXPECT_THROW(FlipRotateRaster(source.View(), same.View(), 2), Exception);
    EXPECT_THROW(FlipRotateRaster(source.View(), turned.View(), 0), Exception);
    EXPECT_THROW(FlipRotateRaster(source.View(), deep.View(), 1), Exception);
    // The shapes fit here, since a square turned is the same square; what is refused is using one
    // raster as both source and target of a turn.
    EXPECT_THROW(FlipRotateRaster(square.View(), square.View(), 3), Exception);
}

struct PointCase {
    const char* name;
    std::vector<int> input;
    int threshold; // -1: complement
    std::vector<int> expected;
};

class PointExample : public ::testing::TestWithParam<PointCase> {};

// The input is laid out as a single row, as wide as the list is long. Complement takes no
// threshold, so a negative value selects it and is never passed to ThresholdRaster.
TEST_P(PointExample, GivesTheWorkedResult) {
    const PointCase& c = GetParam();
    TestRaster r = TestRaster::FromBytes(static_cast<int>(c.input.size()), 1, c.input);
    if (c.threshold < 0)
        ComplementRaster(r.View());
    else
        ThresholdRaster(r.View(), r.View(), c.threshold);
    EXPECT_EQ(r.Pixels(), c.expected);
}

// A byte equal to the threshold becomes 255 and one below it 0: with 128, the value 127 goes to 0
// and 128 to 255. Threshold 0 therefore whitens everything, and 255 keeps only bytes that are
// already 255.
INSTANTIATE_TEST_SUITE_P(
    Bytes, PointExample,
    ::testing::Values(PointCase{"Complement", {0, 1, 127, 128, 255}, -1, {255, 254, 128, 127, 0}},
                      PointCase{"ThresholdEqualIsWhite", {0, 127, 128, 255}, 128, {0, 0, 255, 255}},
                      PointCase{"ThresholdZeroAllWhite", {0, 1, 127, 255}, 0, {255, 255, 255, 255}},
                      PointCase{
                          "Threshold255KeepsOnly255", {0, 254, 255, 100}, 255, {0, 0, 255, 0}}),
    [](const auto& info) { return std::string(info.param.name); });

// Colour pixels: luma decides, B, G and R are written, alpha is kept.
TEST(ThresholdColour, ComparesTheLumaAndKeepsAlpha) {
    // Luma of (B, G, R) = (0, 0, 255) is 76 (76.245); of (255, 255, 0) it is 178.
    TestRaster r(2, 1, 4);
    // Two pixels in the order B, G, R, alpha. The alpha values 9 and 7 differ from each other and
    // from 0 and 255, so an alpha byte that was overwritten or exchanged would show.
    const std::uint8_t pixels[8] = {0, 0, 255, 9, 255, 255, 0, 7};
    std::copy(pixels, pixels + 8, r.Row(0));
    // Copied before the first call, because thresholding in place replaces the colours that the
    // second call must judge.
    TestRaster s = r;
    ThresholdRaster(r.View(), r.View(), 76);
    EXPECT_EQ(r.Pixels(), (std::vector<int>{255, 255, 255, 9, 255, 255, 255, 7}));
    // One step above the first pixel's luma: 76 was enough for threshold 76 but falls short of 77,
    // so that pixel turns black while the second, at 178, stays white.
    ThresholdRaster(s.View(), s.View(), 77);
    EXPECT_EQ(s.Pixels(), (std::vector<int>{0, 0, 0, 9, 255, 255, 255, 7}));
}

} // namespace
