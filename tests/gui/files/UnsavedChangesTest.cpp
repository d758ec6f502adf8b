// The record of whether the picture changed since it was opened or saved, and the question
// "Save changes to NAME?" before closing, File > Exit and File > Open set a changed picture
// aside.

#include <QDialogButtonBox>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <ostream>

#include "files/PictureFile.h"
#include "support/FormsFixture.h"

namespace {

// Drives the main window through open, edit, save and close, with files in a temporary directory,
// and checks both the change record and the question that guards it. OpenFile gives the window a
// picture that counts as unchanged, and Edit makes it count as changed. A modal dialog holds up
// the call that opens it, so a test registers its reply with WhenModal or AnswerSaveDialog before
// it triggers the action. The handlers leave what they saw in asked and saveDialogShown, which the
// test reads once the action has returned.
class UnsavedTest : public FormsTest {
  protected:
    // Opens a 12 x 10 picture from a file of the test's own, as File > Open does.
    void OpenFile() {
        TBitmap picture;
        FillPattern(picture, 12, 10, pf24bit, 3);
        SavePicture(Path("opened.bmp"), 1, picture);
        Form1->OpenPictureFile(Path("opened.bmp"), 1);
        Idle();
    }

    QString Path(const QString& name) const { return dir.filePath(name); }

    // Only registers the reply and returns at once, so it must be called before whatever brings up
    // the save dialog. An empty name means the dialog is cancelled.
    void AnswerSaveDialog(const QString& name) {
        WhenModal([this, name](QWidget* shown) {
            auto* dlg = qobject_cast<QFileDialog*>(shown);
            ASSERT_NE(dlg, nullptr);
            saveDialogShown = true;
            if (!name.isEmpty()) {
                dlg->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->setText(name);
                dlg->findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"))
                    ->button(QDialogButtonBox::Save)
                    ->click();
            }
            // Reached with the dialog still open when no name was given or when Save did not close
            // it. Without the reject the action that opened the dialog would not return.
            if (dlg->isVisible())
                dlg->reject();
        });
    }

    // An edit through the menu: the picture's negative.
    void Edit() {
        Form1->Complement1->trigger();
        Idle();
    }

    QTemporaryDir dir;
    QString asked;
    // Set only by the handler, so a save dialog that came up and was cancelled can be told from
    // one that never came.
    bool saveDialogShown = false;
};

// ---- the record ----

enum class Step { Nothing, Complement, SelectDrag, LineDrag, Copy, Cut, Zoom, PasteUnplaced };

struct RecordCase {
    const char* name;
    Step step;
    bool changed;
};

// GoogleTest finds this overload by argument type and prints the case's name instead of the bytes
// of the struct.
void PrintTo(const RecordCase& c, std::ostream* os) {
    *os << c.name;
}

class ChangeRecordTest : public UnsavedTest, public ::testing::WithParamInterface<RecordCase> {};

// Only what changes the committed picture counts; marks on view, the zoom and a clip that is
// still being placed do not.
TEST_P(ChangeRecordTest, CountsWhatChangesTheCommittedPicture) {
    OpenFile();
    // The starting state has to be unchanged, or the rows that expect true would pass without
    // their step doing anything.
    ASSERT_FALSE(PictureChanged(State()));
    switch (GetParam().step) {
    case Step::Nothing:
        break;
    case Step::Complement:
        Edit();
        break;
    case Step::SelectDrag:
        // No tool is picked first, so the drag selects; the line case below clicks its tool button
        // before the same drag.
        Drag({1, 1}, {6, 5});
        break;
    case Step::LineDrag:
        Form1->ToolButton6->click();
        Drag({1, 1}, {6, 5});
        break;
    case Step::Copy:
        Drag({1, 1}, {6, 5});
        Form1->Copy1->trigger();
        break;
    case Step::Cut:
        Drag({1, 1}, {6, 5});
        Form1->Cut1->trigger();
        break;
    case Step::Zoom:
        PickZoom(5);
        break;
    case Step::PasteUnplaced:
        Drag({1, 1}, {6, 5});
        Form1->Copy1->trigger();
        Idle();
        // The pasted clip is left where it appears and never placed, which is why this row expects
        // no change.
        Form1->Paste1->trigger();
        break;
    }
    Idle();
    EXPECT_EQ(PictureChanged(State()), GetParam().changed);
    EXPECT_TRUE(errors.isEmpty()) << errors.join('\n').toStdString();
}

// The last argument turns each row's name into part of the test name, so names must be unique and
// free of spaces and punctuation.
INSTANTIATE_TEST_SUITE_P(Steps, ChangeRecordTest,
                         ::testing::ValuesIn(std::vector<RecordCase>{
                             {"Nothing", Step::Nothing, false},
                             {"Complement", Step::Complement, true},
                             {"SelectionDrag", Step::SelectDrag, false},
                             {"LineDrawn", Step::LineDrag, true},
                             {"Copy", Step::Copy, false},
                             {"Cut", Step::Cut, true},
                             {"Zoom", Step::Zoom, false},
                             {"PasteNotYetPlaced", Step::PasteUnplaced, false},
                         }),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(UnsavedTest, SavingAndOpeningClearTheRecordAndAStepBackToTheSavedRevisionToo) {
    OpenFile();
    Edit();
    // Remembers the revision that is about to be saved, so the test can return to it after a
    // further edit.
    const std::uint64_t edited = State().Revision;
    AnswerSaveDialog(Path("saved.bmp"));
    Form1->Save1->trigger();
    EXPECT_FALSE(PictureChanged(State()));
    EXPECT_EQ(TForm1Probe::PictureFileName(*Form1), Path("saved.bmp"));
    Edit();
    EXPECT_TRUE(PictureChanged(State()));
    // What a step back through the edits does: the saved revision again is unchanged.
    State().Revision = edited;
    EXPECT_FALSE(PictureChanged(State()));
    Edit();
    // The edit starts from the saved revision set by hand above. If it were given that same number
    // again, the edited picture would pass for the saved one.
    EXPECT_NE(State().Revision, edited) << "a revision number was used twice";
    // The picture is changed at this point, so the cleared record checked next comes from the
    // opening itself.
    Form1->OpenPictureFile(Path("saved.bmp"), 1);
    EXPECT_FALSE(PictureChanged(State()));
}

// ---- the question ----

enum class Road { Close, Exit, Open };

// One way of leaving the picture combined with one answer, and what must follow from them.
struct QuestionCase {
    const char* name;
    Road road;
    QMessageBox::StandardButton answer;
    bool saveDialogConfirmed; // for Save: a name is given to the save dialog
    bool goesOn;              // the window closes, or the open dialog comes
};

void PrintTo(const QuestionCase& c, std::ostream* os) {
    *os << c.name;
}

class QuestionTest : public UnsavedTest, public ::testing::WithParamInterface<QuestionCase> {};

TEST_P(QuestionTest, AsksBeforeAChangedPictureIsSetAside) {
    const QuestionCase& p = GetParam();
    OpenFile();
    Edit();
    TBitmap edited;
    edited.Assign(Working());
    const QString target = Path("kept.bmp");
    bool opened = false;
    // Runs inside the close or trigger call below, while the locals it captures by reference are
    // still alive.
    WhenModal([&, this](QWidget* shown) {
        auto* box = qobject_cast<QMessageBox*>(shown);
        ASSERT_NE(box, nullptr);
        asked = box->text();
        // The follow-up dialog's handler is registered before the button is clicked, because the
        // click is what leads to that dialog. The open dialog is awaited only after Discard, so
        // opened stays false for other answers.
        if (p.answer == QMessageBox::Save)
            AnswerSaveDialog(p.saveDialogConfirmed ? target : QString());
        else if (p.answer == QMessageBox::Discard && p.road == Road::Open)
            WhenModal([&opened](QWidget* next) {
                auto* dlg = qobject_cast<QFileDialog*>(next);
                opened = dlg && dlg->acceptMode() == QFileDialog::AcceptOpen;
                // Closing the open dialog without a choice keeps the edited picture in the window,
                // which the comparison at the end relies on.
                next->close();
            });
        QTest::mouseClick(box->button(p.answer), Qt::LeftButton);
    });
    bool wentOn = false;
    switch (p.road) {
    case Road::Close:
        wentOn = Form1->close();
        break;
    case Road::Exit:
        Form1->Exit1->trigger();
        // Triggering an action returns no result, so the window's visibility tells whether Exit
        // went through; close() reports it directly.
        wentOn = !Form1->isVisible();
        break;
    case Road::Open:
        Form1->Open1->trigger();
        wentOn = opened;
        break;
    }
    EXPECT_EQ(asked, QStringLiteral("Save changes to opened.bmp?"));
    EXPECT_EQ(wentOn, p.goesOn);
    // Checked in both directions: Save must bring up the save dialog, and Cancel or Discard must
    // not.
    EXPECT_EQ(saveDialogShown, p.answer == QMessageBox::Save);
    EXPECT_EQ(QFile::exists(target), p.answer == QMessageBox::Save && p.saveDialogConfirmed);
    if (QFile::exists(target)) {
        TBitmap read;
        ::LoadPicture(target, 1, read);
        EXPECT_TRUE(SameBitmap(read, edited));
        EXPECT_FALSE(PictureChanged(State()));
    }
    // Whatever the answer, the picture is what it was.
    EXPECT_TRUE(SameBitmap(Working(), edited));
    EXPECT_TRUE(errors.isEmpty()) << errors.join('\n').toStdString();
}

// Cancelling the save dialog counts as cancelling the whole road: CloseSaveDialogCancelled answers
// Save, gives no name, and expects the window to stay open and no file to be written.
INSTANTIATE_TEST_SUITE_P(
    Answers, QuestionTest,
    ::testing::ValuesIn(std::vector<QuestionCase>{
        {"CloseCancel", Road::Close, QMessageBox::Cancel, false, false},
        {"CloseDiscard", Road::Close, QMessageBox::Discard, false, true},
        {"CloseSave", Road::Close, QMessageBox::Save, true, true},
        {"CloseSaveDialogCancelled", Road::Close, QMessageBox::Save, false, false},
        {"ExitCancel", Road::Exit, QMessageBox::Cancel, false, false},
        {"ExitDiscard", Road::Exit, QMessageBox::Discard, false, true},
        {"ExitSave", Road::Exit, QMessageBox::Save, true, true},
        {"OpenCancel", Road::Open, QMessageBox::Cancel, false, false},
        {"OpenDiscard", Road::Open, QMessageBox::Discard, false, true},
        {"OpenSaveDialogCancelled", Road::Open, QMessageBox::Save, false, false},
    }),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(UnsavedTest, AFailedSaveKeepsTheWindowOpenAndSaysWhy) {
    OpenFile();
    Edit();
    WhenModal([this](QWidget* shown) {
        auto* box = qobject_cast<QMessageBox*>(shown);
        ASSERT_NE(box, nullptr);
        // The folder "missing" is never created in the temporary directory, so writing the file
        // fails.
        AnswerSaveDialog(Path("missing/folder.bmp"));
        QTest::mouseClick(box->button(QMessageBox::Save), Qt::LeftButton);
    });
    EXPECT_FALSE(Form1->close());
    EXPECT_TRUE(Form1->isVisible());
    // An assertion rather than an expectation, since the next line reads errors[0].
    ASSERT_EQ(errors.size(), 1);
    EXPECT_TRUE(errors[0].startsWith(QStringLiteral("Cannot save ") + Path("missing/folder.bmp")))
        << errors[0].toStdString();
    // A failed save must leave the record set, or the next close would drop the edit without
    // asking.
    EXPECT_TRUE(PictureChanged(State()));
}

TEST_F(UnsavedTest, AnUnchangedPictureOrNoneClosesWithoutAQuestion) {
    for (bool picture : {false, true}) {
        if (picture)
            OpenFile();
        // The first round closes the window, so it has to be shown again before the second, which
        // runs with a freshly opened picture.
        Form1->show();
        Idle();
        EXPECT_TRUE(Form1->close()) << "picture " << picture;
        EXPECT_FALSE(Form1->isVisible());
    }
}

TEST_F(UnsavedTest, APictureNeverSavedIsCalledUntitled) {
    TBitmap picture;
    FillPattern(picture, 5, 5, pf8bit, 2);
    // Hands the bitmap straight to the window with no file behind it, so the question has no file
    // name to use. The edit after it is needed for the question to come up at all.
    LoadPicture(picture);
    Edit();
    WhenModal([this](QWidget* shown) {
        auto* box = qobject_cast<QMessageBox*>(shown);
        ASSERT_NE(box, nullptr);
        asked = box->text();
        QTest::mouseClick(box->button(QMessageBox::Cancel), Qt::LeftButton);
    });
    EXPECT_FALSE(Form1->close());
    EXPECT_EQ(asked, QStringLiteral("Save changes to Untitled?"));
}

} // namespace
