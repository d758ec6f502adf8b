// The keyboard in the program's dialogs, through the real commands: Enter presses the button
// that has the focus, and OK (the default button) when no button has it; Escape is Cancel.
// A dialog that closes with Cancel leaves the picture, the zoom and the pen as they were.

#include <QAbstractButton>
#include <QApplication>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>

#include <functional>
#include <ostream>
#include <sstream>

#include "dialogs/Unit3.h"
#include "dialogs/Unit4.h"
#include "dialogs/Unit5.h"
#include "dialogs/Unit6.h"
#include "dialogs/Unit7.h"
#include "support/FormsFixture.h"
#include "support/Input.h"

namespace {

enum class Dialog { Size, FlipRotate, Pen, Threshold, LowPass };
enum class Focus { Ok, Cancel, NoButton };

struct KeyCase {
    Dialog dialog;
    Focus focus;
    Qt::Key key;
    int result; // the modal result the dialog must close with
};

const char* DialogName(Dialog d) {
    switch (d) {
    case Dialog::Size:
        return "Size";
    case Dialog::FlipRotate:
        return "FlipRotate";
    case Dialog::Pen:
        return "Pen";
    case Dialog::Threshold:
        return "Threshold";
    case Dialog::LowPass:
        return "LowPass";
    }
    return "?";
}

void PrintTo(const KeyCase& c, std::ostream* os) {
    static const char* focus[] = {"OK", "Cancel", "NoButton"};
    *os << DialogName(c.dialog) << "_" << focus[int(c.focus)] << "_"
        << (c.key == Qt::Key_Escape  ? "Escape"
            : c.key == Qt::Key_Enter ? "Enter"
                                     : "Return");
}

TDialog* DialogOf(Dialog d) {
    switch (d) {
    case Dialog::Size:
        return SizeDlg;
    case Dialog::FlipRotate:
        return FlipRotateDlg;
    case Dialog::Pen:
        return LineWidthDlg;
    case Dialog::Threshold:
        return ThresholdDlg;
    case Dialog::LowPass:
        return LowPassDlg;
    }
    return nullptr;
}

// Where a person clicks a radio button: on its round indicator at the left.
QPoint IndicatorOf(QWidget* window, QAbstractButton* b) {
    return b->mapTo(window, QPoint(6, b->height() / 2));
}

// Sets a choice in the dialog that OK would act on, so that a wrong OK shows.
void ChooseSomething(Dialog d, QWidget* window) {
    switch (d) {
    case Dialog::Size:
        Pointer(window).Click(IndicatorOf(window, SizeDlg->RadioGroup1->Button(0)));
        break;
    case Dialog::FlipRotate:
        Pointer(window).Click(IndicatorOf(window, FlipRotateDlg->RadioGroup1->Button(1)));
        break;
    case Dialog::Pen:
        Pointer(window).Click(IndicatorOf(window, LineWidthDlg->RadioButton6));
        break;
    case Dialog::Threshold:
    case Dialog::LowPass: {
        // A click on the scroll bar's right-hand page area moves it a page on.
        QScrollBar* bar = static_cast<TDialog*>(window)->findChild<QScrollBar*>("ScrollBar1");
        Pointer(window).Click(
            bar->mapTo(window, QPoint(bar->width() - bar->height() - 4, bar->height() / 2)));
        break;
    }
    }
}

// Tab, as a person presses it, until the focus is where the case wants it.
bool TabTo(Focus focus, TDialog* dlg) {
    auto* ok = dlg->findChild<QPushButton*>("OKBtn");
    auto* cancel = dlg->findChild<QPushButton*>("CancelBtn");
    // Keys go where the focus is, once the dialog is the active window.
    if (!QTest::qWaitFor(
            [dlg] {
                return QApplication::focusWidget() && QApplication::focusWidget()->window() == dlg;
            },
            5000))
        return false;
    for (int i = 0; i < 20; ++i) {
        QWidget* f = QApplication::focusWidget();
        if (f && ((focus == Focus::Ok && f == ok) || (focus == Focus::Cancel && f == cancel) ||
                  (focus == Focus::NoButton && !qobject_cast<QPushButton*>(f))))
            return true;
        TypeKey(Qt::Key_Tab);
    }
    return false;
}

class DialogKeysTest : public FormsTest, public ::testing::WithParamInterface<KeyCase> {
  protected:
    void ShowThroughCommand(Dialog d) {
        switch (d) {
        case Dialog::Size:
            Form1->Size1->trigger();
            break;
        case Dialog::FlipRotate:
            Form1->FlipRotate1->trigger();
            break;
        case Dialog::Pen:
            Form1->ToolButton9->click();
            break;
        case Dialog::Threshold:
            Form1->Thresholding1->trigger();
            break;
        case Dialog::LowPass:
            Form1->LowPassFiltering1->trigger();
            break;
        }
    }
};

TEST_P(DialogKeysTest, KeyClosesWithTheFocusedOrDefaultButton) {
    const KeyCase& c = GetParam();
    TBitmap picture;
    FillPattern(picture, 40, 30, pf8bit, 5);
    LoadPicture(picture);
    const float factor = State().ScaleFactor;
    const int penWidth = State().PenWidth, penStyle = State().PenStyle;
    const QString zoomText = Form1->ComboBox1->currentText();

    bool focused = false, closed = false;
    WhenModal([&](QWidget* shown) {
        auto* dlg = qobject_cast<TDialog*>(shown);
        ASSERT_EQ(dlg, DialogOf(c.dialog));
        ChooseSomething(c.dialog, dlg);
        focused = TabTo(c.focus, dlg);
        if (focused)
            TypeKey(c.key);
        closed = !dlg->isVisible();
        if (!closed)
            dlg->reject();
    });
    ShowThroughCommand(c.dialog);
    Idle();

    ASSERT_TRUE(focused) << "the focus never reached the wanted widget";
    EXPECT_TRUE(closed) << "the key did not close the dialog";
    EXPECT_EQ(DialogOf(c.dialog)->ModalResult(), c.result);
    EXPECT_TRUE(errors.isEmpty()) << errors.join('\n').toStdString();
    if (c.result == mrCancel) {
        EXPECT_TRUE(SameBitmap(Working(), picture));
        EXPECT_TRUE(SameBitmap(State().BackupBitmap, picture));
        EXPECT_EQ(State().ScaleFactor, factor);
        EXPECT_EQ(Form1->ComboBox1->currentText(), zoomText);
        EXPECT_EQ(State().PenWidth, penWidth);
        EXPECT_EQ(State().PenStyle, penStyle);
    } else {
        // The choice made in the dialog took effect.
        switch (c.dialog) {
        case Dialog::Size:
            EXPECT_EQ(State().ScaleFactor, 4.0f);
            break;
        case Dialog::Pen:
            EXPECT_NE(State().PenWidth, penWidth);
            break;
        default:
            EXPECT_FALSE(SameBitmap(State().BackupBitmap, picture));
            break;
        }
    }
}

std::vector<KeyCase> AllCases() {
    std::vector<KeyCase> cases;
    for (Dialog d :
         {Dialog::Size, Dialog::FlipRotate, Dialog::Pen, Dialog::Threshold, Dialog::LowPass}) {
        cases.push_back({d, Focus::Cancel, Qt::Key_Return, mrCancel});
        cases.push_back({d, Focus::Cancel, Qt::Key_Enter, mrCancel});
        cases.push_back({d, Focus::Ok, Qt::Key_Return, mrOk});
        cases.push_back({d, Focus::Ok, Qt::Key_Escape, mrCancel});
        cases.push_back({d, Focus::NoButton, Qt::Key_Return, mrOk});
        cases.push_back({d, Focus::NoButton, Qt::Key_Escape, mrCancel});
    }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Dialogs, DialogKeysTest, ::testing::ValuesIn(AllCases()),
                         [](const auto& info) {
                             std::ostringstream os;
                             PrintTo(info.param, &os);
                             return os.str();
                         });

} // namespace
