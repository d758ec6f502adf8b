// Edit > Select All, Deselect and Delete, by their keys with the view focused and from the
// menu by the pointer, and Escape while a pasted clip is being placed.
#include <QApplication>
#include <QClipboard>
#include <QMenu>
#include <QMenuBar>
#include <QTest>
#include <QWindow>

#include "ClipboardTestSupport.h"
#include "InputFixture.h"
#include "toolkit/Clipboard.h"

namespace {

class EditCommandsTest : public InputTest {
  protected:
    void SetUp() override {
        InputTest::SetUp();
        Form1->activateWindow();
        (void)QTest::qWaitForWindowActive(Form1);
        MainPointer().Click(ViewPoint(3, 3)); // the view takes the focus
        Idle();
        picture.Assign(State().BackupBitmap);
    }
    void TearDown() override {
        TClipboard::Instance().Refresh();
        InputTest::TearDown();
    }
    QAction* Command(const char* name) { return Form1->findChild<QAction*>(name); }
    // The menu's title clicked on the menu bar, then the item in the menu that opens.
    void ClickMenuItem(QMenu* menu, QAction* item) {
        Idle();
        QMenuBar* bar = Form1->MainMenu1;
        MainPointer().Click(bar->mapTo(Form1, bar->actionGeometry(menu->menuAction()).center()));
        ASSERT_TRUE(QTest::qWaitFor([menu] { return menu->isVisible(); }, 2000));
        Pointer(menu).Click(menu->actionGeometry(item).center());
        ASSERT_TRUE(QTest::qWaitFor([menu] { return !menu->isVisible(); }, 2000));
        Idle();
    }
    TBitmap picture;
};

// The view after a drag from the picture's top-left pixel to its far corner. The events go
// to the window as the windowing system gives them (QTest's widget events cannot be put at a
// widget's point (0, 0)), and the window finds the view under them.
void AfterWholeDrag(InputTest& t, const TBitmap& picture, TBitmap& shown) {
    QWindow* window = Form1->windowHandle();
    const QPoint from = t.ViewPoint(0, 0), to = t.ViewPoint(picture.Width(), picture.Height());
    QTest::mousePress(window, Qt::LeftButton, Qt::NoModifier, from);
    QTest::mouseMove(window, (from + to) / 2);
    QTest::mouseMove(window, to);
    QTest::mouseRelease(window, Qt::LeftButton, Qt::NoModifier, to);
    QApplication::processEvents();
    const EditorState& e = TForm1Probe::Editor(*Form1);
    EXPECT_EQ(QRect(QPoint(e.StartX, e.StartY), QPoint(e.EndX, e.EndY)),
              QRect(QPoint(0, 0), QPoint(picture.Width(), picture.Height())));
    shown.Assign(Form1->WorkingBitmap());
}

TEST_F(EditCommandsTest, SelectAllFramesTheWholePictureAsADragDoes) {
    TBitmap dragged;
    AfterWholeDrag(*this, picture, dragged);

    TypeKey(Qt::Key_A, Qt::ControlModifier | Qt::ShiftModifier);
    Idle();
    EXPECT_TRUE(SameBitmap(Working(), picture)) << "Deselect wipes the frame";

    TypeKey(Qt::Key_A, Qt::ControlModifier);
    Idle();
    EXPECT_TRUE(SameBitmap(Working(), dragged));
    EXPECT_EQ(State().Tool, ToolSelect);
    // Copy then takes the whole picture.
    TypeKey(Qt::Key_C, Qt::ControlModifier);
    TBitmap copied, expected;
    ClipboardBitmap(copied);
    ExpectedBlock(picture, TRect{0, 0, picture.Width(), picture.Height()}, expected);
    EXPECT_TRUE(SameBitmap(copied, expected));
    EXPECT_TRUE(SameBitmap(State().BackupBitmap, picture)) << "nothing committed";
    EXPECT_FALSE(State().History.CanUndo());
}

TEST_F(EditCommandsTest, TheMenuItemsByThePointer) {
    TBitmap dragged;
    AfterWholeDrag(*this, picture, dragged);
    ClickMenuItem(Form1->Edit1, Command("Deselect1"));
    EXPECT_TRUE(SameBitmap(Working(), picture));
    ClickMenuItem(Form1->Edit1, Command("SelectAll1"));
    EXPECT_TRUE(SameBitmap(Working(), dragged));
    ClickMenuItem(Form1->Edit1, Command("Delete1"));
    EXPECT_EQ(State().BackupBitmap.PixelColor(30, 25), 0xFFFFFFFFu) << "the whole picture whitened";
    EXPECT_TRUE(State().History.CanUndo());
}

TEST_F(EditCommandsTest, SelectAllLiftsAChosenToolsButton) {
    Pointer::ClickCentre(Form1->ToolButton6); // the line
    ASSERT_EQ(State().Tool, ToolLine);
    Idle();
    TypeKey(Qt::Key_A, Qt::ControlModifier);
    Idle();
    EXPECT_EQ(State().Tool, ToolSelect);
    EXPECT_FALSE(Form1->ToolButton6->isChecked());
}

// Delete whitens exactly what Cut does, and leaves the clipboard alone.
TEST_F(EditCommandsTest, DeleteWhitensAsCutDoesAndKeepsTheClipboard) {
    Pointer p = MainPointer();
    p.Drag(ViewPoint(4, 5), ViewPoint(20, 17));
    TypeKey(Qt::Key_X, Qt::ControlModifier);
    Idle();
    TBitmap cut;
    cut.Assign(State().BackupBitmap);
    TypeKey(Qt::Key_Z, Qt::ControlModifier);
    Idle();
    ASSERT_TRUE(SameBitmap(State().BackupBitmap, picture));

    QGuiApplication::clipboard()->setText(QStringLiteral("kept"));
    p.Drag(ViewPoint(4, 5), ViewPoint(20, 17));
    TypeKey(Qt::Key_Delete);
    Idle();
    EXPECT_TRUE(SameBitmap(State().BackupBitmap, cut));
    EXPECT_TRUE(SameBitmap(Working(), cut));
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("kept"));
    TypeKey(Qt::Key_Z, Qt::ControlModifier);
    Idle();
    EXPECT_TRUE(SameBitmap(State().BackupBitmap, picture)) << "Delete is a step of its own";
}

TEST_F(EditCommandsTest, DeleteAfterDeselectChangesNothing) {
    Pointer p = MainPointer();
    p.Drag(ViewPoint(4, 5), ViewPoint(20, 17));
    TypeKey(Qt::Key_A, Qt::ControlModifier | Qt::ShiftModifier);
    Idle();
    TypeKey(Qt::Key_Delete);
    Idle();
    EXPECT_TRUE(SameBitmap(State().BackupBitmap, picture));
    EXPECT_FALSE(State().History.CanUndo());
}

// Escape takes the paste back: the picture as before it, no step, the selection tool again,
// whether the clip still sits where it came or is being dragged.
class CancelPasteTest : public EditCommandsTest, public testing::WithParamInterface<bool> {};

TEST_P(CancelPasteTest, EscapeTakesThePasteBack) {
    const bool dragging = GetParam();
    OfferOnClipboard("image/png", Encode(PatternImage(12, 9), "PNG"));
    Idle();
    TypeKey(Qt::Key_V, Qt::ControlModifier);
    Idle();
    ASSERT_EQ(State().Tool, ToolPlaceClip);
    ASSERT_FALSE(SameBitmap(Working(), picture));
    Pointer p = MainPointer();
    if (dragging) {
        p.Press(ViewPoint(3, 3));
        p.Move(ViewPoint(20, 15));
    }
    EXPECT_FALSE(Command("SelectAll1")->isEnabled());
    TypeKey(Qt::Key_Escape);
    if (dragging)
        p.Release(ViewPoint(25, 20));
    Idle();
    EXPECT_TRUE(SameBitmap(Working(), picture));
    EXPECT_TRUE(SameBitmap(State().BackupBitmap, picture));
    EXPECT_EQ(State().Tool, ToolSelect);
    EXPECT_FALSE(State().History.CanUndo());
    EXPECT_FALSE(PictureChanged(State()));
    // The next drag selects, and Escape now does nothing to the picture.
    p.Drag(ViewPoint(2, 2), ViewPoint(10, 10));
    TypeKey(Qt::Key_Escape);
    Idle();
    EXPECT_EQ(State().EndX, 10);
    EXPECT_TRUE(SameBitmap(State().BackupBitmap, picture));
}

INSTANTIATE_TEST_SUITE_P(Placing, CancelPasteTest, testing::Values(false, true),
                         [](const auto& info) { return info.param ? "WhileDragged" : "AtRest"; });

} // namespace
