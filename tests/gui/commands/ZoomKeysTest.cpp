// The zoom keys (Ctrl++, Ctrl+-, Ctrl+0), Ctrl and the wheel over the view, and View > Fit to
// Window: each lands where picking the zoom box's item does.
#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QWheelEvent>
#include <QtTest/qtestspontaneevent.h>

#include <string>
#include <vector>

#include "InputFixture.h"
#include "editing/Zoom.h"

namespace {

class ZoomKeysTest : public InputTest {
  public:
    void Load(int w, int h) {
        TBitmap b;
        FillPattern(b, w, h, pf24bit);
        LoadPicture(b);
        Form1->activateWindow();
        (void)QTest::qWaitForWindowActive(Form1);
        MainPointer().Click(ViewPoint(1, 1));
        Idle();
    }
    struct Shown {
        QSize view;
        float factor;
        std::string text;
        bool operator==(const Shown&) const = default;
    };
    Shown Now() {
        return {Form1->Image1->size(), State().ScaleFactor,
                Form1->ComboBox1->currentText().toStdString()};
    }
    void Key(Qt::Key k) {
        TypeKey(k, Qt::ControlModifier);
        Idle();
    }
    // Notches of the wheel at a point of the window, given to the widget there as the
    // platform gives them (spontaneous, so that they go on to its parents when it ignores
    // them).
    void Wheel(QPoint inWindow, int notches,
               Qt::KeyboardModifiers modifiers = Qt::ControlModifier) {
        QWidget* hit = WidgetAt(Form1, inWindow);
        const QPointF local = hit->mapFrom(Form1, inWindow);
        QWheelEvent event(local, hit->mapToGlobal(local), QPoint(), QPoint(0, 120 * notches),
                          Qt::NoButton, modifiers, Qt::NoScrollPhase, false);
        QSpontaneKeyEvent::setSpontaneous(&event);
        QApplication::sendEvent(hit, &event);
        Idle();
    }
};

std::ostream& operator<<(std::ostream& os, const ZoomKeysTest::Shown& s) {
    return os << s.view.width() << "x" << s.view.height() << " at " << s.factor << " '" << s.text
              << "'";
}

TEST_F(ZoomKeysTest, TheKeysStepThroughTheLevelsAsPickingThemDoes) {
    Load(120, 80);
    std::vector<Shown> picked;
    for (int i = 0; i < 6; ++i) {
        PickZoom(i);
        picked.push_back(Now());
    }
    MainPointer().Click(ViewPoint(1, 1));
    Key(Qt::Key_0);
    EXPECT_EQ(Now(), picked[ZoomLevel100]);
    // Up to 200 % and past it, down to 25 % and past it.
    const std::vector<int> up{4, 5, 5}, down{4, 3, 2, 1, 0, 0};
    for (int level : up) {
        Key(Qt::Key_Plus);
        EXPECT_EQ(Now(), picked[level]);
    }
    for (int level : down) {
        Key(Qt::Key_Minus);
        EXPECT_EQ(Now(), picked[level]);
    }
    Key(Qt::Key_Equal); // Ctrl+= where plus takes Shift
    EXPECT_EQ(Now(), picked[1]);
    Key(Qt::Key_0);
    EXPECT_EQ(Now(), picked[ZoomLevel100]);
    EXPECT_TRUE(errors.isEmpty()) << errors.join("\n").toStdString();
}

TEST_F(ZoomKeysTest, FitShowsTheWholePictureAtTheLargestScaleThatFits) {
    for (QSize size : {QSize(1500, 900), QSize(900, 1500), QSize(40, 30)}) {
        Load(size.width(), size.height());
        Key(Qt::Key_B);
        QScrollArea* area = Form1->ScrollBox1;
        const QSize room = area->viewport()->size() - QSize(Form1->Image1->x(), Form1->Image1->y());
        const QSize view = Form1->Image1->size();
        EXPECT_LE(view.width(), room.width()) << size.width();
        EXPECT_LE(view.height(), room.height()) << size.width();
        EXPECT_TRUE(view.width() >= room.width() - 1 || view.height() >= room.height() - 1)
            << "one side fills the room: " << view.width() << "x" << view.height();
        EXPECT_FALSE(area->horizontalScrollBar()->isVisible());
        EXPECT_FALSE(area->verticalScrollBar()->isVisible());
        const int percent = qRound(100.0 / State().ScaleFactor);
        EXPECT_EQ(Form1->ComboBox1->currentText(), QStringLiteral("%1%").arg(percent));
        // A point of the view maps into the picture as at any level.
        EXPECT_LT(ViewToPicture(view.width() - 1, State().ScaleFactor), size.width());
    }
}

TEST_F(ZoomKeysTest, TheNextLevelSteppedOrPickedLeavesTheFit) {
    Load(1500, 900); // fits at well under 50 %
    Key(Qt::Key_B);
    const double fitted = 100.0 / State().ScaleFactor;
    ASSERT_GT(fitted, 25.0);
    ASSERT_LT(fitted, 50.0);
    Key(Qt::Key_Plus);
    EXPECT_EQ(Form1->ComboBox1->currentText(), QStringLiteral("50%"));
    Key(Qt::Key_B);
    Key(Qt::Key_Minus);
    EXPECT_EQ(Form1->ComboBox1->currentText(), QStringLiteral("25%"));
    Key(Qt::Key_B);
    PickZoom(4);
    EXPECT_EQ(Form1->Image1->size(), QSize(2000, 1200));
}

TEST_F(ZoomKeysTest, FitToWindowFromTheViewMenuByThePointer) {
    Load(1500, 900);
    QMenuBar* bar = Form1->MainMenu1;
    QMenu* view = Form1->View1;
    MainPointer().Click(bar->mapTo(Form1, bar->actionGeometry(view->menuAction()).center()));
    ASSERT_TRUE(QTest::qWaitFor([view] { return view->isVisible(); }, 2000));
    auto* fit = Form1->findChild<QAction*>("FitToWindow1");
    ASSERT_NE(fit, nullptr);
    EXPECT_EQ(fit->shortcut(), QKeySequence(QStringLiteral("Ctrl+B")));
    Pointer(view).Click(view->actionGeometry(fit).center());
    Idle();
    EXPECT_LT(Form1->Image1->width(), 1500);
    EXPECT_FALSE(Form1->ScrollBox1->horizontalScrollBar()->isVisible());
}

// The picture's pixel under the pointer stays under it as the wheel zooms in and out.
TEST_F(ZoomKeysTest, CtrlWheelZoomsAboutThePointer) {
    Load(800, 600);
    PickZoom(ZoomLevel100);
    const QPoint at = ViewPoint(150, 100);
    const auto pixelUnder = [this, at] {
        const QPoint v = Form1->Image1->mapFrom(Form1, at);
        return QPoint(ViewToPicture(v.x(), State().ScaleFactor),
                      ViewToPicture(v.y(), State().ScaleFactor));
    };
    const QPoint before = pixelUnder();
    for (auto [notches, text] : {std::pair{1, "150%"}, {1, "200%"}, {-1, "150%"}}) {
        Wheel(at, notches);
        EXPECT_EQ(Form1->ComboBox1->currentText(), QLatin1String(text));
        EXPECT_LE((pixelUnder() - before).manhattanLength(), 2) << text;
    }
    // Two notches at once step twice; where the view no longer fills the area, the scroll
    // bars stop at their ends.
    Wheel(at, -2);
    EXPECT_EQ(Form1->ComboBox1->currentText(), QStringLiteral("75%"));
    // The wheel without Ctrl does not zoom.
    const int zoomed = Form1->Image1->width();
    Wheel(at, -1, Qt::NoModifier);
    EXPECT_EQ(Form1->Image1->width(), zoomed);
    EXPECT_EQ(Form1->ComboBox1->currentText(), QStringLiteral("75%"));
}

} // namespace

namespace {

// The status bar's panel says what the picture is and the scale it shows at, after each
// zoom, a fit and a new picture.
TEST_F(ZoomKeysTest, ThePicturePanelFollowsThePictureAndTheZoom) {
    Load(640, 480);
    auto* panel = Form1->findChild<QLabel*>("PicturePanel1");
    ASSERT_NE(panel, nullptr);
    EXPECT_TRUE(panel->isVisible());
    EXPECT_EQ(panel->text(), QStringLiteral("640 x 480, 24 bits, 100%"));
    PickZoom(1);
    EXPECT_EQ(panel->text(), QStringLiteral("640 x 480, 24 bits, 50%"));
    MainPointer().Click(ViewPoint(1, 1));
    Key(Qt::Key_B);
    EXPECT_EQ(panel->text(),
              QStringLiteral("640 x 480, 24 bits, %1").arg(Form1->ComboBox1->currentText()));
    TBitmap grey;
    FillPattern(grey, 7, 5, pf8bit);
    LoadPicture(grey);
    Idle();
    EXPECT_EQ(panel->text(), QStringLiteral("7 x 5, 8 bits, 100%"));
}

} // namespace
