#include "editing/Tools.h"

// Each tool's behaviour lives in a file of its own (listed in this folder's CMakeLists.txt);
// the table is the one place that offers it. A tool added later takes the next free code,
// named here beside its row; a tool with a button gets it on the tool box, made by the window
// from its row.
const TPictureTool& SelectionTool();
const TPictureTool& ClipPlacingTool();
const TPictureTool& LineTool();
const TPictureTool& RectangleTool();
const TPictureTool& EllipseTool();

const std::vector<TToolEntry>& ToolTable() {
    // clang-format off
    static const std::vector<TToolEntry> table{
        // code         behaviour          button         icon                     caption       key pointer          bar             excludes
        {ToolSelect,    SelectionTool(),   nullptr,       "",                      "Selection",  "", Qt::ArrowCursor, TToolBar::Main, {}},
        {ToolPlaceClip, ClipPlacingTool(), nullptr,       "",                      "Place Clip", "", Qt::ArrowCursor, TToolBar::Main, {}},
        {ToolLine,      LineTool(),        "ToolButton6", ":/icons/line.png",      "Line",       "", Qt::ArrowCursor, TToolBar::Main, {ToolRectangle, ToolEllipse}},
        {ToolRectangle, RectangleTool(),   "ToolButton7", ":/icons/rectangle.png", "Rectangle",  "", Qt::ArrowCursor, TToolBar::Main, {ToolLine, ToolEllipse}},
        {ToolEllipse,   EllipseTool(),     "ToolButton8", ":/icons/ellipse.png",   "Ellipse",    "", Qt::ArrowCursor, TToolBar::Main, {ToolLine, ToolRectangle}},
    };
    // clang-format on
    return table;
}
