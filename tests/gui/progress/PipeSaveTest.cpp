// File > Save onto a named pipe whose reader holds it open and never reads: the progress
// dialog's Cancel, Escape and close box each stop the writing; the edited picture stays, still
// unsaved, and nothing is reported.

#include <QAbstractButton>
#include <QApplication>
#include <QDialogButtonBox>
#include <QElapsedTimer>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressDialog>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include <csignal>
#include <fcntl.h>
#include <ostream>
#include <sys/stat.h>
#include <unistd.h>

#include "support/FormsFixture.h"
#include "toolkit/LongWork.h"

namespace {

enum class Stop { CancelButton, Escape, CloseBox };

struct StopCase {
    const char* name;
    Stop stop;
};

void PrintTo(const StopCase& c, std::ostream* os) {
    *os << c.name;
}

class PipeSaveTest : public FormsTest, public ::testing::WithParamInterface<StopCase> {
  protected:
    void TearDown() override {
        SetProgressDelay(500);
        FormsTest::TearDown();
    }
};

TEST_P(PipeSaveTest, AReaderThatNeverReadsCanBeCancelled) {
    QTemporaryDir dir;
    const QString fifo = dir.filePath("pipe.bmp");
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const int reader =
        ::open(QFile::encodeName(fifo).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    TBitmap picture;
    FillPattern(picture, 400, 300, pf24bit, 3); // 360 KB as BMP: more than a pipe holds
    LoadPicture(picture);
    Form1->Complement1->trigger(); // an edit that must not be lost
    Idle();
    ASSERT_TRUE(PictureChanged(State()));
    TBitmap edited;
    edited.Assign(State().BackupBitmap);

    SetProgressDelay(0);
    bool named = false, replaced = false, progressShown = false, stopped = false;
    QElapsedTimer sinceProgress;
    auto* timer = new QTimer(Form1);
    timer->setInterval(5);
    QObject::connect(timer, &QTimer::timeout, [&] {
        QWidget* modal = QApplication::activeModalWidget();
        if (auto* dlg = qobject_cast<QFileDialog*>(modal); dlg && !named) {
            named = true;
            dlg->selectNameFilter(dlg->nameFilters().value(0));
            dlg->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->setText(fifo);
            // Clicked once this handler has returned: the question whether to replace the
            // existing name comes up from the click, and this timer must answer it.
            QAbstractButton* save = dlg->findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"))
                                        ->button(QDialogButtonBox::Save);
            QTimer::singleShot(0, save, [save] { save->click(); });
        } else if (auto* box = qobject_cast<QMessageBox*>(modal); box && !replaced) {
            replaced = true;
            QAbstractButton* yes = box->button(QMessageBox::Yes); // the name exists: replace it
            QTimer::singleShot(0, yes, [yes] { yes->click(); });
        } else if (auto* p = qobject_cast<QProgressDialog*>(modal); p && !stopped) {
            if (!progressShown) {
                progressShown = true;
                sinceProgress.start();
            }
            // The pipe fills at once; then the writing waits for a reader that never reads.
            if (sinceProgress.elapsed() < 300)
                return;
            stopped = true;
            switch (GetParam().stop) {
            case Stop::CancelButton: {
                QPushButton* cancel = p->findChild<QPushButton*>();
                QTest::mouseClick(p->windowHandle(), Qt::LeftButton, {},
                                  cancel->mapTo(p, cancel->rect().center()));
                break;
            }
            case Stop::Escape:
                // To the dialog's window, as the window system delivers a key to the window
                // that has the focus.
                QTest::keyClick(p->windowHandle(), Qt::Key_Escape);
                break;
            case Stop::CloseBox:
                p->windowHandle()->close(); // as the window system asks it to close
                break;
            }
        }
    });
    timer->start();
    // Should the cancel be missed, the reader goes after a while, so that the test ends (with
    // an error shown, which fails it) rather than hangs.
    const auto previous = std::signal(SIGPIPE, SIG_IGN);
    bool readerGone = false;
    QTimer::singleShot(8000, Form1, [&] {
        readerGone = true;
        ::close(reader);
    });
    Form1->Save1->trigger();
    Idle();
    timer->stop();
    EXPECT_TRUE(progressShown);
    EXPECT_TRUE(stopped);
    EXPECT_FALSE(readerGone) << "the writing did not stop on the cancel";
    EXPECT_TRUE(errors.isEmpty()) << errors.join('\n').toStdString();
    EXPECT_TRUE(PictureChanged(State()));
    EXPECT_TRUE(SameBitmap(State().BackupBitmap, edited));
    EXPECT_TRUE(SameBitmap(Working(), edited));
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    struct stat st {};
    ASSERT_EQ(::lstat(QFile::encodeName(fifo).constData(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
    if (!readerGone)
        ::close(reader);
    std::signal(SIGPIPE, previous);
}

INSTANTIATE_TEST_SUITE_P(Ways, PipeSaveTest,
                         ::testing::ValuesIn(std::vector<StopCase>{
                             {"CancelButton", Stop::CancelButton},
                             {"Escape", Stop::Escape},
                             {"CloseBox", Stop::CloseBox},
                         }),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
