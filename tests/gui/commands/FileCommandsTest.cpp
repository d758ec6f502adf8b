// File > New and File > Revert, by the keyboard alone and by the pointer.
#include <QApplication>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>

#include "InputFixture.h"
#include "dialogs/NewPictureDlg.h"
#include "files/PictureFile.h"
#include "ops/PictureOps.h"

namespace {

class FileCommandsTest : public InputTest {
  protected:
    void SetUp() override {
        InputTest::SetUp();
        ASSERT_TRUE(dir.isValid());
        FillPattern(original, 30, 20, pf24bit, 4);
        SavePicture(dir.filePath("photo.bmp"), 1, original);
        Form1->OpenPictureFile(dir.filePath("photo.bmp"), 1);
        Focus();
    }
    void Focus() {
        Form1->activateWindow();
        (void)QTest::qWaitForWindowActive(Form1);
        MainPointer().Click(ViewPoint(1, 1));
        Idle();
    }
    QAction* Command(const char* name) { return Form1->findChild<QAction*>(name); }
    // F10 opens the first menu; Down walks to the item, Enter chooses it.
    void ChooseByKeys(QMenu* menu, QAction* item) {
        Idle();
        TypeKey(Qt::Key_F10);
        for (int i = 0; i < 6 && QApplication::activePopupWidget() != menu; ++i)
            TypeKey(Qt::Key_Right);
        ASSERT_EQ(QApplication::activePopupWidget(), menu);
        for (int i = 0; i < 12 && menu->activeAction() != item; ++i)
            TypeKey(Qt::Key_Down);
        ASSERT_EQ(menu->activeAction(), item);
        TypeKey(Qt::Key_Return);
    }
    void ClickMenuItem(QMenu* menu, QAction* item) {
        Idle();
        QMenuBar* bar = Form1->MainMenu1;
        MainPointer().Click(bar->mapTo(Form1, bar->actionGeometry(menu->menuAction()).center()));
        ASSERT_TRUE(QTest::qWaitFor([menu] { return menu->isVisible(); }, 2000));
        Pointer(menu).Click(menu->actionGeometry(item).center());
    }
    void Edit() {
        TypeKey(Qt::Key_A, Qt::ControlModifier);
        TypeKey(Qt::Key_Delete);
        Idle();
        ASSERT_TRUE(PictureChanged(State()));
    }
    // Answers the question with the button of that text, clicked.
    void AnswerQuestion(const QString& button, bool* asked) {
        WhenModal([button, asked](QWidget* shown) {
            auto* box = qobject_cast<QMessageBox*>(shown);
            ASSERT_NE(box, nullptr);
            *asked = true;
            for (QPushButton* b : box->findChildren<QPushButton*>())
                if (b->text().remove('&') == button) {
                    Pointer::ClickCentre(b);
                    return;
                }
            box->reject();
        });
    }
    QTemporaryDir dir;
    TBitmap original;
};

TEST_F(FileCommandsTest, NewByTheKeyboardMakesAWhitePictureOfTheTypedSize) {
    bool shown = false;
    WhenModal([&shown](QWidget* w) {
        auto* dlg = qobject_cast<TNewPictureDlg*>(w);
        ASSERT_NE(dlg, nullptr);
        shown = true;
        EXPECT_EQ(QApplication::focusWidget(), dlg->WidthEdit);
        EXPECT_EQ(dlg->WidthEdit->value(), 800);
        EXPECT_EQ(dlg->HeightEdit->value(), 600);
        TypeText(QStringLiteral("300"));
        TypeKey(Qt::Key_Tab);
        TypeText(QStringLiteral("200"));
        TypeKey(Qt::Key_Return);
    });
    TypeKey(Qt::Key_N, Qt::ControlModifier);
    Idle();
    ASSERT_TRUE(shown);
    EXPECT_TRUE(errors.isEmpty()) << errors.join("\n").toStdString();
    const TBitmap& made = State().BackupBitmap;
    EXPECT_EQ(made.Width(), 300);
    EXPECT_EQ(made.Height(), 200);
    EXPECT_EQ(made.PixelFormat(), pf24bit);
    EXPECT_EQ(made.PixelColor(0, 0), 0xFFFFFFFFu);
    EXPECT_EQ(made.PixelColor(299, 199), 0xFFFFFFFFu);
    EXPECT_TRUE(SameBitmap(Working(), made));
    EXPECT_FALSE(PictureChanged(State())) << "a blank picture holds nothing to save";
    EXPECT_FALSE(State().History.CanUndo());
    EXPECT_TRUE(TForm1Probe::PictureFileName(*Form1).isEmpty());
    EXPECT_EQ(Form1->Image1->size(), QSize(300, 200));
    Idle();
    EXPECT_FALSE(Command("Revert1")->isEnabled()) << "no file to go back to";
}

TEST_F(FileCommandsTest, NewByThePointerWithATransparentBackground) {
    WhenModal([](QWidget* w) {
        auto* dlg = qobject_cast<TNewPictureDlg*>(w);
        ASSERT_NE(dlg, nullptr);
        Pointer::ClickCentre(dlg->BackgroundGroup->Button(TNewPictureDlg::Transparent));
        Pointer::ClickCentre(dlg->OKBtn);
    });
    ClickMenuItem(Form1->File1, Command("New1"));
    Idle();
    const TBitmap& made = State().BackupBitmap;
    EXPECT_EQ(made.Width(), 800);
    EXPECT_EQ(made.Height(), 600);
    EXPECT_EQ(made.PixelFormat(), pf32bit);
    EXPECT_EQ(made.ScanLine(599)[799 * 4 + 3], 0) << "no cover";
}

// Over a changed picture New asks first; Cancel there keeps the picture and shows no dialog,
// as does Escape in the dialog.
TEST_F(FileCommandsTest, NewAsksAboutChangesAndCancelKeepsThePicture) {
    Edit();
    TBitmap edited;
    edited.Assign(State().BackupBitmap);
    bool asked = false;
    AnswerQuestion(QStringLiteral("Cancel"), &asked);
    TypeKey(Qt::Key_N, Qt::ControlModifier);
    Idle();
    EXPECT_TRUE(asked);
    EXPECT_TRUE(SameBitmap(State().BackupBitmap, edited));

    // Discard, then Escape in the dialog that follows: nothing new either.
    bool discarded = false, dialogShown = false;
    WhenModal([this, &discarded, &dialogShown](QWidget* shown) {
        auto* box = qobject_cast<QMessageBox*>(shown);
        ASSERT_NE(box, nullptr);
        WhenModal([&dialogShown](QWidget* dlg) {
            dialogShown = qobject_cast<TNewPictureDlg*>(dlg) != nullptr;
            TypeKey(Qt::Key_Escape);
        });
        discarded = true;
        Pointer::ClickCentre(box->button(QMessageBox::Discard));
    });
    TypeKey(Qt::Key_N, Qt::ControlModifier);
    Idle();
    EXPECT_TRUE(discarded);
    EXPECT_TRUE(dialogShown);
    EXPECT_TRUE(SameBitmap(State().BackupBitmap, edited));
}

TEST_F(FileCommandsTest, RevertByThePointerAfterTheQuestion) {
    Edit();
    bool asked = false;
    AnswerQuestion(QStringLiteral("Cancel"), &asked);
    ClickMenuItem(Form1->File1, Command("Revert1"));
    Idle();
    EXPECT_TRUE(asked);
    EXPECT_TRUE(PictureChanged(State()));

    asked = false;
    AnswerQuestion(QStringLiteral("Revert"), &asked);
    ClickMenuItem(Form1->File1, Command("Revert1"));
    Idle();
    EXPECT_TRUE(asked);
    EXPECT_TRUE(SameBitmap(State().BackupBitmap, original));
    EXPECT_TRUE(SameBitmap(Working(), original));
    EXPECT_FALSE(PictureChanged(State()));
    EXPECT_FALSE(State().History.CanUndo());
}

// Revert reads the file as it is now: what another program wrote there shows.
TEST_F(FileCommandsTest, RevertByTheKeyboardReadsTheFileAsItIsNow) {
    TBitmap changedOnDisk;
    FillPattern(changedOnDisk, 16, 12, pf24bit, 9);
    SavePicture(dir.filePath("photo.bmp"), 1, changedOnDisk);
    ChooseByKeys(Form1->File1, Command("Revert1")); // unchanged: no question
    Idle();
    EXPECT_TRUE(SameBitmap(State().BackupBitmap, changedOnDisk));
    EXPECT_TRUE(errors.isEmpty()) << errors.join("\n").toStdString();
}

} // namespace
