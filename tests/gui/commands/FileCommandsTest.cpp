// File > New, Revert and Recent Files, by the keyboard alone and by the pointer.
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QSettings>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>

#include <unistd.h>

#include "Application.h"
#include "InputFixture.h"
#include "dialogs/NewPictureDlg.h"
#include "files/FileName.h"
#include "files/PictureFile.h"
#include "ops/PictureOps.h"
#include "toolkit/RecentFiles.h"

namespace {

class FileCommandsTest : public InputTest {
  protected:
    void SetUp() override {
        // The test's own settings hold no files of an earlier test of this process.
        RecentFiles::Clear();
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
    // File > Recent Files opened by the keys (F10, Down to it, Right); the open list.
    QMenu* OpenRecentByKeys() {
        QMenu* recent = Form1->findChild<QMenu*>(QStringLiteral("RecentFiles1"));
        Idle();
        TypeKey(Qt::Key_F10);
        QMenu* file = Form1->File1;
        for (int i = 0; i < 6 && QApplication::activePopupWidget() != file; ++i)
            TypeKey(Qt::Key_Right);
        EXPECT_EQ(QApplication::activePopupWidget(), file);
        for (int i = 0; i < 12 && file->activeAction() != recent->menuAction(); ++i)
            TypeKey(Qt::Key_Down);
        EXPECT_EQ(file->activeAction(), recent->menuAction());
        TypeKey(Qt::Key_Right);
        EXPECT_TRUE(QTest::qWaitFor([recent] { return recent->isVisible(); }, 2000));
        return recent;
    }
    // The entries of the open list (the files', without "Clear List" and the separator).
    static QList<QAction*> RecentEntries(QMenu* recent) {
        QList<QAction*> entries;
        for (QAction* a : recent->actions())
            if (a->objectName().startsWith(QLatin1String("RecentFile")))
                entries << a;
        return entries;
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

// The third background is the fill colour (the swatch beside the pen's), not the pen colour.
TEST_F(FileCommandsTest, NewWithTheFillColourAsItsBackground) {
    State().PenColor = 0x000000;
    State().FillColor = 0x336699; // red 0x99, green 0x66, blue 0x33
    WhenModal([](QWidget* w) {
        auto* dlg = qobject_cast<TNewPictureDlg*>(w);
        ASSERT_NE(dlg, nullptr);
        EXPECT_EQ(dlg->BackgroundGroup->Button(TNewPictureDlg::FillColour)->text(),
                  QStringLiteral("Fill colour"));
        Pointer::ClickCentre(dlg->BackgroundGroup->Button(TNewPictureDlg::FillColour));
        Pointer::ClickCentre(dlg->OKBtn);
    });
    TypeKey(Qt::Key_N, Qt::ControlModifier);
    Idle();
    const TBitmap& made = State().BackupBitmap;
    ASSERT_EQ(made.PixelFormat(), pf24bit);
    for (const QPoint at : {QPoint(0, 0), QPoint(799, 599)}) {
        const std::uint8_t* p = made.ScanLine(at.y()) + 3 * at.x();
        EXPECT_EQ(p[0], 0x33);
        EXPECT_EQ(p[1], 0x66);
        EXPECT_EQ(p[2], 0x99);
    }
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

// Opened and saved files are listed newest first and are still there after the windows are
// made anew, as at the next start; an entry opens its file, by the keyboard alone.
TEST_F(FileCommandsTest, RecentFilesListOpenedAndSavedFilesAcrossARestart) {
    AnswerFileDialogByKeys(QStringLiteral("copy.png"));
    TypeKey(Qt::Key_S, Qt::ControlModifier);
    Idle();
    ASSERT_TRUE(QFileInfo::exists(dir.filePath("copy.png")));
    // Opened again: one entry, moved to the top.
    Form1->OpenPictureFile(dir.filePath("photo.bmp"), 1);
    Form1->OpenPictureFile(dir.filePath("copy.png"), 1);

    DestroyForms();
    CreateForms();
    Form1->show();
    Focus();
    QMenu* recent = OpenRecentByKeys();
    QList<QAction*> entries = RecentEntries(recent);
    ASSERT_EQ(entries.size(), 2);
    EXPECT_EQ(entries[0]->text(), QStringLiteral("&1 copy.png"));
    EXPECT_EQ(entries[0]->toolTip(), dir.filePath("copy.png"));
    EXPECT_EQ(entries[1]->text(), QStringLiteral("&2 photo.bmp"));
    EXPECT_TRUE(entries[0]->isEnabled() && entries[1]->isEnabled());
    // The digit chooses its entry.
    TypeKey(Qt::Key_2);
    Idle();
    EXPECT_TRUE(errors.isEmpty()) << errors.join("\n").toStdString();
    EXPECT_EQ(TForm1Probe::PictureFileName(*Form1), dir.filePath("photo.bmp"));
    EXPECT_TRUE(SameBitmap(State().BackupBitmap, original));
    EXPECT_EQ(RecentFiles::Read(),
              QStringList({dir.filePath("photo.bmp"), dir.filePath("copy.png")}));
}

// Over a changed picture an entry asks first: Cancel keeps the picture, Discard opens the file.
TEST_F(FileCommandsTest, RecentFileAsksAboutChangesFirst) {
    TBitmap other;
    FillPattern(other, 12, 9, pf24bit, 7);
    SavePicture(dir.filePath("other.bmp"), 1, other);
    Form1->OpenPictureFile(dir.filePath("other.bmp"), 1);
    Form1->OpenPictureFile(dir.filePath("photo.bmp"), 1);
    Focus();
    Edit();
    TBitmap edited;
    edited.Assign(State().BackupBitmap);
    for (const QString& answer : {QStringLiteral("Cancel"), QStringLiteral("Discard")}) {
        bool asked = false;
        AnswerQuestion(answer, &asked);
        QMenu* recent = OpenRecentByKeys();
        QAction* entry = RecentEntries(recent).value(1);
        ASSERT_NE(entry, nullptr);
        EXPECT_EQ(entry->text(), QStringLiteral("&2 other.bmp"));
        for (int i = 0; i < 4 && recent->activeAction() != entry; ++i)
            TypeKey(Qt::Key_Down);
        ASSERT_EQ(recent->activeAction(), entry);
        TypeKey(Qt::Key_Return);
        Idle();
        EXPECT_TRUE(asked) << answer.toStdString();
    }
    EXPECT_EQ(TForm1Probe::PictureFileName(*Form1), dir.filePath("other.bmp"));
    EXPECT_TRUE(SameBitmap(State().BackupBitmap, other));
}

// A file that has gone keeps its entry, greyed out; a name that is not UTF-8 is kept as its
// bytes and opens again; ten files are kept; Clear List empties the list.
TEST_F(FileCommandsTest, RecentFilesKeepMissingAndNonUtf8NamesAndClear) {
    const QByteArray oddName = NameBytes(dir.path()) + "/caf\xe9 & co.bmp"; // Latin-1
    SavePicture(NameFromBytes(oddName), 1, original);
    Form1->OpenPictureFile(NameFromBytes(oddName), 1);
    ASSERT_TRUE(QFile::remove(dir.filePath("photo.bmp")));

    QMenu* recent = OpenRecentByKeys();
    QList<QAction*> entries = RecentEntries(recent);
    ASSERT_EQ(entries.size(), 2);
    EXPECT_EQ(NameBytes(entries[0]->toolTip()), oddName);
    EXPECT_TRUE(entries[0]->text().endsWith(QStringLiteral(" && co.bmp")));
    EXPECT_EQ(entries[1]->text(), QStringLiteral("&2 photo.bmp")) << "the name is kept";
    EXPECT_FALSE(entries[1]->isEnabled()) << "a missing file is greyed out";
    TypeKey(Qt::Key_1);
    Idle();
    EXPECT_TRUE(errors.isEmpty()) << errors.join("\n").toStdString();
    EXPECT_EQ(NameBytes(TForm1Probe::PictureFileName(*Form1)), oddName);
    EXPECT_TRUE(SameBitmap(State().BackupBitmap, original));

    // The settings file read afresh holds the name's bytes.
    QSettings settings(QSettings::UserScope, QStringLiteral("Pictavo"), QStringLiteral("Pictavo"));
    EXPECT_EQ(settings.value(QStringLiteral("RecentFiles/1/name")).toByteArray(), oddName);

    for (int i = 0; i < 12; ++i) {
        const QString name = dir.filePath(QStringLiteral("p%1.bmp").arg(i));
        SavePicture(name, 1, original);
        Form1->OpenPictureFile(name, 1);
    }
    // Two files of one name: each entry shows its folder.
    ASSERT_TRUE(QDir(dir.path()).mkdir("other"));
    SavePicture(dir.filePath("other/p11.bmp"), 1, original);
    Form1->OpenPictureFile(dir.filePath("other/p11.bmp"), 1);
    Form1->OpenPictureFile(dir.filePath("p11.bmp"), 1);
    recent = OpenRecentByKeys();
    entries = RecentEntries(recent);
    ASSERT_EQ(entries.size(), RecentFiles::Kept);
    // (A long folder is shortened in its middle: its end stays.)
    EXPECT_TRUE(entries[1]->text().startsWith(QStringLiteral("&2 p11.bmp (")));
    EXPECT_TRUE(entries[1]->text().endsWith(QStringLiteral("other)")))
        << entries[1]->text().toStdString();
    recent->close();
    Form1->File1->close();
    Idle();
    EXPECT_TRUE(entries[0]->text().startsWith(QStringLiteral("&1 p11.bmp (")));
    EXPECT_NE(entries[0]->text().mid(2), entries[1]->text().mid(2));
    EXPECT_EQ(entries[2]->text(), QStringLiteral("&3 p10.bmp"));

    RecentFiles::Clear();
    for (int i = 0; i < 12; ++i)
        Form1->OpenPictureFile(dir.filePath(QStringLiteral("p%1.bmp").arg(i)), 1);

    recent = OpenRecentByKeys();
    entries = RecentEntries(recent);
    ASSERT_EQ(entries.size(), RecentFiles::Kept);
    EXPECT_EQ(entries.front()->text(), QStringLiteral("&1 p11.bmp"));
    EXPECT_EQ(entries.back()->text(), QStringLiteral("1&0 p2.bmp"));
    recent->close();
    Form1->File1->close();
    Idle();

    // Clear List, by the pointer.
    ClickMenuItem(Form1->File1, recent->menuAction());
    ASSERT_TRUE(QTest::qWaitFor([recent] { return recent->isVisible(); }, 2000));
    QAction* clear = recent->findChild<QAction*>(QStringLiteral("ClearRecentFiles1"));
    ASSERT_NE(clear, nullptr);
    Pointer(recent).Click(recent->actionGeometry(clear).center());
    Idle();
    EXPECT_TRUE(RecentFiles::Read().isEmpty());
    recent = OpenRecentByKeys();
    EXPECT_TRUE(RecentEntries(recent).isEmpty());
    EXPECT_FALSE(recent->findChild<QAction*>(QStringLiteral("ClearRecentFiles1"))->isEnabled());
    TypeKey(Qt::Key_Escape);
    TypeKey(Qt::Key_Escape);
    // The temporary folder's removal goes through names as text, which this one is not.
    ::unlink(oddName.constData());
}

} // namespace
