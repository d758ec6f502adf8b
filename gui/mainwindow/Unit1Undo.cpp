// Edit > Undo and Redo, and the status bar's word when the history drops steps.
#include <QLabel>
#include <QTimer>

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

// Before the colour note, so that the panels before it keep their places.
void TForm1::BindHistory() {
    HistoryNote1 = new QLabel(StatusBar1);
    HistoryNote1->setObjectName(QStringLiteral("HistoryNote1"));
    StatusLayout->insertWidget(StatusLayout->indexOf(ColourNote1), HistoryNote1);
}

// Said once for each picture's history, for a while: the steps go on being dropped as quietly
// as Undo reaches its end.
void TForm1::NoteHistory() {
    if (!Editor.History.TakeDropNotice())
        return;
    HistoryNote1->setText(
        QStringLiteral("The oldest undo steps were dropped to stay within the memory for undo"));
    QTimer::singleShot(10000, HistoryNote1, [note = HistoryNote1] { note->clear(); });
}
