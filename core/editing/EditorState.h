#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "bitmap/TBitmap.h"
#include "bitmap/TCanvas.h"
#include "bitmap/TextRender.h"
#include "editing/History.h"

// What a drag on the view does next.
enum TTool : std::uint8_t {
    ToolSelect = 0,
    ToolPlaceClip = 1,
    ToolLine = 2,
    ToolRectangle = 3,
    ToolEllipse = 4,
    ToolPencil = 5,
    ToolBrush = 6,
    ToolEraser = 7,
    ToolFill = 8,
    ToolColourPicker = 9,
    ToolPolyline = 10,
    ToolPolygon = 11,
    ToolText = 12,
};

// What the rectangle and ellipse tools draw: the outline in the pen colour, the outline with
// the inside in the fill colour, or the whole figure in the fill colour.
enum TFillStyle : std::uint8_t { FillOutline = 0, FillOutlineAndInside = 1, FillOnly = 2 };

// What the drag in progress does.
enum TDragMode : std::uint8_t {
    DragSelect = 0,
    DragMoveClip = 1,
    DragShape = 2,
    DragIdle = 3,
    DragStroke = 4, // a freehand stroke, drawn as the pointer moves
    DragClick = 5,  // a tool that acts at the press (fill, colour picker)
    DragVertex = 6, // a polyline's or polygon's next vertex, placed at the release
};

// The main window's editing record. The working bitmap is not part of it: it lives in the
// view's picture.
struct EditorState {
    std::int32_t StartX = 0;
    std::int32_t StartY = 0;
    std::int32_t EndX = 0;
    std::int32_t EndY = 0;
    float ScaleFactor = 1.0f;
    std::uint32_t PenColor = 0; // red in the low byte, then green, then blue
    TPenStyle PenStyle = psSolid;
    std::int32_t PenWidth = 0; // 0 draws one pixel wide
    // The second colour: the inside of filled figures and the eraser's paint.
    std::uint32_t FillColor = 0xFFFFFF;
    TFillStyle FillStyle = FillOutline;
    // The fill bucket's options: how far (per channel) a pixel may be from the clicked one's
    // colour and still be filled, and whether diagonal neighbours join the region.
    std::int32_t FillTolerance = 0;
    bool FillEightConnected = false;
    // Where a freehand stroke last was.
    std::int32_t StrokeX = 0;
    std::int32_t StrokeY = 0;
    // The vertices of the polyline or polygon being drawn; empty when none is.
    std::vector<std::pair<std::int32_t, std::int32_t>> Vertices;
    // The text being typed (its lines, UTF-8) at (TextX, TextY), and whether a text box is
    // open; the font it is drawn in.
    std::vector<std::string> TextLines;
    std::int32_t TextX = 0;
    std::int32_t TextY = 0;
    bool TextOpen = false;
    TTextStyle TextStyle;
    // The tool chosen before the colour picker, which it returns to.
    TTool PreviousTool = ToolSelect;
    TBitmap BackupBitmap;
    TBitmap ClipBitmap;
    TTool Tool = ToolSelect;
    TDragMode DragMode = DragIdle;
    // Whether the picture changed since it was opened or saved. Every committed edit gives the
    // picture a new revision number, never one used before; SavedRevision is the revision that
    // was last opened or saved. A step back through the edits may set Revision to an older
    // number: the picture then counts as changed unless that is the saved revision.
    std::uint64_t Revision = 0;
    std::uint64_t RevisionsIssued = 0;
    std::uint64_t SavedRevision = 0;
    // The committed pictures before and after each edit since the picture was opened.
    TEditHistory History;
};

// Draws the backup over the working bitmap at (0, 0): the working bitmap keeps its size and
// format, the backup's pixels replace its own over the backup's extent.
void Restore(TBitmap& working, const TBitmap& backup);
// The backup becomes a full copy of the working bitmap (sharing its pixels until one of them
// is written, see TBitmap::ShareFrom).
void Commit(TBitmap& working, TBitmap& backup);
// Commits an edit: the step from the committed picture to the working bitmap goes into the
// history, the working bitmap is committed, and the picture gets a new revision. An edit that
// changed no pixel (nor the size, format or palette) is committed without a step or a new
// revision; returns whether there was a change.
bool CommitEdit(TBitmap& working, EditorState& e);
// Undo and Redo: wipe the marks on the working bitmap, then make the committed picture before
// (after) the step the committed and shown one, and the revision that it had. False when there
// is no step to take.
bool UndoEdit(TBitmap& working, EditorState& e);
bool RedoEdit(TBitmap& working, EditorState& e);
// Records a committed edit: the picture gets a new revision.
void MarkEdited(EditorState& e);
// Records that the picture as it stands was opened or saved.
void MarkSaved(EditorState& e);
// True when the picture differs from the one last opened or saved.
bool PictureChanged(const EditorState& e);
// The rectangle spanned by the last press and release, whichever corner came first: the left
// and top edges are inside, the right and bottom edges outside, so a click selects nothing.
// Not clamped to the picture.
TRect SelectionOf(const EditorState& e);
// A picture is present when the working bitmap yields an address for row 0.
bool PicturePresent(const TBitmap& working);
