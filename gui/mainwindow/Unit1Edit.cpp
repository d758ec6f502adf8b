// The pointer on the view and the drawing tool buttons.
#include <QColorDialog>

#include "bitmap/TCanvas.h"
#include "dialogs/Unit3.h"
#include "dialogs/Unit5.h"
#include "editing/EditorState.h"
#include "mainwindow/Unit1.h"

namespace {

// Selection and clip frames: black whatever the pen colour, and solid because the canvas
// draws every pen wider than one pixel solid. Style and colour are left as they are.
void FrameSetup(TCanvas& c) {
    c.Pen.Mode = pmBlack;
    c.Pen.Width = 2;
    c.Brush.Style = bsClear;
}

void ShapeSetup(TCanvas& c, const EditorState& e) {
    c.Pen.Mode = pmCopy;
    c.Pen.Style = e.PenStyle;
    c.Pen.Width = e.PenWidth;
    c.Pen.Color = e.PenColor;
}

// The figure of the shape tool from the press point to (x, y). The rubber band and the
// committed figure both come from here, so a release where the last move was gives exactly
// the last preview.
void DrawShape(TCanvas& c, const EditorState& e, int x, int y) {
    switch (e.Tool) {
    case ToolLine:
        c.MoveTo(e.StartX, e.StartY);
        c.LineTo(x, y);
        break;
    case ToolRectangle:
        c.Brush.Style = bsClear;
        c.Rectangle(e.StartX, e.StartY, x, y);
        break;
    case ToolEllipse:
        c.Brush.Style = bsClear;
        c.Ellipse(e.StartX, e.StartY, x, y);
        break;
    default:
        break;
    }
}

} // namespace

void TForm1::Image1MouseDown(QObject*, Qt::MouseButton, Qt::KeyboardModifiers, int X, int Y) {
    Editor.StartX = ViewToPicture(X, Editor.ScaleFactor);
    Editor.StartY = ViewToPicture(Y, Editor.ScaleFactor);
    switch (Editor.Tool) {
    case ToolSelect:
        Editor.DragMode = DragSelect;
        Restore(WorkingBitmap(), Editor.BackupBitmap);
        break;
    case ToolPlaceClip:
        Editor.DragMode = DragMoveClip;
        break;
    case ToolLine:
    case ToolRectangle:
    case ToolEllipse:
        Editor.DragMode = DragShape;
        break;
    default:
        break;
    }
}

void TForm1::Image1MouseMove(QObject*, Qt::KeyboardModifiers, int X, int Y) {
    if (PicturePresent(WorkingBitmap())) {
        SetPanelText(0, QStringLiteral("X=") + QString::number(X));
        SetPanelText(1, QStringLiteral("Y=") + QString::number(Y));
    }
    const int x = ViewToPicture(X, Editor.ScaleFactor);
    const int y = ViewToPicture(Y, Editor.ScaleFactor);
    TBitmap& working = WorkingBitmap();
    TCanvas& c = working.Canvas();
    switch (Editor.DragMode) {
    case DragSelect:
        FrameSetup(c);
        Restore(working, Editor.BackupBitmap);
        c.Rectangle(Editor.StartX, Editor.StartY, x, y);
        break;
    case DragMoveClip: {
        Restore(working, Editor.BackupBitmap);
        const int dx = x - Editor.StartX, dy = y - Editor.StartY;
        c.Draw(dx, dy, Editor.ClipBitmap);
        FrameSetup(c);
        c.Rectangle(dx, dy, dx + Editor.ClipBitmap.Width(), dy + Editor.ClipBitmap.Height());
        break;
    }
    case DragShape:
        Restore(working, Editor.BackupBitmap);
        ShapeSetup(c, Editor);
        DrawShape(c, Editor, x, y);
        break;
    default:
        break;
    }
}

void TForm1::Image1MouseUp(QObject*, Qt::MouseButton, Qt::KeyboardModifiers, int X, int Y) {
    Editor.EndX = ViewToPicture(X, Editor.ScaleFactor);
    Editor.EndY = ViewToPicture(Y, Editor.ScaleFactor);
    TBitmap& working = WorkingBitmap();
    TCanvas& c = working.Canvas();
    switch (Editor.DragMode) {
    case DragMoveClip:
        Restore(working, Editor.BackupBitmap);
        c.Draw(Editor.EndX - Editor.StartX, Editor.EndY - Editor.StartY, Editor.ClipBitmap);
        CommitEdit(working, Editor);
        Editor.Tool = ToolSelect;
        break;
    case DragShape:
        Restore(working, Editor.BackupBitmap);
        ShapeSetup(c, Editor);
        DrawShape(c, Editor, Editor.EndX, Editor.EndY);
        CommitEdit(working, Editor);
        break;
    default:
        break;
    }
    Editor.DragMode = DragIdle;
}

void TForm1::ToolButton6Click(QObject*) {
    Editor.Tool = ToolButton6->isChecked() ? ToolLine : ToolSelect;
}

void TForm1::ToolButton7Click(QObject*) {
    Editor.Tool = ToolButton7->isChecked() ? ToolRectangle : ToolSelect;
}

void TForm1::ToolButton8Click(QObject*) {
    Editor.Tool = ToolButton8->isChecked() ? ToolEllipse : ToolSelect;
}

void TForm1::ToolButton9Click(QObject*) {
    if (LineWidthDlg->ShowModal() != mrOk)
        return;
    for (const TPenChoice& choice : PenChoices) {
        if ((LineWidthDlg->*choice.Button)->isChecked()) {
            Editor.PenStyle = choice.Style;
            Editor.PenWidth = choice.Width;
            return;
        }
    }
}

// The colour dialog is made on first use and kept, so it opens on the colour last accepted
// (black at first), which is always PenColor. A cancelled dialog is put back on that colour.
void TForm1::ToolButton10Click(QObject*) {
    if (!ColorDialog1) {
        ColorDialog1 = new QColorDialog(QColor(Qt::black), this);
        ColorDialog1->setOption(QColorDialog::DontUseNativeDialog);
    }
    const QColor last = ColorDialog1->currentColor();
    if (ColorDialog1->exec() != QDialog::Accepted) {
        ColorDialog1->setCurrentColor(last);
        return;
    }
    const QColor chosen = ColorDialog1->selectedColor();
    Editor.PenColor = std::uint32_t(chosen.red()) | std::uint32_t(chosen.green()) << 8 |
                      std::uint32_t(chosen.blue()) << 16;
}
