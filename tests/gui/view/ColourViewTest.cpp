// The colour-managed view: a picture with a profile is shown as LittleCMS converts it to sRGB,
// tile by tile and kept up to date through edits, while its pixels stay as stored; a picture
// without a profile shows its own colours, and a profile that cannot be used gets a note.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QImage>
#include <QSignalSpy>
#include <lcms2.h>
#include <memory>
#include <vector>

#include "core/files/PhotoTestFile.h"
#include "core/files/PngTestFile.h"
#include "files/PngCodec.h"
#include "toolkit/TImage.h"

namespace {

// The picture's colours through a transform made here, apart from the view's.
class Reference {
  public:
    explicit Reference(const std::vector<std::uint8_t>& icc) {
        cmsHPROFILE in = cmsOpenProfileFromMem(icc.data(), cmsUInt32Number(icc.size()));
        cmsHPROFILE out = cmsCreate_sRGBProfile();
        t_ = cmsCreateTransform(in, TYPE_RGB_8, out, TYPE_RGB_8, INTENT_PERCEPTUAL, 0);
        cmsCloseProfile(in);
        cmsCloseProfile(out);
    }
    ~Reference() { cmsDeleteTransform(t_); }
    QRgb operator()(TPaletteEntry c) const {
        std::uint8_t in[3] = {std::uint8_t(c >> 16), std::uint8_t(c >> 8), std::uint8_t(c)}, out[3];
        cmsDoTransform(t_, in, out, 1);
        return qRgb(out[0], out[1], out[2]);
    }

  private:
    cmsHTRANSFORM t_;
};

void Fill(TBitmap& pic, TPixelFormat pf) {
    pic.Allocate(150, 70, pf24bit);
    for (int y = 0; y < pic.Height(); ++y)
        for (int x = 0; x < pic.Width(); ++x) {
            std::uint8_t* p = pic.ScanLine(y) + 3 * x;
            p[0] = std::uint8_t(x * 7);
            p[1] = std::uint8_t(y * 11 + x);
            p[2] = std::uint8_t(255 - x);
        }
    pic.SetPixelFormat(pf);
    if (pf == pf32bit) // the fourth bytes vary: the view shows the colours opaque all the same
        for (int y = 0; y < pic.Height(); ++y)
            for (int x = 0; x < pic.Width(); ++x)
                pic.ScanLine(y)[4 * x + 3] = std::uint8_t(x * 13 + y);
}

void WithProfile(TBitmap& pic, std::vector<std::uint8_t> icc) {
    auto meta = std::make_shared<TPictureMeta>();
    meta->iccProfile = std::move(icc);
    pic.SetMeta(meta);
}

std::vector<std::uint8_t> Pixels(const TBitmap& pic) {
    std::vector<std::uint8_t> v;
    for (int y = 0; y < pic.Height(); ++y)
        v.insert(v.end(), pic.ScanLine(y), pic.ScanLine(y) + pic.Stride());
    return v;
}

void ExpectShown(TImage& view, const std::function<QRgb(int, int)>& expected) {
    const QImage shot = view.grab().toImage().convertToFormat(QImage::Format_RGB32);
    const TBitmap& pic = view.Picture();
    ASSERT_GE(shot.width(), pic.Width());
    int wrong = 0;
    for (int y = 0; y < pic.Height(); ++y)
        for (int x = 0; x < pic.Width(); ++x)
            if (qRgb(qRed(shot.pixel(x, y)), qGreen(shot.pixel(x, y)), qBlue(shot.pixel(x, y))) !=
                    expected(x, y) &&
                ++wrong <= 5)
                ADD_FAILURE() << "pixel (" << x << ", " << y << "): " << std::hex
                              << shot.pixel(x, y) << " instead of " << expected(x, y);
    EXPECT_EQ(wrong, 0);
}

class ColourViewTest : public testing::TestWithParam<TPixelFormat> {};

TEST_P(ColourViewTest, ShownThroughTheProfilePixelsAsStored) {
    TImage view;
    view.resize(160, 80);
    Fill(view.Picture(), GetParam());
    const std::vector<std::uint8_t> icc = phototest::MakeProfile(true);
    WithProfile(view.Picture(), icc);
    const std::vector<std::uint8_t> stored = Pixels(view.Picture());
    Reference convert(icc);
    ExpectShown(view, [&](int x, int y) { return convert(view.Picture().PixelColor(x, y)); });
    EXPECT_EQ(Pixels(view.Picture()), stored);

    // An edit shows converted too: the tiles it touched are converted again.
    view.Picture().ScanLine(65)[BytesPerPixel(GetParam()) * 140] ^= 0x5A;
    ExpectShown(view, [&](int x, int y) { return convert(view.Picture().PixelColor(x, y)); });

    // So does an edit of the whole picture, converted again into the tiles kept.
    TBitmap& pic = view.Picture();
    for (int y = 0; y < pic.Height(); ++y)
        for (std::int64_t i = 0; i < pic.Stride(); ++i)
            pic.ScanLine(y)[i] ^= std::uint8_t(0x3C + y);
    if (GetParam() == pf8bit) {
        std::vector<TPaletteEntry> palette = pic.Palette();
        for (TPaletteEntry& c : palette)
            c ^= 0x00A05A;
        pic.SetPalette(palette);
    }
    ExpectShown(view, [&](int x, int y) { return convert(pic.PixelColor(x, y)); });

    // And a picture of another size with the same profile.
    pic.SetWidth(131);
    pic.SetHeight(77);
    for (int y = 0; y < pic.Height(); ++y)
        for (std::int64_t i = 0; i < pic.Stride(); ++i)
            pic.ScanLine(y)[i] = std::uint8_t(i * 5 + y * 3);
    ExpectShown(view, [&](int x, int y) { return convert(pic.PixelColor(x, y)); });
}

// Zoomed out, each shown pixel is the converted colour of the picture pixel it samples (the
// nearest, as without a profile), through edits too, since nothing is kept between paints.
TEST_P(ColourViewTest, ZoomedOutShowsTheConvertedPixelsItSamples) {
    TImage view;
    Fill(view.Picture(), GetParam());
    const std::vector<std::uint8_t> icc = phototest::MakeProfile(true);
    WithProfile(view.Picture(), icc);
    view.SetStretch(true);
    view.resize(75, 35); // half of 150 x 70: pixel (i, j) samples (2i + 1, 2j + 1)
    Reference convert(icc);
    TBitmap& pic = view.Picture();
    auto expectHalf = [&] {
        const QImage shot = view.grab().toImage().convertToFormat(QImage::Format_RGB32);
        int wrong = 0;
        for (int j = 0; j < 35; ++j)
            for (int i = 0; i < 75; ++i) {
                const QRgb want = convert(pic.PixelColor(2 * i + 1, 2 * j + 1));
                if ((shot.pixel(i, j) & 0xFFFFFF) != (want & 0xFFFFFF) && ++wrong <= 5)
                    ADD_FAILURE() << "pixel (" << i << ", " << j << "): " << std::hex
                                  << shot.pixel(i, j) << " instead of " << want;
            }
        EXPECT_EQ(wrong, 0);
    };
    expectHalf();
    for (int y = 0; y < pic.Height(); ++y)
        for (std::int64_t i = 0; i < pic.Stride(); ++i)
            pic.ScanLine(y)[i] ^= std::uint8_t(0x47 + 3 * y);
    expectHalf();
}

TEST_P(ColourViewTest, WithoutProfileShownAsStored) {
    TImage view;
    view.resize(160, 80);
    Fill(view.Picture(), GetParam());
    ExpectShown(view,
                [&](int x, int y) { return QRgb(view.Picture().PixelColor(x, y)) | 0xFF000000u; });
}

INSTANTIATE_TEST_SUITE_P(Formats, ColourViewTest, testing::Values(pf8bit, pf24bit, pf32bit),
                         [](const auto& info) {
                             return info.param == pf8bit    ? std::string("Palette")
                                    : info.param == pf24bit ? std::string("Bgr")
                                                            : std::string("Bgra");
                         });

TEST(ColourView, BrokenProfileIsIgnoredWithANote) {
    TImage view;
    view.resize(160, 80);
    QSignalSpy notes(&view, &TImage::ColourNote);
    Fill(view.Picture(), pf24bit);
    WithProfile(view.Picture(), std::vector<std::uint8_t>(500, 0x42));
    ExpectShown(view,
                [&](int x, int y) { return QRgb(view.Picture().PixelColor(x, y)) | 0xFF000000u; });
    QCoreApplication::processEvents();
    ASSERT_EQ(notes.count(), 1);
    EXPECT_TRUE(notes.at(0).at(0).toString().contains("Colour profile unreadable"));

    // The next picture, with a usable profile, clears the note.
    Fill(view.Picture(), pf24bit);
    WithProfile(view.Picture(), phototest::MakeProfile(false));
    view.grab();
    QCoreApplication::processEvents();
    ASSERT_EQ(notes.count(), 2);
    EXPECT_TRUE(notes.at(1).at(0).toString().isEmpty());
}

// A grey picture (a greyscale JPEG's identity palette) with a grey profile: its levels are
// shown as LittleCMS converts them.
TEST(ColourView, GreyProfileConvertsTheLevels) {
    TImage view;
    view.resize(160, 80);
    Fill(view.Picture(), pf24bit);
    TBitmap& pic = view.Picture();
    pic.Allocate(150, 70, pf8bit);
    std::vector<TPaletteEntry> grey;
    for (std::uint32_t v = 0; v < 256; ++v)
        grey.push_back(0xFF000000u | v << 16 | v << 8 | v);
    pic.SetPalette(grey);
    for (int y = 0; y < pic.Height(); ++y)
        for (int x = 0; x < pic.Width(); ++x)
            pic.ScanLine(y)[x] = std::uint8_t(x + y);
    cmsToneCurve* linear = cmsBuildGamma(nullptr, 1.0);
    cmsHPROFILE p = cmsCreateGrayProfile(cmsD50_xyY(), linear);
    cmsFreeToneCurve(linear);
    cmsUInt32Number size = 0;
    cmsSaveProfileToMem(p, nullptr, &size);
    std::vector<std::uint8_t> icc(size);
    cmsSaveProfileToMem(p, icc.data(), &size);
    cmsHPROFILE srgb = cmsCreate_sRGBProfile();
    cmsHTRANSFORM t = cmsCreateTransform(p, TYPE_GRAY_8, srgb, TYPE_RGB_8, INTENT_PERCEPTUAL, 0);
    WithProfile(pic, icc);
    ExpectShown(view, [&](int x, int y) {
        std::uint8_t level = pic.ScanLine(y)[x], out[3];
        cmsDoTransform(t, &level, out, 1);
        return qRgb(out[0], out[1], out[2]);
    });

    // Made a colour picture, it keeps the grey profile, which says nothing of its colours:
    // shown as stored.
    pic.SetPixelFormat(pf24bit);
    ExpectShown(view, [&](int x, int y) { return QRgb(pic.PixelColor(x, y)) | 0xFF000000u; });
    cmsDeleteTransform(t);
    cmsCloseProfile(srgb);
    cmsCloseProfile(p);
}

// A PNG file that says its colours by chunks (gamma 1.0, Display P3 by cICP) is shown through
// the profile those chunks mean, as a picture with a profile is; one that says sRGB as stored.
TEST(ColourView, PngColourChunksAreShownLikeAProfile) {
    struct Case {
        const char* type;
        std::vector<std::uint8_t> data;
        bool converted;
    };
    const Case cases[] = {
        {"gAMA", {0, 1, 0x86, 0xA0}, true}, {"cICP", {12, 13, 0, 1}, true}, {"sRGB", {0}, false}};
    for (const Case& c : cases) {
        pngtest::PngLayout layout;
        layout.width = 40;
        layout.height = 30;
        layout.sample = [](int x, int y, int k) {
            return unsigned((x * 5 + y * 3 + k * 70) & 255);
        };
        std::vector<std::uint8_t> file = pngtest::MakePng(layout), chunk;
        pngtest::Chunk(chunk, c.type, c.data);
        file.insert(file.begin() + 33, chunk.begin(), chunk.end());
        TImage view;
        view.resize(50, 40);
        DecodePngMemory(file.data(), file.size(), "chunks.png", view.Picture());
        const TBitmap& pic = view.Picture();
        ASSERT_TRUE(pic.Meta()) << c.type;
        if (!c.converted) {
            ExpectShown(view, [&](int x, int y) { return QRgb(pic.PixelColor(x, y)); });
            continue;
        }
        Reference convert(pic.Meta()->Profile());
        ExpectShown(view, [&](int x, int y) { return convert(pic.PixelColor(x, y)); });
        EXPECT_NE(convert(pic.PixelColor(10, 10)), QRgb(pic.PixelColor(10, 10))) << c.type;
    }
}

} // namespace
