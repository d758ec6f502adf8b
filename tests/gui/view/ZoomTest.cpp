// The zoom box, View > Size and the view-to-picture mapping.
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include "dialogs/Unit3.h"
#include "support/FormsFixture.h"

namespace {

// The helpers drive the zoom box, the Size dialog and the picture view through the real forms,
// then read back four things that must agree: view size, scale factor, box text and dialog index.
// Load leaves the view in AutoSize mode at factor 1, so a test that needs another level picks it
// after loading.
class ZoomTest : public FormsTest {
  protected:
    void Load(int w, int h) {
        TBitmap b;
        FillPattern(b, w, h, pf24bit);
        LoadPicture(b);
    }
    void Pick(int item) { PickZoom(item); }
    QSize View() const { return Form1->Image1->size(); }
    QString Text() const { return Form1->ComboBox1->currentText(); }
    int DialogIndex() const { return SizeDlg->RadioGroup1->ItemIndex(); }
    // Shows the scale dialog through View > Size; pick (if not -1) is clicked first, then OK
    // or Cancel.
    void RunSizeDialog(int pick, bool ok) {
        // Armed before the trigger, so that the polling timer already runs when the dialog comes
        // up. pick and ok are captured by value because the lambda runs later, from the event
        // loop.
        WhenModal([pick, ok](QWidget* w) {
            auto* dlg = static_cast<TSizeDlg*>(w);
            if (pick >= 0)
                dlg->RadioGroup1->Button(pick)->click();
            (ok ? dlg->OKBtn : dlg->CancelBtn)->click();
        });
        Form1->Size1->trigger();
        Idle();
    }
};

// The factor is picture pixels per view pixel, so a larger factor means a smaller view: item 0 has
// factor 4 and turns 640 into 160, item 5 has 0.5 and turns it into 1280.
struct ViewSizeCase {
    int pictureW, pictureH;
    int item;
    int viewW, viewH;
};

// WithParamInterface adds only the parameter; the fixture itself comes from ZoomTest, so there is
// a single test base class.
class ViewSizeTest : public ZoomTest, public ::testing::WithParamInterface<ViewSizeCase> {};

TEST_P(ViewSizeTest, ViewIsPictureOverFactorTruncated) {
    const ViewSizeCase& c = GetParam();
    Load(c.pictureW, c.pictureH);
    Pick(c.item);
    EXPECT_EQ(View(), QSize(c.viewW, c.viewH));
    EXPECT_EQ(State().ScaleFactor, ZoomLevels[c.item].Factor);
    EXPECT_EQ(DialogIndex(), c.item);
    EXPECT_EQ(Text(), QString(ZoomLevels[c.item].Text));
    EXPECT_FALSE(Form1->Image1->AutoSize());
    EXPECT_TRUE(Form1->Image1->Stretch());
    EXPECT_TRUE(errors.isEmpty()) << errors.join("\n").toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Levels, ViewSizeTest,
    ::testing::Values(ViewSizeCase{640, 480, 0, 160, 120}, ViewSizeCase{640, 480, 1, 320, 240},
                      ViewSizeCase{640, 480, 2, 512, 384}, ViewSizeCase{640, 480, 3, 640, 480},
                      ViewSizeCase{640, 480, 4, 853, 640}, ViewSizeCase{640, 480, 5, 1280, 960},
                      ViewSizeCase{101, 7, 0, 25, 1}, ViewSizeCase{101, 7, 1, 50, 3},
                      ViewSizeCase{101, 7, 2, 80, 5}, ViewSizeCase{101, 7, 3, 101, 7},
                      ViewSizeCase{101, 7, 4, 134, 9}, ViewSizeCase{101, 7, 5, 202, 14},
                      ViewSizeCase{3, 3, 0, 0, 0}, ViewSizeCase{1, 5, 2, 0, 4}));

// Any text that is not exactly an item falls back to 100 % and becomes "100%".
class TextFallbackTest : public ZoomTest, public ::testing::WithParamInterface<const char*> {};

// Starts from 50 %, so that the return to 640 x 480 is a visible change and not the state the
// picture was loaded in.
TEST_P(TextFallbackTest, SetsHundredPercent) {
    Load(640, 480);
    Pick(1);
    ASSERT_EQ(View(), QSize(320, 240));
    PasteIntoZoom(QString::fromUtf8(GetParam()));
    EXPECT_EQ(Text(), "100%");
    EXPECT_EQ(State().ScaleFactor, 1.0f);
    EXPECT_EQ(DialogIndex(), 3);
    EXPECT_EQ(View(), QSize(640, 480));
    EXPECT_TRUE(errors.isEmpty());
}

// Near misses of real items: a space before or after, a missing or doubled percent sign, and
// U+FF05 in place of the ASCII one, which is why the parameter is decoded as UTF-8.
INSTANTIATE_TEST_SUITE_P(Texts, TextFallbackTest,
                         ::testing::Values("2", " 100%", "100", "100% ", "50 %", "25%%", "",
                                           "200\xEF\xBC\x85" /* full-width percent sign */));

// The box reacts to each change of its text, so the first key replaces the selection with "2",
// which is no item, and the text is "100%" before a second key could arrive.
TEST_F(ZoomTest, TypingFallsBackAtEachKeystrokeThatIsNotAnItem) {
    Load(640, 480);
    Pick(0);
    QLineEdit* edit = Form1->ComboBox1->lineEdit();
    edit->selectAll();
    QTest::keyClicks(edit, "2");
    EXPECT_EQ(Text(), "100%");
    EXPECT_EQ(State().ScaleFactor, 1.0f);
    EXPECT_EQ(View(), QSize(640, 480));
    // Typing a whole item after clearing the box takes effect once the text is exact.
    edit->selectAll();
    // Deleting the selection is a text change like any other, so the emptied box is filled again
    // at once.
    QTest::keyClick(edit, Qt::Key_Backspace);
    EXPECT_EQ(Text(), "100%");
}

// The leading space keeps the text from equalling the item "100%", hence index -1, while the
// dialog and the scale factor already stand at 100 %.
TEST_F(ZoomTest, InitialTextMatchesNoItem) {
    EXPECT_EQ(Text(), " 100%");
    EXPECT_EQ(Form1->ComboBox1->currentIndex(), -1);
    EXPECT_EQ(DialogIndex(), 3);
    EXPECT_EQ(State().ScaleFactor, 1.0f);
}

// The level stays the same, but accepting it still runs the zoom code: the view goes from AutoSize
// to Stretch at an unchanged 64 x 48.
TEST_F(ZoomTest, OkWithoutChangeReappliesTheShownLevel) {
    Load(64, 48);
    ASSERT_TRUE(Form1->Image1->AutoSize());
    RunSizeDialog(-1, true);
    EXPECT_FALSE(Form1->Image1->AutoSize());
    EXPECT_TRUE(Form1->Image1->Stretch());
    EXPECT_EQ(View(), QSize(64, 48));
    EXPECT_EQ(Text(), "100%");
    EXPECT_EQ(State().ScaleFactor, 1.0f);
    EXPECT_TRUE(errors.isEmpty());
}

// Picking the item whose text the box shows already runs the zoom handler: a quarter turn
// gives the view the turned picture's size at that level, and the pick keeps it.
class RepickTest : public ZoomTest, public ::testing::WithParamInterface<int> {
  protected:
    // Divides in double and truncates, as the view does. At item 2 (factor 1.25) 64 x 40 gives 51
    // x 32, and the turned 40 x 64 gives 32 x 51.
    QSize ViewAt(int w, int h, int item) const {
        const double f = ZoomLevels[item].Factor;
        return QSize(int(w / f), int(h / f));
    }
};

TEST_P(RepickTest, PickingTheShownItemAgainSizesTheTurnedPicture) {
    const int item = GetParam();
    Load(64, 40);
    Pick(item);
    ASSERT_EQ(View(), ViewAt(64, 40, item));
    RunFlipRotate(2);
    // Makes sure the picture really was turned; otherwise the sizes expected below would rest on a
    // wrong premise.
    ASSERT_EQ(Working().Width(), 40);
    EXPECT_EQ(View(), ViewAt(40, 64, item));
    Pick(item);
    EXPECT_EQ(View(), ViewAt(40, 64, item));
    EXPECT_EQ(Text(), QString(ZoomLevels[item].Text));
    EXPECT_EQ(DialogIndex(), item);
}

// The Size dialog puts the level's text into the box; picking that item afterwards still
// counts, though the box's list had another item picked last.
TEST_P(RepickTest, PickingTheItemThatTheSizeDialogShowsSizesTheTurnedPicture) {
    const int item = GetParam();
    Load(64, 40);
    // Any item but the tested one, so that the list's last pick differs from the text the dialog
    // is about to set.
    Pick(item == 0 ? 1 : 0);
    RunSizeDialog(item, true);
    ASSERT_EQ(Text(), QString(ZoomLevels[item].Text));
    RunFlipRotate(3);
    Pick(item);
    EXPECT_EQ(View(), ViewAt(40, 64, item));
    EXPECT_EQ(State().ScaleFactor, ZoomLevels[item].Factor);
}

// The end of Range is exclusive: items 0 to 5.
INSTANTIATE_TEST_SUITE_P(Items, RepickTest, ::testing::Range(0, 6));

class SizeDialogTest : public ZoomTest, public ::testing::WithParamInterface<int> {};

TEST_P(SizeDialogTest, OkAppliesThePickedLevelToViewAndZoomBox) {
    const int item = GetParam();
    Load(640, 480);
    RunSizeDialog(item, true);
    EXPECT_EQ(State().ScaleFactor, ZoomLevels[item].Factor);
    EXPECT_EQ(Text(), QString(ZoomLevels[item].Text));
    EXPECT_EQ(DialogIndex(), item);
    EXPECT_EQ(View(), QSize(int(640 / double(ZoomLevels[item].Factor)),
                            int(480 / double(ZoomLevels[item].Factor))));
}

// Cancel leaves the zoom alone but not the radio group, so the dialog's index and the level in
// force may differ until the next OK.
TEST_P(SizeDialogTest, CancelKeepsTheLevelButKeepsThePick) {
    const int item = GetParam();
    Load(640, 480);
    // Starts from a level other than the picked one (item 1 starts from 4, the rest from 1), so a
    // pick applied despite Cancel would show.
    Pick(item == 1 ? 4 : 1);
    const float factor = State().ScaleFactor;
    const QString text = Text();
    const QSize view = View();
    RunSizeDialog(item, false);
    EXPECT_EQ(State().ScaleFactor, factor);
    EXPECT_EQ(Text(), text);
    EXPECT_EQ(View(), view);
    EXPECT_EQ(DialogIndex(), item);
    // Reopened and accepted as it stands, the dialog applies the level it kept.
    RunSizeDialog(-1, true);
    EXPECT_EQ(State().ScaleFactor, ZoomLevels[item].Factor);
    EXPECT_EQ(Text(), QString(ZoomLevels[item].Text));
}

INSTANTIATE_TEST_SUITE_P(Items, SizeDialogTest, ::testing::Range(0, 6));

// With no radio button chosen, OK does not keep the current level: it gives factor 0.5, and 100 x
// 100 is shown as 200 x 200.
TEST_F(ZoomTest, DialogIndexOutsideTheItemsMeansTwoHundredPercent) {
    Load(100, 100);
    WhenModal([](QWidget* w) {
        auto* dlg = static_cast<TSizeDlg*>(w);
        dlg->RadioGroup1->SetItemIndex(-1);
        dlg->OKBtn->click();
    });
    Form1->Size1->trigger();
    EXPECT_EQ(State().ScaleFactor, 0.5f);
    EXPECT_EQ(Text(), "200%");
    EXPECT_EQ(View(), QSize(200, 200));
}

// Changing the zoom moves no pixel: the picture and its committed copy stay as they were.
TEST_F(ZoomTest, ZoomLeavesThePixelsAlone) {
    TBitmap b;
    FillPattern(b, 50, 30, pf8bit);
    LoadPicture(b);
    // One reduction to a quarter, one enlargement to double and one fractional factor, in turn on
    // the same picture.
    for (int item : {0, 5, 2})
        Pick(item);
    EXPECT_TRUE(SameBitmap(Working(), b));
    EXPECT_TRUE(SameBitmap(State().BackupBitmap, b));
}

// The picture coordinate is the view coordinate times the factor, the reverse of the division that
// sizes the view.
struct MappingCase {
    float factor;
    int view;
    int picture;
};

// Shown in test names as factor, view coordinate and expected picture coordinate.
void PrintTo(const MappingCase& c, std::ostream* os) {
    *os << "x" << c.factor << " view " << c.view << " -> " << c.picture;
}

// The mapping is a plain function of its two arguments, so no forms are created here.
class ViewToPictureTest : public ::testing::TestWithParam<MappingCase> {};

TEST_P(ViewToPictureTest, TruncatesTowardZero) {
    const MappingCase& c = GetParam();
    EXPECT_EQ(ViewToPicture(c.view, c.factor), c.picture);
}

// Negative values tell truncation from flooring: -3 * 1.25 = -3.75 gives -3, not -4. The last two
// products, 2^32 and -2^32, do not fit an int and must stop at its limits; the lowest is written
// as -2147483647 - 1 because 2147483648 is itself no int.
INSTANTIATE_TEST_SUITE_P(Factors, ViewToPictureTest,
                         ::testing::Values(MappingCase{1.25f, 5, 6}, MappingCase{1.25f, -3, -3},
                                           MappingCase{1.25f, -4, -5}, MappingCase{0.75f, 5, 3},
                                           MappingCase{0.75f, -1, 0}, MappingCase{0.75f, -2, -1},
                                           MappingCase{0.5f, 3, 1}, MappingCase{0.5f, -3, -1},
                                           MappingCase{4.0f, 5, 20}, MappingCase{4.0f, -5, -20},
                                           MappingCase{2.0f, -1, -2}, MappingCase{1.0f, -7, -7},
                                           MappingCase{4.0f, 1 << 30, 2147483647},
                                           MappingCase{4.0f, -(1 << 30), -2147483647 - 1}));

} // namespace
