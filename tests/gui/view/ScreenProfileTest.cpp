// The view on an X11 screen that publishes a colour profile (the root window's _ICC_PROFILE,
// or the _ICC_PROFILE of the screen's RandR output, which comes first):
// a picture with a profile is shown as LittleCMS converts it into the screen's profile; a
// screen profile that is broken or no RGB display profile gives way to sRGB, with a note; a
// shown view follows the profile as a colour manager sets, changes and deletes it.
// Runs under Xvfb on Qt's xcb platform.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>
#include <cstring>
#include <lcms2.h>
#include <memory>
#include <optional>
#include <string>
#include <vector>
#include <xcb/randr.h>
#include <xcb/xcb.h>

#include "core/files/PhotoTestFile.h"
#include "toolkit/ScreenProfile.h"
#include "toolkit/TImage.h"

namespace {

// A narrow-gamut display with a gamma of 1.8, far enough from sRGB to tell the two apart
// (with a gamma of 2.6: one far from both).
std::vector<std::uint8_t> ScreenDisplayProfile(double gammaValue = 1.8) {
    cmsCIExyY white{0.3457, 0.3585, 1.0};
    cmsCIExyYTRIPLE primaries{{0.61, 0.34, 1.0}, {0.31, 0.58, 1.0}, {0.16, 0.08, 1.0}};
    cmsToneCurve* gamma = cmsBuildGamma(nullptr, gammaValue);
    cmsToneCurve* curves[3] = {gamma, gamma, gamma};
    cmsHPROFILE p = cmsCreateRGBProfile(&white, &primaries, curves);
    cmsFreeToneCurve(gamma);
    return phototest::SaveProfile(p);
}

std::vector<std::uint8_t> GreyProfile() {
    cmsToneCurve* linear = cmsBuildGamma(nullptr, 1.0);
    cmsHPROFILE p = cmsCreateGrayProfile(cmsD50_xyY(), linear);
    cmsFreeToneCurve(linear);
    return phototest::SaveProfile(p);
}

std::vector<std::uint8_t> FirstBytes(std::vector<std::uint8_t> bytes, std::size_t n) {
    bytes.resize(n);
    return bytes;
}

xcb_connection_t* Connection() {
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    return x11 ? x11->connection() : nullptr;
}

void RoundTrip(xcb_connection_t* c) {
    std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
}

// Sets (or, for nullptr, deletes) the root window's property `name` as a colour manager does:
// from a connection of its own, done when this returns.
void SetRootProperty(const char* name, const std::vector<std::uint8_t>* bytes) {
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    ASSERT_FALSE(xcb_connection_has_error(c));
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    xcb_intern_atom_reply_t* atom = xcb_intern_atom_reply(
        c, xcb_intern_atom(c, 0, std::uint16_t(std::strlen(name)), name), nullptr);
    ASSERT_NE(atom, nullptr);
    if (bytes)
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, root, atom->atom, XCB_ATOM_CARDINAL, 8,
                            std::uint32_t(bytes->size()), bytes->data());
    else
        xcb_delete_property(c, root, atom->atom);
    std::free(atom);
    RoundTrip(c);
    xcb_disconnect(c);
}

void SetRootProfile(const std::vector<std::uint8_t>* bytes) {
    SetRootProperty("_ICC_PROFILE", bytes);
}

// Sets (or, for nullptr, deletes) the property _ICC_PROFILE of the RandR output named `output`
// as a colour manager does: from a connection of its own, done when this returns. False when
// the X server has no output of that name.
bool SetOutputProfile(const std::string& output, const std::vector<std::uint8_t>* bytes) {
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    xcb_randr_get_screen_resources_current_reply_t* resources =
        xcb_randr_get_screen_resources_current_reply(
            c, xcb_randr_get_screen_resources_current(c, root), nullptr);
    xcb_randr_output_t found = XCB_NONE;
    for (int i = 0;
         resources && i < xcb_randr_get_screen_resources_current_outputs_length(resources); ++i) {
        const xcb_randr_output_t o = xcb_randr_get_screen_resources_current_outputs(resources)[i];
        xcb_randr_get_output_info_reply_t* info = xcb_randr_get_output_info_reply(
            c, xcb_randr_get_output_info(c, o, resources->config_timestamp), nullptr);
        if (info && std::string(reinterpret_cast<const char*>(xcb_randr_get_output_info_name(info)),
                                std::size_t(xcb_randr_get_output_info_name_length(info))) == output)
            found = o;
        std::free(info);
    }
    std::free(resources);
    xcb_intern_atom_reply_t* atom =
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, 12, "_ICC_PROFILE"), nullptr);
    if (found != XCB_NONE && atom) {
        if (bytes)
            xcb_randr_change_output_property(c, found, atom->atom, XCB_ATOM_CARDINAL, 8,
                                             XCB_PROP_MODE_REPLACE, std::uint32_t(bytes->size()),
                                             bytes->data());
        else
            xcb_randr_delete_output_property(c, found, atom->atom);
    }
    std::free(atom);
    RoundTrip(c);
    xcb_disconnect(c);
    return found != XCB_NONE;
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
            if (bpp == 4)
                p[3] = 0xFF; // opaque: a clear part would show the checkerboard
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

// A picture of 60 x 40 colours with the wide-gamut profile, in a view on the screen.
void ShowPhoto(TImage& view) {
    view.resize(60, 40);
    TBitmap& pic = view.Picture();
    pic.Allocate(60, 40, pf24bit);
    for (int y = 0; y < pic.Height(); ++y)
        for (int x = 0; x < pic.Width(); ++x) {
            std::uint8_t* p = pic.ScanLine(y) + 3 * x;
            p[0] = std::uint8_t(x * 4);
            p[1] = std::uint8_t(y * 6);
            p[2] = std::uint8_t(250 - 2 * x - y);
        }
    auto meta = std::make_shared<TPictureMeta>();
    meta->iccProfile = phototest::MakeProfile(true);
    pic.SetMeta(meta);
    view.show();
}

// How many pixels of the view's window, as the X server holds it, differ from the picture
// converted by `convert`.
int WrongOnScreen(TImage& view, const Converted& convert) {
    const QImage shot =
        view.screen()->grabWindow(view.winId()).toImage().convertToFormat(QImage::Format_RGB32);
    const TBitmap& pic = view.Picture();
    if (shot.width() < pic.Width() || shot.height() < pic.Height())
        return pic.Width() * pic.Height();
    int wrong = 0;
    for (int y = 0; y < pic.Height(); ++y)
        for (int x = 0; x < pic.Width(); ++x)
            wrong += shot.pixel(x, y) != convert(pic.PixelColor(x, y));
    return wrong;
}

// Counts the paints of a widget.
class PaintCounter : public QObject {
  public:
    int paints = 0;

  protected:
    bool eventFilter(QObject*, QEvent* e) override {
        paints += e->type() == QEvent::Paint;
        return false;
    }
};

// While the picture shows, a colour manager sets the screen's profile, changes it, puts a
// broken one, a good one again, and deletes it: after each, the window on the screen shows
// the picture converted into the screen's profile of the moment (sRGB for a broken one or
// none), with nothing done in the program, and the status bar's note comes and goes.
TEST(ScreenProfile, ShownViewFollowsEachChange) {
    if (!Connection())
        GTEST_SKIP() << "needs an X11 display (QT_QPA_PLATFORM=xcb)";
    SetRootProfile(nullptr);
    TImage view;
    QString note;
    QObject::connect(&view, &TImage::ColourNote, [&note](const QString& n) { note = n; });
    ShowPhoto(view);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    const std::vector<std::uint8_t> icc = view.Picture().Meta()->iccProfile;
    ASSERT_TRUE(QTest::qWaitFor([&] { return WrongOnScreen(view, Converted(icc, nullptr)) == 0; }))
        << "shown for sRGB before any screen profile";

    struct Step {
        const char* what;
        std::optional<std::vector<std::uint8_t>> screen; // none: the property deleted
        bool shownThroughIt;                             // else for sRGB
        const char* note;
    };
    const std::vector<Step> steps = {
        {"set", ScreenDisplayProfile(1.8), true, ""},
        {"changed", ScreenDisplayProfile(2.6), true, ""},
        {"broken", std::vector<std::uint8_t>(600, 0x5A), false, Fallback},
        {"good again", ScreenDisplayProfile(1.8), true, ""},
        {"deleted", std::nullopt, false, ""},
    };
    const std::uint8_t probe[3] = {200, 60, 90};
    QRgb before = Converted(icc, nullptr)(TPaletteEntry(probe[0] << 16 | probe[1] << 8 | probe[2]));
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        SetRootProfile(step.screen ? &*step.screen : nullptr);
        const Converted convert(icc, step.shownThroughIt ? &*step.screen : nullptr);
        const QRgb now = convert(TPaletteEntry(probe[0] << 16 | probe[1] << 8 | probe[2]));
        EXPECT_NE(now, before) << "a step that would show no change";
        before = now;
        EXPECT_TRUE(QTest::qWaitFor([&] { return WrongOnScreen(view, convert) == 0; }, 3000))
            << WrongOnScreen(view, convert) << " pixels not as the screen's profile says";
        QCoreApplication::processEvents(); // the note is told after the paint
        EXPECT_EQ(note.toStdString(), step.note);
    }

    // Another root property changing (the active window, the desktop's work area) is no
    // profile change: nothing is painted again.
    PaintCounter counter;
    view.installEventFilter(&counter);
    const std::uint64_t generation = ScreenProfileGeneration();
    const std::vector<std::uint8_t> other(16, 1);
    SetRootProperty("_PICTAVO_TEST_OTHER", &other);
    RoundTrip(Connection()); // the change is told to the program before this returns
    QTest::qWait(200);
    EXPECT_EQ(ScreenProfileGeneration(), generation);
    EXPECT_EQ(counter.paints, 0);
    SetRootProperty("_PICTAVO_TEST_OTHER", nullptr);
}

// A colour manager that knows the monitors puts a profile on the screen's RandR output (found
// by the screen's name): it comes before the root window's, is followed as it changes, and
// when it is deleted the root's is shown again.
TEST(ScreenProfile, OutputsProfileBeforeTheRootsAndFollowed) {
    if (!Connection())
        GTEST_SKIP() << "needs an X11 display (QT_QPA_PLATFORM=xcb)";
    const std::vector<std::uint8_t> root = ScreenDisplayProfile(1.8);
    SetRootProfile(&root);
    TImage view;
    QString note;
    QObject::connect(&view, &TImage::ColourNote, [&note](const QString& n) { note = n; });
    ShowPhoto(view);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    const std::string output = view.screen()->name().toStdString();
    ASSERT_TRUE(SetOutputProfile(output, nullptr)) << "no RandR output named " << output;
    const std::vector<std::uint8_t> icc = view.Picture().Meta()->iccProfile;
    ASSERT_TRUE(QTest::qWaitFor([&] { return WrongOnScreen(view, Converted(icc, &root)) == 0; }))
        << "shown through the root's profile before the output has one";

    struct Step {
        const char* what;
        std::optional<std::vector<std::uint8_t>> output; // none: the property deleted
        const std::vector<std::uint8_t>* shownThrough;   // nullptr: sRGB
        const char* note;
    };
    const std::vector<std::uint8_t> first = ScreenDisplayProfile(2.6),
                                    second = ScreenDisplayProfile(2.2);
    const std::vector<Step> steps = {
        {"set", first, &first, ""},
        {"changed", second, &second, ""},
        {"broken", std::vector<std::uint8_t>(600, 0x5A), nullptr, Fallback},
        {"deleted", std::nullopt, &root, ""},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        SetOutputProfile(output, step.output ? &*step.output : nullptr);
        const Converted convert(icc, step.shownThrough);
        EXPECT_TRUE(QTest::qWaitFor([&] { return WrongOnScreen(view, convert) == 0; }, 3000))
            << WrongOnScreen(view, convert) << " pixels not as the output's profile says";
        QCoreApplication::processEvents(); // the note is told after the paint
        EXPECT_EQ(note.toStdString(), step.note);
    }
    SetRootProfile(nullptr);
}

} // namespace
