// The shape tool buttons, the pen dialog and the colour dialog.
#include <QColorDialog>
#include <QTest>

#include "dialogs/Unit5.h"
#include "support/FormsFixture.h"

namespace {

class ToolsTest : public FormsTest {
  protected:
    // The base fixture goes first because LoadPicture puts the picture into the main window that
    // it sets up.
    void SetUp() override {
        FormsTest::SetUp();
        TBitmap b;
        FillPattern(b, 40, 30, pf24bit);
        LoadPicture(b); // the shape buttons are enabled only with a picture
    }
    // Shows the pen dialog through its tool button; pick (1..8, or 0 for none) is clicked
    // first, then OK or Cancel.
    void RunPenDialog(int pick, bool ok) {
        // The answer is registered before the button is clicked, since the click does not come
        // back until the modal dialog has closed. pick and ok are captured by value for the later
        // call.
        WhenModal([pick, ok](QWidget* w) {
            auto* dlg = static_cast<TLineWidthDlg*>(w);
            // Picks count from 1 and PenChoices from 0, so pick 8 clicks PenChoices[7]. With 0 the
            // dialog is answered with whatever button it already has checked.
            if (pick > 0)
                (dlg->*PenChoices[pick - 1].Button)->click();
            (ok ? dlg->OKBtn : dlg->CancelBtn)->click();
        });
        Form1->ToolButton9->click();
        Idle();
    }
    // Shows the colour dialog; chooses colour (if valid), then accepts or cancels.
    QColor RunColourDialog(QColor colour, bool ok) {
        // Carries the colour out of the answer, which runs while the click below is still in
        // progress. Shared ownership keeps it valid for as long as the callback exists; if the
        // dialog is of another kind, it stays an invalid colour and the callers' comparisons fail.
        auto opened = std::make_shared<QColor>();
        WhenModal([colour, ok, opened](QWidget* w) {
            auto* dlg = qobject_cast<QColorDialog*>(w);
            ASSERT_NE(dlg, nullptr);
            *opened = dlg->currentColor();
            // An invalid colour means touch nothing, so accepting then gives back the colour the
            // dialog opened with.
            if (colour.isValid())
                dlg->setCurrentColor(colour);
            ok ? dlg->accept() : dlg->reject();
        });
        Form1->ToolButton10->click();
        Idle();
        return *opened;
    }
};

// The button is held as a pointer to member because the parameter table is built before there is a
// window; the test applies it to Form1.
struct ShapeButtonCase {
    QToolButton* Ui::TForm1::*button;
    TTool tool;
};

class ShapeButtonTest : public ToolsTest, public ::testing::WithParamInterface<ShapeButtonCase> {};

TEST_P(ShapeButtonTest, PressedPicksTheToolReleasedSelects) {
    QToolButton* b = Form1->*GetParam().button;
    ASSERT_TRUE(b->isEnabled());
    b->click();
    EXPECT_TRUE(b->isChecked());
    EXPECT_EQ(State().Tool, GetParam().tool);
    Idle();
    b->click();
    EXPECT_FALSE(b->isChecked());
    EXPECT_EQ(State().Tool, ToolSelect);
    // Shown pressed while a pasted clip is being placed: a click releases it.
    b->click();
    // The tool is set by hand, without a paste, to get a pressed shape button and a waiting clip
    // at the same time.
    State().Tool = ToolPlaceClip;
    b->click();
    EXPECT_EQ(State().Tool, ToolSelect);
    // The click before released the button, so this one presses it again and must pick the shape
    // tool afresh.
    b->click();
    EXPECT_EQ(State().Tool, GetParam().tool);
    EXPECT_EQ(State().DragMode, DragIdle);
}

INSTANTIATE_TEST_SUITE_P(Buttons, ShapeButtonTest,
                         ::testing::Values(ShapeButtonCase{&Ui::TForm1::ToolButton6, ToolLine},
                                           ShapeButtonCase{&Ui::TForm1::ToolButton7, ToolRectangle},
                                           ShapeButtonCase{&Ui::TForm1::ToolButton8, ToolEllipse}));

// Nothing is picked, so OK reads the button a new dialog has checked, the first one, and stores
// the same pen as choice 1 in the table of PenChoiceTest.
TEST_F(ToolsTest, PenDialogOkWithoutChangeGivesADashPenOfWidthOne) {
    RunPenDialog(0, true);
    EXPECT_EQ(State().PenStyle, 1);
    EXPECT_EQ(State().PenWidth, 1);
    EXPECT_TRUE(errors.isEmpty());
}

class PenChoiceTest : public ToolsTest, public ::testing::WithParamInterface<int> {};

TEST_P(PenChoiceTest, OkStoresThePenOfTheSelectedButton) {
    // Style and width by button: the three styled pens are all 1 wide, and style 0 comes in widths
    // 1, 2, 4, 6 and 8. Button 5 reads pens[4], which is style 0 with width 2.
    static const std::pair<int, int> pens[8] = {{1, 1}, {2, 1}, {3, 1}, {0, 1},
                                                {0, 2}, {0, 4}, {0, 6}, {0, 8}};
    const int k = GetParam();
    RunPenDialog(k, true);
    EXPECT_EQ(State().PenStyle, pens[k - 1].first);
    EXPECT_EQ(State().PenWidth, pens[k - 1].second);
}

// Range leaves out its end, so the values are 1 to 8, one for each button.
INSTANTIATE_TEST_SUITE_P(Buttons, PenChoiceTest, ::testing::Range(1, 9));

// Choice 7 stores style 0, width 6. Choice 2 is then cancelled, which leaves that pen in place but
// the second button checked, so a plain OK afterwards stores style 2, width 1.
TEST_F(ToolsTest, PenDialogCancelKeepsThePenButKeepsThePick) {
    RunPenDialog(7, true);
    RunPenDialog(2, false);
    EXPECT_EQ(State().PenStyle, 0);
    EXPECT_EQ(State().PenWidth, 6);
    EXPECT_TRUE(LineWidthDlg->RadioButton2->isChecked());
    RunPenDialog(0, true);
    EXPECT_EQ(State().PenStyle, 2);
    EXPECT_EQ(State().PenWidth, 1);
}

TEST_F(ToolsTest, PenDialogWithNoButtonSelectedChangesNothing) {
    RunPenDialog(5, true);
    // A radio button in an exclusive group ignores setChecked(false) while it is the checked one,
    // so exclusivity must be off before the second loop can clear them.
    for (const TPenChoice& c : PenChoices)
        (LineWidthDlg->*c.Button)->setAutoExclusive(false);
    for (const TPenChoice& c : PenChoices)
        (LineWidthDlg->*c.Button)->setChecked(false);
    RunPenDialog(0, true);
    EXPECT_EQ(State().PenStyle, 0);
    EXPECT_EQ(State().PenWidth, 2);
}

// The samples: a fresh white 105 x 180 picture with eight lines from x 0 to 100, the dashed
// ones broken, the solid ones 1, 2, 4, 6 and 8 pixels thick.
TEST(PenDialogSamples, DrawnOnceOnAWhitePicture) {
    TLineWidthDlg dlg;
    const TBitmap& b = dlg.Image1->Picture();
    ASSERT_EQ(b.Width(), 105);
    ASSERT_EQ(b.Height(), 180);
    EXPECT_TRUE(dlg.Image1->Transparent());
    // The mask drops the alpha byte, so only red, green and blue decide.
    auto black = [&b](int x, int y) { return (b.PixelColor(x, y) & 0xFFFFFF) == 0; };
    // Counts black pixels in column x from row y0 up to, but not including, y1.
    auto blackRows = [&](int x, int y0, int y1) {
        int n = 0;
        for (int y = y0; y < y1; ++y)
            n += black(x, y);
        return n;
    };
    // Lines lie 20 rows apart and the window reaches 9 rows to each side, for y 20 the rows 11 to
    // 29, so a neighbouring line is not counted.
    for (int y : {20, 40, 60}) {
        int on = 0;
        for (int x = 0; x <= 100; ++x)
            on += black(x, y);
        EXPECT_GT(on, 10) << y;
        EXPECT_LT(on, 95) << y << ": a styled line has gaps";
        // The pixel on the line itself may be dash or gap, so it is subtracted; what remains must
        // be 0, which makes the line one pixel thick there.
        EXPECT_EQ(blackRows(50, y - 9, y + 10) - black(50, y), 0) << y;
    }
    const std::pair<int, int> solid[] = {{80, 1}, {100, 2}, {120, 4}, {140, 6}, {160, 8}};
    for (auto [y, width] : solid) {
        // The columns keep 5 pixels away from the ends of the line, so only its full thickness is
        // measured.
        for (int x = 5; x <= 95; ++x)
            EXPECT_EQ(blackRows(x, y - 9, y + 10), width) << "line " << y << ", x " << x;
    }
    for (int y = 0; y < 180; ++y)
        for (int x = 104; x < 105; ++x)
            EXPECT_FALSE(black(x, y)) << "nothing right of x 100";
    EXPECT_EQ(dlg.Label1->text(), QString::fromUtf8("線條型式及寬度"));
    EXPECT_TRUE(dlg.RadioButton1->isChecked());
}

// Red 10, green 20 and blue 30 are 0A, 14 and 1E in hex; with red lowest they make 0x1E140A.
TEST_F(ToolsTest, ColourDialogStoresRedInTheLowByte) {
    EXPECT_EQ(RunColourDialog(QColor(10, 20, 30), true), QColor(Qt::black));
    EXPECT_EQ(State().PenColor, 0x1E140Au);
    // Reopened, it shows its last colour.
    EXPECT_EQ(RunColourDialog(QColor(), true), QColor(10, 20, 30));
    EXPECT_EQ(State().PenColor, 0x1E140Au);
}

TEST_F(ToolsTest, ColourDialogCancelKeepsTheColour) {
    RunColourDialog(QColor(255, 0, 0), true);
    ASSERT_EQ(State().PenColor, 0x0000FFu);
    RunColourDialog(QColor(0, 0, 255), false);
    EXPECT_EQ(State().PenColor, 0x0000FFu);
    // It still opens on the colour it last gave.
    EXPECT_EQ(RunColourDialog(QColor(), false), QColor(255, 0, 0));
    EXPECT_EQ(State().PenColor, 0x0000FFu);
    EXPECT_TRUE(errors.isEmpty());
}

// New pen settings apply only to later shapes; committed ones keep theirs.
TEST_F(ToolsTest, NewPenAppliesToLaterShapesOnly) {
    TBitmap grey;
    grey.Allocate(60, 40, pf24bit);
    // Grey differs from both the black first pen and the later green one, so each pixel below
    // tells which pen, if any, reached it.
    for (int y = 0; y < 40; ++y)
        std::fill_n(grey.ScanLine(y), grey.Stride(), std::uint8_t(0x80));
    LoadPicture(grey);
    // The line tool stays pressed through both dialogs, so the second drag draws a line as well.
    Form1->ToolButton6->click();
    Drag({5, 10}, {55, 10});
    RunColourDialog(QColor(0, 255, 0), true);
    RunPenDialog(8, true);
    Drag({5, 30}, {55, 30});
    const TBitmap& w = Working();
    // The first line is still black and one pixel thick, as row 9 beside it is grey. The second is
    // green and 8 thick, so row 27, three above its centre, is covered.
    EXPECT_EQ(w.PixelColor(30, 10) & 0xFFFFFF, 0u);
    EXPECT_EQ(w.PixelColor(30, 9) & 0xFFFFFF, 0x808080u);
    EXPECT_EQ(w.PixelColor(30, 30) & 0xFFFFFF, 0x00FF00u);
    EXPECT_EQ(w.PixelColor(30, 27) & 0xFFFFFF, 0x00FF00u);
}

} // namespace

namespace {

// A shape button that is down disables the other two and stays enabled itself, so that a
// click can release it; with every button up all three are enabled, and none without a
// picture.
TEST_F(ToolsTest, ShapeButtonsExcludeEachOther) {
    QToolButton* const buttons[] = {Form1->ToolButton6, Form1->ToolButton7, Form1->ToolButton8};
    // A click hit-tested from the window, as a person's.
    auto ClickOn = [this](QWidget* w) {
        const QPoint p = w->mapTo(Form1, w->rect().center());
        QWidget* hit = Form1->childAt(p);
        ASSERT_EQ(hit, w);
        QTest::mouseClick(hit, Qt::LeftButton, Qt::NoModifier, hit->mapFrom(Form1, p));
        Idle();
    };
    for (int down = -1; down < 3; ++down) {
        if (down >= 0)
            ClickOn(buttons[down]);
        Form1->UpdateActions();
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(buttons[i]->isEnabled(), down < 0 || i == down)
                << "button " << i << " with button " << down << " down";
        if (down >= 0)
            ClickOn(buttons[down]);
    }
    Form1->WorkingBitmap().Clear();
    Form1->UpdateActions();
    for (QToolButton* b : buttons)
        EXPECT_FALSE(b->isEnabled());
}

} // namespace
