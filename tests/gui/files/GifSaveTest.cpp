// Saving as GIF a picture of more colours than GIF holds: the window asks whether to reduce it
// to 256 colours; Reduce and Save makes the reduction one step of its own (the window shows
// what the file holds, Undo takes it back) and writes the file, Cancel writes nothing and
// leaves the picture. A picture GIF holds is saved without a question.

#include <QDialogButtonBox>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>

#include "files/PictureFile.h"
#include "mainwindow/Unit1.h"
#include "ops/PictureOps.h"
#include "support/FormsFixture.h"
#include "support/Input.h"

namespace {

class GifSaveTest : public FormsTest {
  protected:
    // Saves through File > Save with the name typed; answer: the question's button to click
    // (null: no question expected). Whether the question came up.
    bool SaveAs(const QString& name, const char* answer) {
        bool asked = false;
        WhenModal([this, name, answer, &asked](QWidget* shown) {
            auto* dlg = qobject_cast<QFileDialog*>(shown);
            EXPECT_NE(dlg, nullptr);
            if (!dlg) {
                shown->close();
                return;
            }
            if (answer)
                WhenModal([answer, &asked](QWidget* box) {
                    auto* question = qobject_cast<QMessageBox*>(box);
                    if (!question) {
                        box->close();
                        return;
                    }
                    asked = true;
                    EXPECT_TRUE(question->text().contains(QStringLiteral("256 colours")))
                        << question->text().toStdString();
                    for (QAbstractButton* b : question->buttons())
                        if (b->text().remove('&') == QString::fromUtf8(answer)) {
                            Pointer::ClickCentre(b);
                            return;
                        }
                    ADD_FAILURE() << "no button " << answer;
                    question->reject();
                });
            dlg->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->setText(name);
            dlg->findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"))
                ->button(QDialogButtonBox::Save)
                ->click();
            if (dlg->isVisible())
                dlg->reject();
        });
        Form1->Save1->trigger();
        Idle();
        return asked;
    }
    QTemporaryDir dir;
};

TEST_F(GifSaveTest, MoreColoursThanGifHoldsAreReducedAfterTheQuestion) {
    for (bool reduce : {true, false}) {
        TBitmap picture;
        picture.Allocate(40, 30, pf24bit);
        for (int y = 0; y < 30; ++y)
            for (int x = 0; x < 40; ++x) {
                std::uint8_t* p = picture.ScanLine(y) + 3 * x;
                p[0] = std::uint8_t(x * 6), p[1] = std::uint8_t(y * 8), p[2] = std::uint8_t(x * y);
            }
        LoadPicture(picture);
        Idle();
        const QString path = dir.filePath(reduce ? "reduced.gif" : "refused.gif");
        EXPECT_TRUE(SaveAs(path, reduce ? "Reduce and Save" : "Cancel"));
        if (!reduce) {
            EXPECT_FALSE(QFile::exists(path));
            EXPECT_TRUE(SameBitmap(Working(), picture));
            EXPECT_FALSE(Form1->Undo1->isEnabled());
            EXPECT_TRUE(errors.isEmpty()) << errors.join('\n').toStdString();
            continue;
        }
        TBitmap expected;
        ReduceColoursPicture(picture, expected, 256, true);
        EXPECT_TRUE(SameBitmap(Working(), expected)) << "the window shows what the file holds";
        ASSERT_TRUE(QFile::exists(path));
        TBitmap read;
        ::LoadPicture(path, 1, read);
        ASSERT_EQ(read.Width(), 40);
        for (int y = 0; y < 30; ++y)
            for (int x = 0; x < 40; ++x)
                ASSERT_EQ(read.PixelColor(x, y) | 0xFF000000u, expected.PixelColor(x, y));
        EXPECT_TRUE(errors.isEmpty()) << errors.join('\n').toStdString();
        TypeKey(Qt::Key_Z, Qt::ControlModifier);
        Idle();
        EXPECT_TRUE(SameBitmap(Working(), picture)) << "Undo takes the reduction back";
    }
}

TEST_F(GifSaveTest, APictureGifHoldsIsSavedWithoutAQuestion) {
    TBitmap picture;
    FillPattern(picture, 20, 10, pf8bit, 3);
    LoadPicture(picture);
    Idle();
    const QString path = dir.filePath("palette.gif");
    EXPECT_FALSE(SaveAs(path, nullptr));
    ASSERT_TRUE(QFile::exists(path));
    EXPECT_FALSE(Form1->Undo1->isEnabled());
    EXPECT_TRUE(errors.isEmpty()) << errors.join('\n').toStdString();
}

} // namespace
