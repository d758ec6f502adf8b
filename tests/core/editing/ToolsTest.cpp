// The tool table and its dispatch: the table's rows are consistent (one row per code, one
// per button, exclusions that name tools of the table), a drag goes on with the tool whose drag
// it is, a cancel leaves the committed picture, and a shape drag whose tool was changed under
// the held button draws the figure of the tool now chosen.

#include <cstring>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "bitmap/TCanvas.h"
#include "editing/EditorState.h"
#include "editing/Tools.h"

namespace {

bool Same(const TBitmap& a, const TBitmap& b) {
    if (a.Width() != b.Width() || a.Height() != b.Height() || a.PixelFormat() != b.PixelFormat())
        return false;
    for (int y = 0; y < a.Height(); ++y)
        if (std::memcmp(a.ScanLine(y), b.ScanLine(y), std::size_t(a.Width()) * 3) != 0)
            return false;
    return true;
}

struct Picture {
    TBitmap working;
    EditorState editor;
    TToolContext context{working, editor};
    Picture() {
        working.Allocate(60, 40, pf24bit);
        TCanvas& c = working.Canvas();
        c.Brush.Color = 0x808080;
        c.FillRect(TRect{0, 0, 60, 40});
        Commit(working, editor.BackupBitmap);
        editor.PenColor = 0x0000FF;
    }
};

TEST(ToolTable, RowsAreConsistent) {
    std::set<int> codes;
    std::set<std::string> buttons;
    for (const TToolEntry& t : ToolTable()) {
        EXPECT_TRUE(codes.insert(t.Code).second) << "code " << int(t.Code);
        EXPECT_EQ(FindTool(t.Code), &t);
        EXPECT_TRUE(t.Caption && *t.Caption);
        if (t.Button) {
            EXPECT_TRUE(buttons.insert(t.Button).second) << t.Button;
            EXPECT_EQ(FindToolByButton(t.Button), &t);
            EXPECT_TRUE(t.Icon && *t.Icon) << t.Button << " has a button but no icon";
        }
        for (TTool other : t.Excludes) {
            EXPECT_NE(FindTool(other), nullptr) << t.Caption << " excludes an unknown tool";
            EXPECT_NE(other, t.Code) << t.Caption << " excludes itself";
        }
    }
    for (TTool code : {ToolSelect, ToolPlaceClip, ToolLine, ToolRectangle, ToolEllipse})
        EXPECT_NE(FindTool(code), nullptr) << int(code);
    EXPECT_EQ(FindTool(TTool(200)), nullptr);
    EXPECT_EQ(FindToolByButton("NoSuchButton"), nullptr);
}

TEST(ToolTable, EachPressStartsItsToolsDrag) {
    const std::pair<TTool, TDragMode> rows[] = {{ToolSelect, DragSelect},
                                                {ToolPlaceClip, DragMoveClip},
                                                {ToolLine, DragShape},
                                                {ToolRectangle, DragShape},
                                                {ToolEllipse, DragShape}};
    for (auto [tool, drag] : rows) {
        Picture p;
        p.editor.Tool = tool;
        ToolPress(p.context, 7, 9);
        EXPECT_EQ(p.editor.DragMode, drag) << int(tool);
        EXPECT_EQ(p.editor.StartX, 7);
        EXPECT_EQ(p.editor.StartY, 9);
        EXPECT_EQ(DragOwner(p.editor), &FindTool(tool)->Behaviour);
        ToolRelease(p.context, 20, 30);
        EXPECT_EQ(p.editor.DragMode, DragIdle);
        EXPECT_EQ(DragOwner(p.editor), nullptr);
    }
}

TEST(ToolTable, CancelWipesTheMarksAndCommitsNothing) {
    for (TTool tool : {ToolSelect, ToolLine, ToolRectangle, ToolEllipse}) {
        Picture p;
        p.editor.Tool = tool;
        ToolPress(p.context, 5, 5);
        ToolMove(p.context, 40, 30);
        EXPECT_FALSE(Same(p.working, p.editor.BackupBitmap)) << int(tool) << ": a mark shows";
        ToolCancel(p.context);
        EXPECT_EQ(p.editor.DragMode, DragIdle);
        EXPECT_TRUE(Same(p.working, p.editor.BackupBitmap)) << int(tool);
        EXPECT_FALSE(p.editor.History.CanUndo()) << int(tool);
        EXPECT_EQ(p.editor.Revision, 0u);
    }
}

// Changing the shape tool under the held button: the figure follows the tool now chosen, as
// the drag's rubber band always did.
TEST(ToolTable, ShapeDragDrawsTheFigureOfTheChosenTool) {
    Picture p, want;
    p.editor.Tool = ToolLine;
    ToolPress(p.context, 5, 5);
    p.editor.Tool = ToolRectangle;
    ToolMove(p.context, 40, 30);
    ToolRelease(p.context, 40, 30);
    TCanvas& c = want.working.Canvas();
    c.Pen.Mode = pmCopy;
    c.Pen.Width = 0;
    c.Pen.Color = 0x0000FF;
    c.Brush.Style = bsClear;
    c.Rectangle(5, 5, 40, 30);
    EXPECT_TRUE(Same(p.working, want.working));
    EXPECT_TRUE(Same(p.editor.BackupBitmap, want.working));
    EXPECT_TRUE(p.editor.History.CanUndo());
}

} // namespace
