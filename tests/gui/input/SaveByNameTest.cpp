// Saving by keys: the save dialog offers the picture's own format and starts with its name in
// its folder; a typed name whose extension names a format is saved in that format whatever
// entry is chosen (the entry decides for any other name); saving onto the picture's own file
// asks nothing, onto another existing file it asks first.
#include <QApplication>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <memory>

#include "InputFixture.h"
#include "files/PictureFile.h"

namespace {

QByteArray Head(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.read(8) : QByteArray();
}

bool IsJpeg(const QString& path) {
    return Head(path).startsWith("\xFF\xD8\xFF");
}
bool IsPng(const QString& path) {
    return Head(path).startsWith("\x89PNG\r\n\x1A\n");
}
bool IsBmp(const QString& path) {
    return Head(path).startsWith("BM");
}

class SaveByNameTest : public InputTest {
  protected:
    void SetUp() override {
        InputTest::SetUp();
        Form1->activateWindow();
        (void)QTest::qWaitForWindowActive(Form1);
        ASSERT_TRUE(dir.isValid());
        TBitmap photo;
        FillPattern(photo, 40, 30, pf24bit, 4);
        SavePicture(Path("land.jpg"), PictureJpeg, photo);
        // Opened by keys with the first entry, which goes by the content.
        AnswerFileDialogByKeys(Path("land.jpg"));
        TypeKey(Qt::Key_O, Qt::ControlModifier);
        Idle();
        ASSERT_TRUE(errors.isEmpty()) << errors.join('\n').toStdString();
        ASSERT_EQ(TForm1Probe::PictureFileName(*Form1), Path("land.jpg"));
    }
    QString Path(const QString& name) const { return dir.filePath(name); }

    // Answers the next save dialog by keys: records what it offers, types `typed` over the
    // name it starts with, then Return. A question about replacing a file is recorded and
    // answered with `replace`.
    void AnswerSave(const QString& typed, bool replace = false) {
        offered = named = folder = asked = QString();
        WhenModal([this, typed, replace](QWidget* w) {
            auto* dlg = qobject_cast<QFileDialog*>(w);
            ASSERT_NE(dlg, nullptr);
            offered = dlg->selectedNameFilter();
            folder = dlg->directory().absolutePath();
            auto* name = dlg->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
            named = name->text();
            // A question coming up over the dialog is answered once it shows.
            auto* watch = new QTimer(dlg);
            watch->setInterval(5);
            QObject::connect(watch, &QTimer::timeout, [this, watch, replace] {
                if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                    watch->stop();
                    asked = box->text();
                    box->button(replace ? QMessageBox::Yes : QMessageBox::No)->click();
                }
            });
            watch->start();
            if (!typed.isNull())
                TypeText(typed);
            TypeKey(Qt::Key_Return);
            if (dlg->isVisible())
                dlg->reject();
        });
    }

    QTemporaryDir dir;
    QString offered, named, folder, asked;
};

struct TypedCase {
    const char* name;
    const char* typed;
    bool (*holds)(const QString&);
};

void PrintTo(const TypedCase& c, std::ostream* os) {
    *os << c.name;
}

class TypedNameTest : public SaveByNameTest, public testing::WithParamInterface<TypedCase> {};

TEST_P(TypedNameTest, TheFileHoldsTheFormatItsNameSays) {
    AnswerSave(QString::fromLatin1(GetParam().typed));
    TypeKey(Qt::Key_S, Qt::ControlModifier);
    Idle();
    EXPECT_EQ(offered, QStringLiteral("JPEG(*.jpg)")) << "the picture's own format first";
    EXPECT_EQ(named, QStringLiteral("land.jpg"));
    EXPECT_EQ(folder, dir.path());
    ASSERT_TRUE(errors.isEmpty()) << errors.join('\n').toStdString();
    const QString saved = Path(QString::fromLatin1(GetParam().typed));
    EXPECT_TRUE(GetParam().holds(saved)) << Head(saved).toHex().toStdString();
    EXPECT_EQ(TForm1Probe::PictureFileName(*Form1), saved);
}

INSTANTIATE_TEST_SUITE_P(
    Names, TypedNameTest,
    testing::Values(TypedCase{"Jpg", "typed.jpg", IsJpeg}, TypedCase{"JpegUpper", "T.JPEG", IsJpeg},
                    TypedCase{"Png", "typed.png", IsPng}, TypedCase{"Bmp", "typed.bmp", IsBmp},
                    // No format's extension: the entry (the picture's own, JPEG) decides.
                    TypedCase{"NoExtension", "typed", IsJpeg},
                    TypedCase{"OtherExtension", "typed.txt", IsJpeg}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SaveByNameTest, SavingOntoItsOwnFileAsksNothingOntoAnotherItAsks) {
    TBitmap before;
    ::LoadPicture(Path("land.jpg"), 1, before);
    Form1->Complement1->trigger();
    Idle();
    AnswerSave(QString()); // Return on the name it starts with
    TypeKey(Qt::Key_S, Qt::ControlModifier);
    Idle();
    EXPECT_TRUE(asked.isEmpty()) << asked.toStdString();
    ASSERT_TRUE(errors.isEmpty()) << errors.join('\n').toStdString();
    TBitmap after;
    ::LoadPicture(Path("land.jpg"), 1, after);
    EXPECT_FALSE(SameBitmap(before, after)) << "the file was not replaced";
    EXPECT_FALSE(PictureChanged(State()));

    // Another file that exists: the question, and No keeps it.
    QFile other(Path("other.png"));
    ASSERT_TRUE(other.open(QIODevice::WriteOnly));
    other.write("keep me");
    other.close();
    AnswerSave(QStringLiteral("other.png"), false);
    TypeKey(Qt::Key_S, Qt::ControlModifier);
    Idle();
    EXPECT_TRUE(asked.contains(QStringLiteral("already exists"))) << asked.toStdString();
    EXPECT_EQ(Head(Path("other.png")), QByteArray("keep me"));
}

// The Save of the question about unsaved changes goes the same way.
TEST_F(SaveByNameTest, TheQuestionsSaveTakesTheTypedFormatToo) {
    Form1->Complement1->trigger();
    Idle();
    auto answered = std::make_shared<bool>(false);
    WhenModal([this, answered](QWidget* w) {
        ASSERT_NE(qobject_cast<QMessageBox*>(w), nullptr);
        *answered = true;
        TypeKey(Qt::Key_S, Qt::AltModifier);
        // The button's click comes a moment later; the save dialog follows it.
        if (!QTest::qWaitFor([w] { return !w->isVisible(); }, 2000)) {
            static_cast<QMessageBox*>(w)->reject();
            FAIL() << "Alt+S did not answer Save";
        }
        AnswerSave(QStringLiteral("neg.png"));
    });
    EXPECT_TRUE(Form1->MaySetPictureAside());
    Idle();
    EXPECT_TRUE(*answered);
    ASSERT_TRUE(errors.isEmpty()) << errors.join('\n').toStdString();
    EXPECT_EQ(offered, QStringLiteral("JPEG(*.jpg)"));
    EXPECT_TRUE(IsPng(Path("neg.png"))) << Head(Path("neg.png")).toHex().toStdString();
    // The picture's format is now PNG: the next save offers it.
    AnswerSave(QString());
    TypeKey(Qt::Key_S, Qt::ControlModifier);
    Idle();
    EXPECT_EQ(offered, QStringLiteral("PNG (*.png)"));
    EXPECT_EQ(named, QStringLiteral("neg.png"));
}

} // namespace
