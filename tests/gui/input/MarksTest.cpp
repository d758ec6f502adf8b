// Transient marks (a selection frame dragged with the mouse, a pasted clip still being placed)
// are never part of the picture: saving writes the committed picture, and every operation
// starts from it. On a palette picture the frame is black and Cut paints white, whatever
// colours the palette's first and last entries hold.
#include <QScrollBar>
#include <QTemporaryDir>

#include <functional>
#include <string>

#include "InputFixture.h"
#include "bitmap/TCanvas.h"
#include "dialogs/Unit4.h"
#include "dialogs/Unit6.h"
#include "dialogs/Unit7.h"
#include "files/PictureFile.h"
#include "ops/PictureOps.h"
#include "toolkit/Clipboard.h"

namespace {

// What lies uncommitted on the working bitmap when the command runs.
enum class Mark { Frame, Clip };

// A name that starts with "Save" also makes the test compare the written file instead of the
// screen.
struct MarkCase {
    std::string name;
    Mark mark;
    // Runs the command through the window; gives the picture the command must make from the
    // committed one.
    std::function<void(InputTest&, const QString& folder)> command;
    // Changes a copy of the committed picture in place; for saving it does nothing, as the file
    // must hold the picture unchanged.
    std::function<void(TBitmap&)> expected;
};

std::ostream& operator<<(std::ostream& os, const MarkCase& c) {
    return os << c.name;
}

class MarksTest : public InputTest, public testing::WithParamInterface<MarkCase> {
  public:
    // The dialog's scroll bar set by keys, then OK clicked.
    static void PreviewDialog(InputTest& t, QAction* command, int steps) {
        // Home brings the bar to 0 wherever it stood or the focusing click moved it, and each
        // Right adds one, so steps is the value that OK accepts: 100 steps give a threshold of
        // 100.
        t.WithDialog([command] { command->trigger(); },
                     [steps](QWidget* w) {
                         auto* bar = w->findChild<QScrollBar*>(QStringLiteral("ScrollBar1"));
                         Pointer::ClickCentre(bar); // focus
                         TypeKey(Qt::Key_Home);
                         for (int i = 0; i < steps; ++i)
                             TypeKey(Qt::Key_Right);
                         Pointer::ClickCentre(w->findChild<QWidget*>(QStringLiteral("OKBtn")));
                     });
    }
};

TEST_P(MarksTest, TheCommandWorksOnTheCommittedPicture) {
    TBitmap picture;
    // Replaces the picture that the fixture loaded with one that has a palette.
    FillPattern(picture, 60, 50, pf8bit, 3);
    LoadPicture(picture);
    Pointer p = MainPointer();
    if (GetParam().mark == Mark::Frame) {
        // The frame stays on the working bitmap after the button is released, which is the state
        // the command has to cope with.
        p.Drag(ViewPoint(5, 5), ViewPoint(30, 25));
    } else {
        TBitmap clip;
        clip.Allocate(12, 9, pf24bit);
        clip.Canvas().Brush.Color = 0x0000FF; // red
        clip.Canvas().FillRect(TRect{0, 0, 12, 9});
        TClipboard::Instance().Assign(clip);
        Idle();
        TypeKey(Qt::Key_V, Qt::ControlModifier);
        Idle();
        // The paste has to leave the clip waiting to be placed; otherwise the command would run
        // with no mark to ignore.
        ASSERT_EQ(State().Tool, ToolPlaceClip);
    }
    // Without a visible difference between the two bitmaps the checks below would pass even for a
    // command that worked on the marks.
    ASSERT_FALSE(SameBitmap(Working(), State().BackupBitmap)) << "no mark on the picture";

    // Lives until the end of the test, because its folder is deleted with it and the saved file is
    // read back below.
    QTemporaryDir dir;
    GetParam().command(*this, dir.path());
    Idle();
    TBitmap expected;
    expected.Assign(picture);
    GetParam().expected(expected);
    EXPECT_TRUE(SameBitmap(State().BackupBitmap, expected));
    // True for names that do not begin with "Save". Saving does not process the picture, so there
    // the file is compared and the working bitmap is left out.
    if (GetParam().name.rfind("Save", 0) != 0) {
        EXPECT_TRUE(SameBitmap(Working(), expected)) << "the screen shows the mark processed";
    } else {
        TBitmap saved;
        ::LoadPicture(dir.filePath("saved.bmp"), 1, saved);
        EXPECT_TRUE(SameBitmap(saved, expected)) << "the file holds a mark";
    }
    EXPECT_TRUE(errors.isEmpty()) << errors.join('\n').toStdString();
}

// Five commands, each with both marks, give ten cases, named for example "SaveWithFrame". The
// functions use Form1 only when a test calls them, not while the list is built.
std::vector<MarkCase> MarkCases() {
    std::vector<MarkCase> v;
    for (Mark m : {Mark::Frame, Mark::Clip}) {
        const std::string on = m == Mark::Frame ? "WithFrame" : "WithClip";
        v.push_back({"Save" + on, m,
                     [](InputTest& t, const QString& folder) {
                         // The answer is set up before Ctrl+S, since the dialog is modal and
                         // nothing after the key could type into it.
                         t.AnswerFileDialogByKeys(folder + "/saved.bmp");
                         TypeKey(Qt::Key_S, Qt::ControlModifier);
                     },
                     [](TBitmap&) {}});
        v.push_back({"Complement" + on, m,
                     [](InputTest&, const QString&) { Form1->Complement1->trigger(); },
                     [](TBitmap& b) { ComplementPicture(b); }});
        v.push_back({"Thresholding" + on, m,
                     [](InputTest& t, const QString&) {
                         // The 100 here and the 100 in the expected picture below belong together;
                         // change both or neither.
                         MarksTest::PreviewDialog(t, Form1->Thresholding1, 100);
                     },
                     [](TBitmap& b) { ThresholdPicture(b, 100); }});
        v.push_back({"LowPass" + on, m,
                     [](InputTest& t, const QString&) {
                         MarksTest::PreviewDialog(t, Form1->LowPassFiltering1, 2);
                     },
                     [](TBitmap& b) { LowPassPicture(b, 2); }});
        v.push_back({"FlipRotate" + on, m,
                     [](InputTest& t, const QString&) {
                         t.WithDialog([] { Form1->FlipRotate1->trigger(); },
                                      [](QWidget* w) {
                                          // The third button of the group has to match
                                          // frQuarterTurnClockwise in the expected picture.
                                          auto* dlg = static_cast<TFlipRotateDlg*>(w);
                                          Pointer::ClickCentre(dlg->RadioGroup1->Button(2));
                                          Pointer::ClickCentre(dlg->OKBtn);
                                      });
                     },
                     [](TBitmap& b) { FlipRotatePicture(b, frQuarterTurnClockwise); }});
    }
    return v;
}

INSTANTIATE_TEST_SUITE_P(Commands, MarksTest, testing::ValuesIn(MarkCases()),
                         [](const auto& info) { return info.param.name; });

// An 8-bit picture whose first entry is pale yellow and last dark blue: the frame dragged on
// it shows black on the screen, and Cut paints the rectangle white.
TEST_F(InputTest, OnAPalettePictureTheFrameIsBlackAndCutPaintsWhite) {
    TBitmap picture;
    picture.Allocate(60, 50, pf8bit);
    // Black and white sit in the middle, at 40 and 41, and the first and last entries hold other
    // colours. Code that took entry 0 or 255 for black or white would paint yellow or blue and
    // fail below.
    std::vector<TPaletteEntry> pal(256, 0xFF808080);
    pal[0] = 0xFFFFFFA0;
    pal[255] = 0xFF000060;
    pal[40] = 0xFF000000;
    pal[41] = 0xFFFFFFFF;
    picture.SetPalette(pal);
    for (int y = 0; y < 50; ++y)
        std::fill_n(picture.ScanLine(y), 60, std::uint8_t(7)); // grey
    LoadPicture(picture);
    Pointer p = MainPointer();
    p.Drag(ViewPoint(10, 10), ViewPoint(40, 30));
    Idle();
    const QImage screen = Form1->grab().toImage();
    // The grab is in device pixels, so the window point is multiplied by the pixel ratio. View
    // point (20, 10) lies on the top edge of the frame.
    const QColor edge = screen.pixelColor(ViewPoint(20, 10) * screen.devicePixelRatio());
    EXPECT_EQ(edge, QColor(Qt::black)) << edge.name().toStdString();
    const QColor inside = screen.pixelColor(ViewPoint(20, 20) * screen.devicePixelRatio());
    EXPECT_EQ(inside, QColor(0x80, 0x80, 0x80)) << inside.name().toStdString();

    TypeKey(Qt::Key_X, Qt::ControlModifier);
    Idle();
    EXPECT_EQ(State().BackupBitmap.PixelColor(20, 20), 0xFFFFFFFFu);
    // The corner where the drag began is painted too, while (45, 20), to the right of the edge at
    // 40, keeps its grey.
    EXPECT_EQ(State().BackupBitmap.PixelColor(10, 10), 0xFFFFFFFFu);
    EXPECT_EQ(State().BackupBitmap.PixelColor(45, 20), 0xFF808080u);
    const QImage after = Form1->grab().toImage();
    EXPECT_EQ(after.pixelColor(ViewPoint(20, 20) * after.devicePixelRatio()), QColor(Qt::white));
}

} // namespace
