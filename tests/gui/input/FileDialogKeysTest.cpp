// The file dialogs by keyboard: a name typed while the completion list shows opens on Enter,
// and nothing of the dialog stays behind: no list over the main window, the next key and click
// reach the window, and the next dialog starts with an empty name.
#include <QAbstractItemView>
#include <QApplication>
#include <QCompleter>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

#include "InputFixture.h"
#include "files/PictureFile.h"

namespace {

class FileDialogKeysTest : public InputTest {
  protected:
    void SetUp() override {
        InputTest::SetUp();
        ASSERT_TRUE(dir.isValid());
        for (int i = 1; i <= 2; ++i) {
            TBitmap b;
            FillPattern(b, 20 + i, 10, pf24bit, unsigned(i));
            SavePicture(dir.filePath(QStringLiteral("pic%1.bmp").arg(i)), 1, b);
        }
        ::LoadPicture(dir.filePath(QStringLiteral("pic2.bmp")), 1, second);
    }
    // Visible windows other than the main window.
    static QStringList StrayWindows() {
        QStringList out;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->isVisible() && w != Form1)
                out << QString::fromLatin1(w->metaObject()->className());
        return out;
    }
    QTemporaryDir dir;
    TBitmap second;
};

TEST_F(FileDialogKeysTest, EnterOpensWhatWasTypedWhileTheCompletionListShows) {
    auto listShown = std::make_shared<bool>(false);
    const QString typed = dir.path() + QStringLiteral("/pic2.bmp");
    WhenModal([typed, listShown](QWidget*) {
        TypeText(typed.left(typed.size() - 5)); // ".../pic2": the list offers pic2.bmp
        // The folder's names arrive a moment later, and the list with them.
        *listShown = QTest::qWaitFor([] { return QApplication::activePopupWidget() != nullptr; });
        TypeText(typed.right(5));
        TypeKey(Qt::Key_Return);
    });
    TypeKey(Qt::Key_O, Qt::ControlModifier);
    Idle();
    EXPECT_TRUE(*listShown) << "the completion list never showed";
    EXPECT_TRUE(errors.isEmpty()) << errors.join('\n').toStdString();
    EXPECT_TRUE(SameBitmap(State().BackupBitmap, second));
    EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
    EXPECT_TRUE(StrayWindows().isEmpty()) << StrayWindows().join(' ').toStdString();

    // The next Ctrl+O opens the dialog again, with nothing left in its name field.
    auto reopened = std::make_shared<bool>(false);
    auto name = std::make_shared<QString>();
    WhenModal([reopened, name](QWidget* w) {
        *reopened = true;
        *name = w->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->text();
        TypeKey(Qt::Key_Escape);
    });
    TypeKey(Qt::Key_O, Qt::ControlModifier);
    Idle();
    EXPECT_TRUE(*reopened) << "Ctrl+O did nothing";
    EXPECT_TRUE(name->isEmpty()) << name->toStdString();
    EXPECT_TRUE(StrayWindows().isEmpty()) << StrayWindows().join(' ').toStdString();
}

// The full path of a file in the folder the dialog shows, typed whole: the list offers its
// name, and one Return opens it.
TEST_F(FileDialogKeysTest, OneReturnOpensAFullPathTypedInTheDialogsOwnFolder) {
    TForm1Probe::SetLastFolder(*Form1, dir.path());
    auto listShown = std::make_shared<bool>(false);
    auto leftOpen = std::make_shared<bool>(false);
    const QString typed = dir.path() + QStringLiteral("/pic2.bmp");
    WhenModal([typed, listShown, leftOpen](QWidget* w) {
        // Typed as a person types, the list coming up while the name is still being typed.
        for (QChar c : typed) {
            TypeText(QString(c));
            QTest::qWait(2);
        }
        *listShown = QTest::qWaitFor([] { return QApplication::activePopupWidget() != nullptr; });
        // The pointer happens to rest where the list comes up, over its one name.
        if (auto* list = qobject_cast<QAbstractItemView*>(QApplication::activePopupWidget())) {
            const QPoint at = list->viewport()->mapTo(
                list, list->visualRect(list->model()->index(0, 0)).center());
            Pointer(list).Move(at);
        }
        TypeKey(Qt::Key_Return);
        QTest::qWait(50);
        *leftOpen = w->isVisible();
        if (*leftOpen)
            static_cast<QDialog*>(w)->reject();
    });
    TypeKey(Qt::Key_O, Qt::ControlModifier);
    Idle();
    EXPECT_TRUE(*listShown) << "the completion list never showed";
    EXPECT_FALSE(*leftOpen) << "the first Return left the dialog open";
    EXPECT_TRUE(errors.isEmpty()) << errors.join('\n').toStdString();
    EXPECT_TRUE(SameBitmap(State().BackupBitmap, second));
    EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
    EXPECT_TRUE(StrayWindows().isEmpty()) << StrayWindows().join(' ').toStdString();
}

// A cut JPEG file opened by keys: the picture opens as far as it could be read, and once it
// shows, a warning names the file and the damage.
TEST_F(FileDialogKeysTest, ADamagedJpegOpensWithAWarningNamingTheFile) {
    TBitmap photo;
    FillPattern(photo, 40, 30, pf24bit, 9);
    const QString good = dir.filePath(QStringLiteral("good.jpg"));
    SavePicture(good, 2, photo);
    QFile file(good);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    QByteArray bytes = file.readAll();
    file.close();
    const QString cut = dir.filePath(QStringLiteral("cut.jpg"));
    QFile out(cut);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(bytes.left(bytes.size() * 3 / 4));
    out.close();

    AnswerFileDialogByKeys(cut);
    TypeKey(Qt::Key_O, Qt::ControlModifier);
    Idle();
    EXPECT_TRUE(errors.isEmpty()) << errors.join('\n').toStdString();
    EXPECT_EQ(Working().Width(), 40);
    EXPECT_EQ(Working().Height(), 30);
    ASSERT_EQ(warnings.size(), 1) << warnings.join('\n').toStdString();
    EXPECT_TRUE(warnings[0].contains(cut)) << warnings[0].toStdString();
    EXPECT_TRUE(warnings[0].contains(QStringLiteral("damaged"))) << warnings[0].toStdString();

    // A whole file opens without a word.
    warnings.clear();
    AnswerFileDialogByKeys(good);
    TypeKey(Qt::Key_O, Qt::ControlModifier);
    Idle();
    EXPECT_TRUE(warnings.isEmpty()) << warnings.join('\n').toStdString();
}

} // namespace
