// Long work through the real commands: the progress dialog with Cancel, what Cancel leaves,
// that results are those of the operations themselves, that the window keeps painting and
// takes no input meanwhile, and that short work shows no dialog.

#include <QAbstractButton>
#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QDialogButtonBox>
#include <QFile>
#include <QFileDialog>
#include <QImage>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressDialog>
#include <QPushButton>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <atomic>
#include <ostream>
#include <thread>

#include "base/Exception.h"
#include "dialogs/Unit4.h"
#include "dialogs/Unit6.h"
#include "dialogs/Unit7.h"
#include "files/PictureFile.h"
#include "ops/PictureOps.h"
#include "support/FormsFixture.h"
#include "toolkit/Clipboard.h"
#include "toolkit/LongWork.h"

namespace {

// Complement and Paste raise no dialog of their own; the other six are answered by
// AnswerCommandDialog before their progress dialog can come up.
enum class Command { Complement, Threshold, LowPass, Turn, Open, SaveBmp, SaveJpeg, Paste };

// One parameter of the suite. The name becomes part of the test's own name, so it must be unique
// and hold only letters, digits and underscores.
struct ProgressCase {
    const char* name;
    Command command;
};

void PrintTo(const ProgressCase& c, std::ostream* os) {
    *os << c.name;
}

// Holds the work back on its thread until released, so a test can press Cancel while the
// work has surely not ended.
class Gate {
  public:
    // The hook runs on the thread of the work and captures this, so the Gate has to outlive the
    // work it holds. Setting entered before the wait lets a test prove that the work came here at
    // all.
    Gate() {
        SetWorkGate([this] {
            entered = true;
            while (!released)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        });
    }
    // Opens the gate before taking the hook away, so work still waiting can end even when the test
    // left early and never set released.
    ~Gate() {
        released = true;
        SetWorkGate(nullptr);
    }
    // Atomic because two threads share them: the hook writes entered and reads released, the test
    // does the reverse.
    std::atomic<bool> entered{false};
    std::atomic<bool> released{false};
};

class ProgressTest : public FormsTest, public ::testing::WithParamInterface<ProgressCase> {
  protected:
    void SetUp() override {
        FormsTest::SetUp();
        // With no delay the dialog comes up however short the work is. Otherwise these small
        // pictures might be finished before any dialog was due.
        SetProgressDelay(0);
        FillPattern(picture, 300, 200, pf24bit, 9);
        LoadPicture(picture);
        FillPattern(otherPicture, 120, 80, pf8bit, 4);
        // other.bmp is the one file in the directory at the start; the cancel test counts on that
        // when it lists what is left.
        SavePicture(Path("other.bmp"), 1, otherPicture);
        QImage clip(40, 30, QImage::Format_RGB32);
        // The colour returns in the paste check as 0xFF0AC81E: 10 is 0A, 200 is C8 and 30 is 1E,
        // under a full alpha of FF.
        clip.fill(QColor(10, 200, 30));
        QGuiApplication::clipboard()->setImage(clip);
        Idle();
    }
    void TearDown() override {
        // The delay does not belong to the fixture, so it is put back for whatever test runs next.
        SetProgressDelay(500);
        FormsTest::TearDown();
    }

    QString Path(const QString& name) const { return dir.filePath(name); }

    // Answers the command's own dialog, if it has one, with OK.
    void AnswerCommandDialog(Command c) {
        switch (c) {
        case Command::Threshold:
        case Command::LowPass:
        case Command::Turn:
            // Only sets up the answer; the dialog opens later, inside the trigger in Run. The
            // handler therefore copies c, as this function has returned by then.
            WhenModal([c](QWidget*) {
                // The settings here, 100, 4 and item 2, must agree with those in Expected, which
                // applies a threshold of 100, a low pass of 4 and a clockwise quarter turn.
                if (c == Command::Threshold)
                    ThresholdDlg->ScrollBar1->setValue(100);
                if (c == Command::LowPass)
                    LowPassDlg->ScrollBar1->setValue(4);
                if (c == Command::Turn)
                    FlipRotateDlg->RadioGroup1->SetItemIndex(2);
                QTest::mouseClick(c == Command::Threshold ? ThresholdDlg->OKBtn
                                  : c == Command::LowPass ? LowPassDlg->OKBtn
                                                          : FlipRotateDlg->OKBtn,
                                  Qt::LeftButton);
            });
            break;
        case Command::Open:
        case Command::SaveBmp:
        case Command::SaveJpeg:
            WhenModal([this, c](QWidget* shown) {
                auto* dlg = qobject_cast<QFileDialog*>(shown);
                ASSERT_NE(dlg, nullptr);
                // Filter 0 serves for opening and for BMP, filter 1 for JPEG. The name typed below
                // for a save has no extension, so the filter alone settles the format.
                dlg->selectNameFilter(dlg->nameFilters().value(c == Command::SaveJpeg ? 1 : 0));
                // The object names are those of Qt's own widget file dialog; a native dialog has
                // no such children to find.
                dlg->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))
                    ->setText(c == Command::Open ? Path("other.bmp") : Path("saved"));
                dlg->findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"))
                    ->button(c == Command::Open ? QDialogButtonBox::Open : QDialogButtonBox::Save)
                    ->click();
            });
            break;
        default:
            break;
        }
    }

    // Chooses the command, with its own dialog answered; then `progress` gets the progress
    // dialog once it is up.
    void Run(Command c, std::function<void(QProgressDialog&)> progress) {
        const bool ownDialog = c != Command::Complement && c != Command::Paste;
        auto onProgress = [this, progress](QWidget* shown) {
            auto* dlg = qobject_cast<QProgressDialog*>(shown);
            ASSERT_NE(dlg, nullptr) << shown->metaObject()->className();
            progressShown = true;
            progress(*dlg);
        };
        if (ownDialog) {
            AnswerCommandDialog(c);
            // The progress dialog is the modal window after the command's own one.
            auto* timer = new QTimer(Form1);
            timer->setInterval(2);
            // The cast gives null for the command's own dialog and for no modal window, so the
            // timer ticks past both until the progress dialog is active.
            QObject::connect(timer, &QTimer::timeout, [timer, onProgress] {
                if (auto* p = qobject_cast<QProgressDialog*>(QApplication::activeModalWidget())) {
                    // Stopped first, because the callback may run the event loop with qWait and
                    // the timer would otherwise fire again inside it.
                    timer->stop();
                    onProgress(p);
                }
            });
            timer->start();
        } else {
            WhenModal(onProgress);
        }
        // Both save commands end at Save1; the file dialog's filter makes the difference between
        // them.
        QAction* action = c == Command::Complement  ? Form1->Complement1
                          : c == Command::Threshold ? Form1->Thresholding1
                          : c == Command::LowPass   ? Form1->LowPassFiltering1
                          : c == Command::Turn      ? Form1->FlipRotate1
                          : c == Command::Open      ? Form1->Open1
                          : c == Command::Paste     ? Form1->Paste1
                                                    : Form1->Save1;
        // The modal windows are handled inside this call, which is why all the handlers are set up
        // before it.
        action->trigger();
        Idle();
    }

    // What the picture becomes by the operations themselves.
    void Expected(Command c, TBitmap& e) {
        e.Assign(picture);
        switch (c) {
        case Command::Complement:
            ComplementPicture(e);
            break;
        case Command::Threshold:
            ThresholdPicture(e, 100);
            break;
        case Command::LowPass:
            LowPassPicture(e, 4);
            break;
        case Command::Turn:
            FlipRotatePicture(e, frQuarterTurnClockwise);
            break;
        case Command::Open:
            e.Assign(otherPicture);
            break;
        default:
            break;
        }
    }

    QTemporaryDir dir;
    TBitmap picture, otherPicture;
    // The checks on the dialog sit in a callback that would simply not run if no dialog came, so
    // this flag has to be tested afterwards.
    bool progressShown = false;
};

TEST_P(ProgressTest, CancelLeavesThePictureAndTheEditingRecordAsTheyWere) {
    const Command c = GetParam().command;
    State().StartX = 3, State().StartY = 4, State().EndX = 50, State().EndY = 60;
    struct Record {
        int startX, startY, endX, endY;
        std::uint8_t tool, dragMode;
        float scale;
        std::uint64_t revision, saved;
    };
    const Record before{State().StartX,      State().StartY,   State().EndX,
                        State().EndY,        State().Tool,     State().DragMode,
                        State().ScaleFactor, State().Revision, State().SavedRevision};
    const bool autoSize = Form1->Image1->AutoSize();
    {
        // Made before the command starts and gone before the checks; the end of the block also
        // removes the hook.
        Gate gate;
        Run(c, [&gate](QProgressDialog& p) {
            // As the window system delivers a click: to the dialog's window at the button.
            QPushButton* cancel = p.findChild<QPushButton*>();
            QTest::mouseClick(p.windowHandle(), Qt::LeftButton, {},
                              cancel->mapTo(&p, cancel->rect().center()));
            // Until the work has stopped, the dialog stays up and says so.
            QTest::qWait(20);
            // Must come while the gate is still closed: once the work is let go the dialog may
            // vanish at any time.
            EXPECT_TRUE(p.isVisible());
            EXPECT_EQ(p.labelText(), QStringLiteral("Cancelling..."));
            gate.released = true;
        });
        // Shows that the command really got as far as its work and was not just refused
        // beforehand.
        EXPECT_TRUE(gate.entered);
    }
    EXPECT_TRUE(progressShown);
    EXPECT_TRUE(errors.isEmpty()) << errors.join('\n').toStdString();
    EXPECT_TRUE(SameBitmap(Working(), picture));
    EXPECT_TRUE(SameBitmap(State().BackupBitmap, picture));
    EXPECT_EQ(State().StartX, before.startX);
    EXPECT_EQ(State().EndY, before.endY);
    EXPECT_EQ(State().Tool, before.tool);
    EXPECT_EQ(State().DragMode, before.dragMode);
    EXPECT_EQ(State().ScaleFactor, before.scale);
    EXPECT_EQ(State().Revision, before.revision);
    EXPECT_EQ(State().SavedRevision, before.saved);
    EXPECT_FALSE(PictureChanged(State()));
    // Matters for Paste, where a cancelled command must not leave a clip waiting.
    EXPECT_TRUE(State().ClipBitmap.Empty());
    EXPECT_EQ(Form1->Image1->AutoSize(), autoSize);
    EXPECT_TRUE(TForm1Probe::PictureFileName(*Form1).isEmpty());
    // A cancelled save leaves no file, not even a temporary one.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("other.bmp")});
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
}

TEST_P(ProgressTest, UncancelledWorkGivesExactlyTheOperationsResult) {
    const Command c = GetParam().command;
    // The callback leaves the dialog alone and no Gate is set, so the work runs to its end at its
    // own pace.
    Run(c, [](QProgressDialog&) {});
    EXPECT_TRUE(errors.isEmpty()) << errors.join('\n').toStdString();
    switch (c) {
    case Command::SaveBmp: {
        TBitmap read;
        ::LoadPicture(Path("saved"), 1, read);
        EXPECT_TRUE(SameBitmap(read, picture));
        EXPECT_FALSE(PictureChanged(State()));
        break;
    }
    // JPEG loses detail, so the file cannot be compared with picture pixel by pixel; equal bytes
    // from a direct save show that the progress path encodes the same.
    case Command::SaveJpeg: {
        // The same bytes as a save without progress.
        SavePicture(Path("direct.jpg"), 2, picture);
        QFile a(Path("saved")), b(Path("direct.jpg"));
        ASSERT_TRUE(a.open(QIODevice::ReadOnly) && b.open(QIODevice::ReadOnly));
        EXPECT_EQ(a.readAll(), b.readAll());
        break;
    }
    // Paste only leaves the clip waiting to be placed, so the clip is checked and not the picture.
    case Command::Paste:
        EXPECT_EQ(State().Tool, ToolPlaceClip);
        EXPECT_EQ(State().ClipBitmap.Width(), 40);
        EXPECT_EQ(State().ClipBitmap.PixelColor(5, 5), 0xFF0AC81Eu);
        break;
    default: {
        TBitmap expected;
        Expected(c, expected);
        EXPECT_TRUE(SameBitmap(Working(), expected));
        EXPECT_TRUE(SameBitmap(State().BackupBitmap, expected));
        // An opened picture counts as unchanged, whereas the four operations must leave it marked
        // as changed.
        EXPECT_EQ(PictureChanged(State()), c != Command::Open);
        break;
    }
    }
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
}

INSTANTIATE_TEST_SUITE_P(Commands, ProgressTest,
                         ::testing::ValuesIn(std::vector<ProgressCase>{
                             {"Complement", Command::Complement},
                             {"Threshold", Command::Threshold},
                             {"LowPass", Command::LowPass},
                             {"QuarterTurn", Command::Turn},
                             {"Open", Command::Open},
                             {"SaveBmp", Command::SaveBmp},
                             {"SaveJpeg", Command::SaveJpeg},
                             {"Paste", Command::Paste},
                         }),
                         [](const auto& info) { return std::string(info.param.name); });

// Sets no delay in common, since one test needs the dialog and another its absence; each test sets
// its own and TearDown restores 500.
class LongWorkTest : public FormsTest {
  protected:
    void TearDown() override {
        SetProgressDelay(500);
        FormsTest::TearDown();
    }
};

// While the work runs the view repaints what is exposed, and the window takes no input:
// neither a click nor a close gets through. The close, asked for by the program and by the
// window system alike, is kept: once the work has ended the window asks whether to save the
// changed picture (once), and Cancel there keeps it open.
TEST_F(LongWorkTest, TheWindowPaintsButTakesNoInputWhileWorkRuns) {
    SetProgressDelay(0);
    TBitmap picture;
    FillPattern(picture, 60, 40, pf24bit, 2);
    LoadPicture(picture);
    struct PaintCounter : QObject {
        int paints = 0;
        bool eventFilter(QObject*, QEvent* e) override {
            if (e->type() == QEvent::Paint)
                ++paints;
            // False passes the event on, so the view still paints while being counted.
            return false;
        }
    } counter;
    Form1->Image1->installEventFilter(&counter);
    bool closed = false, clicked = false, sawDialog = false;
    QObject::connect(Form1->ToolButton4, &QToolButton::clicked, [&clicked] { clicked = true; });
    {
        Gate gate;
        WhenModal([&](QWidget* shown) {
            sawDialog = qobject_cast<QProgressDialog*>(shown) != nullptr;
            const int before = counter.paints;
            Form1->Image1->update();
            // Waits 250 ms at most, 50 turns of 5, and less once a paint has come.
            for (int i = 0; i < 50 && counter.paints == before; ++i)
                QTest::qWait(5);
            EXPECT_GT(counter.paints, before) << "the view did not repaint during the work";
            // A click on the main window, delivered as the window system delivers it.
            QTest::mouseClick(Form1->windowHandle(), Qt::LeftButton, {},
                              Form1->ToolButton4->mapTo(Form1, QPoint(5, 5)));
            closed = Form1->close();
            QCloseEvent fromWindowSystem;
            QApplication::sendEvent(Form1->windowHandle(), &fromWindowSystem);
            gate.released = true;
        });
        Form1->Complement1->trigger();
    }
    Form1->Image1->removeEventFilter(&counter);
    EXPECT_TRUE(sawDialog);
    EXPECT_FALSE(clicked);
    EXPECT_FALSE(closed);
    EXPECT_TRUE(Form1->isVisible());
    ComplementPicture(picture);
    EXPECT_TRUE(SameBitmap(Working(), picture));
    int questions = 0;
    WhenModal([&](QWidget* shown) {
        auto* box = qobject_cast<QMessageBox*>(shown);
        ASSERT_NE(box, nullptr);
        ++questions;
        QTest::mouseClick(box->button(QMessageBox::Cancel), Qt::LeftButton);
    });
    // The question comes only after the command has returned, so the event loop is run here for up
    // to a second.
    for (int i = 0; i < 200 && questions == 0; ++i)
        QTest::qWait(5);
    // Leaves time for a second question, which must not come.
    QTest::qWait(20);
    EXPECT_EQ(questions, 1);
    EXPECT_TRUE(Form1->isVisible());
    EXPECT_TRUE(errors.isEmpty()) << errors.join('\n').toStdString();
}

// Work shorter than the delay shows no dialog at all.
TEST_F(LongWorkTest, ShortWorkShowsNoDialog) {
    SetProgressDelay(500);
    TBitmap picture;
    FillPattern(picture, 64, 48, pf24bit, 2);
    LoadPicture(picture);
    bool dialog = false;
    auto* watch = new QTimer(Form1);
    watch->setInterval(1);
    QObject::connect(watch, &QTimer::timeout, [&dialog] {
        if (qobject_cast<QProgressDialog*>(QApplication::activeModalWidget()))
            dialog = true;
    });
    watch->start();
    Form1->Complement1->trigger();
    // The timer belongs to Form1 and writes to a local variable, so it must stop before the test
    // body ends.
    watch->stop();
    EXPECT_FALSE(dialog);
    ComplementPicture(picture);
    EXPECT_TRUE(SameBitmap(Working(), picture));
}

// Errors of the work come out of the command as they always did.
TEST_F(LongWorkTest, AnErrorOfTheWorkComesOutOfTheCommand) {
    SetProgressDelay(0);
    QTemporaryDir dir;
    const QString missing = dir.filePath(QStringLiteral("none.bmp"));
    try {
        // Called directly and not through Open1, so the exception reaches the test itself.
        Form1->OpenPictureFile(missing, 1);
        ADD_FAILURE() << "no error";
    } catch (const Exception& e) {
        EXPECT_TRUE(QString::fromUtf8(e.what()).contains(missing)) << e.what();
    }
    EXPECT_FALSE(PicturePresent(Working()));
}

} // namespace
