// What the windows show: every label of every window holds its whole text in the font in use
// (screenshots of each window go to $PICTAVO_SCREENSHOTS when it is set, to look at); the
// picture sits at left 80, top 72 of the client area, which includes the tool bar; and a window
// opens wholly on its screen.
#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QDir>
#include <QLabel>
#include <QRadioButton>
#include <QScreen>
#include <QStyle>
#include <QStyleOptionButton>

#include <string>

#include "InputFixture.h"
#include "bitmap/TCanvas.h"
#include "toolkit/WindowPlacement.h"

namespace {

void SaveScreenshot(QWidget* w, const QString& name) {
    const QString dir = qEnvironmentVariable("PICTAVO_SCREENSHOTS");
    if (dir.isEmpty())
        return;
    QDir().mkpath(dir);
    w->grab().save(QDir(dir).filePath(name + QStringLiteral(".png")));
}

// The width a button's style leaves for its caption.
int CaptionRoom(QAbstractButton* b) {
    QStyle::SubElement part = QStyle::SE_PushButtonContents;
    QStyleOptionButton option;
    option.initFrom(b);
    option.text = b->text();
    if (qobject_cast<QRadioButton*>(b)) {
        part = QStyle::SE_RadioButtonContents;
    } else if (qobject_cast<QCheckBox*>(b)) {
        part = QStyle::SE_CheckBoxContents;
    }
    return b->style()->subElementRect(part, &option, b).width();
}

// Every label of w, and every caption of a button, shows its text whole: its size holds its
// text's in the window's font, and it lies inside the window.
void ExpectLabelsWhole(QWidget* w, const std::string& window) {
    int labels = 0;
    for (QWidget* label : w->findChildren<QWidget*>()) {
        const bool captioned =
            (qobject_cast<QLabel*>(label) && !static_cast<QLabel*>(label)->text().isEmpty()) ||
            (qobject_cast<QAbstractButton*>(label) &&
             !static_cast<QAbstractButton*>(label)->text().trimmed().isEmpty());
        if (!captioned || !label->isVisible())
            continue;
        ++labels;
        const std::string name = window + "." + label->objectName().toStdString();
        if (auto* button = qobject_cast<QAbstractButton*>(label)) {
            // The part of the button that holds its caption holds the caption's width.
            EXPECT_GE(CaptionRoom(button), button->fontMetrics().horizontalAdvance(button->text()))
                << name << " is cut off";
        } else {
            const QSize hint = label->sizeHint();
            EXPECT_GE(label->width(), hint.width()) << name << " is cut off";
            EXPECT_GE(label->height(), hint.height()) << name;
        }
        const QRect inWindow(label->mapTo(w, QPoint(0, 0)), label->size());
        EXPECT_TRUE(w->rect().contains(inWindow))
            << name << " runs out of the window: " << inWindow.x() << "," << inWindow.y() << " "
            << inWindow.width() << "x" << inWindow.height();
    }
    EXPECT_GT(labels, 0) << window;
}

struct WindowCase {
    std::string name;
    std::function<void()> show; // the command that shows it, or nothing for the main window
};

std::ostream& operator<<(std::ostream& os, const WindowCase& c) {
    return os << c.name;
}

class LabelTest : public InputTest, public testing::WithParamInterface<WindowCase> {};

TEST_P(LabelTest, EveryLabelShowsItsWholeText) {
    const std::string name = GetParam().name;
    if (!GetParam().show) {
        Form1->SetPanelText(0, QStringLiteral("X=10000"));
        Form1->SetPanelText(1, QStringLiteral("Y=10000"));
        Idle();
        SaveScreenshot(Form1, QString::fromStdString(name));
        ExpectLabelsWhole(Form1, name);
        return;
    }
    const bool shown = WithDialog(GetParam().show, [&](QWidget* dlg) {
        SaveScreenshot(dlg, QString::fromStdString(name));
        ExpectLabelsWhole(dlg, name);
        static_cast<QDialog*>(dlg)->reject();
    });
    EXPECT_TRUE(shown);
}

INSTANTIATE_TEST_SUITE_P(
    Windows, LabelTest,
    testing::Values(WindowCase{"Main", {}}, WindowCase{"About", [] { Form1->Help1->trigger(); }},
                    WindowCase{"Size", [] { Form1->Size1->trigger(); }},
                    WindowCase{"FlipRotate", [] { Form1->FlipRotate1->trigger(); }},
                    WindowCase{"Pen", [] { Form1->ToolButton9->click(); }},
                    WindowCase{"Thresholding", [] { Form1->Thresholding1->trigger(); }},
                    WindowCase{"LowPass", [] { Form1->LowPassFiltering1->trigger(); }}),
    [](const auto& info) { return info.param.name; });

// The picture's top-left pixel shows at (80, 72) of the client area, the tool bar's 33 rows
// included; the pixels left of it and above it are the window's own.
TEST_F(InputTest, ThePictureSitsAtLeft80Top72OfTheClientArea) {
    TBitmap picture;
    picture.Allocate(30, 20, pf24bit);
    picture.Canvas().Brush.Color = 0x0000FF; // red
    picture.Canvas().FillRect(TRect{0, 0, 30, 20});
    LoadPicture(picture);
    const QImage client = Form1->ClientArea->grab().toImage();
    const qreal dpr = client.devicePixelRatio();
    EXPECT_EQ(client.pixelColor(QPoint(80, 72) * dpr), QColor(Qt::red));
    EXPECT_EQ(client.pixelColor(QPoint(109, 91) * dpr), QColor(Qt::red));
    EXPECT_NE(client.pixelColor(QPoint(79, 72) * dpr), QColor(Qt::red));
    EXPECT_NE(client.pixelColor(QPoint(80, 71) * dpr), QColor(Qt::red));
    EXPECT_EQ(Form1->ToolBar1->mapTo(Form1->ClientArea, QPoint(0, 0)), QPoint(0, 0));
    EXPECT_EQ(Form1->ToolBar1->height(), 33);
}

struct PlaceCase {
    std::string name;
    QSize outer;
    QPoint wanted;
    QPoint placed;
};

std::ostream& operator<<(std::ostream& os, const PlaceCase& c) {
    return os << c.name;
}

class PlacementTest : public testing::TestWithParam<PlaceCase> {};

// On a 1280 x 1024 screen at a scale factor of 2 the window works in a 640 x 512 screen.
TEST_P(PlacementTest, TheWindowLiesWhollyOnTheScreen) {
    const QRect screen(0, 0, 640, 512);
    EXPECT_EQ(PlaceInside(GetParam().outer, GetParam().wanted, screen), GetParam().placed);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PlacementTest,
    testing::Values(PlaceCase{"FitsWhereWanted", {300, 200}, {188, 113}, {188, 113}},
                    PlaceCase{"MainWindowAtScale2", {544, 383}, {188, 113}, {96, 113}},
                    PlaceCase{"TooLowMovesUp", {300, 450}, {188, 113}, {188, 62}},
                    PlaceCase{"LargerThanTheScreenAtItsCorner", {700, 600}, {188, 113}, {0, 0}},
                    PlaceCase{"LeftOfTheScreenMovesIn", {300, 200}, {-50, -10}, {0, 0}}),
    [](const auto& info) { return info.param.name; });

// The main window as the program makes it lies on its screen, frame included.
TEST_F(InputTest, TheMainWindowOpensWhollyOnItsScreen) {
    QScreen* screen = Form1->screen();
    ASSERT_NE(screen, nullptr);
    EXPECT_TRUE(screen->availableGeometry().contains(Form1->frameGeometry()))
        << Form1->frameGeometry().x() << "," << Form1->frameGeometry().y() << " "
        << Form1->frameGeometry().width() << "x" << Form1->frameGeometry().height();
}

} // namespace
