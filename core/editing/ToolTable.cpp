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
const TPictureTool& PencilTool();
const TPictureTool& BrushTool();
const TPictureTool& EraserTool();
const TPictureTool& FillTool();
const TPictureTool& ColourPickerTool();
const TPictureTool& PolylineTool();
const TPictureTool& PolygonTool();
const TPictureTool& TextTool();

const std::vector<TToolEntry>& ToolTable() {
    // clang-format off
    static const std::vector<TToolEntry> table{
        // code            behaviour           button          icon                         caption          key  pointer          bar                excludes                    pointer's hot spot in its icon
        {ToolSelect,       SelectionTool(),    nullptr,        "",                          "Selection",     "S", Qt::CrossCursor, TToolBar::Main,    {}},
        {ToolPlaceClip,    ClipPlacingTool(),  nullptr,        "",                          "Place Clip",    "",  Qt::CrossCursor, TToolBar::Main,    {}},
        {ToolLine,         LineTool(),         "ToolButton6",  ":/icons/line.png",          "Line",          "L", Qt::CrossCursor, TToolBar::Main,    {ToolRectangle, ToolEllipse}},
        {ToolRectangle,    RectangleTool(),    "ToolButton7",  ":/icons/rectangle.png",     "Rectangle",     "R", Qt::CrossCursor, TToolBar::Main,    {ToolLine, ToolEllipse}},
        {ToolEllipse,      EllipseTool(),      "ToolButton8",  ":/icons/ellipse.png",       "Ellipse",       "O", Qt::CrossCursor, TToolBar::Main,    {ToolLine, ToolRectangle}},
        {ToolPencil,       PencilTool(),       "ToolButton12", ":/icons/pencil.png",        "Pencil",        "P", Qt::BitmapCursor, TToolBar::ToolBox, {},                        1, 14},
        {ToolBrush,        BrushTool(),        "ToolButton13", ":/icons/brush.png",         "Brush",         "B", Qt::BitmapCursor, TToolBar::ToolBox, {},                        1, 14},
        {ToolEraser,       EraserTool(),       "ToolButton14", ":/icons/eraser.png",        "Eraser",        "E", Qt::BitmapCursor, TToolBar::ToolBox, {},                        4, 12},
        {ToolFill,         FillTool(),         "ToolButton15", ":/icons/fill.png",          "Fill",          "F", Qt::BitmapCursor, TToolBar::ToolBox, {},                        14, 13},
        {ToolColourPicker, ColourPickerTool(), "ToolButton16", ":/icons/colourpicker.png",  "Colour Picker", "K", Qt::BitmapCursor, TToolBar::ToolBox, {},                        1, 14},
        {ToolPolyline,     PolylineTool(),     "ToolButton17", ":/icons/polyline.png",      "Polyline",      "Y", Qt::CrossCursor,  TToolBar::ToolBox, {}},
        {ToolPolygon,      PolygonTool(),      "ToolButton18", ":/icons/polygon.png",       "Polygon",       "G", Qt::CrossCursor,  TToolBar::ToolBox, {}},
        {ToolText,         TextTool(),         "ToolButton19", ":/icons/text.png",          "Text",          "T", Qt::IBeamCursor,  TToolBar::ToolBox, {}},
    };
    // clang-format on
    return table;
}
