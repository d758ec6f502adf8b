// Every command that gives the picture another size leaves the view at the scale shown (a fit
// fits the new size), never the new picture stretched over the old view; the status bar's
// panel names the size on view, a live preview's included.
#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QSpinBox>
#include <QTest>

#include <cstring>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "InputFixture.h"
#include "dialogs/NewPictureDlg.h"
#include "editing/Zoom.h"

namespace {

// How the picture is shown before the command: a level of the zoom box, or Fit to Window.
struct ZoomCase {
    // Serves both as the test's suffix, through the name generator of the suite, and as the
    // printed parameter. Googletest accepts only letters, digits and underscores in a test name.
    const char* name;
    int item; // the zoom box's item; -1: Fit to Window
};

// Googletest finds this by the argument's type, so it has to stay in the namespace of ZoomCase;
// without it a failure would print the parameter as raw bytes.
std::ostream& operator<<(std::ostream& os, const ZoomCase& c) {
    return os << c.name;
}

// Each zoom case runs the whole list of commands. LoadFramed sets up the picture and the zoom, a
// command changes the picture, then ExpectShown and ExpectScaleKept compare the form's state with
// the size the command returned.
class ViewSizeFollowsTest : public InputTest, public ::testing::WithParamInterface<ZoomCase> {
  public:
    // A white picture with a pattern inside a white border (which Auto Crop takes off).
    void LoadFramed() {
        TBitmap inner, b;
        FillPattern(inner, 90, 50, pf24bit, 3);
        // The 90 x 50 pattern goes to (12, 9) of a 120 x 80 picture, which leaves white margins of
        // 12 left, 18 right, 9 above and 21 below. The unequal margins mean that Auto Crop has to
        // find each side by itself.
        b.Allocate(120, 80, pf24bit, false);
        for (int y = 0; y < 80; ++y)
            std::memset(b.ScanLine(y), 0xFF, 120 * 3);
        for (int y = 0; y < 50; ++y)
            std::memcpy(b.ScanLine(y + 9) + 12 * 3, inner.ScanLine(y), 90 * 3);
        LoadPicture(b);
        Form1->activateWindow();
        (void)QTest::qWaitForWindowActive(Form1);
        MainPointer().Click(ViewPoint(1, 1));
        Idle();
        if (GetParam().item >= 0) {
            PickZoom(GetParam().item);
        } else {
            TypeKey(Qt::Key_B, Qt::ControlModifier);
        }
        Idle();
        // ViewOf reads the current factor, so this shows that the view agrees with the factor, not
        // that the factor is the level asked for; ExpectScaleKept compares the level after the
        // command.
        ASSERT_EQ(Form1->Image1->size(), ViewOf(QSize(120, 80))) << "before the command";
    }
    // The view's size for a picture of that size at the scale shown.
    QSize ViewOf(QSize picture) const {
        // The factor is picture pixels per view pixel: 2 at 50 %, 0.5 at 200 %. A 150 x 70 picture
        // is thus 75 x 35 on view at 50 % and 300 x 140 at 200 %. Fractions, which a fit can give,
        // are cut off rather than rounded.
        const double f = TForm1Probe::Editor(*Form1).ScaleFactor;
        return QSize(int(picture.width() / f), int(picture.height() / f));
    }
    QString Panel() const { return Form1->findChild<QLabel*>("PicturePanel1")->text(); }
    // The view and the panel follow the picture on view, which has that size.
    void ExpectShown(QSize size, const std::string& when) {
        QApplication::processEvents();
        EXPECT_EQ(QSize(Working().Width(), Working().Height()), size) << when;
        EXPECT_EQ(Form1->Image1->size(), ViewOf(size)) << when;
        // The comma after the height keeps 120 x 80 from matching a panel that says 120 x 800. The
        // bits between size and scale are not compared.
        EXPECT_TRUE(
            Panel().startsWith(QStringLiteral("%1 x %2, ").arg(size.width()).arg(size.height())))
            << when << ": " << Panel().toStdString();
        // The leading comma and space make the whole scale field match: a box at 50% does not pass
        // against a panel at 150%.
        EXPECT_TRUE(
            Panel().endsWith(QStringLiteral(", ") + Form1->ComboBox1->currentText().trimmed()))
            << when << ": " << Panel().toStdString() << " at "
            << Form1->ComboBox1->currentText().toStdString();
    }
    // After the command: the scale is still the level picked, or a fit of the new size (Fit
    // to Window again changes nothing); a new picture comes at 100 %.
    void ExpectScaleKept(bool newPicture, const std::string& when) {
        // Read before the fit branch types Ctrl+B, so the text compared is the one the command
        // left behind.
        const QString text = Form1->ComboBox1->currentText();
        if (newPicture) {
            EXPECT_EQ(State().ScaleFactor, 1.0f) << when;
            EXPECT_EQ(text, QStringLiteral("100%")) << when;
        } else if (GetParam().item >= 0) {
            EXPECT_EQ(State().ScaleFactor, ZoomLevels[GetParam().item].Factor) << when;
            EXPECT_EQ(text, QLatin1String(ZoomLevels[GetParam().item].Text)) << when;
        } else {
            // Fitting again must be a no-op. Had the command kept the old picture's fit, the
            // second fit would change the size or the factor.
            const QSize view = Form1->Image1->size();
            const float factor = State().ScaleFactor;
            TypeKey(Qt::Key_B, Qt::ControlModifier);
            Idle();
            EXPECT_EQ(Form1->Image1->size(), view) << when << ": not fitted again";
            EXPECT_EQ(State().ScaleFactor, factor) << when;
            EXPECT_EQ(text, QStringLiteral("%1%").arg(qRound(100.0 / factor))) << when;
        }
    }
    // Selects a rectangle of the picture by dragging over the view.
    void SelectPicturePart(QRect part) {
        // Picture to view: pixel (10, 8) lies at (20, 16) at 200 % and at (5, 4) at 50 %. Since
        // whole view pixels are used, the selection can differ slightly from the part asked for,
        // so callers read it back with SelectionOf.
        const double f = State().ScaleFactor;
        const auto at = [this, f](QPoint p) { return ViewPoint(int(p.x() / f), int(p.y() / f)); };
        MainPointer().Drag(at(part.topLeft()), at(part.bottomRight()));
        Idle();
    }
    // Types a number over the whole text of a spin box.
    static void TypeInto(QSpinBox* box, int value) {
        Pointer::ClickCentre(box);
        // Selecting everything first makes the digits replace the old number instead of joining
        // it.
        TypeKey(Qt::Key_A, Qt::ControlModifier);
        TypeText(QString::number(value));
    }
    static void ClickOk(QWidget* dialog) {
        Pointer::ClickCentre(dialog->findChild<QPushButton*>(QStringLiteral("OKBtn")));
    }
};

struct Command {
    const char* name;
    // Runs the command as a person does; gives the picture's expected size.
    std::function<QSize()> run;
    // Set for commands that open another picture, which is expected at 100 % whatever the zoom was
    // before.
    bool newPicture = false;
};

TEST_P(ViewSizeFollowsTest, EveryNewSizeIsShownAtTheScaleShown) {
    const std::vector<Command> commands = {
        {"Resize...",
         [this] {
             WithDialog([] { TypeKey(Qt::Key_R, Qt::ControlModifier); },
                        [](QWidget* d) {
                            // Only the width is typed; the height must follow in proportion, 80 *
                            // 60 / 120 = 40.
                            TypeInto(d->findChild<QSpinBox*>(QStringLiteral("Width1")), 60);
                            ClickOk(d);
                        });
             return QSize(60, 40);
         }},
        {"Canvas Size...",
         [this] {
             WithDialog([] { TypeKey(Qt::Key_R, Qt::ControlModifier | Qt::ShiftModifier); },
                        [](QWidget* d) {
                            // Both sides are typed, one growing and one shrinking, so the
                            // proportions change and a fit has to be worked out anew.
                            TypeInto(d->findChild<QSpinBox*>(QStringLiteral("Width1")), 150);
                            TypeInto(d->findChild<QSpinBox*>(QStringLiteral("Height1")), 70);
                            ClickOk(d);
                        });
             return QSize(150, 70);
         }},
        {"Crop to Selection",
         [this] {
             SelectPicturePart(QRect(QPoint(10, 8), QPoint(70, 50)));
             // Taken before the crop, as the expected size is that of the selection really made.
             const TRect s = SelectionOf(State());
             EXPECT_GT(s.Width(), 40);
             EXPECT_GT(s.Height(), 30);
             TypeKey(Qt::Key_X, Qt::ControlModifier | Qt::ShiftModifier);
             Idle();
             return QSize(s.Width(), s.Height());
         }},
        {"Auto Crop",
         [this] {
             TypeKey(Qt::Key_X, Qt::ControlModifier | Qt::AltModifier);
             Idle();
             return QSize(90, 50);
         }},
        {"Rotate..., its preview and OK",
         [this] {
             // Filled while the dialog is open and returned after OK, so the finished picture must
             // have exactly the previewed size.
             QSize previewed;
             const bool shown = WithDialog(
                 [] { Form1->findChild<QAction*>(QStringLiteral("Rotate1"))->trigger(); },
                 [this, &previewed](QWidget* d) {
                     for (int i = 0; i < 10; ++i)
                         TypeKey(Qt::Key_PageUp); // 10 degrees: a larger canvas
                     // Ten key presses give 100, so the slider counts tenths of a degree.
                     EXPECT_EQ(d->findChild<QSlider*>(QStringLiteral("Slider1"))->value(), 100);
                     previewed = QSize(Working().Width(), Working().Height());
                     EXPECT_GT(previewed.width(), 120);
                     EXPECT_GT(previewed.height(), 80);
                     ExpectShown(previewed, "in the preview");
                     ClickOk(d);
                 });
             EXPECT_TRUE(shown);
             return previewed;
         }},
        {"Rotate..., its preview and Cancel",
         [this] {
             WithDialog(
                 [] { Form1->findChild<QAction*>(QStringLiteral("Rotate1"))->trigger(); },
                 [this](QWidget* d) {
                     TypeKey(Qt::Key_PageDown);
                     // The size is Working()'s own, so what is tested here is the view and the
                     // panel; the next check shows that the preview did change the picture.
                     ExpectShown(QSize(Working().Width(), Working().Height()), "in the preview");
                     EXPECT_NE(Working().Width(), 120);
                     Pointer::ClickCentre(d->findChild<QPushButton*>(QStringLiteral("CancelBtn")));
                 });
             return QSize(120, 80);
         }},
        {"a quarter turn",
         [this] {
             RunFlipRotate(2);
             Idle();
             return QSize(80, 120);
         }},
        {"Resize, then Undo and Redo",
         [this] {
             WithDialog([] { TypeKey(Qt::Key_R, Qt::ControlModifier); },
                        [](QWidget* d) {
                            TypeInto(d->findChild<QSpinBox*>(QStringLiteral("Width1")), 180);
                            ClickOk(d);
                        });
             // The steps on the way are checked here; the size after Redo is left to the loop
             // below.
             ExpectShown(QSize(180, 120), "resized");
             TypeKey(Qt::Key_Z, Qt::ControlModifier);
             Idle();
             ExpectShown(QSize(120, 80), "undone");
             TypeKey(Qt::Key_Y, Qt::ControlModifier);
             Idle();
             return QSize(180, 120);
         }},
        {"Paste as New Picture",
         [this] {
             SelectPicturePart(QRect(QPoint(20, 10), QPoint(60, 70)));
             const TRect s = SelectionOf(State());
             TypeKey(Qt::Key_C, Qt::ControlModifier);
             Idle();
             // The shortcut does nothing while its action is disabled, so the paste waits until
             // the copy has enabled it.
             EXPECT_TRUE(QTest::qWaitFor(
                 [] {
                     return Form1->findChild<QAction*>(QStringLiteral("PasteAsNew1"))->isEnabled();
                 },
                 5000));
             TypeKey(Qt::Key_V, Qt::ControlModifier | Qt::AltModifier);
             Idle();
             return QSize(s.Width(), s.Height());
         },
         true},
        {"File > New",
         [this] {
             WithDialog([] { TypeKey(Qt::Key_N, Qt::ControlModifier); },
                        [](QWidget* d) {
                            auto* dlg = qobject_cast<TNewPictureDlg*>(d);
                            // ASSERT_NE returns without a value, which works because this lambda
                            // returns void.
                            ASSERT_NE(dlg, nullptr);
                            TypeInto(dlg->WidthEdit, 50);
                            TypeInto(dlg->HeightEdit, 140);
                            ClickOk(d);
                        });
             return QSize(50, 140);
         },
         true},
    };
    for (const Command& c : commands) {
        SCOPED_TRACE(c.name);
        // A fresh picture and zoom for each command, so no command depends on what the one before
        // it left.
        LoadFramed();
        const QSize size = c.run();
        Idle();
        // Comes before ExpectScaleKept, which in the fit case types Ctrl+B and could put right a
        // view that the command left wrong.
        ExpectShown(size, "after");
        ExpectScaleKept(c.newPicture, "after");
    }
    EXPECT_TRUE(errors.isEmpty()) << errors.join("\n").toStdString();
}

// Items 1 and 5 are the 50 % and 200 % levels, one on each side of 100 %; -1 takes the Ctrl+B
// path.
INSTANTIATE_TEST_SUITE_P(Zoom, ViewSizeFollowsTest,
                         ::testing::Values(ZoomCase{"At50", 1}, ZoomCase{"At200", 5},
                                           ZoomCase{"Fit", -1}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
