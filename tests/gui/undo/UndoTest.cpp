// Edit > Undo and Redo through the real menu, shortcuts, pointer and dialogs: where they sit in
// the menu, their enabling, every committing command stepped back and forward (sizes
// included), a fresh history for a newly opened picture, and the changed-since-saved record.

#include <QApplication>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <string>
#include <vector>

#include "dialogs/Unit4.h"
#include "dialogs/Unit6.h"
#include "dialogs/Unit7.h"
#include "files/PictureFile.h"
#include "support/FormsFixture.h"
#include "toolkit/Clipboard.h"

namespace {

class UndoTest : public FormsTest {
  protected:
    // A key press as a person makes it: to the widget with the focus.
    void Key(Qt::Key key, Qt::KeyboardModifiers mods) {
        Form1->activateWindow();
        QApplication::setActiveWindow(Form1);
        QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : Form1;
        QTest::keyClick(target, key, mods);
        Idle();
    }
    void CtrlZ() { Key(Qt::Key_Z, Qt::ControlModifier); }
    void CtrlY() { Key(Qt::Key_Y, Qt::ControlModifier); }
    void CtrlShiftZ() { Key(Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier); }

    // A click on a widget of the main window, hit-tested from the window.
    void ClickOn(QWidget* w) {
        const QPoint p = w->mapTo(Form1, w->rect().center());
        QWidget* hit = Form1->childAt(p);
        ASSERT_NE(hit, nullptr);
        QTest::mouseClick(hit, Qt::LeftButton, Qt::NoModifier, hit->mapFrom(Form1, p));
        Idle();
    }

    // Runs a dialog command; prepare sets the dialog's controls, then OK is clicked.
    void RunDialog(QAction* action, TDialog* dlg, std::function<void()> prepare) {
        WhenModal([dlg, prepare](QWidget* shown) {
            EXPECT_EQ(shown, dlg);
            if (shown == dlg) {
                prepare();
                dlg->findChild<QPushButton*>(QStringLiteral("OKBtn"))->click();
            }
            if (shown->isVisible())
                shown->close();
        });
        action->trigger();
        Idle();
    }

    void Snapshot() {
        states.push_back(std::make_unique<TBitmap>());
        states.back()->Assign(State().BackupBitmap);
    }

    void ExpectShows(std::size_t i) {
        EXPECT_TRUE(SameBitmap(Working(), *states[i])) << "state " << i;
        EXPECT_TRUE(SameBitmap(State().BackupBitmap, *states[i])) << "state " << i;
        EXPECT_EQ(Form1->Image1->size(), QSize(states[i]->Width(), states[i]->Height()))
            << "state " << i;
    }

    std::vector<std::unique_ptr<TBitmap>> states;
};

TEST_F(UndoTest, UndoAndRedoFollowPasteBehindASeparatorWithTheirShortcuts) {
    const QList<QAction*> items = Form1->Edit1->actions();
    const int paste = int(items.indexOf(Form1->Paste1));
    ASSERT_GE(paste, 0);
    // Paste as New Picture goes with Paste.
    ASSERT_EQ(items.size(), paste + 5);
    EXPECT_EQ(items[paste + 1]->objectName(), QStringLiteral("PasteAsNew1"));
    EXPECT_TRUE(items[paste + 2]->isSeparator());
    EXPECT_EQ(items[paste + 3], Form1->Undo1);
    EXPECT_EQ(items[paste + 4], Form1->Redo1);
    EXPECT_EQ(Form1->Undo1->text(), QStringLiteral("Undo"));
    EXPECT_EQ(Form1->Redo1->text(), QStringLiteral("Redo"));
    EXPECT_EQ(Form1->Undo1->shortcut(), QKeySequence(QStringLiteral("Ctrl+Z")));
    EXPECT_EQ(Form1->Redo1->shortcuts(),
              (QList<QKeySequence>{QKeySequence("Ctrl+Y"), QKeySequence("Ctrl+Shift+Z")}));
}

// Every committing command is one step; Ctrl+Z walks back through all of them and Ctrl+Y and
// Ctrl+Shift+Z forward again, each step showing exactly the committed picture of its moment,
// at its size.
TEST_F(UndoTest, EveryCommandStepsBackAndForward) {
    TBitmap picture;
    FillPattern(picture, 140, 90, pf24bit, 3);
    LoadPicture(picture);
    EXPECT_FALSE(Form1->Undo1->isEnabled());
    EXPECT_FALSE(Form1->Redo1->isEnabled());
    Snapshot();

    // A rectangle drawn with the pointer.
    ClickOn(Form1->ToolButton7);
    Drag({10, 10}, {70, 50});
    ClickOn(Form1->ToolButton7);
    Snapshot();
    // A pasted clip placed by a drag.
    TBitmap clip;
    FillPattern(clip, 20, 15, pf24bit, 9);
    TClipboard::Instance().Assign(clip);
    Idle();
    Form1->Paste1->trigger();
    Drag({5, 5}, {45, 35});
    Snapshot();
    // Cut of a selection.
    Drag({60, 20}, {100, 60});
    Form1->Cut1->trigger();
    Idle();
    Snapshot();
    Form1->Complement1->trigger();
    Idle();
    Snapshot();
    RunDialog(Form1->Thresholding1, ThresholdDlg, [] { ThresholdDlg->ScrollBar1->setValue(100); });
    Snapshot();
    Form1->Complement1->trigger(); // so that the filter has grey levels to smooth
    Idle();
    Snapshot();
    RunDialog(Form1->LowPassFiltering1, LowPassDlg, [] { LowPassDlg->ScrollBar1->setValue(2); });
    Snapshot();
    RunDialog(Form1->FlipRotate1, FlipRotateDlg,
              [] { FlipRotateDlg->RadioGroup1->Button(2)->click(); });
    Snapshot();
    ASSERT_TRUE(errors.isEmpty()) << errors.join('\n').toStdString();
    ASSERT_EQ(Working().Width(), 90); // turned
    for (std::size_t i = 1; i < states.size(); ++i)
        ASSERT_FALSE(SameBitmap(*states[i], *states[i - 1])) << "command " << i << " did nothing";

    EXPECT_TRUE(Form1->Undo1->isEnabled());
    EXPECT_FALSE(Form1->Redo1->isEnabled());
    const std::size_t last = states.size() - 1;
    for (std::size_t i = last; i > 0; --i) {
        CtrlZ();
        ExpectShows(i - 1);
        EXPECT_TRUE(Form1->Redo1->isEnabled());
    }
    EXPECT_FALSE(Form1->Undo1->isEnabled());
    CtrlZ(); // disabled: nothing happens
    ExpectShows(0);
    for (std::size_t i = 1; i <= last; ++i) {
        if (i % 2)
            CtrlY();
        else
            CtrlShiftZ();
        ExpectShows(i);
        EXPECT_TRUE(Form1->Undo1->isEnabled());
    }
    EXPECT_FALSE(Form1->Redo1->isEnabled());
    CtrlY();
    ExpectShows(last);
    ASSERT_TRUE(errors.isEmpty()) << errors.join('\n').toStdString();
}

// The zoom, the tool and the pen are not part of the history; a new edit after Undo drops the
// step that was ahead.
TEST_F(UndoTest, OnlyThePictureStepsBack) {
    TBitmap picture;
    FillPattern(picture, 80, 60, pf8bit, 4);
    LoadPicture(picture);
    ClickOn(Form1->ToolButton8);
    State().PenWidth = 3;
    Drag({5, 5}, {60, 40});
    PickZoom(5); // 200%; the zoom box keeps the focus, and Ctrl+Z goes to it
    Idle();
    ASSERT_EQ(QApplication::focusWidget(), Form1->ComboBox1);
    CtrlZ();
    EXPECT_TRUE(SameBitmap(State().BackupBitmap, picture));
    EXPECT_EQ(State().Tool, ToolEllipse);
    EXPECT_TRUE(Form1->ToolButton8->isChecked());
    EXPECT_EQ(State().PenWidth, 3);
    EXPECT_EQ(State().ScaleFactor, 0.5f);
    EXPECT_TRUE(Form1->Redo1->isEnabled());
    Drag({10, 10}, {20, 20}); // at 200%: picture (5, 5) to (10, 10)
    Idle();
    EXPECT_FALSE(Form1->Redo1->isEnabled());
    EXPECT_TRUE(Form1->Undo1->isEnabled());
}

// When the budget makes the history drop its oldest steps, the status bar says so once for
// the picture, and again for the next picture opened.
TEST_F(UndoTest, DroppingTheOldestStepsIsSaidOnce) {
    TBitmap picture;
    FillPattern(picture, 200, 120, pf24bit, 5);
    LoadPicture(picture);
    auto* note = Form1->findChild<QLabel*>(QStringLiteral("HistoryNote1"));
    ASSERT_NE(note, nullptr);
    ASSERT_TRUE(note->isVisible());
    State().History.SetBudget(1); // room for the newest step only
    ClickOn(Form1->ToolButton7);
    Drag({10, 10}, {70, 50});
    Idle();
    EXPECT_TRUE(note->text().isEmpty());
    Drag({20, 20}, {90, 60});
    Idle();
    EXPECT_TRUE(note->text().contains(QStringLiteral("oldest undo steps were dropped")))
        << note->text().toStdString();
    EXPECT_EQ(State().History.StepsBehind(), 1u);
    note->clear();
    Drag({30, 30}, {100, 70});
    Idle();
    EXPECT_TRUE(note->text().isEmpty());
    EXPECT_EQ(State().History.StepsBehind(), 1u);

    LoadPicture(picture);
    State().History.SetBudget(1);
    for (int i = 0; i < 2 && State().Tool != ToolRectangle; ++i)
        ClickOn(Form1->ToolButton7);
    ASSERT_EQ(State().Tool, ToolRectangle);
    Drag({10, 10}, {70, 50});
    Idle();
    Drag({20, 20}, {90, 60});
    Idle();
    EXPECT_FALSE(note->text().isEmpty());
    ASSERT_TRUE(errors.isEmpty()) << errors.join('\n').toStdString();
}

class UndoFilesTest : public UndoTest {
  protected:
    void SaveAs(const QString& path) {
        WhenModal([path](QWidget* shown) {
            auto* dlg = qobject_cast<QFileDialog*>(shown);
            ASSERT_NE(dlg, nullptr);
            dlg->selectNameFilter(QStringLiteral("PNG (*.png)"));
            dlg->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->setText(path);
            dlg->findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"))
                ->button(QDialogButtonBox::Save)
                ->click();
            if (dlg->isVisible())
                dlg->reject();
        });
        Form1->Save1->trigger();
        Idle();
    }
    QTemporaryDir dir;
};

// After a save, Undo makes the picture changed again and Redo back to the saved picture makes
// it unchanged.
TEST_F(UndoFilesTest, UndoAfterASaveMakesThePictureChangedAgain) {
    TBitmap picture;
    FillPattern(picture, 50, 40, pf24bit, 5);
    LoadPicture(picture);
    Form1->Complement1->trigger();
    Idle();
    EXPECT_TRUE(PictureChanged(State()));
    SaveAs(dir.filePath(QStringLiteral("saved.png")));
    ASSERT_TRUE(errors.isEmpty()) << errors.join('\n').toStdString();
    EXPECT_FALSE(PictureChanged(State()));
    CtrlZ();
    EXPECT_TRUE(PictureChanged(State()));
    CtrlY();
    EXPECT_FALSE(PictureChanged(State()));
}

// Opening a picture starts a fresh history: nothing to undo into the previous picture.
TEST_F(UndoFilesTest, OpeningStartsAFreshHistory) {
    TBitmap picture, other;
    FillPattern(picture, 50, 40, pf24bit, 6);
    FillPattern(other, 30, 20, pf24bit, 7);
    const QString path = dir.filePath(QStringLiteral("other.bmp"));
    SavePicture(path, PictureBmp, other);
    LoadPicture(picture);
    Form1->Complement1->trigger();
    Idle();
    ASSERT_TRUE(Form1->Undo1->isEnabled());
    Form1->OpenPictureFile(path, PictureBmp);
    Idle();
    EXPECT_FALSE(Form1->Undo1->isEnabled());
    EXPECT_FALSE(Form1->Redo1->isEnabled());
    CtrlZ();
    EXPECT_TRUE(SameBitmap(Working(), other));
}

} // namespace
