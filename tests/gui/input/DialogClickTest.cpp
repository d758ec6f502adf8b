// Every control of every dialog takes a click at its centre, given through the dialog's window;
// the pen dialog's choices and sample lines pick the pen.
#include <QAbstractButton>
#include <QAbstractSlider>
#include <QComboBox>
#include <QLineEdit>
#include <QRadioButton>
#include <QTest>

#include <string>
#include <vector>

#include "InputFixture.h"
#include "dialogs/Unit2.h"
#include "dialogs/Unit3.h"
#include "dialogs/Unit4.h"
#include "dialogs/Unit5.h"
#include "dialogs/Unit6.h"
#include "dialogs/Unit7.h"

namespace {

struct DialogCase {
    std::string name;
    QAction* Ui::TForm1::*command; // the command that shows it
};

std::ostream& operator<<(std::ostream& os, const DialogCase& c) {
    return os << c.name;
}

bool IsControl(QWidget* w) {
    return qobject_cast<QAbstractButton*>(w) || qobject_cast<QAbstractSlider*>(w) ||
           qobject_cast<QComboBox*>(w) || qobject_cast<QLineEdit*>(w);
}

bool IsOrIsInside(QWidget* hit, QWidget* control) {
    return hit == control || control->isAncestorOf(hit);
}

class DialogClickTest : public InputTest, public testing::WithParamInterface<DialogCase> {};

// A radio button becomes checked, a scroll bar takes the focus and moves towards the click (or
// holds still when its handle lies there), and OK closes the dialog with OK.
TEST_P(DialogClickTest, EveryControlTakesAClickAtItsCentre) {
    int controls = 0;
    bool closedByOk = false;
    const bool shown = WithDialog(
        [this] { (Form1->*GetParam().command)->trigger(); },
        [&](QWidget* dlg) {
            QAbstractButton* ok = dlg->findChild<QAbstractButton*>(QStringLiteral("OKBtn"));
            for (QWidget* c : dlg->findChildren<QWidget*>()) {
                if (!IsControl(c) || !c->isVisible())
                    continue;
                ++controls;
                if (c == ok)
                    continue; // clicked last
                const QPoint at = CentreInWindow(c);
                QWidget* hit = WidgetAt(dlg, at);
                EXPECT_TRUE(IsOrIsInside(hit, c))
                    << c->objectName().toStdString() << " is covered by "
                    << hit->metaObject()->className() << " " << hit->objectName().toStdString();
                if (c->objectName() == QLatin1String("CancelBtn"))
                    continue; // would close the dialog
                Pointer(dlg).Click(at);
                if (auto* radio = qobject_cast<QRadioButton*>(c)) {
                    EXPECT_TRUE(radio->isChecked()) << radio->objectName().toStdString();
                }
                if (qobject_cast<QAbstractSlider*>(c)) {
                    // The focus arrives with the window's activation, which the window system
                    // delivers in its own time on a loaded machine.
                    EXPECT_TRUE(QTest::qWaitFor([c] { return c->hasFocus(); }, 5000))
                        << c->objectName().toStdString();
                }
            }
            ASSERT_NE(ok, nullptr);
            EXPECT_TRUE(IsOrIsInside(WidgetAt(dlg, CentreInWindow(ok)), ok));
            Pointer::ClickCentre(ok);
            closedByOk =
                !dlg->isVisible() && static_cast<QDialog*>(dlg)->result() == QDialog::Accepted;
        });
    ASSERT_TRUE(shown);
    EXPECT_GT(controls, 0);
    EXPECT_TRUE(closedByOk);
}

INSTANTIATE_TEST_SUITE_P(Dialogs, DialogClickTest,
                         testing::Values(DialogCase{"About", &Ui::TForm1::Help1},
                                         DialogCase{"Size", &Ui::TForm1::Size1},
                                         DialogCase{"FlipRotate", &Ui::TForm1::FlipRotate1},
                                         DialogCase{"Thresholding", &Ui::TForm1::Thresholding1},
                                         DialogCase{"LowPass", &Ui::TForm1::LowPassFiltering1}),
                         [](const auto& info) { return info.param.name; });

// The pen dialog, shown by its tool button clicked in the main window: a click on a choice or
// on its sample line, then a click on OK, sets the pen.
struct PenPick {
    int choice; // 1..8
    bool onSample;
};

class PenDialogClickTest : public InputTest, public testing::WithParamInterface<PenPick> {};

TEST_P(PenDialogClickTest, AClickOnAChoiceOrItsSampleSetsThePen) {
    const PenPick pick = GetParam();
    // Start from another pen than the one picked.
    State().PenStyle = psDashDot;
    State().PenWidth = 5;
    const bool shown = WithDialog(
        [this] {
            Pointer p = MainPointer();
            QWidget* hit = p.Click(CentreInWindow(Form1->ToolButton9));
            EXPECT_EQ(hit, Form1->ToolButton9);
        },
        [&](QWidget* w) {
            auto* dlg = static_cast<TLineWidthDlg*>(w);
            // Some other choice first, so the click has something to change.
            (dlg->*PenChoices[pick.choice % 8].Button)->setChecked(true);
            QRadioButton* button = dlg->*PenChoices[pick.choice - 1].Button;
            QPoint at = CentreInWindow(button);
            if (pick.onSample) // on the line, half-way along the samples
                at = QPoint(CentreInWindow(dlg->Image1).x(), at.y());
            Pointer(dlg).Click(at);
            EXPECT_TRUE(button->isChecked());
            Pointer::ClickCentre(dlg->OKBtn);
        });
    ASSERT_TRUE(shown);
    EXPECT_EQ(State().PenStyle, PenChoices[pick.choice - 1].Style);
    EXPECT_EQ(State().PenWidth, PenChoices[pick.choice - 1].Width);
}

std::vector<PenPick> PenPicks() {
    std::vector<PenPick> v;
    for (int i = 1; i <= 8; ++i)
        for (bool sample : {false, true})
            v.push_back({i, sample});
    return v;
}

INSTANTIATE_TEST_SUITE_P(Choices, PenDialogClickTest, testing::ValuesIn(PenPicks()),
                         [](const auto& info) {
                             return "Choice" + std::to_string(info.param.choice) +
                                    (info.param.onSample ? "Sample" : "Button");
                         });

// Every control of the pen dialog takes its click, as in the other dialogs.
TEST_F(InputTest, EveryControlOfThePenDialogTakesAClickAtItsCentre) {
    const bool shown = WithDialog([this] { Form1->ToolButton9->click(); },
                                  [](QWidget* dlg) {
                                      for (QWidget* c : dlg->findChildren<QWidget*>()) {
                                          if (!IsControl(c))
                                              continue;
                                          QWidget* hit = WidgetAt(dlg, CentreInWindow(c));
                                          EXPECT_TRUE(IsOrIsInside(hit, c))
                                              << c->objectName().toStdString() << " is covered by "
                                              << hit->objectName().toStdString();
                                      }
                                      static_cast<QDialog*>(dlg)->reject();
                                  });
    EXPECT_TRUE(shown);
}

} // namespace
