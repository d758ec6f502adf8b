// A picture on view while it is read: the view paints the rows complete so far from the
// reader's own pixels and the window's face below them, then goes back to its picture; a file
// opened in the window is held once, shared with its committed copy until it is edited.
#include <QDir>
#include <QImage>
#include <QTemporaryDir>
#include <QTest>

#include "bitmap/TCanvas.h"
#include "editing/EditorState.h"
#include "files/PartialPicture.h"
#include "files/PictureFile.h"
#include "support/FormsFixture.h"
#include "toolkit/TImage.h"

namespace {

struct PartialCase {
    const char* name;
    TPixelFormat format; // pf8bit: grey levels
    int done;            // rows complete at the first look
};

class PartialViewTest : public FormsTest, public ::testing::WithParamInterface<PartialCase> {};

// The view's pixel (x, y) as shown against what it must show: the picture's pixel above
// `done`, the window's face from there down.
::testing::AssertionResult Shows(const QImage& shot, const TBitmap& pic, int done, QRgb face) {
    for (int y = 0; y < pic.Height(); ++y)
        for (int x = 0; x < pic.Width(); ++x) {
            QRgb want = face;
            if (y < done) {
                want = pic.PixelColor(x, y) | 0xFF000000u;
                if (pic.PixelFormat() == pf8bit) // grey levels, whatever the palette says
                    want = qRgb(pic.ScanLine(y)[x], pic.ScanLine(y)[x], pic.ScanLine(y)[x]);
            }
            if ((shot.pixel(x, y) | 0xFF000000u) != want)
                return ::testing::AssertionFailure()
                       << "at (" << x << "," << y << ") " << std::hex << shot.pixel(x, y)
                       << " instead of " << want << " (rows done " << std::dec << done << ")";
        }
    return ::testing::AssertionSuccess();
}

TEST_P(PartialViewTest, RowsShowAsTheyAreCompleteThenThePictureComesBack) {
    const PartialCase& c = GetParam();
    TImage view;
    view.resize(33, 21);
    TBitmap rows;
    FillPattern(rows, 97, 61, c.format);
    TPartialPicture partial;
    view.ShowPartial(&partial);
    QTest::qWait(20);
    EXPECT_EQ(view.size(), QSize(33, 21)); // nothing published yet: the view as it was

    partial.Begin(rows);
    partial.RowsDone(c.done);
    ASSERT_TRUE(QTest::qWaitFor([&] { return view.size() == QSize(97, 61); }, 2000));
    const QRgb face = view.palette().color(QPalette::Window).rgb() | 0xFF000000u;
    EXPECT_TRUE(Shows(view.grab().toImage(), rows, c.done, face));

    partial.RowsDone(rows.Height());
    QTest::qWait(30);
    EXPECT_TRUE(Shows(view.grab().toImage(), rows, rows.Height(), face));

    // Back to the view's own (empty) picture at the size it had.
    view.EndPartial();
    partial.End();
    EXPECT_EQ(view.size(), QSize(33, 21));
    EXPECT_TRUE(errors.isEmpty()) << errors.join('\n').toStdString();
}

INSTANTIATE_TEST_SUITE_P(Kinds, PartialViewTest,
                         ::testing::Values(PartialCase{"colour_none_yet", pf24bit, 0},
                                           PartialCase{"colour_top_rows", pf24bit, 17},
                                           PartialCase{"grey_top_rows", pf8bit, 40}),
                         [](const auto& info) { return std::string(info.param.name); });

// An auto-sized view goes back to its picture's size when the rows are withdrawn (a failed
// or cancelled open), showing that picture again.
TEST_F(FormsTest, WithdrawnRowsGiveBackThePictureOnView) {
    TBitmap before;
    FillPattern(before, 40, 30, pf24bit);
    LoadPicture(before);
    TBitmap rows;
    FillPattern(rows, 120, 90, pf24bit, 5);
    TPartialPicture partial;
    Form1->Image1->ShowPartial(&partial);
    partial.Begin(rows);
    partial.RowsDone(50);
    ASSERT_TRUE(QTest::qWaitFor([&] { return Form1->Image1->size() == QSize(120, 90); }, 2000));
    partial.End();
    Form1->Image1->EndPartial();
    EXPECT_EQ(Form1->Image1->size(), QSize(40, 30));
    const QImage shot = Form1->Image1->grab().toImage();
    EXPECT_EQ(shot.pixel(7, 9) | 0xFF000000u, before.PixelColor(7, 9) | 0xFF000000u);
    EXPECT_TRUE(SameBitmap(Working(), before));
}

// A JPEG opened in the window is the file's picture, byte for byte as read without a view,
// held once: the committed copy shares its pixels until the first edit, which leaves the
// committed picture as it was.
TEST_F(FormsTest, OpenedPictureIsHeldOnceUntilEdited) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    TBitmap source;
    FillPattern(source, 300, 200, pf24bit, 3);
    const QString path = dir.filePath(QStringLiteral("photo.jpg"));
    SavePicture(path, PictureJpeg, source);
    TBitmap expected;
    ::LoadPicture(path, PictureBmp, expected);

    Form1->OpenFromOutside(path);
    Idle();
    ASSERT_TRUE(errors.isEmpty()) << errors.join('\n').toStdString();
    EXPECT_TRUE(SameBitmap(Working(), expected));
    EXPECT_EQ(Form1->Image1->size(), QSize(300, 200));
    EXPECT_TRUE(Working().SharesPixelsWith(State().BackupBitmap));

    // A drawn line: the picture gets pixels of its own, the committed copy keeps the file's.
    TCanvas& canvas = Working().Canvas();
    canvas.Pen.Mode = pmBlack;
    canvas.MoveTo(0, 0);
    canvas.LineTo(250, 150);
    EXPECT_FALSE(Working().SharesPixelsWith(State().BackupBitmap));
    EXPECT_TRUE(SameBitmap(State().BackupBitmap, expected));
    EXPECT_FALSE(SameBitmap(Working(), expected));
}

} // namespace
