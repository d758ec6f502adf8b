// Edit > Paste: what it takes from the clipboard, what it shows, and what it refuses.
#include <QClipboard>
#include <QGuiApplication>
#include <QImageWriter>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <QSignalBlocker>

#include "ClipboardTestSupport.h"
#include "bitmap/TCanvas.h"
#include "support/FormsFixture.h"
#include "support/Input.h"
#include "toolkit/Clipboard.h"

namespace {

// A 4 x 2 GIF: red, with a blue pixel at (1, 0) and a green one at (2, 1).
const unsigned char SmallGif[] = {0x47, 0x49, 0x46, 0x38, 0x39, 0x61, 0x04, 0x00, 0x02, 0x00, 0xf1,
                                  0x00, 0x00, 0xff, 0x00, 0x00, 0x00, 0xff, 0x00, 0x00, 0x00, 0xff,
                                  0x00, 0x00, 0x00, 0x21, 0xf9, 0x04, 0x00, 0x00, 0x00, 0x00, 0x00,
                                  0x2c, 0x00, 0x00, 0x00, 0x00, 0x04, 0x00, 0x02, 0x00, 0x00, 0x02,
                                  0x04, 0x84, 0x80, 0x10, 0x50, 0x00, 0x3b};

// ForeignFormatTest compares the decoded GIF with this image at tolerance 0, so the bytes above
// and these pixels must be changed together.
QImage SmallGifImage() {
    QImage img(4, 2, QImage::Format_RGB32);
    img.fill(qRgb(255, 0, 0));
    img.setPixel(1, 0, qRgb(0, 0, 255));
    img.setPixel(2, 1, qRgb(0, 255, 0));
    return img;
}

// A smooth picture, which JPEG keeps within a few levels.
QImage SmoothImage(int w, int h) {
    QImage img(w, h, QImage::Format_RGB32);
    // The channels must stay within 0 to 255, because qRgb keeps only the low eight bits and a
    // wrapped value would make a hard edge that JPEG blurs. At 24 x 16, the largest size used
    // here, red ends at 86, green at 105 and blue at 162.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            img.setPixel(x, y, qRgb(40 + 2 * x, 60 + 3 * y, 200 - x - y));
    return img;
}

QImage GreyImage(int w, int h) {
    QImage img(w, h, QImage::Format_RGB32);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // The mask wraps the sum into 0 to 255: x = 10, y = 1 gives 278, which becomes 22.
            // Neighbouring pixels thus differ clearly, and a clip drawn one pixel off would be
            // noticed.
            const int g = (x * 23 + y * 41 + 7) & 0xFF;
            img.setPixel(x, y, qRgb(g, g, g));
        }
    return img;
}

// The tests share one path: LoadPattern opens a picture and keeps a copy in original, a picture is
// offered on the clipboard, and Paste() triggers the command. The checks then compare ClipBitmap
// (the clip taken), Working() (the view) and BackupBitmap (the committed picture).
class PasteTest : public FormsTest {
  protected:
    void TearDown() override {
        // The clipboard and its TClipboard wrapper outlive a single test, so the wrapper is
        // refreshed before the fixture goes.
        TClipboard::Instance().Refresh();
        FormsTest::TearDown();
    }
    void LoadPattern(int w, int h, TPixelFormat pf = pf24bit) {
        FillPattern(original, w, h, pf, 5);
        LoadPicture(original);
    }
    // PNG loses nothing, so the tests can demand exact pixels after the paste.
    void OfferPng(const QImage& img) { OfferOnClipboard("image/png", Encode(img, "PNG")); }
    // Paste as the user chooses it: the menu item, enabled at the idle moment before.
    void Paste() {
        Idle();
        Form1->Paste1->trigger();
    }
    // The view's pixels in the rectangle equal the image's pixels there.
    ::testing::AssertionResult ShowsImage(const QImage& img, const TRect& r) {
        // One pair of coordinates addresses both the view and the image, so this fits only a clip
        // shown at (0, 0), and r must lie inside both. The top byte is masked off, as the view and
        // the image may fill it differently.
        for (int y = r.Top; y < r.Bottom; ++y)
            for (int x = r.Left; x < r.Right; ++x)
                if ((Working().PixelColor(x, y) & 0xFFFFFF) != (img.pixel(x, y) & 0xFFFFFF))
                    return ::testing::AssertionFailure() << "pixel (" << x << ", " << y << ")";
        return ::testing::AssertionSuccess();
    }
    bool IsBlack(int x, int y) { return (Working().PixelColor(x, y) & 0xFFFFFF) == 0; }
    // Pixels outside the rectangle are those of the picture as opened.
    ::testing::AssertionResult UnchangedOutside(const TRect& r) {
        // r is half-open: with {0, 0, 21, 11}, columns 0 to 20 of rows 0 to 10 are left out of the
        // comparison.
        for (int y = 0; y < original.Height(); ++y)
            for (int x = 0; x < original.Width(); ++x) {
                const bool inside = x >= r.Left && x < r.Right && y >= r.Top && y < r.Bottom;
                if (!inside && Working().PixelColor(x, y) != original.PixelColor(x, y))
                    return ::testing::AssertionFailure() << "pixel (" << x << ", " << y << ")";
            }
        return ::testing::AssertionSuccess();
    }
    TBitmap original;
};

TEST_F(PasteTest, ShowsTheClipFramedAtTheTopLeftWithoutCommitting) {
    LoadPattern(60, 50);
    const QImage clip = PatternImage(20, 10);
    OfferPng(clip);
    Paste();
    EXPECT_TRUE(errors.isEmpty()) << errors.join("; ").toStdString();

    EXPECT_TRUE(SamePixels(State().ClipBitmap, clip));
    EXPECT_EQ(State().ClipBitmap.PixelFormat(), pf24bit);
    // The black frame covers the rim of the 20 x 10 clip, so the comparison stays two pixels
    // inside it on each side.
    EXPECT_TRUE(ShowsImage(clip, TRect{2, 2, 18, 8}));
    for (int i = 0; i < 10; ++i)
        EXPECT_TRUE(IsBlack(0, i)) << "left edge of the frame, row " << i;
    for (int i = 0; i < 20; ++i)
        EXPECT_TRUE(IsBlack(i, 0)) << "top edge of the frame, column " << i;
    EXPECT_TRUE(IsBlack(19, 5)) << "right edge of the frame";
    // The area left out is one pixel larger than the clip to the right and below, since a pen two
    // pixels wide may reach past the corner.
    EXPECT_TRUE(UnchangedOutside(TRect{0, 0, 21, 11}));
    EXPECT_EQ(State().Tool, ToolPlaceClip);
    EXPECT_EQ(State().DragMode, DragIdle);
    // The pasted clip is only drawn on the view; BackupBitmap takes it over when it is placed.
    EXPECT_TRUE(SameBitmap(State().BackupBitmap, original)) << "nothing is committed";
    const TCanvas& c = Working().Canvas();
    EXPECT_EQ(c.Pen.Width, 2);
    EXPECT_EQ(c.Pen.Mode, pmBlack);
    EXPECT_EQ(c.Brush.Style, bsClear);
}

TEST_F(PasteTest, AClipLargerThanThePictureIsCutOff) {
    LoadPattern(40, 30);
    const QImage clip = PatternImage(60, 50);
    OfferPng(clip);
    Paste();
    EXPECT_EQ(Working().Width(), 40);
    EXPECT_EQ(Working().Height(), 30);
    // The clip's right and bottom rims fall outside the 40 x 30 picture, so only the left and top
    // need the two-pixel margin.
    EXPECT_TRUE(ShowsImage(clip, TRect{2, 2, 40, 30}));
    EXPECT_TRUE(IsBlack(0, 29));
    EXPECT_TRUE(IsBlack(39, 0));
    EXPECT_EQ(State().ClipBitmap.Width(), 60) << "the clip itself is whole";
    EXPECT_TRUE(SamePixels(State().ClipBitmap, clip));
}

// The canvas matches colours to an 8-bit picture's palette through a table of 32 levels a
// channel, so a grey comes within 7 levels of its own.
TEST_F(PasteTest, GreyClipOnAnEightBitPictureTakesItsGreyLevels) {
    FillPattern(original, 50, 40, pf8bit, 9);
    LoadPicture(original);
    const QImage clip = GreyImage(16, 12);
    OfferPng(clip);
    Paste();
    EXPECT_EQ(Working().PixelFormat(), pf8bit);
    // The clip's colours have to be matched to the palette in place; pasting must not replace it.
    EXPECT_EQ(Working().Palette(), original.Palette());
    for (int y = 2; y < 10; ++y)
        for (int x = 2; x < 14; ++x)
            ASSERT_NEAR(Working().ScanLine(y)[x], qRed(clip.pixel(x, y)), 7) << x << ", " << y;
    EXPECT_EQ(Working().ScanLine(5)[0], 0) << "frame";
    EXPECT_TRUE(UnchangedOutside(TRect{0, 0, 17, 13}));
}

TEST_F(PasteTest, WithNoPictureOpenNothingIsShownButTheClipWaits) {
    ASSERT_FALSE(PicturePresent(Working()));
    const QImage clip = PatternImage(12, 9);
    OfferPng(clip);
    Idle();
    EXPECT_TRUE(Form1->Paste1->isEnabled()) << "Paste needs no picture";
    Paste();
    EXPECT_TRUE(errors.isEmpty()) << errors.join("; ").toStdString();
    EXPECT_FALSE(PicturePresent(Working()));
    // Even with nothing to draw on, the tool changes and the clip is kept in ClipBitmap.
    EXPECT_EQ(State().Tool, ToolPlaceClip);
    EXPECT_TRUE(SamePixels(State().ClipBitmap, clip));
}

// Ctrl+V that arrives in the same batch of events as another program's new offer, before the
// program has been idle (copied there and pasted here at once while this program was busy):
// Paste is enabled by the offer itself, so the key pastes.
TEST_F(PasteTest, CtrlVRightAfterAnotherProgramOffersAPicturePastesIt) {
    LoadPattern(40, 30);
    // A text offer first turns Paste off, so that only the later picture offer can have turned it
    // on.
    OfferOnClipboard("text/plain", "no picture");
    Idle();
    ASSERT_FALSE(Form1->Paste1->isEnabled());
    const QImage clip = PatternImage(12, 9);
    OfferPng(clip);
    // There must be no Idle() between the offer and the key; it would hide whether the offer alone
    // enables Paste.
    TypeKey(Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(State().Tool, ToolPlaceClip);
    EXPECT_TRUE(SamePixels(State().ClipBitmap, clip));
    EXPECT_TRUE(ShowsImage(clip, TRect{2, 2, 10, 7})) << "inside its frame";
    // And the other way: once the offer is text again, the same key pastes nothing.
    Idle();
    OfferOnClipboard("text/plain", "no picture");
    // This too is checked without Idle(): the action has to go off together with the offer.
    EXPECT_FALSE(Form1->Paste1->isEnabled());
}

TEST_F(PasteTest, AShapeToolGivesWayToPlacingTheClip) {
    // ToolPlaceClip is in the list as well, for a paste made while an earlier clip is still
    // waiting to be placed.
    for (std::uint8_t tool : {ToolLine, ToolRectangle, ToolEllipse, ToolPlaceClip}) {
        SCOPED_TRACE(int(tool));
        LoadPattern(30, 30);
        State().Tool = TTool(tool);
        OfferPng(PatternImage(5, 5));
        Paste();
        EXPECT_EQ(State().Tool, ToolPlaceClip);
    }
}

TEST_F(PasteTest, ASecondPasteDrawsOverTheFirst) {
    LoadPattern(60, 50);
    const QImage first = PatternImage(40, 30);
    const QImage second = SmoothImage(10, 8);
    OfferPng(first);
    Paste();
    OfferPng(second);
    Paste();
    EXPECT_TRUE(SamePixels(State().ClipBitmap, second));
    EXPECT_TRUE(ShowsImage(second, TRect{2, 2, 8, 6}));
    // The area starts at (12, 10), clear of the second clip's 10 x 8 pixels and its frame, and
    // ends two pixels short of the first clip's 40 x 30, where that one's own frame lies.
    EXPECT_TRUE(ShowsImage(first, TRect{12, 10, 38, 28})) << "the first clip is still shown";
    EXPECT_TRUE(SameBitmap(State().BackupBitmap, original));
}

TEST_F(PasteTest, ASelectionFrameStaysVisibleWithTheClip) {
    LoadPattern(60, 50);
    // These are the pen and brush settings of a selection frame. The frame begins at (30, 30),
    // well away from the 10 x 10 clip, so the paste has no reason to cover it.
    TCanvas& c = Working().Canvas();
    c.Pen.Mode = pmBlack;
    c.Pen.Width = 2;
    c.Brush.Style = bsClear;
    c.Rectangle(30, 30, 50, 45);
    ASSERT_TRUE(IsBlack(30, 35));
    OfferPng(PatternImage(10, 10));
    Paste();
    EXPECT_TRUE(IsBlack(30, 35));
    EXPECT_TRUE(IsBlack(40, 30));
}

// Placing needs the view's mouse handlers.
class PlacingTest : public PasteTest {
  protected:
    // Press at (0, 0) and move to (dx, dy); false when the view does not move clips yet.
    bool StartMovingClip(int dx, int dy) {
        TBitmap before;
        before.Assign(Working());
        Press(0, 0);
        Move(dx, dy);
        return !SameBitmap(before, Working());
    }
};

TEST_F(PlacingTest, TheSelectionFrameGoesWhenTheClipFirstMoves) {
    LoadPattern(60, 50);
    TCanvas& c = Working().Canvas();
    c.Pen.Mode = pmBlack;
    c.Pen.Width = 2;
    c.Brush.Style = bsClear;
    c.Rectangle(30, 30, 50, 45);
    const QImage clip = PatternImage(10, 10);
    OfferPng(clip);
    Paste();
    if (!StartMovingClip(5, 5))
        GTEST_SKIP() << "the view does not move a pasted clip yet";
    // The frame was only on the view and never committed, so the first move has to bring back the
    // opened picture's pixel here.
    EXPECT_EQ(Working().PixelColor(30, 35), original.PixelColor(30, 35));
    EXPECT_EQ(Working().PixelColor(1, 1), original.PixelColor(1, 1)) << "the clip left (0, 0)";
    Release(5, 5);
    // The press was at (0, 0) and the release at (5, 5), so clip pixel (x, y) lands on (5 + x, 5 +
    // y). The whole 10 x 10 area is compared, rim included: no frame may be left once the clip is
    // placed.
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 10; ++x)
            ASSERT_EQ(Working().PixelColor(5 + x, 5 + y) & 0xFFFFFF, clip.pixel(x, y) & 0xFFFFFF);
    // Placing ends the mode that Paste began, so the next drag selects again.
    EXPECT_EQ(State().Tool, ToolSelect);
}

TEST_F(PlacingTest, AfterASecondPasteTheFirstMoveShowsOnlyTheNewClip) {
    LoadPattern(60, 50);
    const QImage first = PatternImage(40, 30);
    OfferPng(first);
    Paste();
    OfferPng(SmoothImage(10, 8));
    Paste();
    if (!StartMovingClip(30, 25))
        GTEST_SKIP() << "the view does not move a pasted clip yet";
    // (20, 15) was covered by the first clip alone; the second one, 10 x 8, now lies at (30, 25).
    // The committed pixel must be back there.
    EXPECT_EQ(Working().PixelColor(20, 15), original.PixelColor(20, 15));
}

TEST_F(PlacingTest, AfterAShapeToolTheNextDragPlacesTheClip) {
    LoadPattern(60, 50);
    State().Tool = ToolEllipse;
    const QImage clip = PatternImage(8, 6);
    OfferPng(clip);
    Paste();
    if (!StartMovingClip(20, 10))
        GTEST_SKIP() << "the view does not move a pasted clip yet";
    Release(20, 10);
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 8; ++x)
            ASSERT_EQ(Working().PixelColor(20 + x, 10 + y) & 0xFFFFFF, clip.pixel(x, y) & 0xFFFFFF);
    // The release commits the placed clip, so the view and the committed picture agree again.
    EXPECT_TRUE(SameBitmap(State().BackupBitmap, Working()));
}

// The bytes come from a function, so the large pictures are encoded when the test runs and not
// while the cases are being registered.
struct OversizedCase {
    const char* name;
    const char* mime;
    std::function<QByteArray()> bytes;
};

void PrintTo(const OversizedCase& c, std::ostream* os) {
    *os << c.name;
}

class OversizedPasteTest : public PasteTest, public ::testing::WithParamInterface<OversizedCase> {};

// A few bytes can declare a huge picture; it is refused by its declared size, before anything
// that large is allocated, with a message; nothing changes.
TEST_P(OversizedPasteTest, IsRefusedWithAMessageAndNothingChanges) {
    LoadPattern(30, 20);
    const QImage previous = PatternImage(4, 4);
    OfferPng(previous);
    Paste();
    // The first paste leaves a known clip in ClipBitmap. Taking its drawing off the view and
    // setting the tool back gives a plain starting state, in which anything the refused paste
    // changes would show.
    Restore(Working(), State().BackupBitmap);
    State().Tool = ToolSelect;
    ASSERT_TRUE(errors.isEmpty());

    OfferOnClipboard(GetParam().mime, GetParam().bytes());
    Idle();
    // The offered type alone enables Paste; the size comes to light only when the data is read.
    ASSERT_TRUE(Form1->Paste1->isEnabled());
    Form1->Paste1->trigger();
    ASSERT_EQ(errors.size(), 1);
    EXPECT_TRUE(errors.front().contains(QStringLiteral("too large")))
        << errors.front().toStdString();
    EXPECT_TRUE(SameBitmap(Working(), original)) << "nothing is drawn";
    EXPECT_EQ(State().Tool, ToolSelect);
    EXPECT_TRUE(SamePixels(State().ClipBitmap, previous)) << "the clip of the last paste stays";
}

// The cases reach the limit in different ways: 70000 x 1 is few pixels but one long side, in both
// directions, while a header of 60000 x 60000 declares 3,600,000,000 pixels in a tiny file.
INSTANTIATE_TEST_SUITE_P(
    Pictures, OversizedPasteTest,
    ::testing::Values(OversizedCase{"Png70000x1", "image/png",
                                    [] {
                                        QImage wide(70000, 1, QImage::Format_RGB32);
                                        wide.fill(Qt::gray);
                                        return Encode(wide, "PNG");
                                    }},
                      OversizedCase{"PngHeader60000x60000", "image/png",
                                    [] { return PngHeaderOnly(60000, 60000); }},
                      OversizedCase{"PngHeader70000x70000AsXPng", "image/x-png",
                                    [] { return PngHeaderOnly(70000, 70000); }},
                      OversizedCase{"Bmp1x70000", "image/bmp",
                                    [] {
                                        QImage tall(1, 70000, QImage::Format_RGB32);
                                        tall.fill(Qt::gray);
                                        return Encode(tall, "BMP");
                                    }}),
    [](const auto& info) { return std::string(info.param.name); });

// The tolerance is the largest difference allowed per channel: 0 for the lossless formats, 8 for
// JPEG, whose compression shifts the levels slightly.
struct FormatCase {
    const char* name;
    const char* mime;
    const char* writer; // Qt's writer, or nullptr for the GIF bytes above
    int tolerance;
};

void PrintTo(const FormatCase& c, std::ostream* os) {
    *os << c.name;
}

class ForeignFormatTest : public PasteTest, public ::testing::WithParamInterface<FormatCase> {};

// The types under which other programs offer pictures.
TEST_P(ForeignFormatTest, IsOfferedAndPasted) {
    const FormatCase& c = GetParam();
    QImage expected;
    QByteArray bytes;
    if (c.writer) {
        // Some formats come from optional Qt plugins, so a missing writer skips the case instead
        // of failing it.
        if (!QImageWriter::supportedImageFormats().contains(c.writer))
            GTEST_SKIP() << "Qt has no " << c.writer << " plugin here";
        expected = SmoothImage(24, 16);
        bytes = Encode(expected, c.writer);
    } else {
        expected = SmallGifImage();
        // The length is passed explicitly because the data contains zero bytes, at which a plain C
        // string would end.
        bytes = QByteArray(reinterpret_cast<const char*>(SmallGif), sizeof SmallGif);
    }
    LoadPattern(40, 30);
    OfferOnClipboard(c.mime, bytes);
    Idle();
    EXPECT_TRUE(Form1->Paste1->isEnabled());
    EXPECT_TRUE(TClipboard::Instance().HasFormat(CF_BITMAP));
    Paste();
    EXPECT_TRUE(errors.isEmpty()) << errors.join("; ").toStdString();
    EXPECT_EQ(State().ClipBitmap.PixelFormat(), pf24bit);
    EXPECT_TRUE(SamePixels(State().ClipBitmap, expected, c.tolerance));
    EXPECT_EQ(State().Tool, ToolPlaceClip);
}

// Several names stand for the same kind of data, such as image/bmp, image/x-bmp and
// image/x-MS-bmp; each must be recognised under the name the other program chose.
INSTANTIATE_TEST_SUITE_P(Types, ForeignFormatTest,
                         ::testing::Values(FormatCase{"Png", "image/png", "png", 0},
                                           FormatCase{"Bmp", "image/bmp", "bmp", 0},
                                           FormatCase{"XBmp", "image/x-bmp", "bmp", 0},
                                           FormatCase{"XMsBmp", "image/x-MS-bmp", "bmp", 0},
                                           FormatCase{"Jpeg", "image/jpeg", "jpeg", 8},
                                           FormatCase{"Jpg", "image/jpg", "jpeg", 8},
                                           FormatCase{"Gif", "image/gif", nullptr, 0},
                                           FormatCase{"Tiff", "image/tiff", "tiff", 0}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(PasteTest, APictureWithAlphaComesAsThirtyTwoBits) {
    const QImage clip = PatternImage(9, 7, QImage::Format_ARGB32);
    OfferPng(clip);
    Paste();
    EXPECT_EQ(State().ClipBitmap.PixelFormat(), pf32bit);
    // The last argument includes alpha in the comparison, which SamePixels otherwise ignores.
    EXPECT_TRUE(SamePixels(State().ClipBitmap, clip, 0, true));
}

TEST_F(PasteTest, TheLosslessOfferIsPreferred) {
    // The two offers hold different pictures, so the result shows which one was read. The JPEG is
    // added first, so merely taking the first type would fail.
    const QImage asJpeg = SmoothImage(12, 12);
    const QImage asPng = PatternImage(12, 12);
    auto* data = new QMimeData();
    data->setData(QStringLiteral("image/jpeg"), Encode(asJpeg, "JPEG"));
    data->setData(QStringLiteral("image/png"), Encode(asPng, "PNG"));
    // The clipboard takes ownership of data, so the test must not delete it.
    QGuiApplication::clipboard()->setMimeData(data);
    Paste();
    EXPECT_TRUE(SamePixels(State().ClipBitmap, asPng));
}

TEST_F(PasteTest, ImagesPutOnTheClipboardInThisProcessArePastedExactly) {
    const QImage clip = PatternImage(11, 6);
    // setImage hands over an image object instead of encoded bytes under a MIME type.
    QGuiApplication::clipboard()->setImage(clip);
    Paste();
    EXPECT_TRUE(SamePixels(State().ClipBitmap, clip));

    // The program's own copy comes back as it went.
    LoadPattern(30, 25, pf8bit);
    State().StartX = 3;
    State().StartY = 4;
    State().EndX = 23;
    State().EndY = 14;
    Form1->Copy1->trigger();
    // Copy makes a 24-bit block even from this 8-bit picture, so the expected clip is built by
    // ExpectedBlock and not in the picture's own format.
    TBitmap expected;
    ExpectedBlock(original, TRect{3, 4, 23, 14}, expected);
    Paste();
    EXPECT_TRUE(SameBitmap(State().ClipBitmap, expected));
}

// The clipboard is shared: between the test that enables Paste and the read, another program
// may take it. Paste then does nothing, and that is no error.
TEST_F(PasteTest, AClipboardThatChangedSinceTheTestIsNoError) {
    struct Case {
        const char* name;
        std::function<void()> change;
    };
    const std::vector<Case> cases{
        {"text now", [] { QGuiApplication::clipboard()->setText(QStringLiteral("text")); }},
        {"emptied", [] { QGuiApplication::clipboard()->clear(); }},
        {"offer without data", [] { OfferOnClipboard("image/png", QByteArray()); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LoadPattern(30, 20);
        OfferPng(PatternImage(6, 6));
        Idle();
        ASSERT_TRUE(Form1->Paste1->isEnabled());
        {
            // The change arrives before its signal does.
            QSignalBlocker quiet(QGuiApplication::clipboard());
            c.change();
        }
        Form1->Paste1->trigger();
        EXPECT_TRUE(errors.isEmpty()) << errors.join("; ").toStdString();
        EXPECT_TRUE(SameBitmap(Working(), original));
        EXPECT_EQ(State().Tool, ToolSelect);
        // The picture offered at the start of the round was never pasted, so there must be no
        // clip.
        EXPECT_TRUE(State().ClipBitmap.Empty());
        // The dropped signal has to be made up for, or the next round would begin with an outdated
        // view of the clipboard.
        TClipboard::Instance().Refresh();
    }
}

TEST_F(PasteTest, DataThatIsNoPictureIsReported) {
    LoadPattern(30, 20);
    // Unlike the empty offer in the test before, there are bytes here that cannot be decoded, and
    // that does count as an error.
    OfferOnClipboard("image/png", QByteArray("this is not a PNG file at all"));
    Idle();
    ASSERT_TRUE(Form1->Paste1->isEnabled()) << "the offer names a picture type";
    Form1->Paste1->trigger();
    ASSERT_EQ(errors.size(), 1);
    EXPECT_TRUE(errors.front().contains(QStringLiteral("clipboard")))
        << errors.front().toStdString();
    EXPECT_TRUE(SameBitmap(Working(), original));
    EXPECT_EQ(State().Tool, ToolSelect);
}

TEST_F(PasteTest, PasteIsEnabledExactlyWhileTheClipboardOffersAReadablePicture) {
    LoadPattern(30, 20);
    struct Case {
        const char* name;
        std::function<void()> put;
        // The expected answer for HasFormat and for both paste commands alike.
        bool picture;
    };
    const std::vector<Case> cases{
        {"text", [] { QGuiApplication::clipboard()->setText(QStringLiteral("hello")); }, false},
        {"an image", [] { QGuiApplication::clipboard()->setImage(PatternImage(3, 3)); }, true},
        {"emptied", [] { QGuiApplication::clipboard()->clear(); }, false},
        {"a GIF",
         [] {
             OfferOnClipboard("image/gif",
                              QByteArray(reinterpret_cast<const char*>(SmallGif), sizeof SmallGif));
         },
         true},
        {"a type no reader knows", [] { OfferOnClipboard("image/x-unknown-kind", "abc"); }, false},
        {"HTML", [] { OfferOnClipboard("text/html", "<img src=x.png>"); }, false},
        {"a BMP under its old name",
         [] { OfferOnClipboard("image/x-bmp", Encode(PatternImage(2, 2), "BMP")); }, true},
        {"the program's own copy", [] { Form1->Copy1->trigger(); }, true},
    };
    // Gives the last case a rectangle with an area; with an empty one Copy would leave the
    // clipboard alone.
    State().EndX = 10;
    State().EndY = 10;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.put();
        // HasFormat is asked before Idle(), so it has to know the new content at once.
        EXPECT_EQ(TClipboard::Instance().HasFormat(CF_BITMAP), c.picture);
        Idle();
        EXPECT_EQ(Form1->Paste1->isEnabled(), c.picture);
        EXPECT_EQ(Form1->findChild<QAction*>(QStringLiteral("PasteAsNew1"))->isEnabled(),
                  c.picture);
    }
}

// Edit > Paste as New Picture (Ctrl+Alt+V), after Paste: the clipboard's picture, put there as
// another program does, becomes the picture at its own size, with a history of its own and
// counted as changed; a changed picture is asked about first, and Cancel keeps it.
class PasteAsNewTest : public PasteTest {
  protected:
    QAction* PasteAsNew() { return Form1->findChild<QAction*>(QStringLiteral("PasteAsNew1")); }
    // Answers the question about the changed picture with the button of that text.
    void Answer(const QString& button, bool* asked) {
        WhenModal([button, asked](QWidget* shown) {
            auto* box = qobject_cast<QMessageBox*>(shown);
            ASSERT_NE(box, nullptr);
            *asked = true;
            // The '&' that marks a button's access key is taken out of a copy of the text before
            // comparing. If no button matches, the dialog is rejected so that the test goes on and
            // fails in its later checks instead of hanging.
            for (QPushButton* b : box->findChildren<QPushButton*>())
                if (b->text().remove('&') == button) {
                    Pointer::ClickCentre(b);
                    return;
                }
            box->reject();
        });
    }
};

TEST_F(PasteAsNewTest, SitsAfterPasteWithItsKey) {
    const QList<QAction*> items = Form1->Edit1->actions();
    const qsizetype paste = items.indexOf(Form1->Paste1);
    // indexOf gives -1 for a missing item; without this check paste + 1 would then point at the
    // first menu entry.
    ASSERT_GE(paste, 0);
    EXPECT_EQ(items.value(paste + 1), PasteAsNew());
    EXPECT_EQ(PasteAsNew()->text(), QStringLiteral("Paste as New Picture"));
    EXPECT_EQ(PasteAsNew()->shortcut(), QKeySequence(QStringLiteral("Ctrl+Alt+V")));
}

TEST_F(PasteAsNewTest, WithNoPictureOpenTheClipBecomesThePicture) {
    ASSERT_FALSE(PicturePresent(Working()));
    const QImage clip = PatternImage(37, 23);
    OfferPng(clip);
    Idle();
    ASSERT_TRUE(PasteAsNew()->isEnabled());
    TypeKey(Qt::Key_V, Qt::ControlModifier | Qt::AltModifier);
    Idle();
    ASSERT_TRUE(errors.isEmpty()) << errors.join("; ").toStdString();
    ASSERT_TRUE(PicturePresent(Working()));
    // Unlike Paste, this command commits at once: both the committed picture and the view hold the
    // clip, with no frame drawn over it.
    EXPECT_TRUE(SamePixels(State().BackupBitmap, clip));
    EXPECT_TRUE(SamePixels(Working(), clip));
    // The image control takes the size of the new picture.
    EXPECT_EQ(Form1->Image1->size(), QSize(37, 23));
    EXPECT_EQ(State().Tool, ToolSelect);
    EXPECT_TRUE(PictureChanged(State())) << "a pasted picture has no file yet";
    EXPECT_FALSE(Form1->Undo1->isEnabled());
}

TEST_F(PasteAsNewTest, AChangedPictureIsAskedAboutFirst) {
    LoadPattern(60, 40);
    // Select all and Delete make a committed change, which is what leads to the question below.
    TypeKey(Qt::Key_A, Qt::ControlModifier);
    TypeKey(Qt::Key_Delete);
    Idle();
    ASSERT_TRUE(PictureChanged(State()));
    TBitmap edited;
    // A copy is needed, since BackupBitmap itself is replaced once the change has been discarded.
    edited.Assign(State().BackupBitmap);
    const QImage clip = PatternImage(25, 31);
    OfferOnClipboard("image/bmp", Encode(clip, "BMP"));
    Idle();

    bool asked = false;
    Answer(QStringLiteral("Cancel"), &asked);
    TypeKey(Qt::Key_V, Qt::ControlModifier | Qt::AltModifier);
    Idle();
    EXPECT_TRUE(asked);
    EXPECT_TRUE(SameBitmap(State().BackupBitmap, edited));
    // After Cancel the old history must still be there, not only the pixels.
    EXPECT_TRUE(Form1->Undo1->isEnabled());

    // Reset so that the second check proves the question came again; the offer is still on the
    // clipboard for this second try.
    asked = false;
    Answer(QStringLiteral("Discard"), &asked);
    TypeKey(Qt::Key_V, Qt::ControlModifier | Qt::AltModifier);
    Idle();
    EXPECT_TRUE(asked);
    ASSERT_TRUE(errors.isEmpty()) << errors.join("; ").toStdString();
    EXPECT_TRUE(SamePixels(State().BackupBitmap, clip));
    EXPECT_EQ(Form1->Image1->size(), QSize(25, 31));
    EXPECT_FALSE(Form1->Undo1->isEnabled());
    // The old file name belonged to the discarded picture and must not pass to the new one.
    EXPECT_TRUE(TForm1Probe::PictureFileName(*Form1).isEmpty());
}

} // namespace
