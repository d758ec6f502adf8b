// The rows a JPEG reader shows while it decodes: the picture's own pixels, no copy, only when
// they are decoded in the form they are returned in, and withdrawn when the reading stops.
#include <gtest/gtest.h>

#include "JpegTestFile.h"
#include "base/Work.h"
#include "bitmap/TBitmap.h"
#include "files/JpegCodec.h"
#include "files/PartialPicture.h"

using jpegtest::JpegRecipe;
using jpegtest::MakeJpeg;

namespace {

struct PublishCase {
    const char* name;
    int components;
    J_COLOR_SPACE input;
    bool progressive;
    int orientation; // 0: no EXIF marker
    bool published;  // the rows are shown while read
};

class JpegPartialTest : public ::testing::TestWithParam<PublishCase> {};

TEST_P(JpegPartialTest, RowsShownAreThePicturesOwn) {
    const PublishCase& c = GetParam();
    JpegRecipe r;
    r.width = 40;
    r.height = 70;
    r.components = c.components;
    r.input = c.input;
    r.progressive = c.progressive;
    r.exifOrientation = c.orientation;
    r.pixel = [&](int x, int y, std::uint8_t* out) {
        for (int i = 0; i < c.components; ++i)
            out[i] = std::uint8_t(x * 5 + y * 3 + i * 40);
    };
    const std::vector<std::uint8_t> file = MakeJpeg(r);
    TPartialPicture partial;
    TBitmap out;
    {
        TPartialPictureScope scope(&partial);
        DecodeJpegMemory(file.data(), file.size(), "partial.jpg", out, MaxPictureBytes);
    }
    ASSERT_FALSE(out.Empty());
    EXPECT_EQ(partial.Published(), c.published);
    partial.Read([&](const TPartialPicture::TRows& rows) {
        if (!c.published) {
            EXPECT_EQ(rows.Bits, nullptr);
            return;
        }
        EXPECT_EQ(rows.Bits, out.Bits()); // the very pixels opened, not a copy
        EXPECT_EQ(rows.Width, out.Width());
        EXPECT_EQ(rows.Height, out.Height());
        EXPECT_EQ(rows.Stride, out.Stride());
        EXPECT_EQ(rows.Format, out.PixelFormat());
        EXPECT_EQ(rows.Done, out.Height());
    });
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, JpegPartialTest,
    ::testing::Values(PublishCase{"colour", 3, JCS_RGB, false, 0, true},
                      PublishCase{"colour_upright_exif", 3, JCS_RGB, false, 1, true},
                      PublishCase{"grey", 1, JCS_GRAYSCALE, false, 0, true},
                      PublishCase{"cmyk", 4, JCS_CMYK, false, 0, true},
                      PublishCase{"progressive", 3, JCS_RGB, true, 0, true},
                      // Turned after decoding: the rows decoded are not the picture's.
                      PublishCase{"turned", 3, JCS_RGB, false, 6, false},
                      PublishCase{"mirrored", 3, JCS_RGB, false, 2, false}),
    [](const auto& info) { return std::string(info.param.name); });

// A reading cancelled between rows frees its rows: they are withdrawn first, and the bitmap
// given is left alone.
TEST(JpegPartial, CancelledReadWithdrawsItsRows) {
    JpegRecipe r;
    r.width = 64;
    r.height = 256;
    r.pixel = [](int x, int y, std::uint8_t* out) {
        out[0] = std::uint8_t(x);
        out[1] = std::uint8_t(y);
        out[2] = 9;
    };
    const std::vector<std::uint8_t> file = MakeJpeg(r);
    TPartialPicture partial;
    TWork work;
    work.Cancelled = true;
    TBitmap out;
    out.Allocate(3, 2, pf8bit);
    {
        TWorkScope tracked(&work);
        TPartialPictureScope scope(&partial);
        EXPECT_THROW(
            DecodeJpegMemory(file.data(), file.size(), "cancelled.jpg", out, MaxPictureBytes),
            TWorkCancelled);
    }
    EXPECT_TRUE(work.Shown.load()); // the rows had been shown
    EXPECT_FALSE(partial.Published());
    partial.Read([](const TPartialPicture::TRows& rows) { EXPECT_EQ(rows.Bits, nullptr); });
    EXPECT_EQ(out.Width(), 3);
    EXPECT_EQ(out.PixelFormat(), pf8bit);
}

} // namespace
