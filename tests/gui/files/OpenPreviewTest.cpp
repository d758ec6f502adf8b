// The open dialog's preview, through File > Open: a click on a file in the list shows its
// picture beside the list with its size and format below, a file that cannot be read shows
// nothing, and the preview always ends on the file chosen last.

#include <QAbstractItemView>
#include <QFile>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QTemporaryDir>
#include <QTest>

#include <functional>
#include <ostream>
#include <string>

#include "files/PictureFile.h"
#include "support/FormsFixture.h"
#include "support/Input.h"
#include "toolkit/TFilePreview.h"

namespace {

void WriteText(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

void WritePicture(const QString& path, int w, int h, TPixelFormat pf, int entry) {
    TBitmap b;
    FillPattern(b, w, h, pf, 3);
    SavePicture(path, entry, b);
}

class OpenPreviewTest : public FormsTest {
  protected:
    QString Path(const char* name) const { return dir.filePath(QString::fromLatin1(name)); }

    // Runs File > Open; in the dialog, which starts in the test's folder, act gets the dialog
    // and its preview; the dialog is cancelled afterwards.
    void InOpenDialog(std::function<void(QFileDialog&, TFilePreview&)> act) {
        TForm1Probe::SetLastFolder(*Form1, dir.path());
        bool ran = false;
        WhenModal([&](QWidget* shown) {
            auto* dlg = qobject_cast<QFileDialog*>(shown);
            TFilePreview* preview = dlg ? dlg->findChild<TFilePreview*>() : nullptr;
            EXPECT_NE(preview, nullptr) << "the open dialog has no preview";
            if (preview) {
                ran = true;
                act(*dlg, *preview);
            }
            if (shown->isVisible())
                static_cast<QDialog*>(shown)->reject();
        });
        Form1->Open1->trigger();
        EXPECT_TRUE(ran);
    }

    // Clicks the file's row in the dialog's list, as a person does.
    static void ClickFile(QFileDialog& dlg, const QString& path) {
        auto* model = dlg.findChild<QFileSystemModel*>();
        ASSERT_NE(model, nullptr);
        // The list or the detail view, whichever the dialog shows.
        QAbstractItemView* view = nullptr;
        for (const char* name : {"listView", "treeView"})
            if (auto* v = dlg.findChild<QAbstractItemView*>(QLatin1String(name));
                v && v->isVisible())
                view = v;
        ASSERT_NE(view, nullptr);
        QModelIndex index;
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                index = model->index(path);
                return index.isValid() && view->visualRect(index).isValid();
            },
            5000))
            << "the list never showed " << path.toStdString();
        const QRect r = view->visualRect(index);
        Pointer(&dlg).Click(view->viewport()->mapTo(&dlg, QPoint(r.left() + 20, r.center().y())));
    }

    static bool WaitSettledOn(TFilePreview& preview, const QString& path) {
        return QTest::qWaitFor([&] { return preview.File() == path && !preview.Pending(); }, 10000);
    }

    QTemporaryDir dir;
};

struct PreviewCase {
    const char* name;
    const char* file;
    std::function<void(const QString&)> make;
    int entry;              // the dialog's type entry that lists the file
    const char* caption;    // "" for nothing shown
    int pictureW, pictureH; // the shown picture, 0 for none
};

void PrintTo(const PreviewCase& c, std::ostream* os) {
    *os << c.name;
}

class OpenPreviewKindsTest : public OpenPreviewTest,
                             public ::testing::WithParamInterface<PreviewCase> {};

TEST_P(OpenPreviewKindsTest, ClickedFileShowsBesideTheList) {
    const PreviewCase& c = GetParam();
    const QString path = Path(c.file);
    c.make(path);
    InOpenDialog([&](QFileDialog& dlg, TFilePreview& preview) {
        dlg.selectNameFilter(dlg.nameFilters().value(c.entry - 1));
        ClickFile(dlg, path);
        ASSERT_TRUE(WaitSettledOn(preview, path));
        EXPECT_EQ(preview.Caption().toStdString(), c.caption);
        EXPECT_EQ(preview.Picture().size(), QSize(c.pictureW, c.pictureH));
        // Beside the list: to its right, level with it.
        QWidget* list = dlg.findChild<QWidget*>(QStringLiteral("splitter"));
        ASSERT_NE(list, nullptr);
        const QRect listArea(list->mapTo(&dlg, QPoint(0, 0)), list->size());
        const QRect previewArea(preview.mapTo(&dlg, QPoint(0, 0)), preview.size());
        EXPECT_TRUE(preview.isVisible());
        EXPECT_GE(previewArea.left(), listArea.right());
        EXPECT_LT(previewArea.top(), listArea.bottom());
        EXPECT_LE(previewArea.right(), dlg.width());
    });
    EXPECT_TRUE(errors.isEmpty()) << errors.join('\n').toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Files, OpenPreviewKindsTest,
    ::testing::Values(PreviewCase{"Bmp8", "grey.bmp",
                                  [](const QString& p) { WritePicture(p, 300, 100, pf8bit, 1); }, 1,
                                  "300 x 100 pixels\nBMP, 8 bits per pixel", 200, 66},
                      PreviewCase{"Bmp24Small", "small.bmp",
                                  [](const QString& p) { WritePicture(p, 40, 30, pf24bit, 1); }, 1,
                                  "40 x 30 pixels\nBMP, 24 bits per pixel", 200, 150},
                      PreviewCase{"LargeJpeg", "photo.jpg",
                                  [](const QString& p) { WritePicture(p, 3000, 4000, pf24bit, 2); },
                                  2, "3000 x 4000 pixels\nJPEG, colour", 150, 200},
                      PreviewCase{"JpegUnderBmpName", "really-a-jpeg.bmp",
                                  [](const QString& p) { WritePicture(p, 64, 64, pf24bit, 2); }, 1,
                                  "64 x 64 pixels\nJPEG, colour", 200, 200},
                      PreviewCase{"Unreadable", "broken.bmp",
                                  [](const QString& p) { WriteText(p, "BM but nothing else"); }, 1,
                                  "", 0, 0},
                      PreviewCase{"EmptyFile", "empty.jpg",
                                  [](const QString& p) { WriteText(p, ""); }, 2, "", 0, 0}),
    [](const auto& info) { return std::string(info.param.name); });

// Clicking on through the list while a large file is still being read ends on the file
// clicked last; a picture no longer chosen never replaces it.
TEST_F(OpenPreviewTest, EndsOnTheFileChosenLast) {
    WritePicture(Path("a-large.bmp"), 4000, 3000, pf24bit, 1);
    WritePicture(Path("b-small.bmp"), 30, 10, pf8bit, 1);
    WriteText(Path("c-broken.bmp"), "no picture");
    InOpenDialog([&](QFileDialog& dlg, TFilePreview& preview) {
        ClickFile(dlg, Path("a-large.bmp"));
        ClickFile(dlg, Path("c-broken.bmp"));
        ClickFile(dlg, Path("b-small.bmp"));
        ASSERT_TRUE(WaitSettledOn(preview, Path("b-small.bmp")));
        EXPECT_EQ(preview.Caption(), QStringLiteral("30 x 10 pixels\nBMP, 8 bits per pixel"));
        // Nothing that was still being read comes in afterwards.
        QTest::qWait(300);
        EXPECT_EQ(preview.File(), Path("b-small.bmp"));
        EXPECT_EQ(preview.Picture().size(), QSize(200, 66));
        // Then the broken one: nothing shows.
        ClickFile(dlg, Path("c-broken.bmp"));
        ASSERT_TRUE(WaitSettledOn(preview, Path("c-broken.bmp")));
        EXPECT_TRUE(preview.Picture().isNull());
        EXPECT_TRUE(preview.Caption().isEmpty());
    });
}

} // namespace
