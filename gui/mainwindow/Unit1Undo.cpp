// Edit > Undo and Redo.
#include "editing/EditorState.h"
#include "mainwindow/Unit1.h"
#include "toolkit/Guard.h"

// Both swap only what the step changed (a whole picture only for whole-picture steps); the
// changed tiles reach the view through the picture's change notices.

void TForm1::Undo1Click(QObject*) {
    BusyCursor busy;
    UndoEdit(WorkingBitmap(), Editor);
}

void TForm1::Redo1Click(QObject*) {
    BusyCursor busy;
    RedoEdit(WorkingBitmap(), Editor);
}
