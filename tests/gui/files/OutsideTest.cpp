// Pictures that come from outside the window: files dropped on it, and the folder the file
// dialogs open in.

#include <QApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>
#include <unistd.h>

#include <functional>
#include <ostream>

#include "files/FileName.h"
#include "files/PictureFile.h"
#include "support/FormsFixture.h"
#include "support/Input.h"

namespace {

class OutsideTest : public FormsTest {
  protected:
    QString Path(const QString& name) const { return dir.filePath(name); }

    QString WritePicture(const QString& name, int w, int h, unsigned seed) {
        TBitmap picture;
        FillPattern(picture, w, h, pf24bit, seed);
        SavePicture(Path(name), 1, picture);
        return Path(name);
    }

    // Drops the data at a point of the main window as the window system delivers a drop: the
    // widget under the point that takes drops, or the nearest of its parents that does, gets
    // the enter event and, when it accepts it, the drop. True when the drop was accepted.
    bool DropAt(QPoint windowPos, QMimeData* data) {
        QWidget* target = Form1->childAt(windowPos);
        if (!target)
            target = Form1;
        while (target && !target->acceptDrops())
            target = target->parentWidget();
        if (!target)
            return false;
        const QPointF local = target->mapFrom(Form1, QPointF(windowPos));
        QDragEnterEvent enter(local.toPoint(), Qt::CopyAction, data, Qt::LeftButton,
                              Qt::NoModifier);
        QApplication::sendEvent(target, &enter);
        if (!enter.isAccepted())
            return false;
        QDropEvent drop(local, Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(target, &drop);
        const bool accepted = drop.isAccepted();
        // The picture opens once the drop has returned.
        QApplication::processEvents();
        Idle();
        return accepted;
    }

    // A point over the view's scrolling area, away from the picture.
    QPoint OverTheView() const {
        return Form1->ScrollBox1->mapTo(
            Form1, QPoint(Form1->ScrollBox1->width() / 2, Form1->ScrollBox1->height() / 2));
    }

    static QMimeData* Files(const QStringList& paths) {
        auto* data = new QMimeData;
        QList<QUrl> urls;
        for (const QString& p : paths)
            urls << QUrl::fromLocalFile(p);
        data->setUrls(urls);
        return data;
    }

    // Opens the dialog of the action and records its folder; then gives it `name` or cancels it.
    QString DialogFolder(QAction* action, const QString& name = {}) {
        QString folder;
        WhenModal([&folder, name](QWidget* shown) {
            auto* dlg = qobject_cast<QFileDialog*>(shown);
            ASSERT_NE(dlg, nullptr);
            folder = dlg->directory().absolutePath();
            if (!name.isEmpty()) {
                dlg->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->setText(name);
                dlg->findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"))
                    ->button(dlg->acceptMode() == QFileDialog::AcceptOpen ? QDialogButtonBox::Open
                                                                          : QDialogButtonBox::Save)
                    ->click();
            }
            if (dlg->isVisible())
                dlg->reject();
        });
        action->trigger();
        return folder;
    }

    QTemporaryDir dir;
};

TEST_F(OutsideTest, ADroppedFileOpensAsFileOpenWithTheFirstEntry) {
    // A JPEG named .bmp opens by its content, as the first entry does.
    TBitmap jpegPicture;
    FillPattern(jpegPicture, 9, 7, pf24bit, 5);
    SavePicture(Path("photo.bmp"), 2, jpegPicture);
    std::unique_ptr<QMimeData> data(Files({Path("photo.bmp")}));
    ASSERT_TRUE(DropAt(OverTheView(), data.get()));
    EXPECT_TRUE(errors.isEmpty()) << errors.join('\n').toStdString();
    EXPECT_EQ(Working().Width(), 9);
    EXPECT_EQ(Working().Height(), 7);
    EXPECT_TRUE(SameBitmap(Working(), State().BackupBitmap));
    EXPECT_EQ(TForm1Probe::PictureFileName(*Form1), Path("photo.bmp"));
    EXPECT_FALSE(PictureChanged(State()));
}

// A file manager sends a name that is not UTF-8 as its bytes, percent-encoded: the file of
// exactly those bytes opens.
TEST_F(OutsideTest, ADroppedNameThatIsNotUtf8OpensThatFile) {
    TBitmap picture;
    FillPattern(picture, 11, 6, pf24bit, 8);
    const QByteArray name = QFile::encodeName(dir.path()) + "/caf\xe9.bmp";
    SavePicture(NameFromBytes(name), 1, picture);
    std::unique_ptr<QMimeData> data(new QMimeData);
    data->setUrls({QUrl::fromEncoded("file://" + name.toPercentEncoding("/"))});
    ASSERT_TRUE(DropAt(OverTheView(), data.get()));
    EXPECT_TRUE(errors.isEmpty()) << errors.join('\n').toStdString();
    EXPECT_TRUE(SameBitmap(Working(), picture));
    ::unlink(name.constData()); // QTemporaryDir cannot remove names that are not UTF-8
}

TEST_F(OutsideTest, OfSeveralDroppedFilesTheFirstOpensAndTheUserIsTold) {
    const QString first = WritePicture(QStringLiteral("first.bmp"), 6, 4, 1);
    const QString second = WritePicture(QStringLiteral("second.bmp"), 8, 8, 2);
    QString told;
    WhenModal([&told](QWidget* shown) {
        auto* box = qobject_cast<QMessageBox*>(shown);
        ASSERT_NE(box, nullptr);
        told = box->text();
        box->accept();
    });
    std::unique_ptr<QMimeData> data(Files({first, second}));
    ASSERT_TRUE(DropAt(OverTheView(), data.get()));
    EXPECT_EQ(Working().Width(), 6);
    EXPECT_EQ(Working().Height(), 4);
    EXPECT_EQ(told, QStringLiteral("2 files were dropped. Pictavo shows one picture at a time "
                                   "and took the first: first.bmp"));
}

TEST_F(OutsideTest, ABrokenDroppedFileIsReportedAndThePictureKept) {
    TBitmap picture;
    FillPattern(picture, 5, 5, pf8bit, 4);
    LoadPicture(picture);
    QFile broken(Path("broken.bmp"));
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
    broken.write("BM not a bitmap");
    broken.close();
    std::unique_ptr<QMimeData> data(Files({Path("broken.bmp")}));
    ASSERT_TRUE(DropAt(OverTheView(), data.get()));
    ASSERT_EQ(errors.size(), 1);
    EXPECT_TRUE(errors[0].contains(Path("broken.bmp"))) << errors[0].toStdString();
    EXPECT_TRUE(SameBitmap(Working(), picture));
}

TEST_F(OutsideTest, ADropOverAChangedPictureAsksFirst) {
    const QString file = WritePicture(QStringLiteral("next.bmp"), 6, 4, 1);
    TBitmap picture;
    FillPattern(picture, 5, 5, pf8bit, 4);
    LoadPicture(picture);
    Form1->Complement1->trigger();
    TBitmap edited;
    edited.Assign(Working());
    QString asked;
    WhenModal([&asked](QWidget* shown) {
        auto* box = qobject_cast<QMessageBox*>(shown);
        ASSERT_NE(box, nullptr);
        asked = box->text();
        QTest::mouseClick(box->button(QMessageBox::Cancel), Qt::LeftButton);
    });
    std::unique_ptr<QMimeData> data(Files({file}));
    ASSERT_TRUE(DropAt(OverTheView(), data.get()));
    EXPECT_EQ(asked, QStringLiteral("Save changes to Untitled?"));
    EXPECT_TRUE(SameBitmap(Working(), edited));
}

// Cancel in the question about unsaved changes: nothing was opened, and nothing is said
// about the dropped files.
TEST_F(OutsideTest, AfterCancelNothingIsSaidAboutSeveralDroppedFiles) {
    const QString first = WritePicture(QStringLiteral("first.bmp"), 6, 4, 1);
    const QString second = WritePicture(QStringLiteral("second.bmp"), 8, 8, 2);
    TBitmap picture;
    FillPattern(picture, 5, 5, pf8bit, 4);
    LoadPicture(picture);
    Form1->Complement1->trigger();
    Idle();
    QStringList shown;
    std::function<void(QWidget*)> record = [&](QWidget* w) {
        auto* box = qobject_cast<QMessageBox*>(w);
        ASSERT_NE(box, nullptr);
        shown << box->text();
        if (shown.size() == 1)
            WhenModal(record); // whatever comes next
        TypeKey(Qt::Key_Escape);
    };
    WhenModal(record);
    std::unique_ptr<QMimeData> data(Files({first, second}));
    ASSERT_TRUE(DropAt(OverTheView(), data.get()));
    QTest::qWait(50);
    Idle();
    EXPECT_EQ(shown, QStringList{QStringLiteral("Save changes to Untitled?")});
    EXPECT_EQ(Working().Width(), 5);
}

TEST_F(OutsideTest, TextAndRemoteAddressesAreNotTaken) {
    std::unique_ptr<QMimeData> text(new QMimeData);
    text->setText(QStringLiteral("hello"));
    EXPECT_FALSE(DropAt(OverTheView(), text.get()));
    std::unique_ptr<QMimeData> remote(new QMimeData);
    remote->setUrls({QUrl(QStringLiteral("https://example.org/a.bmp"))});
    EXPECT_FALSE(DropAt(OverTheView(), remote.get()));
    EXPECT_FALSE(PicturePresent(Working()));
    EXPECT_TRUE(errors.isEmpty());
}

// ---- the folder the file dialogs open in ----

TEST_F(OutsideTest, FileDialogsOpenInTheFolderUsedLast) {
    QDir().mkpath(Path("a"));
    QDir().mkpath(Path("b"));
    const QString inA = WritePicture(QStringLiteral("a/p.bmp"), 4, 4, 1);
    // Before any folder was used: not the working folder.
    const QString cwd = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(Path("b")));
    const QString first = DialogFolder(Form1->Open1);
    QDir::setCurrent(cwd);
    EXPECT_NE(first, Path("b"));
    // A picture given from outside: its folder.
    Form1->OpenFromOutside(inA);
    EXPECT_EQ(DialogFolder(Form1->Open1), Path("a"));
    EXPECT_EQ(DialogFolder(Form1->Save1), Path("a"));
    // A save into another folder makes that one the last used, for both dialogs.
    DialogFolder(Form1->Save1, Path("b/q.bmp"));
    ASSERT_TRUE(QFile::exists(Path("b/q.bmp")));
    EXPECT_EQ(DialogFolder(Form1->Open1), Path("b"));
    // A cancelled dialog changes nothing, even after moving to another folder in it.
    WhenModal([this](QWidget* shown) {
        auto* dlg = qobject_cast<QFileDialog*>(shown);
        ASSERT_NE(dlg, nullptr);
        dlg->setDirectory(Path("a"));
        dlg->reject();
    });
    Form1->Open1->trigger();
    EXPECT_EQ(DialogFolder(Form1->Save1), Path("b"));
    EXPECT_TRUE(errors.isEmpty()) << errors.join('\n').toStdString();
}

} // namespace
