// The pointer state machine on the view: selection frames, clip placing, shapes, read-out.
#include <QApplication>
#include <QMouseEvent>

#include <functional>
#include <string>
#include <vector>

#include "bitmap/TCanvas.h"
#include "dialogs/Unit3.h"
#include "editing/EditorState.h"
#include "support/FormsFixture.h"

namespace {

// Item numbers for PickZoom, not percentages. The cases expect view points to become picture
// points by a factor per item, fraction dropped: times 4 at Zoom25, 1.25 at Zoom75, 0.75 at
// Zoom150, half at Zoom200. So x = 49 at Zoom75 gives 61 (61.25), and x = 81 at Zoom150 gives 60
// (60.75).
constexpr int Zoom25 = 0, Zoom75 = 2, Zoom100 = 3, Zoom150 = 4, Zoom200 = 5;

// The pen as plain numbers, so that a case can give it as a brace list; Shape and Run cast the
// style to TPenStyle.
struct Pen {
    std::uint8_t style;
    std::int32_t width;
    // Red is in the low byte: 0x0000FF is red, 0xFF0000 blue. Pixels read back through PixelColor
    // have the opposite order.
    std::uint32_t color;
};

// One step of a sequence: mouse events in view coordinates, or a change of tool between them.
struct Step {
    // For Press and Release the button is the one that changes; Run ignores it for Move. SetTool
    // uses x alone, as the tool's number.
    enum Kind { Press, Move, Release, SetTool } kind;
    int x = 0, y = 0;
    Qt::MouseButton button = Qt::LeftButton;
};
Step P(int x, int y, Qt::MouseButton b = Qt::LeftButton) {
    return {Step::Press, x, y, b};
}
Step M(int x, int y) {
    return {Step::Move, x, y};
}
Step R(int x, int y, Qt::MouseButton b = Qt::LeftButton) {
    return {Step::Release, x, y, b};
}
// Carries the tool in x; Run casts it back to TTool.
Step Tool(TTool t) {
    return {Step::SetTool, t, 0};
}

// What the canvas draws for each mark, in picture coordinates: the oracle for the pixels.
void Frame(TBitmap& b, int x1, int y1, int x2, int y2) {
    // Pen style and colour stay as the canvas has them, because pmBlack gives black whatever the
    // colour is. After a dashed Shape on the same bitmap the dash style is therefore still set
    // here.
    TCanvas& c = b.Canvas();
    c.Pen.Mode = pmBlack;
    c.Pen.Width = 2;
    // A clear brush leaves the picture inside the frame untouched; Rectangle would otherwise fill
    // it.
    c.Brush.Style = bsClear;
    c.Rectangle(x1, y1, x2, y2);
}

// The corner order matters for ToolLine, whose dashes start at (x1, y1). Any tool other than line
// and rectangle draws an ellipse.
void Shape(TBitmap& b, TTool tool, Pen pen, int x1, int y1, int x2, int y2) {
    TCanvas& c = b.Canvas();
    // Sets the whole pen, mode included, so that the result does not depend on what was drawn on
    // this canvas before, such as a Frame with its pmBlack.
    c.Pen = TPen{pmCopy, TPenStyle(pen.style), pen.width, pen.color};
    c.Brush.Style = bsClear;
    if (tool == ToolLine) {
        c.MoveTo(x1, y1);
        c.LineTo(x2, y2);
    } else if (tool == ToolRectangle) {
        c.Rectangle(x1, y1, x2, y2);
    } else {
        c.Ellipse(x1, y1, x2, y2);
    }
}

// The frame goes on after the clip, or the clip would cover its top and left edges. A 30 x 20 clip
// at (10, 20) is framed from (10, 20) to (40, 40). The moving preview has the frame, the placed
// clip has none.
void ClipAt(TBitmap& b, const TBitmap& clip, int x, int y, bool frame) {
    b.Canvas().Draw(x, y, clip);
    if (frame)
        Frame(b, x, y, x + clip.Width(), y + clip.Height());
}

// One pointer sequence and the state it must leave. The expected pixels are a function rather than
// bitmaps, because the cases are built when the tests are registered, before a fixture has filled
// the picture and the clip.
struct PointerCase {
    std::string name;
    TTool tool;
    int zoom; // item of the zoom box
    TPixelFormat pf;
    Pen pen;
    std::vector<Step> steps;
    // Draws onto copies of the picture what the working bitmap and the backup must hold.
    std::function<void(TBitmap& working, TBitmap& backup, const TBitmap& clip)> expect;
    // In picture coordinates, unclamped. A press sets the start and a release sets the end, while
    // a move sets neither: after M(60, 40), R(70, 45) the end is (70, 45), and a sequence without
    // a release keeps the end at 0, 0.
    int startX, startY, endX, endY;
    // Differs from the starting tool once a clip is placed, which goes back to ToolSelect, or
    // after a SetTool step.
    std::uint8_t toolAfter;
    // A sequence that stops before its release, such as ClipPreviewHasItsFrame, has to name the
    // drag still going on.
    std::uint8_t dragAfter = DragIdle;
};

// gtest prints a parameter through this operator; without it a failure would show the raw bytes of
// the struct.
std::ostream& operator<<(std::ostream& os, const PointerCase& c) {
    return os << c.name;
}

// Width 0 still draws a line one pixel wide, as PenWidthTest checks.
constexpr Pen DefaultPen{0, 0, 0};

// Plays a case's steps on the view, then compares both bitmaps and the editor state with what the
// case expects.
class PointerTest : public FormsTest, public ::testing::WithParamInterface<PointerCase> {
  protected:
    // Loads the picture and picks the zoom, sets clip, tool and pen directly in the state, then
    // sends the steps in order. Each case gets a clip, including those that place none, so expect
    // can be called the same way for all.
    void Run(const PointerCase& c) {
        FillPattern(picture, 200, 150, c.pf, 3);
        // The clip has 24 bits even when the picture has 8, so ClipInto8bit also covers drawing
        // between the two formats.
        FillPattern(clip, 30, 20, pf24bit, 7);
        LoadPicture(picture);
        PickZoom(c.zoom);
        State().ClipBitmap.Assign(clip);
        State().Tool = c.tool;
        State().PenStyle = TPenStyle(c.pen.style);
        State().PenWidth = c.pen.width;
        State().PenColor = c.pen.color;
        // The buttons down after each event, as Qt reports them: a press already includes its
        // button, a release no longer does. In SecondPressRestartsTheDrag this goes left, left and
        // right, left, none.
        Qt::MouseButtons held;
        for (const Step& s : c.steps) {
            switch (s.kind) {
            case Step::Press:
                held |= s.button;
                SendMouse(QEvent::MouseButtonPress, s, s.button, held);
                break;
            case Step::Move:
                // Qt gives a move no button of its own; the ones held are passed beside it.
                SendMouse(QEvent::MouseMove, s, Qt::NoButton, held);
                break;
            case Step::Release:
                held &= ~Qt::MouseButtons(s.button);
                SendMouse(QEvent::MouseButtonRelease, s, s.button, held);
                break;
            case Step::SetTool:
                // Written straight to the state with no event sent, so a frame already on the view
                // stays until the next press.
                State().Tool = TTool(s.x);
                break;
            }
        }
        Idle();
    }
    // Delivers straight to the view and returns once it is handled. No hit test takes place, so
    // points outside the widget such as (-20, -10) reach it too, as they do for a widget that has
    // grabbed the mouse. sendEvent does not take ownership, which allows the event to live on the
    // stack.
    void SendMouse(QEvent::Type type, const Step& s, Qt::MouseButton b, Qt::MouseButtons held) {
        QWidget* w = Form1->Image1;
        QMouseEvent ev(type, QPointF(s.x, s.y), w->mapToGlobal(QPointF(s.x, s.y)), b, held,
                       Qt::NoModifier);
        QApplication::sendEvent(w, &ev);
    }
    // The originals that the expected bitmaps are made from. They must stay as Run fills them,
    // since the test copies the picture after the steps have run.
    TBitmap picture, clip;
};

TEST_P(PointerTest, SequenceGivesTheExpectedPictureAndState) {
    const PointerCase& c = GetParam();
    Run(c);
    TBitmap working, backup;
    // Both expectations start as the plain picture. Selection frames and previews belong in the
    // working bitmap alone; a placed clip or a finished shape belongs in the backup too.
    working.Assign(picture);
    backup.Assign(picture);
    c.expect(working, backup, clip);
    EXPECT_TRUE(SameBitmap(Working(), working)) << "working bitmap";
    EXPECT_TRUE(SameBitmap(State().BackupBitmap, backup)) << "backup bitmap";
    EXPECT_EQ(State().StartX, c.startX);
    EXPECT_EQ(State().StartY, c.startY);
    EXPECT_EQ(State().EndX, c.endX);
    EXPECT_EQ(State().EndY, c.endY);
    EXPECT_EQ(State().Tool, c.toolAfter);
    EXPECT_EQ(State().DragMode, c.dragAfter);
    EXPECT_TRUE(errors.isEmpty()) << errors.join("\n").toStdString();
}

using Bmp = TBitmap&;
using Clip = const TBitmap&;

// The frame follows the last move, not the release, and is drawn the same whichever corner the
// drag began at. Points beyond the picture are kept: at Zoom200 a move to (900, 700) gives the
// corner (450, 350) on a 200 x 150 picture.
std::vector<PointerCase> SelectionCases() {
    auto frame = [](int x1, int y1, int x2, int y2) {
        // Copies the corners, as the closure runs long after frame has returned. The backup is
        // left alone, so it must still equal the picture.
        return [=](Bmp w, Bmp, Clip) { Frame(w, x1, y1, x2, y2); };
    };
    // Neither bitmap may differ from the picture, which also shows that an earlier frame has been
    // wiped.
    auto none = [](Bmp, Bmp, Clip) {};
    const auto S = ToolSelect;
    // clang-format off
    return {
        {"FrameAt100", S, Zoom100, pf24bit, DefaultPen,
            {P(10, 10), M(60, 40), R(60, 40)}, frame(10, 10, 60, 40), 10, 10, 60, 40, S},
        {"FrameAt200", S, Zoom200, pf24bit, DefaultPen,
            {P(20, 21), M(121, 81), R(121, 81)}, frame(10, 10, 60, 40), 10, 10, 60, 40, S},
        {"FrameAt75", S, Zoom75, pf24bit, DefaultPen,
            {P(8, 9), M(49, 33), R(49, 33)}, frame(10, 11, 61, 41), 10, 11, 61, 41, S},
        {"FrameAt150", S, Zoom150, pf24bit, DefaultPen,
            {P(14, 14), M(81, 55), R(81, 55)}, frame(10, 10, 60, 41), 10, 10, 60, 41, S},
        {"FrameAt25", S, Zoom25, pf24bit, DefaultPen,
            {P(2, 3), M(30, 20), R(30, 20)}, frame(8, 12, 120, 80), 8, 12, 120, 80, S},
        {"OnlyTheLastMoveShows", S, Zoom100, pf24bit, DefaultPen,
            {P(10, 10), M(150, 120), M(90, 5), M(40, 30), R(40, 30)}, frame(10, 10, 40, 30), 10, 10, 40, 30, S},
        {"DraggedUpAndLeft", S, Zoom100, pf24bit, DefaultPen,
            {P(60, 40), M(10, 10), R(10, 10)}, frame(10, 10, 60, 40), 60, 40, 10, 10, S},
        {"ClickWithoutMotionWipesTheOldFrame", S, Zoom100, pf24bit, DefaultPen,
            {P(10, 10), M(60, 40), R(60, 40), P(30, 30), R(30, 30)}, none, 30, 30, 30, 30, S},
        {"FrameStaysAfterRelease", S, Zoom100, pf24bit, DefaultPen,
            {P(10, 10), M(60, 40), R(70, 45)}, frame(10, 10, 60, 40), 10, 10, 70, 45, S},
        {"SecondPressRestartsTheDrag", S, Zoom100, pf24bit, DefaultPen,
            {P(10, 10), M(80, 80), P(20, 25, Qt::RightButton), M(50, 60), R(50, 60, Qt::RightButton), M(90, 90), R(5, 6)}, frame(20, 25, 50, 60), 20, 25, 5, 6, S},
        {"PointerOutsideTheView", S, Zoom100, pf24bit, DefaultPen,
            {P(5, 5), M(-20, -10), R(-20, -10)}, frame(5, 5, -20, -10), 5, 5, -20, -10, S},
        {"PointerOutsideAt75", S, Zoom75, pf24bit, DefaultPen,
            {P(4, 4), M(-3, -3), R(-3, -3)}, frame(5, 5, -3, -3), 5, 5, -3, -3, S},
        {"PointerBeyondTheRightEdge", S, Zoom200, pf24bit, DefaultPen,
            {P(300, 200), M(900, 700), R(900, 700)}, frame(150, 100, 450, 350), 150, 100, 450, 350, S},
        {"Frame8bit", S, Zoom100, pf8bit, DefaultPen,
            {P(10, 10), M(60, 40), R(60, 40)}, frame(10, 10, 60, 40), 10, 10, 60, 40, S},
        {"ReleaseInIdleOnlyMovesTheEnd", S, Zoom100, pf24bit, DefaultPen,
            {R(33, 44)}, none, 0, 0, 33, 44, S},
        {"MoveInIdleDrawsNothing", S, Zoom100, pf24bit, DefaultPen,
            {M(33, 44)}, none, 0, 0, 0, 0, S},
        {"FrameAfterDashedShapeIsSolidBlack", ToolRectangle, Zoom100, pf24bit, Pen{1, 1, 0xFF},
            {P(20, 20), M(150, 120), R(150, 120), Tool(ToolSelect), P(10, 10), M(60, 40), R(60, 40)}, [](Bmp w, Bmp b, Clip) {Shape(w, ToolRectangle, Pen{1, 1, 0xFF}, 20, 20, 150, 120); Shape(b, ToolRectangle, Pen{1, 1, 0xFF}, 20, 20, 150, 120); Frame(w, 10, 10, 60, 40);}, 10, 10, 60, 40, S},
    };
    // clang-format on
}

// The clip's corner is the release point less the press point, wherever on the view the drag
// began: from (50, 50) to (60, 70) it lands at (10, 20). At Zoom200 both points are halved first,
// so (100, 100) to (120, 141) gives the same corner.
std::vector<PointerCase> ClipCases() {
    auto placed = [](int x, int y) {
        // Placed without a frame, and in both bitmaps, since the release commits it.
        return [=](Bmp w, Bmp b, Clip c) {
            ClipAt(w, c, x, y, false);
            ClipAt(b, c, x, y, false);
        };
    };
    const auto C = ToolPlaceClip;
    const auto S = ToolSelect;
    // clang-format off
    return {
        {"ClipLandsAtTheDisplacement", C, Zoom100, pf24bit, DefaultPen,
            {P(50, 50), M(55, 58), M(60, 70), R(60, 70)}, placed(10, 20), 50, 50, 60, 70, S},
        {"ClipWithoutMotionStaysAtTheOrigin", C, Zoom100, pf24bit, DefaultPen,
            {P(50, 50), R(50, 50)}, placed(0, 0), 50, 50, 50, 50, S},
        {"ClipAtNegativeOffset", C, Zoom100, pf24bit, DefaultPen,
            {P(50, 50), M(30, 40), R(30, 40)}, placed(-20, -10), 50, 50, 30, 40, S},
        {"ClipBeyondTheCornerIsCut", C, Zoom100, pf24bit, DefaultPen,
            {P(0, 0), M(185, 140), R(185, 140)}, placed(185, 140), 0, 0, 185, 140, S},
        {"ClipAt200", C, Zoom200, pf24bit, DefaultPen,
            {P(100, 100), M(120, 141), R(120, 141)}, placed(10, 20), 50, 50, 60, 70, S},
        {"ClipInto8bit", C, Zoom100, pf8bit, DefaultPen,
            {P(50, 50), M(60, 70), R(60, 70)}, placed(10, 20), 50, 50, 60, 70, S},
        {"ClipPreviewHasItsFrame", C, Zoom100, pf24bit, DefaultPen,
            {P(50, 50), M(60, 70)}, [](Bmp w, Bmp, Clip c) {ClipAt(w, c, 10, 20, true);}, 50, 50, 0, 0, C, DragMoveClip},
        {"AfterPlacingTheNextDragSelects", C, Zoom100, pf24bit, DefaultPen,
            {P(50, 50), M(60, 70), R(60, 70), P(100, 100), M(120, 110), R(120, 110)}, [](Bmp w, Bmp b, Clip c) {ClipAt(w, c, 10, 20, false); ClipAt(b, c, 10, 20, false); Frame(w, 100, 100, 120, 110);}, 100, 100, 120, 110, S},
    };
    // clang-format on
}

// For each of three tools, nine pens in two pixel formats and six special drags: 24 cases a tool,
// 72 in all.
std::vector<PointerCase> ShapeCases() {
    // The committed figure: in the working bitmap and in the backup alike.
    auto both = [](TTool tool, Pen pen, int x1, int y1, int x2, int y2) {
        return [=](Bmp w, Bmp b, Clip) {
            Shape(w, tool, pen, x1, y1, x2, y2);
            Shape(b, tool, pen, x1, y1, x2, y2);
        };
    };
    std::vector<PointerCase> out;
    // Styles other than 0 come with width 1, and the wider pens with style 0. No two entries share
    // both style and width, which keeps the names built from them distinct.
    const Pen pens[] = {DefaultPen,       {1, 1, 0x0000FF}, {2, 1, 0x00FF00},
                        {3, 1, 0xFF0000}, {0, 1, 0x123456}, {0, 2, 0x00FFFF},
                        {0, 4, 0xFFFFFF}, {0, 6, 0x808080}, {0, 8, 0xFF00FF}};
    const std::pair<TTool, const char*> tools[] = {
        {ToolLine, "Line"}, {ToolRectangle, "Rectangle"}, {ToolEllipse, "Ellipse"}};
    for (auto [tool, toolName] : tools) {
        // A std::string, because the names below are joined with +, which two character pointers
        // do not allow.
        const std::string name = toolName;
        const auto T = std::uint8_t(tool);
        for (TPixelFormat pf : {pf24bit, pf8bit}) {
            for (const Pen& pen : pens) {
                // Gives names such as Line24bitStyle1Width1. The first move goes further out, to
                // (150, 120), than the final point (120, 100), so a preview that was not wiped
                // would show up in the comparison.
                out.push_back({name + (pf == pf8bit ? "8bit" : "24bit") + "Style" +
                                   std::to_string(pen.style) + "Width" + std::to_string(pen.width),
                               tool,
                               Zoom100,
                               pf,
                               pen,
                               {P(20, 15), M(150, 120), M(120, 100), R(120, 100)},
                               both(tool, pen, 20, 15, 120, 100),
                               20,
                               15,
                               120,
                               100,
                               T});
            }
        }
        const Pen dash{1, 1, 0x0000FF};
        // Dragged up and to the left: rectangles and ellipses come out the same; a line runs
        // from the press point, so its dashes start there.
        const bool line = tool == ToolLine;
        const auto upLeft =
            line ? both(tool, dash, 120, 100, 20, 15) : both(tool, dash, 20, 15, 120, 100);
        // A selection frame first in ...AfterASelection: the shape set-up replaces its black
        // pen mode.
        // clang-format off
        out.push_back({name + "DraggedUpAndLeft", tool, Zoom100, pf24bit, dash,
            {P(120, 100), M(20, 15), R(20, 15)}, upLeft, 120, 100, 20, 15, T});
        // The corners are scaled back to picture coordinates, 241 to 120 and 201 to 100, but the
        // pen is not: it stays 4 picture pixels wide.
        out.push_back({name + "At200", tool, Zoom200, pf24bit, Pen{0, 4, 0x00FF00},
            {P(40, 30), M(241, 201), R(241, 201)}, both(tool, Pen{0, 4, 0x00FF00}, 20, 15, 120, 100), 20, 15, 120, 100, T});
        // Unlike a selection frame, a shape is drawn again at the release point, (100, 90) here,
        // and nothing of the preview at (150, 120) remains.
        out.push_back({name + "ReleasedAwayFromTheLastMove", tool, Zoom100, pf24bit, Pen{0, 2, 0x0000FF},
            {P(20, 15), M(150, 120), R(100, 90)}, both(tool, Pen{0, 2, 0x0000FF}, 20, 15, 100, 90), 20, 15, 100, 90, T});
        // The end point lies left of and below the 200 x 150 picture. It is kept unclamped, so the
        // visible part of the figure has the slope or curve of the whole.
        out.push_back({name + "PartlyOutside", tool, Zoom100, pf24bit, Pen{0, 6, 0x0000FF},
            {P(150, 100), M(-40, 190), R(-40, 190)}, both(tool, Pen{0, 6, 0x0000FF}, 150, 100, -40, 190), 150, 100, -40, 190, T});
        // There is no move, so the release alone must draw and commit the figure.
        out.push_back({name + "WithEqualCorners", tool, Zoom100, pf24bit, Pen{0, 8, 0x0000FF},
            {P(50, 50), R(50, 50)}, both(tool, Pen{0, 8, 0x0000FF}, 50, 50, 50, 50), 50, 50, 50, 50, T});
        // Starts with the select tool and changes it between the drags. The expected bitmaps hold
        // the shape alone: the frame from (5, 5) to (70, 70) must be gone from both.
        out.push_back({name + "AfterASelection", ToolSelect, Zoom100, pf24bit, Pen{2, 1, 0x0000FF},
            {P(5, 5), M(70, 70), R(70, 70), Tool(tool), P(20, 15), M(120, 100), R(120, 100)},
            both(tool, Pen{2, 1, 0x0000FF}, 20, 15, 120, 100), 20, 15, 120, 100, T});
        // clang-format on
    }
    return out;
}

// gtest wants these names unique within a suite and made of letters, digits and underscores.
std::string CaseName(const ::testing::TestParamInfo<PointerCase>& info) {
    return info.param.name;
}

// The three suites share one test body; the prefix tells in a failure which list the case came
// from.
INSTANTIATE_TEST_SUITE_P(Selection, PointerTest, ::testing::ValuesIn(SelectionCases()), CaseName);
INSTANTIATE_TEST_SUITE_P(Clip, PointerTest, ::testing::ValuesIn(ClipCases()), CaseName);
INSTANTIATE_TEST_SUITE_P(Shapes, PointerTest, ::testing::ValuesIn(ShapeCases()), CaseName);

// Checks that do not lean on the canvas as the oracle.
class PointerPixelsTest : public FormsTest {
  protected:
    // A uniform grey picture, so that every pixel a mark sets stands out.
    void LoadGrey(int w, int h, TPixelFormat pf = pf24bit) {
        TBitmap b;
        b.Allocate(w, h, pf);
        if (pf == pf8bit)
            b.SetPalette(GreyPalette());
        // Fills whole rows by Stride, padding included. With 24 bits the byte 0x80 in each channel
        // makes the grey 0x808080 that MarkedRows and the tests compare with.
        for (int y = 0; y < h; ++y)
            std::fill_n(b.ScanLine(y), b.Stride(), std::uint8_t(0x80));
        LoadPicture(b);
    }
    // Drops the top byte, so the result compares directly with a 0xRRGGBB value.
    TPaletteEntry At(int x, int y) { return std::as_const(Working()).PixelColor(x, y) & 0xFFFFFF; }
    // Rows y0..y1-1 of column x that are not the picture's grey.
    int MarkedRows(int x, int y0, int y1) {
        // Row y1 is not counted. A mark in exactly the background grey would go unnoticed, so the
        // tests draw in other colours.
        int n = 0;
        for (int y = y0; y < y1; ++y)
            n += At(x, y) != 0x808080;
        return n;
    }
};

TEST_F(PointerPixelsTest, FrameIsSolidBlackTwoPixelsWhateverThePen) {
    LoadGrey(100, 80);
    // A dashed red pen: if the frame took anything from it, gaps or red pixels would appear below.
    State().PenStyle = psDash;
    State().PenWidth = 1;
    State().PenColor = 0x0000FF;
    Press(10, 10);
    Move(70, 50);
    Release(70, 50);
    // Columns 16 to 63 keep clear of the side edges at 10 and 70. The rows counted surround one
    // edge each: 4 to 16 the top one at 10, 43 to 55 the bottom one at 50.
    for (int x = 16; x < 64; ++x) {
        EXPECT_EQ(MarkedRows(x, 4, 17), 2) << "top edge, column " << x;
        EXPECT_EQ(MarkedRows(x, 43, 56), 2) << "bottom edge, column " << x;
    }
    // Every pixel that differs from the grey must be black, corners and side edges included.
    for (int y = 0; y < 80; ++y) {
        for (int x = 0; x < 100; ++x) {
            if (At(x, y) != 0x808080) {
                ASSERT_EQ(At(x, y), 0u) << x << "," << y;
            }
        }
    }
    EXPECT_EQ(MarkedRows(40, 17, 43), 0) << "inside";
}

// The pen width set in the state and the number of pixel rows a horizontal line then covers.
struct PenWidthCase {
    std::int32_t width;
    int rows;
};

class PenWidthTest : public PointerPixelsTest,
                     public ::testing::WithParamInterface<PenWidthCase> {};

// A horizontal line shows the pen's width in its colour (red in the low byte of PenColor).
TEST_P(PenWidthTest, LineHasThePenWidthAndColour) {
    LoadGrey(100, 80);
    State().Tool = ToolLine;
    State().PenWidth = GetParam().width;
    State().PenColor = 0x302010; // red 0x10, green 0x20, blue 0x30
    Press(10, 40);
    Move(90, 40);
    Release(90, 40);
    // Column 50 is far from both line ends, and rows 30 to 49 leave room for the widest pen around
    // row 40.
    EXPECT_EQ(MarkedRows(50, 30, 50), GetParam().rows);
    EXPECT_EQ(At(50, 40), 0x102030u); // as 0xRRGGBB
    // The release has committed the line, so the backup holds it as well.
    EXPECT_TRUE(SameBitmap(Working(), State().BackupBitmap));
}

INSTANTIATE_TEST_SUITE_P(Widths, PenWidthTest,
                         ::testing::Values(PenWidthCase{0, 1}, PenWidthCase{1, 1},
                                           PenWidthCase{2, 2}, PenWidthCase{4, 4},
                                           PenWidthCase{6, 6}, PenWidthCase{8, 8}));

// Sets no pen at all, so the figure shows the values the editor state starts with.
TEST_F(PointerPixelsTest, ShapeBeforeAnyPenIsSolidBlackOnePixel) {
    LoadGrey(100, 80);
    State().Tool = ToolRectangle;
    Press(10, 10);
    Move(70, 50);
    Release(70, 50);
    // Leaves out the columns next to the sides at 10 and 70. Rows 5 to 19 take in the top edge but
    // not the bottom one near 50.
    for (int x = 12; x < 68; ++x) {
        EXPECT_EQ(At(x, 10), 0u) << x;
        EXPECT_EQ(MarkedRows(x, 5, 20), 1) << x;
    }
}

// The corner is the release less the press: (35, 41) less (50, 50) gives (-15, -9).
struct ClipOffsetCase {
    QPoint press, release;
    QPoint corner;
};

class ClipOffsetTest : public PointerPixelsTest,
                       public ::testing::WithParamInterface<ClipOffsetCase> {};

// The placed clip's pixel (i, j) lands on (corner + (i, j)); parts beyond the picture are lost.
TEST_P(ClipOffsetTest, ClipLandsAtTheDisplacement) {
    const ClipOffsetCase& c = GetParam();
    LoadGrey(100, 80);
    TBitmap clip;
    FillPattern(clip, 30, 20, pf24bit, 9);
    State().ClipBitmap.Assign(clip);
    State().Tool = ToolPlaceClip;
    Press(c.press.x(), c.press.y());
    Move(c.release.x(), c.release.y());
    Release(c.release.x(), c.release.y());
    for (int y = 0; y < 80; ++y) {
        for (int x = 0; x < 100; ++x) {
            // Goes back from the picture's pixel to the clip's. With the corner at (-25, -3) the
            // picture's (0, 0) shows the clip's (25, 3), and 5 x 17 pixels of the clip remain
            // visible.
            const int i = x - c.corner.x(), j = y - c.corner.y();
            const bool inside = i >= 0 && i < 30 && j >= 0 && j < 20;
            // The clip is read only inside its bounds. Everywhere else the grey must be back, with
            // no trace of the preview's frame.
            const TPaletteEntry want = inside ? clip.PixelColor(i, j) & 0xFFFFFF : 0x808080;
            ASSERT_EQ(At(x, y), want) << x << "," << y;
        }
    }
    EXPECT_TRUE(SameBitmap(Working(), State().BackupBitmap));
    EXPECT_EQ(State().Tool, ToolSelect);
}

INSTANTIATE_TEST_SUITE_P(Offsets, ClipOffsetTest,
                         ::testing::Values(ClipOffsetCase{{50, 50}, {60, 70}, {10, 20}},
                                           ClipOffsetCase{{50, 50}, {50, 50}, {0, 0}},
                                           ClipOffsetCase{{50, 50}, {35, 41}, {-15, -9}},
                                           ClipOffsetCase{{5, 5}, {-20, 2}, {-25, -3}},
                                           ClipOffsetCase{{0, 0}, {85, 70}, {85, 70}}));

// The committed figure is exactly the last preview.
class LastPreviewTest : public PointerPixelsTest, public ::testing::WithParamInterface<TTool> {};

// The pen is dash-dotted and the drag goes up and to the left, so a commit that started the
// pattern from another corner than the preview did would differ in its gaps.
TEST_P(LastPreviewTest, CommittedFigureIsTheLastPreview) {
    TBitmap b;
    FillPattern(b, 120, 90, pf24bit, 5);
    LoadPicture(b);
    State().Tool = GetParam();
    State().PenStyle = psDashDot;
    State().PenWidth = 1;
    State().PenColor = 0x00FF00;
    Press(100, 80);
    Move(30, 20);
    Move(7, 11);
    TBitmap preview;
    // A copy, because the release draws into the working bitmap again.
    preview.Assign(Working());
    EXPECT_TRUE(SameBitmap(State().BackupBitmap, b)) << "the preview is not committed";
    Release(7, 11);
    EXPECT_TRUE(SameBitmap(Working(), preview));
    EXPECT_TRUE(SameBitmap(State().BackupBitmap, preview));
}

INSTANTIATE_TEST_SUITE_P(Tools, LastPreviewTest,
                         ::testing::Values(ToolLine, ToolRectangle, ToolEllipse));

// The move leaves a rectangle on the view, then the tool changes in mid-drag to one that draws
// nothing. The release must still wipe that rectangle.
TEST_F(PointerPixelsTest, ShapeToolWithoutAFigureCommitsTheRestoredPicture) {
    LoadGrey(50, 40);
    State().Tool = ToolRectangle;
    Press(5, 5);
    Move(30, 30);
    State().Tool = TTool(200); // no tool of the program
    Release(30, 30);
    TBitmap grey;
    grey.Assign(State().BackupBitmap);
    // Column 20 crosses the preview's top and bottom edges, near rows 5 and 30, so a leftover
    // would be counted here.
    EXPECT_EQ(MarkedRows(20, 0, 40), 0);
    EXPECT_TRUE(SameBitmap(Working(), grey));
}

// The press records its start point before the tool matters, but begins no drag.
TEST_F(PointerPixelsTest, PressWithAnUnknownToolLeavesTheDragAlone) {
    LoadGrey(50, 40);
    State().Tool = TTool(200);
    Press(5, 6);
    EXPECT_EQ(State().DragMode, DragIdle);
    EXPECT_EQ(State().StartX, 5);
    EXPECT_EQ(State().StartY, 6);
}

// No picture is loaded here. Each tool gets a full press, move and release, and the end point is
// still recorded although nothing is drawn or read out.
TEST_F(PointerPixelsTest, WithoutAPictureNothingIsDrawnAndThePanelsKeepTheirText) {
    const QString x = Form1->PanelText(0), y = Form1->PanelText(1);
    for (std::uint8_t tool : {ToolSelect, ToolPlaceClip, ToolLine, ToolEllipse}) {
        State().Tool = TTool(tool);
        Press(5, 5);
        Move(30, 20);
        Release(30, 20);
    }
    EXPECT_FALSE(PicturePresent(Working()));
    EXPECT_EQ(Form1->PanelText(0), x);
    EXPECT_EQ(Form1->PanelText(1), y);
    EXPECT_EQ(State().EndX, 30);
    EXPECT_TRUE(errors.isEmpty());
}

// A zoom item, whether a button is down, the view point moved to, and the texts the two panels
// must then show.
struct ReadOutCase {
    int zoom;
    bool held;
    QPoint view;
    const char* x;
    const char* y;
};

class ReadOutTest : public PointerPixelsTest, public ::testing::WithParamInterface<ReadOutCase> {};

// The panels show the raw view coordinates, during a drag and without one.
TEST_P(ReadOutTest, PanelsShowViewCoordinates) {
    const ReadOutCase& c = GetParam();
    LoadGrey(200, 100);
    PickZoom(c.zoom);
    // Starts a drag first, so that the move is handled as part of it rather than as plain
    // hovering.
    if (c.held)
        Press(10, 10);
    Move(c.view.x(), c.view.y(), c.held ? Qt::LeftButton : Qt::NoButton);
    EXPECT_EQ(Form1->PanelText(0), c.x);
    EXPECT_EQ(Form1->PanelText(1), c.y);
}

// At Zoom200 the point (100, 40) reads X=100, not the picture's 50. Negative points and ones far
// beyond the 200 x 100 picture are shown as they come.
INSTANTIATE_TEST_SUITE_P(Points, ReadOutTest,
                         ::testing::Values(ReadOutCase{Zoom200, false, {100, 40}, "X=100", "Y=40"},
                                           ReadOutCase{Zoom200, true, {100, 40}, "X=100", "Y=40"},
                                           ReadOutCase{Zoom200, true, {-7, 12}, "X=-7", "Y=12"},
                                           ReadOutCase{Zoom25, true, {3, -250}, "X=3", "Y=-250"},
                                           ReadOutCase{Zoom100, true, {5000, 0}, "X=5000", "Y=0"}));

} // namespace
