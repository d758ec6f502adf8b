/*
 * Tests the main window and its dialogs as they stand after start, how menu items and buttons are
 * enabled, and how errors in handlers are reported. Most tests change the picture, the clipboard
 * or a button, call Idle and then read the widgets, because enabling is worked out at idle moments
 * and not at the change itself. The clipboard is shared with the whole process, so tests that
 * depend on it set or clear it first. FormsTest supplies the forms, the editing state and the list
 * of errors shown.
 */
#include <QApplication>
#include <QClipboard>
#include <QEventLoop>
#include <QImage>
#include <QMimeData>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include "base/Exception.h"
#include "base/Version.h"
#include "dialogs/Unit2.h"
#include "dialogs/Unit3.h"
#include "dialogs/Unit4.h"
#include "dialogs/Unit5.h"
#include "dialogs/Unit6.h"
#include "dialogs/Unit7.h"
#include "mainwindow/Unit1.h"
#include "support/FormsFixture.h"
#include "toolkit/Clipboard.h"
#include "toolkit/Guard.h"

namespace {

// Text replaces the picture in the false case, so the clipboard is then filled but offers no
// image. Events are processed before returning so that change notices still in the queue are
// delivered before the caller goes on.
void SetClipboardPicture(bool picture) {
    if (picture) {
        QImage img(4, 3, QImage::Format_RGB32);
        img.fill(Qt::red);
        QGuiApplication::clipboard()->setImage(img);
    } else {
        QGuiApplication::clipboard()->setText(QStringLiteral("no picture here"));
    }
    QApplication::processEvents();
}

// The fourteen items that command enabling sets, in its order.
std::vector<std::pair<const char*, bool>> Enabled() {
    TForm1* f = Form1;
    // Each state travels with its item's name, which lets the table test choose the rule for that
    // item and name it when it fails.
    return {{"Save1", f->Save1->isEnabled()},
            {"Cut1", f->Cut1->isEnabled()},
            {"Copy1", f->Copy1->isEnabled()},
            {"Paste1", f->Paste1->isEnabled()},
            {"Size1", f->Size1->isEnabled()},
            {"FlipRotate1", f->FlipRotate1->isEnabled()},
            {"Complement1", f->Complement1->isEnabled()},
            {"Thresholding1", f->Thresholding1->isEnabled()},
            {"LowPassFiltering1", f->LowPassFiltering1->isEnabled()},
            {"ComboBox1", f->ComboBox1->isEnabled()},
            {"ToolButton2", f->ToolButton2->isEnabled()},
            {"ToolButton6", f->ToolButton6->isEnabled()},
            {"ToolButton7", f->ToolButton7->isEnabled()},
            {"ToolButton8", f->ToolButton8->isEnabled()}};
}

} // namespace

TEST_F(FormsTest, StartsWithNoPictureAndAFreshEditingRecord) {
    EXPECT_FALSE(PicturePresent(Working()));
    EXPECT_TRUE(State().BackupBitmap.Empty());
    EXPECT_TRUE(State().ClipBitmap.Empty());
    EXPECT_EQ(State().Tool, ToolSelect);
    EXPECT_EQ(State().DragMode, DragIdle);
    // 1.0 has an exact float representation, so plain equality is sound here.
    EXPECT_EQ(State().ScaleFactor, 1.0f);
    EXPECT_EQ(State().PenStyle, 0);
    EXPECT_EQ(State().PenColor, 0u);
    EXPECT_EQ(State().PenWidth, 0);
    EXPECT_EQ(State().StartX, 0);
    EXPECT_EQ(State().StartY, 0);
    EXPECT_EQ(State().EndX, 0);
    EXPECT_EQ(State().EndY, 0);
    // The leading space belongs to the expected text; the comparison is exact.
    EXPECT_EQ(Form1->ComboBox1->currentText(), QStringLiteral(" 100%"));
    EXPECT_EQ(Form1->ComboBox1->count(), 6);
    EXPECT_EQ(Form1->ComboBox1->itemText(0), QStringLiteral("25%"));
    EXPECT_EQ(Form1->ComboBox1->itemText(5), QStringLiteral("200%"));
    EXPECT_EQ(Form1->PanelText(0), QString());
    EXPECT_EQ(Form1->PanelText(1), QString());
    EXPECT_EQ(Form1->windowTitle(), QStringLiteral("Form1"));
    // At left 80, top 72 of the client area, which the tool bar's 33 rows are part of.
    EXPECT_EQ(Form1->Image1->mapTo(Form1->ClientArea, QPoint(0, 0)), QPoint(80, 72));
    EXPECT_EQ(Form1->Image1->size(), QSize(105, 105));
    EXPECT_EQ(Form1->Image1->cursor().shape(), Qt::CrossCursor);
    EXPECT_EQ(Form1->StatusPanel0->width(), 100);
    EXPECT_EQ(Form1->StatusPanel1->width(), 50);
}

TEST_F(FormsTest, AllSevenWindowsExistAndOnlyTheMainWindowIsShown) {
    EXPECT_TRUE(Form1->isVisible());
    for (QWidget* dlg : std::initializer_list<QWidget*>{HelpDlg, SizeDlg, FlipRotateDlg,
                                                        LineWidthDlg, ThresholdDlg, LowPassDlg}) {
        // Stops the test before a null dialog is used in the lines below.
        ASSERT_NE(dlg, nullptr);
        EXPECT_FALSE(dlg->isVisible()) << dlg->objectName().toStdString();
        EXPECT_EQ(dlg->windowTitle(), QStringLiteral("Dialog"));
    }
    EXPECT_EQ(SizeDlg->RadioGroup1->ItemIndex(), 3);
    EXPECT_EQ(FlipRotateDlg->RadioGroup1->ItemIndex(), 0);
    // The scroll bars end at the largest values that the command line accepts too: 255 for
    // --threshold and 15 for --lowpass.
    EXPECT_EQ(ThresholdDlg->ScrollBar1->maximum(), 255);
    EXPECT_EQ(LowPassDlg->ScrollBar1->maximum(), 15);
    EXPECT_TRUE(LineWidthDlg->RadioButton1->isChecked());
}

// One row of the enabling table: whether a picture is loaded, whether the clipboard offers one,
// and which shape button is down.
struct EnablingCase {
    bool picture;
    bool clipboard;
    int down; // 0 none, else 6, 7 or 8: the shape button that is down
};

// FormsTest is already a fixture, so the parameter comes in through WithParamInterface instead of
// TestWithParam.
class Enabling : public FormsTest, public ::testing::WithParamInterface<EnablingCase> {};

// Sets up one row, lets the window go idle and compares all fourteen items with the rule. For
// {true, true, 7} the picture items and Paste1 are on, ToolButton7 is on, and ToolButton6 and
// ToolButton8 are off, because another shape button is down.
TEST_P(Enabling, FollowsPictureClipboardAndShapeButtons) {
    const EnablingCase c = GetParam();
    SetClipboardPicture(c.clipboard);
    if (c.picture) {
        TBitmap pic;
        FillPattern(pic, 20, 10, pf24bit);
        LoadPicture(pic);
    }
    // setChecked emits toggled but not clicked, so the buttons change without a simulated click.
    Form1->ToolButton6->setChecked(c.down == 6);
    Form1->ToolButton7->setChecked(c.down == 7);
    Form1->ToolButton8->setChecked(c.down == 8);
    Idle();
    for (const auto& [name, on] : Enabled()) {
        // Having a picture decides for every item except Paste1, which looks at the clipboard
        // alone, and the shape buttons, which also depend on each other.
        bool expected = c.picture;
        const std::string n = name;
        if (n == "Paste1")
            expected = c.clipboard;
        else if (n == "ToolButton6" || n == "ToolButton7" || n == "ToolButton8")
            expected = c.picture && (c.down == 0 || n == "ToolButton" + std::to_string(c.down));
        EXPECT_EQ(on, expected) << name;
    }
    // A button that is down stays down; enabling never changes it or the tool.
    EXPECT_EQ(Form1->ToolButton7->isChecked(), c.down == 7);
    EXPECT_EQ(State().Tool, ToolSelect);
    // Never disabled.
    EXPECT_TRUE(Form1->Open1->isEnabled());
    EXPECT_TRUE(Form1->Exit1->isEnabled());
    EXPECT_TRUE(Form1->Help1->isEnabled());
    EXPECT_TRUE(Form1->ToolButton9->isEnabled());
    EXPECT_TRUE(Form1->ToolButton10->isEnabled());
}

// The row with button 6 down and no picture shows that a pressed button is still disabled without
// one. The rows with a clipboard picture, with and without a loaded one, show that Paste1 does not
// depend on the loaded picture.
INSTANTIATE_TEST_SUITE_P(
    Table, Enabling,
    ::testing::Values(EnablingCase{false, false, 0}, EnablingCase{false, true, 0},
                      EnablingCase{false, false, 6}, EnablingCase{true, false, 0},
                      EnablingCase{true, true, 0}, EnablingCase{true, false, 6},
                      EnablingCase{true, true, 7}, EnablingCase{true, false, 8}));

TEST_F(FormsTest, PasteFollowsTheClipboardAtTheNextIdleMoment) {
    SetClipboardPicture(true);
    Idle();
    EXPECT_TRUE(Form1->Paste1->isEnabled());
    QGuiApplication::clipboard()->clear();
    // The clipboard's change notice has to arrive before Idle, or enabling would still work from
    // the old answer.
    QApplication::processEvents();
    Idle();
    EXPECT_FALSE(Form1->Paste1->isEnabled());
}

TEST_F(FormsTest, EnablingRunsWhenTheEventLoopGoesIdle) {
    TBitmap pic;
    FillPattern(pic, 8, 8, pf8bit);
    // Filled directly, without Idle, so Save1 must still be disabled on the next line.
    Form1->WorkingBitmap().Assign(pic);
    EXPECT_FALSE(Form1->Save1->isEnabled());
    // No direct call: only the idle hook can enable Save, when the loop waits for events.
    QEventLoop loop;
    // Ends the loop after 20 ms; until then it has no more work than waiting, which is the idle
    // moment the test needs.
    QTimer::singleShot(20, &loop, &QEventLoop::quit);
    loop.exec();
    EXPECT_TRUE(Form1->Save1->isEnabled());
}

TEST_F(FormsTest, ShortcutsOfDisabledItemsDoNothing) {
    // Shortcuts reach only the active window. Without this wait the counts below could be zero
    // just because the keys went nowhere.
    ASSERT_TRUE(QTest::qWaitForWindowActive(Form1));
    Idle();
    ASSERT_FALSE(Form1->Save1->isEnabled());
    QSignalSpy saved(Form1->Save1, &QAction::triggered);
    QSignalSpy pasted(Form1->Paste1, &QAction::triggered);
    // Paste1 must be disabled as well, whatever an earlier test left on the clipboard.
    QGuiApplication::clipboard()->clear();
    Idle();
    QTest::keyClick(Form1, Qt::Key_S, Qt::ControlModifier);
    QTest::keyClick(Form1, Qt::Key_V, Qt::ControlModifier);
    QTest::keyClick(Form1, Qt::Key_X, Qt::ControlModifier);
    QTest::keyClick(Form1, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(saved.count(), 0);
    EXPECT_EQ(pasted.count(), 0);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    // Confirms that the keys pressed above are the ones bound to these items; with other bindings
    // the zero counts would prove nothing.
    EXPECT_EQ(Form1->Open1->shortcut(), QKeySequence(QStringLiteral("Ctrl+O")));
    EXPECT_EQ(Form1->Save1->shortcut(), QKeySequence(QStringLiteral("Ctrl+S")));
    EXPECT_EQ(Form1->Cut1->shortcut(), QKeySequence(QStringLiteral("Ctrl+X")));
    EXPECT_EQ(Form1->Copy1->shortcut(), QKeySequence(QStringLiteral("Ctrl+C")));
    EXPECT_EQ(Form1->Paste1->shortcut(), QKeySequence(QStringLiteral("Ctrl+V")));
}

TEST_F(FormsTest, HelpShowsTheAboutDialogFromMenuAndToolButton) {
    // The first round goes through the menu item, the second through the tool button; both must
    // open the same dialog.
    for (int road = 0; road < 2; ++road) {
        bool shown = false;
        // The callback is set up before the dialog opens, because a modal dialog holds up the
        // trigger or click until it is closed. The callback closes it with its OK button.
        WhenModal([&](QWidget* w) {
            shown = w == HelpDlg;
            EXPECT_EQ(HelpDlg->Label1->text(), QStringLiteral("Pictavo"));
            EXPECT_EQ(HelpDlg->Label2->text(),
                      QStringLiteral("Version " PICTAVO_VERSION ", " PICTAVO_RELEASE_YEAR));
            EXPECT_FALSE(HelpDlg->Image1->pixmap().isNull());
            EXPECT_EQ(HelpDlg->Image1->pixmap().size(), QSize(153, 139));
            HelpDlg->OKBtn->click();
        });
        if (road == 0)
            Form1->Help1->trigger();
        else
            Form1->ToolButton4->click();
        // Still false if no modal window came up or if it was another one, so the checks in the
        // callback cannot be skipped silently.
        EXPECT_TRUE(shown) << "road " << road;
        EXPECT_FALSE(HelpDlg->isVisible());
    }
    EXPECT_TRUE(errors.isEmpty());
}

TEST_F(FormsTest, ExitClosesTheMainWindow) {
    Form1->Exit1->trigger();
    EXPECT_FALSE(Form1->isVisible());
}

// Guarded must turn both the program's own Exception and a standard bad_alloc into a shown error,
// and return normally to its caller. The first message must come through word for word, the second
// must mention memory.
TEST_F(FormsTest, AnExceptionInAHandlerIsShownAndTheProgramGoesOn) {
    int reached = 0;
    auto failing = Guarded([&] {
        ++reached;
        throw Exception("Cannot open /tmp/x.bmp: the file is truncated.");
    });
    auto starving = Guarded([&] {
        ++reached;
        throw std::bad_alloc();
    });
    failing();
    starving();
    // Both bodies ran, so the two errors come from the throws and not from something earlier.
    EXPECT_EQ(reached, 2);
    // Stops here on a wrong count, since the next lines index the list.
    ASSERT_EQ(errors.size(), 2);
    EXPECT_EQ(errors[0], QStringLiteral("Cannot open /tmp/x.bmp: the file is truncated."));
    EXPECT_TRUE(errors[1].contains(QStringLiteral("memory")));
    // The window still works afterwards.
    Idle();
    EXPECT_TRUE(Form1->isVisible());
}
