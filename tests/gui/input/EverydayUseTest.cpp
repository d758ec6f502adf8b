// Faults a person meets with the mouse and the keyboard: the zoom box keeps the focus after a
// level is picked, yet the commands' shortcuts still act on the picture; Cancel in a dialog
// leaves the selection frame and a clip still being placed as they were; Copy and Cut with
// nothing selected leave the clipboard alone; the menu bar's Help item runs from the keyboard;
// the question about unsaved changes answers to keys of its own.
#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>

#include <memory>
#include <string>

#include "InputFixture.h"
#include "bitmap/TCanvas.h"
#include "dialogs/Unit2.h"
#include "toolkit/Clipboard.h"

namespace {

// The w x h block at (x, y) of the picture, as the clipboard would give it back.
bool ClipboardHoldsBlock(const TBitmap& picture, int x, int y, int w, int h) {
    const QImage image = QGuiApplication::clipboard()->image();
    if (image.width() != w || image.height() != h)
        return false;
    for (int j = 0; j < h; ++j)
        for (int i = 0; i < w; ++i)
            if ((image.pixel(i, j) & 0xFFFFFFu) != (picture.PixelColor(x + i, y + j) & 0xFFFFFFu))
                return false;
    return true;
}

class ZoomBoxKeysTest : public InputTest {
  protected:
    void SetUp() override {
        InputTest::SetUp();
        Form1->activateWindow();
        (void)QTest::qWaitForWindowActive(Form1);
        picture.Assign(State().BackupBitmap);
        // A rectangle selected with the mouse, then 200 % picked: the box keeps the focus.
        MainPointer().Drag(ViewPoint(4, 6), ViewPoint(20, 16));
        PickZoom(5);
        ASSERT_EQ(Form1->ComboBox1->currentText(), QStringLiteral("200%"));
        ASSERT_TRUE(Form1->ComboBox1->lineEdit()->hasFocus() || Form1->ComboBox1->hasFocus());
    }
    TBitmap picture;
};

TEST_F(ZoomBoxKeysTest, CopyAndCutActOnTheSelection) {
    QGuiApplication::clipboard()->setText(QStringLiteral("from another program"));
    Idle();
    TypeKey(Qt::Key_C, Qt::ControlModifier);
    Idle();
    EXPECT_TRUE(ClipboardHoldsBlock(picture, 4, 6, 16, 10)) << "Ctrl+C copied nothing";
    EXPECT_EQ(Form1->ComboBox1->currentText(), QStringLiteral("200%"));

    TypeKey(Qt::Key_X, Qt::ControlModifier);
    Idle();
    EXPECT_EQ(State().BackupBitmap.PixelColor(10, 10) & 0xFFFFFFu, 0xFFFFFFu)
        << "Ctrl+X did not cut";
    EXPECT_EQ(Form1->ComboBox1->currentText(), QStringLiteral("200%"));
    EXPECT_TRUE(errors.isEmpty()) << errors.join('\n').toStdString();
}

TEST_F(ZoomBoxKeysTest, PasteActsOnThePictureAndTextIsNeverPastedIntoTheBox) {
    // Only text on the clipboard: Paste is disabled, and the box takes nothing.
    QGuiApplication::clipboard()->setText(QStringLiteral("50%"));
    Idle();
    ASSERT_FALSE(Form1->Paste1->isEnabled());
    TypeKey(Qt::Key_V, Qt::ControlModifier);
    Idle();
    EXPECT_EQ(Form1->ComboBox1->currentText(), QStringLiteral("200%"));
    EXPECT_FLOAT_EQ(State().ScaleFactor, 0.5f);

    // A picture on the clipboard: Ctrl+V pastes it.
    TBitmap clip;
    clip.Allocate(20, 16, pf24bit);
    clip.Canvas().Brush.Color = 0x0000FF; // red
    clip.Canvas().FillRect(TRect{0, 0, 20, 16});
    TClipboard::Instance().Assign(clip);
    Idle();
    TypeKey(Qt::Key_V, Qt::ControlModifier);
    Idle();
    EXPECT_EQ(State().Tool, ToolPlaceClip) << "Ctrl+V pasted nothing";
    EXPECT_EQ(Working().PixelColor(8, 8) & 0xFFFFFFu, 0xFF0000u);
    EXPECT_EQ(Form1->ComboBox1->currentText(), QStringLiteral("200%"));
}

// ---- Cancel leaves the marks ----

enum class Mark { Frame, Clip };

struct CancelCase {
    std::string name;
    Mark mark;
    QAction* Ui::TForm1::*command;
    bool byEscape; // else a click on Cancel
};

std::ostream& operator<<(std::ostream& os, const CancelCase& c) {
    return os << c.name;
}

class CancelKeepsMarksTest : public InputTest, public testing::WithParamInterface<CancelCase> {};

TEST_P(CancelKeepsMarksTest, TheFrameOrTheClipStaysAndStillActs) {
    const CancelCase& c = GetParam();
    Pointer p = MainPointer();
    if (c.mark == Mark::Frame) {
        p.Drag(ViewPoint(5, 5), ViewPoint(30, 25));
    } else {
        TBitmap clip;
        clip.Allocate(12, 9, pf24bit);
        clip.Canvas().Brush.Color = 0x0000FF; // red
        clip.Canvas().FillRect(TRect{0, 0, 12, 9});
        TClipboard::Instance().Assign(clip);
        Idle();
        MainPointer().Click(ViewPoint(40, 40)); // the view takes the focus
        TypeKey(Qt::Key_V, Qt::ControlModifier);
        Idle();
        ASSERT_EQ(State().Tool, ToolPlaceClip);
    }
    TBitmap shown, committed;
    shown.Assign(Working());
    committed.Assign(State().BackupBitmap);
    ASSERT_FALSE(SameBitmap(shown, committed)) << "no mark on view";

    const bool cancelled = WithDialog(
        [&] { (Form1->*c.command)->trigger(); },
        [&](QWidget* w) {
            if (c.byEscape)
                TypeKey(Qt::Key_Escape);
            else
                Pointer::ClickCentre(w->findChild<QWidget*>(QStringLiteral("CancelBtn")));
        });
    ASSERT_TRUE(cancelled);
    EXPECT_TRUE(SameBitmap(Working(), shown)) << "the mark went from view";
    EXPECT_TRUE(SameBitmap(State().BackupBitmap, committed));

    if (c.mark == Mark::Frame) {
        TypeKey(Qt::Key_C, Qt::ControlModifier);
        Idle();
        EXPECT_TRUE(ClipboardHoldsBlock(committed, 5, 5, 25, 20));
    } else {
        // The clip still moves with the next drag, and shows where it lands.
        p.Drag(ViewPoint(3, 3), ViewPoint(23, 13));
        Idle();
        EXPECT_EQ(Working().PixelColor(25, 15) & 0xFFFFFFu, 0xFF0000u);
    }
    EXPECT_TRUE(errors.isEmpty()) << errors.join('\n').toStdString();
}

std::vector<CancelCase> CancelCases() {
    std::vector<CancelCase> v;
    for (Mark m : {Mark::Frame, Mark::Clip}) {
        const std::string on = m == Mark::Frame ? "Frame" : "Clip";
        v.push_back({"Thresholding" + on, m, &Ui::TForm1::Thresholding1, true});
        v.push_back({"LowPass" + on, m, &Ui::TForm1::LowPassFiltering1, false});
        v.push_back({"FlipRotate" + on, m, &Ui::TForm1::FlipRotate1, m == Mark::Clip});
    }
    return v;
}

INSTANTIATE_TEST_SUITE_P(Dialogs, CancelKeepsMarksTest, testing::ValuesIn(CancelCases()),
                         [](const auto& info) { return info.param.name; });

// ---- nothing selected ----

TEST_F(InputTest, CopyAndCutWithNothingSelectedLeaveAnotherProgramsPicture) {
    QImage other(7, 3, QImage::Format_RGB32);
    other.fill(QColor(10, 200, 30));
    QGuiApplication::clipboard()->setImage(other);
    Idle();
    TBitmap picture;
    picture.Assign(State().BackupBitmap);
    MainPointer().Click(ViewPoint(12, 12)); // a click selects nothing
    for (Qt::Key key : {Qt::Key_C, Qt::Key_X}) {
        TypeKey(key, Qt::ControlModifier);
        Idle();
        const QImage now = QGuiApplication::clipboard()->image();
        EXPECT_EQ(now.size(), other.size()) << "the clipboard lost its picture";
        EXPECT_EQ(now.pixel(3, 1) & 0xFFFFFFu, QColor(10, 200, 30).rgb() & 0xFFFFFFu);
        EXPECT_TRUE(Form1->Paste1->isEnabled());
    }
    EXPECT_TRUE(SameBitmap(State().BackupBitmap, picture));
}

// ---- the Help item of the menu bar ----

class HelpItemKeysTest : public InputTest {
  protected:
    void SetUp() override {
        InputTest::SetUp();
        Form1->activateWindow();
        (void)QTest::qWaitForWindowActive(Form1);
        // The zoom box picked last has the focus: no key may reach it while the bar is active.
        PickZoom(5);
        TypeKey(Qt::Key_F10);
        TypeKey(Qt::Key_Left); // from File round to Help
    }
    bool HelpMarked() const {
        return Form1->MainMenu1->activeAction() == Form1->Help1 &&
               QApplication::activePopupWidget() == nullptr;
    }
};

TEST_F(HelpItemKeysTest, ReturnDownOrUpShowsTheAboutBox) {
    for (Qt::Key key : {Qt::Key_Return, Qt::Key_Down, Qt::Key_Up}) {
        SCOPED_TRACE(key);
        ASSERT_TRUE(HelpMarked());
        auto shown = std::make_shared<bool>(false);
        WhenModal([shown](QWidget* w) {
            *shown = w == HelpDlg;
            TypeKey(Qt::Key_Escape);
        });
        TypeKey(key);
        QTest::qWait(50);
        Idle();
        EXPECT_TRUE(*shown) << "the About box did not show";
        EXPECT_EQ(Form1->MainMenu1->activeAction(), nullptr);
        EXPECT_EQ(Form1->ComboBox1->currentText(), QStringLiteral("200%"));
        TypeKey(Qt::Key_F10);
        TypeKey(Qt::Key_Left);
    }
}

TEST_F(HelpItemKeysTest, EscapeOrAltLeavesTheBarAndNoKeyReachesTheZoomBox) {
    for (Qt::Key leave : {Qt::Key_Escape, Qt::Key_Alt}) {
        SCOPED_TRACE(leave);
        ASSERT_TRUE(HelpMarked());
        TypeKey(Qt::Key_8); // a key of the box's text
        TypeKey(leave, leave == Qt::Key_Alt ? Qt::AltModifier : Qt::NoModifier);
        Idle();
        EXPECT_EQ(Form1->MainMenu1->activeAction(), nullptr) << "Help stays marked";
        EXPECT_EQ(Form1->ComboBox1->currentText(), QStringLiteral("200%"));
        TypeKey(Qt::Key_F10);
        TypeKey(Qt::Key_Left);
    }
    // Right moves on from Help round to the File menu, which opens.
    ASSERT_TRUE(HelpMarked());
    TypeKey(Qt::Key_Right);
    EXPECT_EQ(qobject_cast<QMenu*>(QApplication::activePopupWidget()), Form1->File1);
    TypeKey(Qt::Key_Escape);
    TypeKey(Qt::Key_Escape);
}

// ---- the question about unsaved changes ----

struct AnswerCase {
    std::string name;
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
    bool discarded; // else cancelled
};

std::ostream& operator<<(std::ostream& os, const AnswerCase& c) {
    return os << c.name;
}

class QuestionKeysTest : public InputTest, public testing::WithParamInterface<AnswerCase> {};

TEST_P(QuestionKeysTest, EachAnswerHasAKeyOfItsOwn) {
    Form1->Complement1->trigger();
    Idle();
    ASSERT_TRUE(PictureChanged(State()));
    QStringList captions;
    WhenModal([&captions](QWidget* w) {
        auto* box = qobject_cast<QMessageBox*>(w);
        ASSERT_NE(box, nullptr);
        for (QMessageBox::StandardButton b :
             {QMessageBox::Save, QMessageBox::Discard, QMessageBox::Cancel})
            captions << box->button(b)->text();
        TypeKey(GetParam().key, GetParam().modifiers);
        QTest::qWait(300); // a button's animated click
        if (box->isVisible())
            box->reject();
    });
    const bool goesOn = Form1->MaySetPictureAside();
    EXPECT_EQ(captions, (QStringList{"&Save", "&Discard", "&Cancel"}));
    EXPECT_EQ(goesOn, GetParam().discarded);
}

INSTANTIATE_TEST_SUITE_P(Keys, QuestionKeysTest,
                         testing::Values(AnswerCase{"AltD", Qt::Key_D, Qt::AltModifier, true},
                                         AnswerCase{"D", Qt::Key_D, Qt::NoModifier, true},
                                         AnswerCase{"AltC", Qt::Key_C, Qt::AltModifier, false},
                                         AnswerCase{"Escape", Qt::Key_Escape, Qt::NoModifier,
                                                    false}),
                         [](const auto& info) { return info.param.name; });

} // namespace
