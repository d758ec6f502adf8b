// The zoom box and View > Size.
#include <QString>

#include <algorithm>
#include <climits>

#include "dialogs/Unit3.h"
#include "mainwindow/Unit1.h"

namespace {

// The view becomes the picture's size divided by the factor (truncated toward zero), and the
// picture is stretched into it.
void SizeView(TForm1& form, float scaleFactor) {
    const TBitmap& picture = form.WorkingBitmap();
    const double factor = scaleFactor;
    form.Image1->SetAutoSize(false);
    form.Image1->SetStretch(true);
    form.Image1->SetWidth(static_cast<int>(picture.Width() / factor));
    form.Image1->SetHeight(static_cast<int>(picture.Height() / factor));
}

void SetDialogLevel(int index) {
    if (SizeDlg)
        SizeDlg->SetLevel(index);
}

} // namespace

// Runs when the user picks a list item or edits the text; the text set here in the fallback
// does not run it again.
void TForm1::ComboBox1Change(QObject*) {
    int match = -1;
    for (int i = 0; i < 6 && match < 0; ++i)
        if (ComboBox1->currentText() == QLatin1String(ZoomLevels[i].Text))
            match = i;
    if (match >= 0) {
        Editor.ScaleFactor = ZoomLevels[match].Factor;
        SetDialogLevel(match);
    } else {
        Editor.ScaleFactor = 1.0f;
        ComboBox1->setEditText(QString::fromLatin1(ZoomLevels[ZoomLevel100].Text));
        SetDialogLevel(ZoomLevel100);
    }
    SizeView(*this, Editor.ScaleFactor);
}

void TForm1::Size1Click(QObject*) {
    if (SizeDlg->ShowModal() != mrOk)
        return;
    const int level = SizeDlg->Level();
    Editor.ScaleFactor = ZoomLevels[level].Factor;
    ComboBox1->setEditText(QString::fromLatin1(ZoomLevels[level].Text));
    SizeView(*this, Editor.ScaleFactor);
}
