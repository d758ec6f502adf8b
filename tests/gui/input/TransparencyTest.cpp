// A picture with transparent parts, opened and saved by keys: the view shows it over a light
// checkerboard, never in the colours its transparent pixels hide, while the pixels stay as
// stored; saved as JPEG it is flattened onto white.
#include <QImage>
#include <QImageReader>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

#include "InputFixture.h"
#include "files/PictureFile.h"

namespace {

class TransparencyTest : public InputTest {
  protected:
    void SetUp() override {
        InputTest::SetUp();
        Form1->activateWindow();
        (void)QTest::qWaitForWindowActive(Form1);
        ASSERT_TRUE(dir.isValid());
        // Left half opaque blue; right half transparent, hiding pure red.
        picture.Allocate(48, 32, pf32bit);
        for (int y = 0; y < 32; ++y) {
            std::uint8_t* p = picture.ScanLine(y);
            for (int x = 0; x < 48; ++x, p += 4) {
                const bool left = x < 24;
                p[0] = left ? 0xFF : 0x00; // B
                p[1] = 0x00;               // G
                p[2] = left ? 0x00 : 0xFF; // R
                p[3] = left ? 0xFF : 0x00; // A
            }
        }
        SavePicture(dir.filePath("clear.png"), PicturePng, picture);
        AnswerFileDialogByKeys(dir.filePath("clear.png"));
        TypeKey(Qt::Key_O, Qt::ControlModifier);
        Idle();
        ASSERT_TRUE(errors.isEmpty()) << errors.join('\n').toStdString();
        ASSERT_EQ(Working().PixelFormat(), pf32bit);
    }
    QTemporaryDir dir;
    TBitmap picture;
};

TEST_F(TransparencyTest, TheViewShowsACheckerboardWhereThePictureIsClear) {
    const QImage shown = Form1->Image1->grab().toImage().convertToFormat(QImage::Format_RGB32);
    const qreal dpr = shown.devicePixelRatio();
    ASSERT_GE(shown.width(), int(48 * dpr));
    QSet<QRgb> clear;
    for (int y = 0; y < int(32 * dpr); ++y)
        for (int x = int(24 * dpr); x < int(48 * dpr); ++x)
            clear.insert(shown.pixel(x, y) & 0xFFFFFF);
    EXPECT_EQ(clear, (QSet<QRgb>{0xFFFFFF, 0xCCCCCC})) << "not a light checkerboard";
    EXPECT_EQ(shown.pixel(int(5 * dpr), int(5 * dpr)) & 0xFFFFFF, 0x0000FFu) << "opaque blue";
    EXPECT_TRUE(SameBitmap(State().BackupBitmap, picture)) << "the pixels stay as stored";
}

TEST_F(TransparencyTest, SavedAsJpegTheClearPartIsWhite) {
    AnswerFileDialogByKeys(dir.filePath("flat.jpg"));
    TypeKey(Qt::Key_S, Qt::ControlModifier);
    Idle();
    ASSERT_TRUE(errors.isEmpty()) << errors.join('\n').toStdString();
    QImageReader reader(dir.filePath("flat.jpg"));
    EXPECT_EQ(reader.format(), QByteArray("jpeg"));
    const QImage saved = reader.read();
    ASSERT_EQ(saved.size(), QSize(48, 32));
    const QColor clear = saved.pixelColor(40, 16), opaque = saved.pixelColor(8, 16);
    EXPECT_GE(clear.red(), 245);
    EXPECT_GE(clear.green(), 245) << "the hidden red shows";
    EXPECT_GE(clear.blue(), 245);
    EXPECT_LE(opaque.red(), 20);
    EXPECT_GE(opaque.blue(), 235);
    // The picture itself keeps its alpha.
    EXPECT_TRUE(SameBitmap(State().BackupBitmap, picture));
}

} // namespace
