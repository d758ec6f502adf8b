#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <QtCore/qnamespace.h>

#include "editing/EditorState.h"

// What a tool works on: the picture the view shows (marks and all) and the editing record.
struct TToolContext {
    TBitmap& Working;
    EditorState& Editor;
    // The press was made with the secondary (right) button.
    bool Secondary = false;
};

// The keys a tool may take on the view.
enum class TToolKey : std::uint8_t {
    Enter,
    Escape,
    Backspace,
    CtrlEnter, // Ctrl with Enter: finishes whatever the tool has in progress
};

// A drawing tool: what a press, a move with the button held and a release on the view do, in
// picture coordinates. The record's Tool says which tool is chosen and its DragMode which
// drag is in progress; the objects hold no state of their own, so the record alone tells
// where an edit stands.
class TPictureTool {
  public:
    virtual ~TPictureTool() = default;
    // The drag a press of this tool starts.
    virtual TDragMode Drag() const = 0;
    virtual void Press(TToolContext& c, int x, int y) const;
    // Wipes the marks and draws the tool's mark for the pointer at (x, y).
    virtual void Move(TToolContext& c, int x, int y) const;
    virtual void Release(TToolContext& c, int x, int y) const = 0;
    // Drops the drag in progress: the marks go, the picture stays as committed.
    virtual void Cancel(TToolContext& c) const;
    // What the tool draws over the committed picture for the pointer at (x, y) while its
    // button is held.
    virtual void Draw(TToolContext& c, int x, int y) const = 0;
    // A key typed on the view while the tool is chosen; true when the tool took it.
    virtual bool Key(TToolContext& c, TToolKey key) const;
    // Text typed on the view (UTF-8); true when the tool took it.
    virtual bool Type(TToolContext& c, const std::string& text) const;
    // Whether the tool takes typed text now (a text box is open).
    virtual bool TakesText(const EditorState& e) const;
    // The tool is being put down for another: it finishes what it has in progress.
    virtual void Finish(TToolContext& c) const;
};

// Where a tool's button sits.
enum class TToolBar : std::uint8_t {
    Main,    // the window's tool bar, where the layout places it
    ToolBox, // the tool box, which the window fills from this table in table order
};

// One row of the tool table: everything the window needs to offer a tool.
struct TToolEntry {
    TTool Code;
    const TPictureTool& Behaviour;
    // The object name of its tool button, or nullptr for a tool chosen by a command only
    // (the clip placing after Paste, the selection when every button is up).
    const char* Button;
    const char* Icon;    // resource path of the icon (a @2x file beside it serves dense screens)
    const char* Caption; // the button's tool tip and the tool's menu entry
    const char* Key;     // its key with the view focused, in QKeySequence's portable text
    Qt::CursorShape Cursor;
    TToolBar Bar;
    // The tools whose chosen button disables this one's.
    std::vector<TTool> Excludes;
    // A pointer made from the icon instead of the shape: the hot spot in the icon's pixels
    // (16 x 16), or (-1, -1) for the shape.
    int HotX = -1;
    int HotY = -1;
};

// Every tool, in the order of their buttons and menu entries.
const std::vector<TToolEntry>& ToolTable();
// The row of a tool, or nullptr for a code no tool has.
const TToolEntry* FindTool(TTool code);
const TToolEntry* FindToolByButton(const char* objectName);
// The tool that carries on the drag in progress, or nullptr when none is: the chosen tool
// when the drag is its own, else the first tool whose drag it is (the tool was changed while
// the button was held, as a paste by its key does).
const TPictureTool* DragOwner(const EditorState& e);

// The view's pointer, in picture coordinates, dispatched to the tools: a press goes to the
// chosen tool, moves and the release to the drag's owner; the press point and the release
// point are kept in the record whatever the tool.
void ToolPress(TToolContext& c, int x, int y);
void ToolMove(TToolContext& c, int x, int y);
void ToolRelease(TToolContext& c, int x, int y);
void ToolCancel(TToolContext& c);
// A key on the view for the chosen tool: true when it took it. Escape that no tool takes
// drops the drag in progress.
bool ToolKey(TToolContext& c, TToolKey key);
// Typed text for the chosen tool; true when it took it.
bool ToolType(TToolContext& c, const std::string& text);
bool ToolTakesText(const EditorState& e);
// The chosen tool finishes its work in progress (before another tool is chosen).
void ToolFinish(TToolContext& c);

// Selection and clip frames: black whatever the pen colour, and solid because the canvas
// draws every pen wider than one pixel solid. Style and colour are left as they are.
void FrameSetup(TCanvas& c);
