// The keyboard alone: Tab reaches the preview dialogs' scroll bars, which then follow the arrow,
// Page and Home/End keys; F10, or Alt pressed and released alone, opens the menu bar for the
// arrow keys, and the captions stay as they are.
#include <QApplication>
#include <QMenu>
#include <QMenuBar>
#include <QScrollBar>
#include <QTest>

#include <string>
#include <vector>

#include "InputFixture.h"
#include "ops/PictureOps.h"

namespace {

// The name does double duty: it labels the test instance and picks the expected maximum in the
// test body. The command is a member pointer, so the table can be built before any form exists and
// is applied to Form1 when the test runs.
struct PreviewCase {
    std::string name;
    QAction* Ui::TForm1::*command;
};

std::ostream& operator<<(std::ostream& os, const PreviewCase& c) {
    return os << c.name;
}

class ScrollBarKeysTest : public InputTest, public testing::WithParamInterface<PreviewCase> {};

// The checks on the values come after the dialog has closed, from locals that the callback fills
// by reference. An ASSERT inside the callback returns from the callback alone; reached then stays
// false, and the assertion after WithDialog ends the test.
TEST_P(ScrollBarKeysTest, TabReachesTheScrollBarAndTheKeysMoveIt) {
    std::vector<int> values;
    bool reached = false;
    const bool shown = WithDialog(
        [this] { (Form1->*GetParam().command)->trigger(); },
        [&](QWidget* dlg) {
            auto* bar = dlg->findChild<QScrollBar*>(QStringLiteral("ScrollBar1"));
            ASSERT_NE(bar, nullptr);
            // Stops at the first Tab that lands on the bar, since one more would move the focus
            // past it; six presses without success count as failure.
            for (int i = 0; i < 6 && !reached; ++i) {
                TypeKey(Qt::Key_Tab);
                reached = QApplication::focusWidget() == bar;
            }
            // Returning with the dialog open is fine here, because WithDialog rejects whatever is
            // still visible.
            if (!reached)
                return;
            // End and Home come first so the later values do not depend on where the bar starts.
            // From 0 the rest give 1, 2, 1, 2, 1, 2, 1: an arrow and a page both move by one.
            for (Qt::Key k : {Qt::Key_End, Qt::Key_Home, Qt::Key_Right, Qt::Key_Right, Qt::Key_Left,
                              Qt::Key_Down, Qt::Key_Up, Qt::Key_PageDown, Qt::Key_PageUp}) {
                TypeKey(k);
                values.push_back(bar->value());
            }
            TypeKey(Qt::Key_Escape);
        });
    ASSERT_TRUE(shown);
    ASSERT_TRUE(reached) << "Tab never reached the scroll bar";
    const int max = GetParam().name == "Thresholding" ? 255 : 15;
    EXPECT_EQ(values, (std::vector<int>{max, 0, 1, 2, 1, 2, 1, 2, 1}));
}

INSTANTIATE_TEST_SUITE_P(Dialogs, ScrollBarKeysTest,
                         testing::Values(PreviewCase{"Thresholding", &Ui::TForm1::Thresholding1},
                                         PreviewCase{"LowPass", &Ui::TForm1::LowPassFiltering1}),
                         [](const auto& info) { return info.param.name; });

// The keys given to the main window, with the view focused as after a click on it.
class MenuKeysTest : public InputTest {
  protected:
    void SetUp() override {
        InputTest::SetUp();
        Form1->activateWindow();
        (void)QTest::qWaitForWindowActive(Form1);
        // The click puts the focus in the view, so it has to follow the activation of the window.
        MainPointer().Click(ViewPoint(3, 3));
        picture.Assign(State().BackupBitmap);
    }
    // Null when no popup is open, and also when the open popup is not a QMenu.
    QMenu* OpenMenu() const { return qobject_cast<QMenu*>(QApplication::activePopupWidget()); }
    // Image Processing > Complement ran: the picture is its negative.
    void ExpectComplemented() {
        Idle();
        TBitmap expected;
        expected.Assign(picture);
        ComplementPicture(expected);
        EXPECT_TRUE(SameBitmap(State().BackupBitmap, expected));
    }
    TBitmap picture;
};

TEST_F(MenuKeysTest, F10OpensTheFirstMenuAndTheArrowsWalkTheMenus) {
    TypeKey(Qt::Key_F10);
    ASSERT_EQ(OpenMenu(), Form1->File1);
    TypeKey(Qt::Key_Right);
    EXPECT_EQ(OpenMenu(), Form1->Edit1);
    TypeKey(Qt::Key_Right);
    ASSERT_EQ(OpenMenu(), Form1->ImageProcessing1);
    // The first item is already active on arrival by arrow, so Return runs it without a Down.
    EXPECT_EQ(Form1->ImageProcessing1->activeAction(), Form1->Complement1);
    TypeKey(Qt::Key_Return);
    EXPECT_EQ(OpenMenu(), nullptr);
    ExpectComplemented();
}

TEST_F(MenuKeysTest, AltReleasedAloneMarksTheMenuBarForTheArrows) {
    QWidget* focused = QApplication::focusWidget();
    ASSERT_NE(focused, nullptr);
    // Press and release are sent separately, with no other key between them, to the widget that
    // had the focus beforehand.
    QTest::keyPress(focused, Qt::Key_Alt, Qt::AltModifier);
    QTest::keyRelease(focused, Qt::Key_Alt, Qt::NoModifier);
    EXPECT_EQ(OpenMenu(), nullptr) << "no menu opens yet";
    EXPECT_EQ(Form1->MainMenu1->activeAction(), Form1->File1->menuAction());
    TypeKey(Qt::Key_Right);
    TypeKey(Qt::Key_Right);
    EXPECT_EQ(Form1->MainMenu1->activeAction(), Form1->ImageProcessing1->menuAction());
    TypeKey(Qt::Key_Down);
    ASSERT_EQ(OpenMenu(), Form1->ImageProcessing1);
    TypeKey(Qt::Key_Return);
    ExpectComplemented();
}

TEST_F(MenuKeysTest, EscapeLeavesTheMenuBarAndTheKeysGoBackToTheWindow) {
    TypeKey(Qt::Key_F10);
    ASSERT_NE(OpenMenu(), nullptr);
    // One Escape for the open menu and one for the mark left on the bar.
    TypeKey(Qt::Key_Escape);
    TypeKey(Qt::Key_Escape);
    EXPECT_EQ(OpenMenu(), nullptr);
    EXPECT_EQ(Form1->MainMenu1->activeAction(), nullptr);
    // Ctrl+X still reaches the window's command.
    Pointer p = MainPointer();
    // The end point is exclusive, so this selects columns and rows 2 to 9, which include the pixel
    // (5, 5) read below.
    p.Drag(ViewPoint(2, 2), ViewPoint(10, 10));
    TypeKey(Qt::Key_X, Qt::ControlModifier);
    Idle();
    EXPECT_EQ(State().BackupBitmap.PixelColor(5, 5), 0xFFFFFFFFu);
}

TEST_F(MenuKeysTest, TheCaptionsStayAsTheyAre) {
    std::vector<std::string> titles;
    for (QAction* a : Form1->MainMenu1->actions())
        titles.push_back(a->text().toStdString());
    EXPECT_EQ(titles, (std::vector<std::string>{"File", "Edit", "Image Processing", "View", "Image",
                                                "Tools", "Help"}));
    // findChildren searches recursively, so submenus are checked too.
    for (QMenu* m : Form1->MainMenu1->findChildren<QMenu*>())
        for (QAction* a : m->actions())
            EXPECT_FALSE(a->text().contains('&')) << a->text().toStdString();
}

} // namespace
