// Edit > Copy and Edit > Cut: which rectangle goes to the clipboard, in what form, and what
// Cut leaves in the picture.
#include <QBuffer>
#include <QClipboard>
#include <QGuiApplication>
#include <QImageReader>
#include <QMimeData>

#include "ClipboardTestSupport.h"
#include "bitmap/TCanvas.h"
#include "support/FormsFixture.h"
#include "toolkit/Clipboard.h"

namespace {

// The corners in RectCases are chosen against this size: a block from (50, 40) to (80, 70) runs
// past the right and bottom edges only because the picture ends at 60 and 50.
constexpr int PictureW = 60, PictureH = 50;

// The start and end points are kept in drag order, so either may be the larger; expected holds the
// same corners sorted, with right and bottom exclusive. A drag from (30, 40) to (10, 20) thus
// gives {10, 20, 30, 40}, a block 20 wide and 20 high.
struct RectCase {
    const char* name;
    int startX, startY, endX, endY;
    TRect expected; // left, top, right, bottom of the copied block
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// RectCase; without it a failing case would be printed as raw bytes.
void PrintTo(const RectCase& c, std::ostream* os) {
    *os << c.name;
}

// The rows cover the drag directions and blocks that cross the picture's edges. A crossing block
// keeps its full size: from (5, 5) to (-7, -3) it is 12 wide and 8 high, and ExpectedBlock
// supplies white for the part outside.
const std::vector<RectCase> RectCases = {
    {"DraggedUpLeft", 30, 40, 10, 20, {10, 20, 30, 40}},
    {"DraggedDownRight", 10, 20, 30, 40, {10, 20, 30, 40}},
    {"OnePixelWideTwoHigh", 10, 10, 11, 12, {10, 10, 11, 12}},
    {"DraggedUpRight", 5, 45, 25, 5, {5, 5, 25, 45}},
    {"WholePicture", 0, 0, PictureW, PictureH, {0, 0, PictureW, PictureH}},
    {"BeyondRightAndBottom", 50, 40, 80, 70, {50, 40, 80, 70}},
    {"BeyondLeftAndTop", 5, 5, -7, -3, {-7, -3, 5, 5}},
    {"AroundThePicture",
     -10,
     -10,
     PictureW + 10,
     PictureH + 10,
     {-10, -10, PictureW + 10, PictureH + 10}},
};

// The picture with every byte of the pixels inside r (clipped) set: Cut's white rectangle
// drawn with a one-pixel pen in pen mode white.
void Whitened(const TBitmap& picture, const TRect& r, TBitmap& out) {
    // Starting from a full copy makes the later comparison cover the pixels outside r too: they
    // must come through Cut unchanged.
    out.Assign(picture);
    // Clipping comes first because the byte offsets below are computed from it. {-7, -3, 5, 5}
    // becomes {0, 0, 5, 5}; unclipped, it would address rows and bytes before the start of the
    // bitmap.
    const TRect in = r.Intersected(TRect{0, 0, picture.Width(), picture.Height()});
    // The fill counts bytes, so five pixels are 5 bytes in an 8-bit picture and 15 in a 24-bit
    // one. In a 32-bit picture the fourth byte of each pixel is set as well.
    const int bpp = BytesPerPixel(picture.PixelFormat());
    for (int y = in.Top; y < in.Bottom; ++y)
        std::fill_n(out.ScanLine(y) + in.Left * bpp, in.Width() * bpp, 0xFF);
}

// Each test here runs once for every pair of a rectangle and a pixel format, 8 x 3 = 24 times.
// SetUp opens a patterned picture and sets the corners, so a test body only triggers its command
// and compares the clipboard, the view and the committed picture with values computed from
// original.
class CopyCutTest : public FormsTest,
                    public ::testing::WithParamInterface<std::tuple<RectCase, TPixelFormat>> {
  protected:
    void SetUp() override {
        FormsTest::SetUp();
        FillPattern(original, PictureW, PictureH, std::get<1>(GetParam()), 7);
        LoadPicture(original);
        const RectCase& c = std::get<0>(GetParam());
        // The corners go straight into the state, as a finished drag would leave them, and only
        // after the picture is loaded, so that loading cannot disturb them. No frame is drawn.
        State().StartX = c.startX;
        State().StartY = c.startY;
        State().EndX = c.endX;
        State().EndY = c.endY;
    }
    // The picture as it was opened. The tests never change it, so it serves as the reference for
    // both the clipboard and the view.
    TBitmap original;
};

TEST_P(CopyCutTest, CopyPutsTheBlockOnTheClipboardAndCommitsNothing) {
    const RectCase& c = std::get<0>(GetParam());
    Form1->Copy1->trigger();
    EXPECT_TRUE(errors.isEmpty()) << errors.join("; ").toStdString();

    TBitmap expected, clip;
    ExpectedBlock(original, c.expected, expected);
    ClipboardBitmap(clip);
    EXPECT_TRUE(SameBitmap(clip, expected));
    // Working() is the picture on view and BackupBitmap the committed one; Copy may alter neither.
    EXPECT_TRUE(SameBitmap(Working(), original));
    EXPECT_TRUE(SameBitmap(State().BackupBitmap, original));
    EXPECT_TRUE(TClipboard::Instance().HasFormat(CF_BITMAP));
}

TEST_P(CopyCutTest, CutCopiesThePixelsFromBeforeAndWhitensOnlyInsideThePicture) {
    const RectCase& c = std::get<0>(GetParam());
    Form1->Cut1->trigger();
    EXPECT_TRUE(errors.isEmpty()) << errors.join("; ").toStdString();

    TBitmap expectedClip, clip, expectedPicture;
    // The expected clip is taken from original and not from Working(), where the block is already
    // white by now.
    ExpectedBlock(original, c.expected, expectedClip);
    ClipboardBitmap(clip);
    EXPECT_TRUE(SameBitmap(clip, expectedClip));
    Whitened(original, c.expected, expectedPicture);
    EXPECT_TRUE(SameBitmap(Working(), expectedPicture));
    // A block that reaches past the edges must not make the picture grow.
    EXPECT_EQ(Working().Width(), PictureW);
    EXPECT_EQ(Working().Height(), PictureH);
    EXPECT_TRUE(SameBitmap(State().BackupBitmap, Working())) << "Cut commits";
}

// The pixel format serves as an index, so the three formats need the values 0, 1 and 2 in the
// order of this table. GoogleTest wants the names unique and free of spaces and punctuation, as in
// "DraggedUpLeft_pf8bit".
std::string RectCaseName(const ::testing::TestParamInfo<std::tuple<RectCase, TPixelFormat>>& info) {
    static const char* formats[] = {"pf8bit", "pf24bit", "pf32bit"};
    return std::string(std::get<0>(info.param).name) + "_" + formats[std::get<1>(info.param)];
}

INSTANTIATE_TEST_SUITE_P(Rectangles, CopyCutTest,
                         ::testing::Combine(::testing::ValuesIn(RectCases),
                                            ::testing::Values(pf8bit, pf24bit, pf32bit)),
                         RectCaseName);

class ClipboardCommandsTest : public FormsTest {
  protected:
    // Refills original and opens it again, so a test can call this in a loop to drop whatever an
    // earlier round drew or committed.
    void LoadPattern(TPixelFormat pf = pf24bit) {
        FillPattern(original, PictureW, PictureH, pf, 3);
        LoadPicture(original);
    }
    // Sets the corners only. The frame is drawn separately by DrawSelectionFrame, so a test can
    // have a selection with or without a frame on view.
    void Select(int x1, int y1, int x2, int y2) {
        State().StartX = x1;
        State().StartY = y1;
        State().EndX = x2;
        State().EndY = y2;
    }
    // The selection frame as the selection drag leaves it on the shown picture.
    void DrawSelectionFrame(int x1, int y1, int x2, int y2) {
        // The pen width of 2 stays in the canvas afterwards, and Cut draws with the width it
        // finds. The clear brush leaves the pixels inside the frame as they are.
        TCanvas& c = Working().Canvas();
        c.Pen.Mode = pmBlack;
        c.Pen.Width = 2;
        c.Brush.Style = bsClear;
        c.Rectangle(x1, y1, x2, y2);
    }
    TBitmap original;
};

TEST_F(ClipboardCommandsTest, EmptyRectangleLeavesTheClipboardAloneAndEverythingGoesOn) {
    struct Case {
        const char* name;
        int x1, y1, x2, y2;
    };
    // One side of zero length is enough to make the block empty: from (15, 5) to (15, 30) it is 25
    // high but 0 wide.
    for (const Case& c : {Case{"a click", 20, 20, 20, 20}, Case{"no press since start", 0, 0, 0, 0},
                          Case{"zero width", 15, 5, 15, 30}, Case{"zero height", 5, 9, 40, 9}}) {
        SCOPED_TRACE(c.name);
        LoadPattern();
        // Text stands in for another program's data, so any write by Copy or Cut would show as a
        // changed text.
        QGuiApplication::clipboard()->setText(QStringLiteral("something else"));
        Select(c.x1, c.y1, c.x2, c.y2);
        Form1->Copy1->trigger();
        EXPECT_FALSE(TClipboard::Instance().HasFormat(CF_BITMAP));
        EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("something else"))
            << "what another program put on the clipboard stays";
        Idle();
        EXPECT_FALSE(Form1->Paste1->isEnabled());

        // Cut draws its rectangle on the degenerate corners (which covers no pixel with the
        // pen width the canvas has after opening) and commits.
        Working().Canvas().Pen.Width = 1;
        Form1->Cut1->trigger();
        EXPECT_TRUE(SameBitmap(Working(), original));
        EXPECT_TRUE(SameBitmap(State().BackupBitmap, original));
        EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("something else"));

        // The clipboard still works: a real rectangle is copied afterwards.
        Select(1, 2, 4, 6);
        Form1->Copy1->trigger();
        TBitmap clip, expected;
        ClipboardBitmap(clip);
        ExpectedBlock(original, TRect{1, 2, 4, 6}, expected);
        EXPECT_TRUE(SameBitmap(clip, expected));
        EXPECT_TRUE(errors.isEmpty()) << errors.join("; ").toStdString();
    }
}

TEST_F(ClipboardCommandsTest, CopyAndCutNeverTakeTheSelectionFrame) {
    LoadPattern();
    for (QAction* command : {Form1->Copy1, Form1->Cut1}) {
        SCOPED_TRACE(command->text().toStdString());
        // This reference follows the state, whereas before is a copy of its own. After Cut has
        // committed, only before still holds the pixels that the clipboard should have.
        const TBitmap& committed = State().BackupBitmap;
        TBitmap before;
        before.Assign(committed);
        Select(8, 6, 40, 30);
        DrawSelectionFrame(8, 6, 40, 30);
        // Without a visible frame the comparison of the clip below would prove nothing.
        ASSERT_FALSE(SameBitmap(Working(), committed)) << "the frame is on view";
        command->trigger();
        TBitmap clip, expected;
        ClipboardBitmap(clip);
        ExpectedBlock(before, TRect{8, 6, 40, 30}, expected);
        EXPECT_TRUE(SameBitmap(clip, expected));
    }
    // After Copy alone the frame vanished from view and nothing was committed.
    LoadPattern();
    DrawSelectionFrame(8, 6, 40, 30);
    Form1->Copy1->trigger();
    EXPECT_TRUE(SameBitmap(Working(), original));
    EXPECT_TRUE(SameBitmap(State().BackupBitmap, original));
}

TEST_F(ClipboardCommandsTest, CutIsCommittedSoALaterRestoreStillShowsTheWhiteRectangle) {
    LoadPattern();
    Select(30, 40, 10, 20);
    Working().Canvas().Pen.Width = 1;
    Form1->Cut1->trigger();
    TBitmap cut;
    cut.Assign(Working());
    // A transient mark, then the restore that the next press or Copy does.
    DrawSelectionFrame(0, 0, 50, 45);
    // Restore brings the view back to the committed picture. Had Cut whitened only the view, the
    // old pixels would reappear here.
    Restore(Working(), State().BackupBitmap);
    EXPECT_TRUE(SameBitmap(Working(), cut));
    for (int y = 20; y < 40; ++y)
        for (int x = 10; x < 30; ++x)
            ASSERT_EQ(Working().PixelColor(x, y), 0xFFFFFFFFu) << x << ", " << y;
    EXPECT_EQ(State().StartX, 30) << "Cut leaves the points alone";
    EXPECT_EQ(State().EndY, 20);
}

// Cut sets pen style, pen mode and brush, and draws with the pen width it finds: after a
// selection drag (2 pixels) or a wide shape pen the outline whitens a band along the border.
TEST_F(ClipboardCommandsTest, CutDrawsWithThePenWidthItFinds) {
    for (int width : {1, 2, 5}) {
        SCOPED_TRACE(width);
        // With one byte per pixel, ScanLine(y)[x] below is the pixel itself.
        LoadPattern(pf8bit);
        TCanvas& c = Working().Canvas();
        c.Pen.Width = width;
        // Style, mode and both brush settings start out different from what Cut should leave, so a
        // setting that Cut omits is noticed.
        c.Pen.Style = psDash;
        c.Pen.Mode = pmBlack;
        c.Pen.Color = 0x0000FF;
        c.Brush.Style = bsClear;
        c.Brush.Color = 0x00FF00;
        Select(20, 15, 40, 35);
        Form1->Cut1->trigger();
        EXPECT_EQ(c.Pen.Width, width);
        EXPECT_EQ(c.Pen.Color, 0x0000FFu);
        EXPECT_EQ(c.Pen.Style, psSolid);
        EXPECT_EQ(c.Pen.Mode, pmWhite);
        EXPECT_EQ(c.Brush.Style, bsSolid);
        EXPECT_EQ(c.Brush.Color, clWhite);

        // Integer division gives 1, 2 and 3 for the widths 1, 2 and 5. For width 5 the band
        // therefore spans columns 17 to 42 and rows 12 to 37; outside it no pixel may change, and
        // within it a changed pixel must be white.
        const int reach = width / 2 + 1; // how far a pen can reach past the corners
        for (int y = 0; y < PictureH; ++y)
            for (int x = 0; x < PictureW; ++x) {
                const bool inside = x >= 20 && x < 40 && y >= 15 && y < 35;
                const bool band =
                    x >= 20 - reach && x < 40 + reach && y >= 15 - reach && y < 35 + reach;
                const std::uint8_t got = Working().ScanLine(y)[x];
                if (inside) {
                    ASSERT_EQ(got, 255) << x << ", " << y;
                } else if (!band) {
                    ASSERT_EQ(got, original.ScanLine(y)[x]) << x << ", " << y;
                } else if (got != original.ScanLine(y)[x]) {
                    ASSERT_EQ(got, 255) << "the outline is white: " << x << ", " << y;
                }
            }
        // Row 14 lies just above the block, whose top is 15: a one-pixel outline does not touch
        // it, the wider ones do.
        if (width == 1)
            EXPECT_EQ(Working().ScanLine(14)[25], original.ScanLine(14)[25]);
        else
            EXPECT_EQ(Working().ScanLine(14)[25], 255) << "a wide outline whitens the border";
        EXPECT_TRUE(SameBitmap(State().BackupBitmap, Working()));
    }
}

TEST_F(ClipboardCommandsTest, CopyOffersThePictureAsPngAndBmpToOtherPrograms) {
    LoadPattern(pf32bit);
    Select(4, 5, 36, 29);
    Form1->Copy1->trigger();
    TBitmap expected;
    ExpectedBlock(original, TRect{4, 5, 36, 29}, expected);

    const QMimeData* mime = QGuiApplication::clipboard()->mimeData();
    ASSERT_NE(mime, nullptr);
    const QStringList formats = mime->formats();
    ASSERT_FALSE(formats.isEmpty());
    EXPECT_EQ(formats.front(), QStringLiteral("image/png"));
    EXPECT_TRUE(formats.contains(QStringLiteral("image/bmp")));
    EXPECT_TRUE(mime->hasImage());
    for (const char* type : {"image/png", "image/bmp", "image/x-bmp"}) {
        SCOPED_TRACE(type);
        QByteArray bytes = mime->data(QString::fromLatin1(type));
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::ReadOnly);
        QImageReader reader(&buffer);
        // The reader was given no format, so it recognises the data by its content; BMP bytes
        // handed out as image/png would fail here.
        EXPECT_EQ(reader.format(), QByteArray(type).endsWith("png") ? "png" : "bmp");
        const QImage img = reader.read();
        ASSERT_FALSE(img.isNull()) << reader.errorString().toStdString();
        EXPECT_FALSE(img.hasAlphaChannel()) << "the copy is a 24-bit bitmap";
        EXPECT_TRUE(SamePixels(expected, img));
    }
    EXPECT_TRUE(SamePixels(expected, qvariant_cast<QImage>(mime->imageData())));
}

// With the line tool: the press and release of the line are the corners that Copy takes.
TEST_F(ClipboardCommandsTest, AfterALineCopyTakesItsBoundingBlock) {
    LoadPattern();
    Form1->ToolButton6->click();
    if (State().Tool != ToolLine)
        GTEST_SKIP() << "the line button does not choose the line tool yet";
    Press(5, 50);
    Move(45, 10);
    Release(45, 10);
    if (SameBitmap(State().BackupBitmap, original))
        GTEST_SKIP() << "the view does not draw lines yet";
    ASSERT_EQ(State().StartX, 5);
    ASSERT_EQ(State().EndY, 10);
    TBitmap drawn;
    // The expected block comes from the committed picture with the line in it, since original
    // lacks the line.
    drawn.Assign(State().BackupBitmap);
    Form1->ToolButton6->click();
    Form1->Copy1->trigger();
    TBitmap clip, expected;
    ClipboardBitmap(clip);
    ExpectedBlock(drawn, TRect{5, 10, 45, 50}, expected);
    EXPECT_EQ(clip.Width(), 40);
    EXPECT_EQ(clip.Height(), 40);
    EXPECT_TRUE(SameBitmap(clip, expected));
}

TEST_F(ClipboardCommandsTest, ASelectionTooLargeForAPictureIsRefused) {
    LoadPattern();
    QGuiApplication::clipboard()->setText(QStringLiteral("kept"));
    // The block would be 80000 wide but only 10 high, so its width alone has to lead to the
    // refusal, and the old clipboard content has to survive it.
    Select(-40000, 0, 40000, 10);
    Form1->Copy1->trigger();
    ASSERT_EQ(errors.size(), 1);
    EXPECT_TRUE(errors.front().contains(QStringLiteral("too large")))
        << errors.front().toStdString();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("kept"));
    EXPECT_TRUE(SameBitmap(Working(), original));
}

} // namespace
