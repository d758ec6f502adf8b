// The view on an X11 screen that publishes a colour profile (the root window's _ICC_PROFILE):
// a picture with a profile is shown as LittleCMS converts it into the screen's profile; a
// screen profile that is broken or no RGB display profile gives way to sRGB, with a note.
// Runs under Xvfb on Qt's xcb platform.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QGuiApplication>
#include <QImage>
#include <QSignalSpy>
#include <lcms2.h>
#include <memory>
#include <string>
#include <vector>
#include <xcb/xcb.h>

#include "core/files/PhotoTestFile.h"
#include "toolkit/TImage.h"

namespace {

std::vector<std::uint8_t> Saved(cmsHPROFILE p) {
    cmsUInt32Number size = 0;
    cmsSaveProfileToMem(p, nullptr, &size);
    std::vector<std::uint8_t> bytes(size);
    cmsSaveProfileToMem(p, bytes.data(), &size);
    cmsCloseProfile(p);
    return bytes;
}

// A narrow-gamut display with a gamma of 1.8, far enough from sRGB to tell the two apart.
std::vector<std::uint8_t> ScreenDisplayProfile() {
    cmsCIExyY white{0.3457, 0.3585, 1.0};
    cmsCIExyYTRIPLE primaries{{0.61, 0.34, 1.0}, {0.31, 0.58, 1.0}, {0.16, 0.08, 1.0}};
    cmsToneCurve* gamma = cmsBuildGamma(nullptr, 1.8);
    cmsToneCurve* curves[3] = {gamma, gamma, gamma};
    cmsHPROFILE p = cmsCreateRGBProfile(&white, &primaries, curves);
    cmsFreeToneCurve(gamma);
    return Saved(p);
}

std::vector<std::uint8_t> GreyProfile() {
    cmsToneCurve* linear = cmsBuildGamma(nullptr, 1.0);
    cmsHPROFILE p = cmsCreateGrayProfile(cmsD50_xyY(), linear);
    cmsFreeToneCurve(linear);
    return Saved(p);
}

std::vector<std::uint8_t> FirstBytes(std::vector<std::uint8_t> bytes, std::size_t n) {
    bytes.resize(n);
    return bytes;
}

xcb_connection_t* Connection() {
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    return x11 ? x11->connection() : nullptr;
}

// Sets (or, for nullptr, deletes) the root window's _ICC_PROFILE as a colour manager does.
void SetRootProfile(const std::vector<std::uint8_t>* bytes) {
    xcb_connection_t* c = Connection();
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    const char name[] = "_ICC_PROFILE";
    xcb_intern_atom_reply_t* atom =
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, sizeof name - 1, name), nullptr);
    ASSERT_NE(atom, nullptr);
    if (bytes)
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, root, atom->atom, XCB_ATOM_CARDINAL, 8,
                            std::uint32_t(bytes->size()), bytes->data());
    else
        xcb_delete_property(c, root, atom->atom);
    std::free(atom);
    std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr)); // a round trip
}

// The colours LittleCMS gives, by a transform made here, from one profile into another
// (nullptr: sRGB).
class Converted {
  public:
    Converted(const std::vector<std::uint8_t>& from, const std::vector<std::uint8_t>* to) {
        cmsHPROFILE in = cmsOpenProfileFromMem(from.data(), cmsUInt32Number(from.size()));
        cmsHPROFILE out = to ? cmsOpenProfileFromMem(to->data(), cmsUInt32Number(to->size()))
                             : cmsCreate_sRGBProfile();
        t_ = cmsCreateTransform(in, TYPE_RGB_8, out, TYPE_RGB_8, INTENT_PERCEPTUAL, 0);
        cmsCloseProfile(in);
        cmsCloseProfile(out);
    }
    ~Converted() { cmsDeleteTransform(t_); }
    QRgb operator()(TPaletteEntry c) const {
        std::uint8_t rgb[3] = {std::uint8_t(c >> 16), std::uint8_t(c >> 8), std::uint8_t(c)}, o[3];
        cmsDoTransform(t_, rgb, o, 1);
        return qRgb(o[0], o[1], o[2]);
    }

  private:
    cmsHTRANSFORM t_;
};

struct Case {
    const char* name;
    std::vector<std::uint8_t> screen; // the root's _ICC_PROFILE; empty: none
    bool shownThroughIt;              // else through sRGB
    const char* note;                 // what the status bar is told, or ""
};

void PrintTo(const Case& c, std::ostream* os) {
    *os << c.name;
}

class ScreenProfileTest : public testing::TestWithParam<Case> {
  protected:
    void SetUp() override {
        if (!Connection())
            GTEST_SKIP() << "needs an X11 display (QT_QPA_PLATFORM=xcb)";
    }
    void TearDown() override {
        if (Connection())
            SetRootProfile(nullptr);
    }
};

TEST_P(ScreenProfileTest, PictureShownThroughTheScreensProfile) {
    const Case& c = GetParam();
    SetRootProfile(c.screen.empty() ? nullptr : &c.screen);
    TImage view;
    view.resize(140, 90);
    QSignalSpy notes(&view, &TImage::ColourNote);
    TBitmap& pic = view.Picture();
    pic.Allocate(130, 80, GetParam().shownThroughIt ? pf24bit : pf32bit);
    const int bpp = BytesPerPixel(pic.PixelFormat());
    for (int y = 0; y < pic.Height(); ++y)
        for (int x = 0; x < pic.Width(); ++x) {
            std::uint8_t* p = pic.ScanLine(y) + bpp * x;
            p[0] = std::uint8_t(x * 2);
            p[1] = std::uint8_t(y * 3);
            p[2] = std::uint8_t(255 - x - y);
        }
    const std::vector<std::uint8_t> icc = phototest::MakeProfile(true);
    auto meta = std::make_shared<TPictureMeta>();
    meta->iccProfile = icc;
    pic.SetMeta(meta);

    const QImage shot = view.grab().toImage().convertToFormat(QImage::Format_RGB32);
    const Converted convert(icc, c.shownThroughIt ? &c.screen : nullptr);
    int wrong = 0;
    for (int y = 0; y < pic.Height(); ++y)
        for (int x = 0; x < pic.Width(); ++x) {
            const QRgb want = convert(pic.PixelColor(x, y));
            if (shot.pixel(x, y) != want && ++wrong <= 5)
                ADD_FAILURE() << "pixel (" << x << ", " << y << "): " << std::hex
                              << shot.pixel(x, y) << " instead of " << want;
        }
    EXPECT_EQ(wrong, 0);
    QCoreApplication::processEvents();
    if (std::string(c.note).empty()) {
        EXPECT_EQ(notes.count(), 0);
    } else {
        ASSERT_EQ(notes.count(), 1);
        EXPECT_EQ(notes.at(0).at(0).toString(), QString(c.note));
    }
}

const char* const Fallback = "Screen colour profile unusable: colours shown for sRGB";

INSTANTIATE_TEST_SUITE_P(
    Screens, ScreenProfileTest,
    testing::Values(Case{"DisplayProfile", ScreenDisplayProfile(), true, ""},
                    Case{"NoProfile", {}, false, ""},
                    Case{"Garbage", std::vector<std::uint8_t>(600, 0x5A), false, Fallback},
                    Case{"CutShort", FirstBytes(ScreenDisplayProfile(), 200), false, Fallback},
                    Case{"GreyDisplay", GreyProfile(), false, Fallback}),
    [](const auto& info) { return std::string(info.param.name); });

// The screen's profile is read when the view's transform is made: a picture that comes after
// the screen's profile changed is shown through the new one.
TEST(ScreenProfile, ReadAgainForTheNextPicture) {
    if (!Connection())
        GTEST_SKIP() << "needs an X11 display (QT_QPA_PLATFORM=xcb)";
    TImage view;
    view.resize(40, 30);
    TBitmap& pic = view.Picture();
    pic.Allocate(40, 30, pf24bit);
    for (int y = 0; y < 30; ++y)
        std::fill_n(pic.ScanLine(y), 120, std::uint8_t(90 + y));
    const std::vector<std::uint8_t> icc = phototest::MakeProfile(true);
    auto meta = std::make_shared<TPictureMeta>();
    meta->iccProfile = icc;
    pic.SetMeta(meta);
    const QRgb srgb = Converted(icc, nullptr)(pic.PixelColor(5, 5));
    EXPECT_EQ(view.grab().toImage().pixel(5, 5), srgb);

    const std::vector<std::uint8_t> screen = ScreenDisplayProfile();
    SetRootProfile(&screen);
    auto next = std::make_shared<TPictureMeta>();
    next->iccProfile = phototest::MakeProfile(false);
    pic.SetMeta(next);
    const QRgb shown = Converted(next->iccProfile, &screen)(pic.PixelColor(5, 5));
    EXPECT_NE(shown, srgb);
    EXPECT_EQ(view.grab().toImage().pixel(5, 5), shown);
    SetRootProfile(nullptr);
}

} // namespace
