// File > Open and File > Save.
#include <QFileDialog>
#include <QStringList>

#include "dialogs/Unit3.h"
#include "files/PictureFile.h"
#include "mainwindow/Unit1.h"
#include "toolkit/Guard.h"

namespace {

// The entries of both dialogs' type lists; the position in this list, counted from 1, is the
// filter index that decides the file format.
QStringList PictureFilters() {
    return {QStringLiteral("Bitmaps (*.bmp)"), QStringLiteral("JPEG(*.jpg)")};
}

// The dialogs are made once and kept, so that each preselects the entry chosen last. The
// toolkit's own dialog (not the desktop's) keeps them alike on every desktop. The open dialog
// accepts a name that does not exist (reading it then fails with a message); the save dialog
// asks before it replaces an existing file and appends no extension.
QFileDialog* MakePictureDialog(QWidget* owner, QFileDialog::AcceptMode mode) {
    auto* dialog = new QFileDialog(owner);
    dialog->setOption(QFileDialog::DontUseNativeDialog);
    dialog->setAcceptMode(mode);
    dialog->setFileMode(QFileDialog::AnyFile);
    dialog->setNameFilters(PictureFilters());
    return dialog;
}

// Shows the dialog; on confirmation gives the chosen file and the 1-based filter index.
bool Choose(QFileDialog& dialog, QString& path, int& filterIndex) {
    if (dialog.exec() != QDialog::Accepted)
        return false;
    const QStringList files = dialog.selectedFiles();
    if (files.isEmpty())
        return false;
    path = files.front();
    filterIndex = int(PictureFilters().indexOf(dialog.selectedNameFilter())) + 1;
    return true;
}

} // namespace

void TForm1::Open1Click(QObject*) {
    if (!OpenPictureDialog1)
        OpenPictureDialog1 = MakePictureDialog(this, QFileDialog::AcceptOpen);
    QString path;
    int filterIndex = 0;
    if (!Choose(*OpenPictureDialog1, path, filterIndex))
        return;
    Image1->SetAutoSize(true);
    {
        // On failure the picture is left exactly as it was and the error goes to the caller.
        BusyCursor busy;
        LoadPicture(path, filterIndex, WorkingBitmap());
    }
    Commit(WorkingBitmap(), Editor.BackupBitmap);
    Editor.DragMode = DragIdle;
    Editor.Tool = ToolSelect;
    Editor.ScaleFactor = 1.0f;
    // The zoom box's change handler may run on this; it sets the same scale and shows the
    // picture at its natural size, as auto-sizing does.
    ComboBox1->setEditText(QStringLiteral("100%"));
    SizeDlg->RadioGroup1->SetItemIndex(ZoomLevel100);
}

void TForm1::Save1Click(QObject*) {
    if (!SavePictureDialog1)
        SavePictureDialog1 = MakePictureDialog(this, QFileDialog::AcceptSave);
    QString path;
    int filterIndex = 0;
    if (!Choose(*SavePictureDialog1, path, filterIndex))
        return;
    BusyCursor busy;
    SavePicture(path, filterIndex, WorkingBitmap());
}
