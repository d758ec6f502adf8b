// File > Properties: the file's name, size, format, the picture's size and bits, resolution,
// colour profile and the kinds of metadata, in a dialog that Enter and Escape close.
#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>

#include "InputFixture.h"
#include "core/files/PhotoTestFile.h"
#include "dialogs/PropertiesDlg.h"
#include "files/PictureFile.h"

namespace {

class PropertiesTest : public InputTest {
  protected:
    void SetUp() override {
        InputTest::SetUp();
        ASSERT_TRUE(dir.isValid());
    }
    // Opens the dialog with Alt+Enter on the view, hands it to check and closes it with key.
    void ShowProperties(const std::function<void(TPropertiesDlg*)>& check,
                        Qt::Key key = Qt::Key_Return) {
        Form1->activateWindow();
        (void)QTest::qWaitForWindowActive(Form1);
        MainPointer().Click(ViewPoint(1, 1));
        Idle();
        bool shown = false;
        int result = 0;
        WhenModal([&](QWidget* w) {
            auto* dlg = qobject_cast<TPropertiesDlg*>(w);
            ASSERT_NE(dlg, nullptr);
            shown = true;
            check(dlg);
            TypeKey(key);
            result = dlg->isVisible() ? -1 : dlg->ModalResult();
        });
        TypeKey(Qt::Key_Return, Qt::AltModifier);
        Idle();
        ASSERT_TRUE(shown);
        EXPECT_NE(result, -1) << "the key did not close the dialog";
    }
    QTemporaryDir dir;
};

TEST_F(PropertiesTest, APhotoWithItsProfileAndMetadata) {
    TBitmap pic;
    FillPattern(pic, 40, 30, pf24bit, 3);
    std::vector<phototest::Segment> segments = {
        phototest::ExifSegment(phototest::MakeExif(1, 40, 30, false)),
        phototest::XmpSegment(phototest::MakeXmp(1))};
    for (const auto& s : phototest::IccSegments(phototest::MakeProfile(true), 60000))
        segments.push_back(s);
    const std::vector<std::uint8_t> bytes = phototest::JpegWith(pic, segments);
    const QString path = dir.filePath("photo.jpg");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(reinterpret_cast<const char*>(bytes.data()), qint64(bytes.size()));
    file.close();
    Form1->OpenPictureFile(path, 1);
    ASSERT_TRUE(errors.isEmpty()) << errors.join("\n").toStdString();

    ShowProperties([&](TPropertiesDlg* dlg) {
        // Close has the focus once the dialog has it (the window system hands it over in
        // its own time).
        EXPECT_TRUE(
            QTest::qWaitFor([dlg] { return QApplication::focusWidget() == dlg->OKBtn; }, 5000))
            << (QApplication::focusWidget() ? QApplication::focusWidget()->metaObject()->className()
                                            : "no widget");
        EXPECT_EQ(dlg->RowText("Name"), QStringLiteral("photo.jpg"));
        EXPECT_EQ(dlg->RowText("Folder"), QFileInfo(path).path());
        EXPECT_TRUE(
            dlg->RowText("Size on disk")
                .endsWith(
                    QStringLiteral("(%1 bytes)").arg(QLocale().toString(qint64(bytes.size())))))
            << dlg->RowText("Size on disk").toStdString();
        EXPECT_EQ(dlg->RowText("Format"), QStringLiteral("JPEG"));
        EXPECT_EQ(dlg->RowText("Picture"), QStringLiteral("40 x 30 pixels, 24 bits per pixel"));
        EXPECT_EQ(dlg->RowText("Resolution"),
                  QStringLiteral("72 pixels per inch (printed 0.5556 x 0.4167 in)"));
        EXPECT_EQ(dlg->RowText("Colour profile"), QStringLiteral("RGB built-in"));
        EXPECT_EQ(dlg->RowText("Metadata"), QStringLiteral("EXIF, XMP, ICC profile"));
        // Every caption and text shows whole, and the dialog is on the screen.
        for (QLabel* label : dlg->findChildren<QLabel*>())
            EXPECT_GE(label->width(), label->sizeHint().width()) << label->text().toStdString();
        EXPECT_TRUE(dlg->screen()->availableGeometry().contains(dlg->geometry()));
    });
}

// A picture made by New has no file; a BMP file says how it stores its pixels, and a changed
// picture says so. Escape closes the dialog as well.
TEST_F(PropertiesTest, ANewPictureAndABitmapFile) {
    WhenModal([](QWidget*) { TypeKey(Qt::Key_Return); });
    TypeKey(Qt::Key_N, Qt::ControlModifier);
    Idle();
    ShowProperties(
        [](TPropertiesDlg* dlg) {
            EXPECT_EQ(dlg->RowText("Name"), QStringLiteral("Untitled (not saved)"));
            EXPECT_EQ(dlg->RowText("Size on disk"), QString());
            EXPECT_EQ(dlg->RowText("Picture"),
                      QStringLiteral("800 x 600 pixels, 24 bits per pixel"));
            EXPECT_EQ(dlg->RowText("Resolution"), QStringLiteral("not given"));
            EXPECT_EQ(dlg->RowText("Colour profile"), QStringLiteral("none (taken as sRGB)"));
            EXPECT_EQ(dlg->RowText("Metadata"), QStringLiteral("none"));
        },
        Qt::Key_Escape);

    TBitmap grey;
    FillPattern(grey, 20, 10, pf8bit, 5);
    const QString path = dir.filePath("grey.bmp");
    SavePicture(path, 1, grey);
    Form1->OpenPictureFile(path, 1);
    TypeKey(Qt::Key_A, Qt::ControlModifier);
    TypeKey(Qt::Key_Delete);
    ShowProperties([&](TPropertiesDlg* dlg) {
        EXPECT_TRUE(dlg->RowText("Format").startsWith(QStringLiteral("BMP")))
            << dlg->RowText("Format").toStdString();
        EXPECT_TRUE(dlg->RowText("Format").contains(QStringLiteral("8 bits")))
            << dlg->RowText("Format").toStdString();
        EXPECT_EQ(dlg->RowText("Picture"),
                  QStringLiteral("20 x 10 pixels, 8 bits per pixel (changed, not saved)"));
        EXPECT_TRUE(
            dlg->RowText("Size on disk")
                .endsWith(
                    QStringLiteral(" (%1 bytes)").arg(QLocale().toString(QFileInfo(path).size()))))
            << dlg->RowText("Size on disk").toStdString();
    });

    // A file under a kilobyte: its bytes alone.
    TBitmap tiny;
    FillPattern(tiny, 4, 4, pf24bit, 6);
    SavePicture(dir.filePath("tiny.bmp"), 1, tiny);
    Form1->OpenPictureFile(dir.filePath("tiny.bmp"), 1);
    ShowProperties([&](TPropertiesDlg* dlg) {
        EXPECT_EQ(dlg->RowText("Size on disk"),
                  QStringLiteral("%1 bytes").arg(QFileInfo(dir.filePath("tiny.bmp")).size()));
    });
}

} // namespace
