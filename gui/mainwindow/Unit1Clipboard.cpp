// Edit > Cut, Copy, Paste, Paste as New Picture, Delete, Select All and Deselect.
#include <algorithm>
#include <cstdint>

#include "base/Work.h"
#include "bitmap/TCanvas.h"
#include "editing/Tools.h"
#include "mainwindow/Unit1.h"
#include "toolkit/Clipboard.h"
#include "toolkit/Guard.h"
#include "toolkit/LongWork.h"

#include <QAction>
#include <QMenu>
#include <QToolButton>

namespace {

// What Cut and Copy share: wipe the marks that are not committed, then hand the selected
// rectangle of the picture to the clipboard as a 24-bit bitmap. Returns the rectangle. With
// nothing selected (a click, no drag yet) the clipboard keeps what it holds: what another
// program put there is not thrown away for nothing.
TRect CopySelection(TBitmap& working, const EditorState& editor) {
    Restore(working, editor.BackupBitmap);
    const TRect r = SelectionOf(editor);
    // The points are not clamped to the picture, so the size is checked before the bitmap
    // is made (in 64 bits: the difference of two far-apart points overflows an int).
    const std::int64_t width = std::int64_t{r.Right} - r.Left;
    const std::int64_t height = std::int64_t{r.Bottom} - r.Top;
    if (width == 0 || height == 0)
        return r;
    CheckPictureSize(width, height, pf24bit);

    TBitmap transfer;
    transfer.SetWidth(int(width));
    transfer.SetHeight(int(height));
    transfer.SetPixelFormat(pf24bit);
    transfer.Canvas().CopyMode = cmSrcCopy;
    const TRect picture{0, 0, working.Width(), working.Height()};
    const TRect inside = r.Intersected(picture);
    // Where the rectangle reaches beyond the picture the copy is white, like paper.
    if (inside.Left != r.Left || inside.Top != r.Top || inside.Right != r.Right ||
        inside.Bottom != r.Bottom)
        transfer.Canvas().FillRect(TRect{0, 0, int(width), int(height)});
    transfer.Canvas().CopyRect(TRect{0, 0, int(width), int(height)}, working, r);
    TClipboard::Instance().Assign(transfer);
    return r;
}

// Whitens the rectangle r of the working bitmap as Cut always has. Pen width and colour stay
// as the last drawing left them: after a selection drag the 2-pixel outline also whitens a
// band along the rectangle's border.
void WhitenRect(TBitmap& working, const TRect& r) {
    TCanvas& canvas = working.Canvas();
    canvas.Pen.Style = psSolid;
    canvas.Pen.Mode = pmWhite;
    canvas.Brush.Style = bsSolid;
    canvas.Brush.Color = clWhite;
    canvas.Rectangle(r.Left, r.Top, r.Right, r.Bottom);
}

} // namespace

void TForm1::Cut1Click(QObject*) {
    const TRect r = CopySelection(WorkingBitmap(), Editor);
    WhitenRect(WorkingBitmap(), r);
    CommitEdit(WorkingBitmap(), Editor);
}

// As Cut, but the clipboard keeps what it holds.
void TForm1::Delete1Click(QObject*) {
    if (Editor.Tool == ToolPlaceClip)
        return;
    Restore(WorkingBitmap(), Editor.BackupBitmap);
    WhitenRect(WorkingBitmap(), SelectionOf(Editor));
    CommitEdit(WorkingBitmap(), Editor);
}

// The frame and corners a drag from the top-left corner to the bottom-right one leaves; the
// tool buttons go up, as the selection is the tool of a drag now.
void TForm1::SelectAll1Click(QObject*) {
    if (Editor.Tool == ToolPlaceClip)
        return;
    TBitmap& working = WorkingBitmap();
    TToolContext c{working, Editor};
    ToolCancel(c);
    for (const TToolEntry& tool : ToolTable())
        if (QToolButton* button = ToolButtonOf(tool))
            button->setChecked(false);
    Editor.Tool = ToolSelect;
    ToolPress(c, 0, 0);
    ToolMove(c, working.Width(), working.Height());
    ToolRelease(c, working.Width(), working.Height());
}

// The frame goes, and the corners meet as after a click, so Cut, Copy and Delete take nothing.
void TForm1::Deselect1Click(QObject*) {
    if (Editor.Tool == ToolPlaceClip)
        return;
    TToolContext c{WorkingBitmap(), Editor};
    ToolCancel(c);
    Restore(WorkingBitmap(), Editor.BackupBitmap);
    Editor.StartX = Editor.StartY = Editor.EndX = Editor.EndY = 0;
}

void TForm1::Copy1Click(QObject*) {
    CopySelection(WorkingBitmap(), Editor);
}

// Another program may have emptied or changed the clipboard since it was asked; then there is
// nothing to paste and this is false. A picture that is too large throws before anything
// changes.
bool TForm1::ClipboardPicture(TBitmap& clip) {
    TClipboard& clipboard = TClipboard::Instance();
    if (!clipboard.HasFormat(CF_BITMAP))
        return false;
    const auto asLongWork = [this](const std::function<void()>& decode) {
        RunLongWork(this, QStringLiteral("Pasting"), [&decode] {
            decode();
            WorkCheck();
        });
    };
    return clipboard.GetBitmap(clip, asLongWork);
}

void TForm1::Paste1Click(QObject*) {
    TBitmap clip;
    if (!ClipboardPicture(clip))
        return;
    Editor.ClipBitmap.TakeFrom(clip);
    // No restore: a selection frame on view stays until the clip first moves.
    TBitmap& working = WorkingBitmap();
    TCanvas& canvas = working.Canvas();
    canvas.Draw(0, 0, Editor.ClipBitmap);
    canvas.Pen.Width = 2;
    canvas.Pen.Mode = pmBlack;
    canvas.Brush.Style = bsClear;
    canvas.Rectangle(0, 0, Editor.ClipBitmap.Width(), Editor.ClipBitmap.Height());
    Editor.Tool = ToolPlaceClip;
    // The clip is placed on the view, whose keys then apply to it (Escape takes it back).
    Image1->setFocus(Qt::OtherFocusReason);
}

// Edit > Paste as New Picture, just after Paste.
void TForm1::BindPasteAsNew() {
    PasteAsNew1 = new QAction(QStringLiteral("Paste as New Picture"), this);
    PasteAsNew1->setObjectName(QStringLiteral("PasteAsNew1"));
    PasteAsNew1->setShortcut(QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_V));
    Edit1->insertAction(Edit1->actions().value(Edit1->actions().indexOf(Paste1) + 1), PasteAsNew1);
    connect(PasteAsNew1, &QAction::triggered, this,
            Guarded([this](auto&&...) { PasteAsNew1Click(PasteAsNew1); }));
}

// The clipboard's picture becomes the picture, after the question about the changes of the
// one it replaces. It has no file yet, so it counts as changed: closing it asks first.
void TForm1::PasteAsNew1Click(QObject*) {
    if (!TClipboard::Instance().HasFormat(CF_BITMAP) || !MaySetPictureAside())
        return;
    TBitmap clip;
    if (!ClipboardPicture(clip))
        return;
    TakePicture(clip, QString(), 0);
    MarkEdited(Editor);
}
