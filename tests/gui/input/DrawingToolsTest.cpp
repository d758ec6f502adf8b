// The Tools menu, the tool keys on the focused view and the drawing tools through the window:
// clicks hit-tested from the window, keys to the focused widget.
#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QSpinBox>
#include <QTest>
#include <QToolButton>

#include "InputFixture.h"
#include "bitmap/FloodFill.h"
#include "bitmap/PenPixel.h"
#include "bitmap/TextRender.h"
#include "bitmap/ThinPen.h"
#include "editing/Tools.h"

namespace {

// Drives the main window's tools by mouse and key over a uniform grey 60 x 50 picture, then checks
// both the pixels and the editor state. Tests call FocusView first, pick a tool with Key, draw
// with Stroke or single clicks, and read the result with At. Expected pictures come either from
// single probe pixels or from a copy drawn directly with the bitmap routines. Tests set fields of
// State() straight, so a colour or width must be set before the stroke that uses it.
class DrawingToolsTest : public InputTest {
  protected:
    void SetUp() override {
        InputTest::SetUp();
        // Every byte of a row is 0x80, so a pixel nothing has drawn on reads 0x808080. The tests
        // use that value to tell untouched or undone places from drawn ones.
        TBitmap grey;
        grey.Allocate(60, 50, pf24bit);
        for (int y = 0; y < 50; ++y)
            std::fill_n(grey.ScanLine(y), grey.Stride(), std::uint8_t(0x80));
        LoadPicture(grey);
        Idle();
    }
    // A click on the view with the selection tool gives it the keyboard focus.
    void FocusView() {
        // (59, 49) is the last pixel of the 60 x 50 picture. This has to come before a tool is
        // chosen, as with a drawing tool the same click would be input to that tool.
        MainPointer().Click(ViewPoint(59, 49));
        Idle();
        ASSERT_EQ(QApplication::focusWidget(), Form1->Image1);
    }
    void Key(Qt::Key k, Qt::KeyboardModifiers m = Qt::NoModifier) {
        TypeKey(k, m);
        Idle();
    }
    // Null when the tool has no table row or its row names no button, so loops over the whole tool
    // table must test the result before using it.
    QToolButton* ButtonOf(TTool code) {
        const TToolEntry* t = FindTool(code);
        return t && t->Button ? Form1->findChild<QToolButton*>(QLatin1String(t->Button)) : nullptr;
    }
    // A stroke through the points, in picture (= view, at 100 %) coordinates.
    void Stroke(const std::vector<QPoint>& points) {
        // The list must hold at least one point, as front() and back() are read unchecked. Two
        // equal points make a press, a move on the spot and a release, which the tests use as a
        // dab or a click.
        Pointer p = MainPointer();
        p.Press(ViewPoint(points.front().x(), points.front().y()));
        for (std::size_t i = 1; i < points.size(); ++i)
            p.Move(ViewPoint(points[i].x(), points[i].y()));
        p.Release(ViewPoint(points.back().x(), points.back().y()));
        Idle();
    }
    // Pixels come back as 0xRRGGBB with any top byte masked off, while the pen and fill colours
    // keep red in the low byte. A pen of 0x0000FF is therefore red and reads here as 0xFF0000;
    // greys, black, white and pure green look the same both ways.
    TPaletteEntry At(int x, int y) { return Working().PixelColor(x, y) & 0xFFFFFF; }
};

TEST_F(DrawingToolsTest, ToolsMenuListsEveryToolWithItsKeyBeforeHelp) {
    std::vector<std::string> titles;
    for (QAction* a : Form1->MainMenu1->actions())
        titles.push_back(a->text().toStdString());
    // Stops the test before titles.size() - 2 could wrap round on a short menu bar.
    ASSERT_GE(titles.size(), 3u);
    EXPECT_EQ(titles[titles.size() - 2], "Tools");
    EXPECT_EQ(titles.back(), "Help");
    auto* menu = Form1->findChild<QMenu*>(QStringLiteral("Tools1"));
    ASSERT_NE(menu, nullptr);
    std::vector<std::pair<std::string, std::string>> items;
    // A separator is recorded as "-" with an empty key, so the one comparison below covers order,
    // captions, shortcuts and grouping together.
    for (QAction* a : menu->actions())
        items.emplace_back(a->isSeparator() ? "-" : a->text().toStdString(),
                           a->shortcut().toString().toStdString());
    const std::vector<std::pair<std::string, std::string>> want{{"Selection", "S"},
                                                                {"Line", "L"},
                                                                {"Rectangle", "R"},
                                                                {"Ellipse", "O"},
                                                                {"Pencil", "P"},
                                                                {"Brush", "B"},
                                                                {"Eraser", "E"},
                                                                {"Fill", "F"},
                                                                {"Colour Picker", "K"},
                                                                {"Polyline", "Y"},
                                                                {"Polygon", "G"},
                                                                {"Text", "T"},
                                                                {"-", ""},
                                                                {"Pen Style and Width...", ""},
                                                                {"Pen Colour...", ""},
                                                                {"Fill Colour...", ""},
                                                                {"Swap Pen and Fill Colours", "X"},
                                                                {"-", ""},
                                                                {"Commands and Keys...", "F1"}};
    EXPECT_EQ(items, want);
}

struct KeyCase {
    Qt::Key key;
    TTool tool;
};

// Deriving from the fixture gives each parameter its own freshly loaded grey picture and
// focused-view helpers.
class ToolKeyTest : public DrawingToolsTest, public ::testing::WithParamInterface<KeyCase> {};

// Each key with the view focused chooses its tool as its button would, other buttons go up,
// and the view shows the tool's pointer; S puts every button up.
TEST_P(ToolKeyTest, KeyOnTheViewChoosesTheToolAndItsPointer) {
    FocusView();
    Key(Qt::Key_L); // another tool's button is down first
    Key(GetParam().key);
    const TTool tool = GetParam().tool;
    EXPECT_EQ(State().Tool, tool);
    for (const TToolEntry& t : ToolTable()) {
        if (QToolButton* b = ButtonOf(t.Code)) {
            EXPECT_EQ(b->isChecked(), t.Code == tool) << t.Caption;
        }
    }
    const TToolEntry* row = FindTool(tool);
    // A negative HotX marks a row that uses a standard pointer shape, which is compared directly.
    // Other rows have a pointer made from a picture, and Qt reports the shape of such a cursor as
    // BitmapCursor whatever it shows.
    EXPECT_EQ(Form1->Image1->cursor().shape(), row->HotX < 0 ? row->Cursor : Qt::BitmapCursor);
    // A press of the same key again keeps it chosen; S puts every button up.
    Key(GetParam().key);
    EXPECT_EQ(State().Tool, tool);
    Key(Qt::Key_S);
    EXPECT_EQ(State().Tool, ToolSelect);
    for (const TToolEntry& t : ToolTable()) {
        if (QToolButton* b = ButtonOf(t.Code)) {
            EXPECT_FALSE(b->isChecked()) << t.Caption;
        }
    }
    EXPECT_EQ(Form1->Image1->cursor().shape(), Qt::CrossCursor);
}

// S has no case of its own because each case ends by pressing it. In the L case the key pressed
// beforehand is the tool's own, so that case starts with a repeated press.
INSTANTIATE_TEST_SUITE_P(
    Keys, ToolKeyTest,
    ::testing::Values(KeyCase{Qt::Key_P, ToolPencil}, KeyCase{Qt::Key_B, ToolBrush},
                      KeyCase{Qt::Key_E, ToolEraser}, KeyCase{Qt::Key_F, ToolFill},
                      KeyCase{Qt::Key_K, ToolColourPicker}, KeyCase{Qt::Key_Y, ToolPolyline},
                      KeyCase{Qt::Key_G, ToolPolygon}, KeyCase{Qt::Key_T, ToolText},
                      KeyCase{Qt::Key_L, ToolLine}, KeyCase{Qt::Key_R, ToolRectangle},
                      KeyCase{Qt::Key_O, ToolEllipse}));

TEST_F(DrawingToolsTest, TheZoomBoxKeepsItsTypingAndAMenuEntryChoosesAsTheKey) {
    Pointer::ClickCentre(Form1->ComboBox1->lineEdit());
    Idle();
    QWidget* focus = QApplication::focusWidget();
    // Either the combo box or the edit field inside it may hold the focus, so both are accepted,
    // here and for the widget that receives the key.
    ASSERT_TRUE(focus == Form1->ComboBox1 || Form1->ComboBox1->isAncestorOf(focus));
    // The letter goes to the zoom box's text, not to the tools.
    QWidget* got = TypeKey(Qt::Key_P);
    Idle();
    EXPECT_TRUE(got == Form1->ComboBox1 || Form1->ComboBox1->isAncestorOf(got));
    EXPECT_EQ(State().Tool, ToolSelect);
    // Triggered while the zoom box still has the focus: the menu entry works without the view
    // being focused, unlike the plain letter typed above.
    Form1->findChild<QAction*>(QStringLiteral("BrushTool1"))->trigger();
    Idle();
    EXPECT_EQ(State().Tool, ToolBrush);
    EXPECT_TRUE(ButtonOf(ToolBrush)->isChecked());
    // A click on a tool box button picks its tool and puts the others up.
    Pointer::ClickCentre(ButtonOf(ToolEraser));
    Idle();
    EXPECT_EQ(State().Tool, ToolEraser);
    EXPECT_FALSE(ButtonOf(ToolBrush)->isChecked());
}

TEST_F(DrawingToolsTest, XSwapsPenAndFillColours) {
    EXPECT_EQ(State().FillColor, 0xFFFFFFu);
    FocusView();
    // The swap is checked in both directions: white fill and black pen change places, and a second
    // X restores them.
    Key(Qt::Key_X);
    EXPECT_EQ(State().PenColor, 0xFFFFFFu);
    EXPECT_EQ(State().FillColor, 0u);
    Key(Qt::Key_X);
    EXPECT_EQ(State().PenColor, 0u);
    EXPECT_EQ(State().FillColor, 0xFFFFFFu);
}

TEST_F(DrawingToolsTest, PencilStrokeIsOneUndoStepAndEscapeCancelsOne) {
    FocusView();
    Key(Qt::Key_P);
    State().PenColor = 0x0000FF;
    // A width of 6 is set although the expected picture is drawn with one-pixel lines: the pencil
    // must ignore the pen width.
    State().PenWidth = 6;
    const std::vector<QPoint> way{{3, 3}, {30, 8}, {31, 40}, {10, 45}};
    TBitmap oracle;
    // The copy is taken before the stroke. Four points give three joined segments, drawn with the
    // pen's red converted to the bitmap's own pixel value.
    oracle.Assign(Working());
    const PixelValue v = ValueFor(oracle, pmCopy, 0x0000FF);
    for (std::size_t i = 0; i + 1 < way.size(); ++i)
        ThinLine(oracle, v, psSolid, way[i].x(), way[i].y(), way[i + 1].x(), way[i + 1].y());
    Stroke(way);
    EXPECT_TRUE(SameBitmap(Working(), oracle));
    EXPECT_TRUE(SameBitmap(State().BackupBitmap, oracle));
    // One undo must remove all three segments and leave nothing more to undo, which shows that the
    // moves were not recorded one by one and that loading the picture left no step behind.
    Key(Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(At(30, 8), 0x808080u);
    EXPECT_FALSE(State().History.CanUndo());
    // Escape while the button is held wipes the stroke; the release then draws nothing.
    Pointer p = MainPointer();
    p.Press(ViewPoint(5, 5));
    p.Move(ViewPoint(25, 5));
    // (15, 5) lies midway between the press at (5, 5) and the move to (25, 5), so the stroke is
    // visible in the picture before the button goes up.
    EXPECT_EQ(At(15, 5), 0xFF0000u);
    Key(Qt::Key_Escape);
    p.Move(ViewPoint(25, 25));
    p.Release(ViewPoint(25, 25));
    Idle();
    EXPECT_EQ(At(15, 5), 0x808080u);
    EXPECT_FALSE(State().History.CanUndo());
}

TEST_F(DrawingToolsTest, BrushAndEraserThroughTheWindow) {
    FocusView();
    State().PenWidth = 4;
    State().PenColor = 0x0000FF;
    State().FillColor = 0x00FF00;
    Key(Qt::Key_B);
    Stroke({{10, 10}, {40, 10}});
    // With width 4 about y = 10, rows 9 and 11 are inside the brush's band and row 14 is outside
    // it.
    EXPECT_EQ(At(25, 9), 0xFF0000u);
    EXPECT_EQ(At(25, 11), 0xFF0000u);
    EXPECT_EQ(At(25, 14), 0x808080u);
    Key(Qt::Key_E);
    Stroke({{25, 5}, {25, 20}});
    // The eraser paints the fill colour, here green, down x = 25. (24, 15) was plain grey before,
    // so it shows that the eraser has width and works off the brush stroke too; (20, 10) is beyond
    // its reach and stays red.
    EXPECT_EQ(At(25, 10), 0x00FF00u);
    EXPECT_EQ(At(24, 15), 0x00FF00u);
    EXPECT_EQ(At(20, 10), 0xFF0000u);
    // The steps come off in reverse: the first undo brings back the red under the eraser, the
    // second the grey under the brush.
    Key(Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(At(25, 10), 0xFF0000u);
    Key(Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(At(25, 10), 0x808080u);
}

TEST_F(DrawingToolsTest, FillClickFillsTheRegionWithThePenColourAndUndoes) {
    FocusView();
    State().PenColor = 0x000000;
    Key(Qt::Key_R);
    Stroke({{10, 10}, {40, 30}});
    State().PenColor = 0x0000FF;
    Key(Qt::Key_F);
    // Copied after the black outline is drawn, so it serves both as the input for the expected
    // region and as the picture that one undo must restore.
    TBitmap before;
    before.Assign(Working());
    const TFillRegion oracle = FillRegion(before, 20, 20, {});
    Stroke({{20, 20}, {20, 20}});
    // Inside holds one flag per pixel, row after row, 60 to a row: the clicked point (20, 20) is
    // entry 20 * 60 + 20 = 1220. Flagged pixels must be red and the others unchanged, the outline
    // included.
    for (int y = 0; y < 50; ++y)
        for (int x = 0; x < 60; ++x)
            ASSERT_EQ(At(x, y), oracle.Inside[std::size_t(y) * 60 + x]
                                    ? 0xFF0000u
                                    : before.PixelColor(x, y) & 0xFFFFFF)
                << x << "," << y;
    Key(Qt::Key_Z, Qt::ControlModifier);
    EXPECT_TRUE(SameBitmap(Working(), before));
}

TEST_F(DrawingToolsTest, ColourPickerTakesPenAndFillColoursAndHandsBack) {
    FocusView();
    State().PenColor = 0x0000FF;
    Key(Qt::Key_B);
    Stroke({{5, 5}, {5, 5}});
    Key(Qt::Key_K);
    EXPECT_TRUE(ButtonOf(ToolColourPicker)->isChecked());
    // The pen is cleared after the red dab, so the red found in it after the click can only have
    // come from the picture.
    State().PenColor = 0;
    MainPointer().Click(ViewPoint(5, 5));
    Idle();
    EXPECT_EQ(State().PenColor, 0x0000FFu);
    EXPECT_EQ(State().Tool, ToolBrush);
    EXPECT_TRUE(ButtonOf(ToolBrush)->isChecked());
    EXPECT_FALSE(ButtonOf(ToolColourPicker)->isChecked());
    Key(Qt::Key_K);
    // The right button picks into the fill colour instead of the pen, and again the brush, the
    // tool in use before K, comes back.
    MainPointer().Click(ViewPoint(30, 30), Qt::RightButton);
    Idle();
    EXPECT_EQ(State().FillColor, 0x808080u);
    EXPECT_EQ(State().Tool, ToolBrush);
    EXPECT_FALSE(State().History.CanRedo());
}

TEST_F(DrawingToolsTest, FilledRectangleFromTheFillStyleBox) {
    auto* box = Form1->findChild<QComboBox*>(QStringLiteral("FillStyleBox1"));
    ASSERT_NE(box, nullptr);
    box->setCurrentIndex(1);
    EXPECT_EQ(State().FillStyle, FillOutlineAndInside);
    FocusView();
    State().PenColor = 0;
    State().FillColor = 0x00FF00;
    Key(Qt::Key_R);
    Stroke({{10, 10}, {30, 20}});
    // The corner dragged to is exclusive: from (10, 10) to (30, 20) the outline's last pixel is
    // (29, 19), and (30, 20) stays grey.
    EXPECT_EQ(At(10, 10), 0u);
    EXPECT_EQ(At(29, 19), 0u);
    EXPECT_EQ(At(20, 15), 0x00FF00u);
    EXPECT_EQ(At(30, 20), 0x808080u);
}

TEST_F(DrawingToolsTest, PolygonByClicksFinishedByADoubleClickOrEnter) {
    FocusView();
    State().PenColor = 0;
    Key(Qt::Key_G);
    Pointer p = MainPointer();
    for (QPoint v : {QPoint(5, 5), QPoint(40, 5), QPoint(40, 40)})
        p.Click(ViewPoint(v.x(), v.y()));
    Idle();
    EXPECT_EQ(At(20, 5), 0u) << "the figure shows while it is drawn";
    EXPECT_FALSE(State().History.CanUndo());
    // Backspace takes back the last vertex, (40, 40), and with it the edge down x = 40 on which
    // (40, 20) lies. The next click puts the vertex back.
    Key(Qt::Key_Backspace);
    EXPECT_EQ(At(40, 20), 0x808080u);
    p.Click(ViewPoint(40, 40));
    Key(Qt::Key_Return);
    // (22, 22) is on the diagonal from (40, 40) to (5, 5), an edge that was not clicked, so it is
    // black only if Enter closed the figure.
    EXPECT_EQ(At(22, 22), 0u) << "closed back to the first vertex";
    EXPECT_EQ(At(40, 20), 0u);
    EXPECT_TRUE(State().History.CanUndo());
    Key(Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(At(20, 5), 0x808080u);
    // A polyline ended by a double click at its last vertex; Escape drops the next one.
    Key(Qt::Key_Y);
    p.Click(ViewPoint(5, 45));
    p.Click(ViewPoint(50, 45));
    // The event is sent directly to the widget under the point, so the position has to be
    // converted from window coordinates to those of the view.
    QTest::mouseDClick(WidgetAt(Form1, ViewPoint(50, 45)), Qt::LeftButton, Qt::NoModifier,
                       Form1->Image1->mapFrom(Form1, ViewPoint(50, 45)));
    Idle();
    EXPECT_EQ(At(30, 45), 0u);
    EXPECT_TRUE(State().Vertices.empty());
    EXPECT_EQ(At(27, 25), 0x808080u) << "a polyline stays open";
    p.Click(ViewPoint(5, 10));
    p.Click(ViewPoint(50, 10));
    Key(Qt::Key_Escape);
    EXPECT_EQ(At(30, 10), 0x808080u);
    EXPECT_TRUE(State().Vertices.empty());
}

// Letters typed while the text box is open are text, the tool keys included; Ctrl+Enter puts
// it into the picture; Escape drops a box.
TEST_F(DrawingToolsTest, TextTypedOnTheViewIsOneEdit) {
    FocusView();
    State().PenColor = 0;
    Key(Qt::Key_T);
    EXPECT_EQ(Form1->Image1->cursor().shape(), Qt::IBeamCursor);
    MainPointer().Click(ViewPoint(4, 4));
    Idle();
    TypeText(QStringLiteral("Pb"));
    // Plain Enter starts a new line in the open box, which is why the expected text below is the
    // two lines "Pb" and "x". Only with Ctrl does it finish the edit.
    Key(Qt::Key_Return);
    TypeText(QStringLiteral("x"));
    Idle();
    EXPECT_EQ(State().Tool, ToolText) << "P and B were typed, not tool keys";
    EXPECT_FALSE(State().History.CanUndo());
    Key(Qt::Key_Return, Qt::ControlModifier);
    TBitmap grey;
    grey.Allocate(60, 50, pf24bit);
    for (int y = 0; y < 50; ++y)
        std::fill_n(grey.ScanLine(y), grey.Stride(), std::uint8_t(0x80));
    // Drawn on a new grey picture at the clicked point, with the style held in the state and the
    // black pen colour, so the whole result can be compared and not just a few pixels.
    DrawText(grey, 4, 4, {"Pb", "x"}, State().TextStyle, 0);
    EXPECT_TRUE(SameBitmap(Working(), grey));
    EXPECT_TRUE(SameBitmap(State().BackupBitmap, grey));
    Key(Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(At(6, 10), 0x808080u);
    // A box dropped by Escape leaves the picture as it was.
    MainPointer().Click(ViewPoint(4, 4));
    TypeText(QStringLiteral("no"));
    Key(Qt::Key_Escape);
    grey.Assign(State().BackupBitmap);
    EXPECT_TRUE(SameBitmap(Working(), grey));
    EXPECT_FALSE(State().History.CanUndo());
}

// The fill colour through its swatch and the colour dialog; the pen colour's dialog opens on
// the pen colour after a swap.
TEST_F(DrawingToolsTest, FillColourDialogAndThePenDialogAfterASwap) {
    // Must be called before the action that opens the dialog, as it only sets up the reply. Colour
    // and verdict are captured by value because the lambda runs after this call has returned;
    // opened must point to a variable that is still alive then. The dialog's starting colour is
    // read before it is overwritten.
    auto answer = [this](QColor colour, bool ok, QColor* opened) {
        WhenModal([colour, ok, opened](QWidget* w) {
            auto* dlg = qobject_cast<QColorDialog*>(w);
            ASSERT_NE(dlg, nullptr);
            *opened = dlg->currentColor();
            dlg->setCurrentColor(colour);
            ok ? dlg->accept() : dlg->reject();
        });
    };
    QColor opened;
    FocusView();
    // Red is the low byte: 0x0A, 0x14 and 0x1E are 10, 20 and 30, the colour the pen dialog must
    // open with once X has moved it to the pen.
    State().FillColor = 0x1E140A;
    Key(Qt::Key_X);
    EXPECT_EQ(State().PenColor, 0x1E140Au);
    answer(QColor(10, 20, 30), false, &opened);
    Pointer::ClickCentre(Form1->findChild<QToolButton*>(QStringLiteral("PenSwatch1")));
    Idle();
    EXPECT_EQ(opened, QColor(10, 20, 30)) << "the pen dialog shows the pen colour";
    answer(QColor(40, 50, 60), true, &opened);
    Pointer::ClickCentre(Form1->findChild<QToolButton*>(QStringLiteral("FillSwatch1")));
    Idle();
    EXPECT_EQ(opened, QColor(Qt::black)) << "the fill colour after the swap";
    // The accepted (40, 50, 60) is stored as 0x3C3228, since 60 is 0x3C, 50 is 0x32 and 40 is
    // 0x28.
    EXPECT_EQ(State().FillColor, 0x3C3228u);
    answer(QColor(1, 2, 3), false, &opened);
    Form1->findChild<QAction*>(QStringLiteral("FillColour1"))->trigger();
    Idle();
    EXPECT_EQ(opened, QColor(40, 50, 60));
    EXPECT_EQ(State().FillColor, 0x3C3228u) << "cancelled";
    EXPECT_TRUE(errors.isEmpty());
}

// The fill's options from the tools' bar: a tolerance takes in near colours, and diagonal
// neighbours join the region.
TEST_F(DrawingToolsTest, FillToleranceAndDiagonalsFromTheOptions) {
    // Replaces the plain grey picture with two solid halves: columns 0 to 29 hold 100 in each
    // channel and columns 30 to 59 hold 108, which is 0x6C.
    TBitmap b;
    b.Allocate(60, 50, pf24bit);
    for (int y = 0; y < 50; ++y)
        for (int x = 0; x < 60; ++x)
            std::fill_n(b.ScanLine(y) + 3 * x, 3, std::uint8_t(x < 30 ? 100 : 108));
    LoadPicture(b);
    Idle();
    FocusView();
    State().PenColor = 0x0000FF;
    Key(Qt::Key_F);
    auto* tolerance = Form1->findChild<QSpinBox*>(QStringLiteral("ToleranceBox1"));
    auto* diagonal = Form1->findChild<QCheckBox*>(QStringLiteral("EightConnectedBox1"));
    ASSERT_TRUE(tolerance && diagonal);
    MainPointer().Click(ViewPoint(2, 2));
    Idle();
    EXPECT_EQ(At(29, 49), 0xFF0000u);
    EXPECT_EQ(At(30, 0), 0x6C6C6Cu) << "8 apart: not taken at tolerance 0";
    // The first fill has to be undone so that the second click again starts from a pixel of value
    // 100 and not from red.
    Key(Qt::Key_Z, Qt::ControlModifier);
    // The halves differ by exactly 8, so reaching (59, 49) shows that the tolerance is inclusive.
    // Both halves are solid and share an edge, so the diagonal option is checked through the state
    // and not through the pixels.
    tolerance->setValue(8);
    diagonal->setChecked(true);
    EXPECT_EQ(State().FillTolerance, 8);
    EXPECT_TRUE(State().FillEightConnected);
    MainPointer().Click(ViewPoint(2, 2));
    Idle();
    EXPECT_EQ(At(59, 49), 0xFF0000u);
}

} // namespace
