// The zoom box, View > Size, the zoom keys and View > Fit to Window.
#include <QApplication>
#include <QScrollBar>
#include <QString>

#include <algorithm>
#include <climits>
#include <cmath>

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

// The percentage a level's text shows ("75%": 75).
int LevelPercent(int level) {
    return QString::fromLatin1(ZoomLevels[level].Text).chopped(1).toInt();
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
    fitted_ = false;
    SizeView(*this, Editor.ScaleFactor);
}

void TForm1::Size1Click(QObject*) {
    if (SizeDlg->ShowModal() != mrOk)
        return;
    const int level = SizeDlg->Level();
    Editor.ScaleFactor = ZoomLevels[level].Factor;
    ComboBox1->setEditText(QString::fromLatin1(ZoomLevels[level].Text));
    fitted_ = false;
    SizeView(*this, Editor.ScaleFactor);
}

void TForm1::PickZoomLevel(int level) {
    ComboBox1->setCurrentIndex(level);
    ComboBox1Change(ComboBox1);
}

// From the level the box shows, or from the scale of a fit (or of the text typed before a
// level was picked), to the next item of the list in that direction; false at either end.
bool TForm1::StepZoom(int direction) {
    int current = -1;
    for (int i = 0; i < 6; ++i)
        if (ComboBox1->currentText() == QLatin1String(ZoomLevels[i].Text))
            current = i;
    int next = -1;
    if (current >= 0) {
        next = current + direction;
    } else {
        const double shown = 100.0 / Editor.ScaleFactor;
        for (int i = 0; i < 6; ++i) {
            const bool beyond =
                direction > 0 ? LevelPercent(i) > shown + 1e-6 : LevelPercent(i) < shown - 1e-6;
            if (beyond && (next < 0 || direction < 0))
                next = i;
        }
    }
    if (next < 0 || next >= 6)
        return false;
    PickZoomLevel(next);
    return true;
}

void TForm1::StepZoomAbout(int direction, QPoint at) {
    QScrollBar* h = ScrollBox1->horizontalScrollBar();
    QScrollBar* v = ScrollBox1->verticalScrollBar();
    const double before = Editor.ScaleFactor;
    // The picture's point under the pointer, in picture pixels.
    const double px = (at.x() + h->value() - Image1->x()) * before;
    const double py = (at.y() + v->value() - Image1->y()) * before;
    if (!StepZoom(direction))
        return;
    // The scroll area takes the view's new size at once, not when its layout next runs, so
    // that the scroll bars reach as far as the new size needs.
    QEvent layout(QEvent::LayoutRequest);
    QApplication::sendEvent(ScrollBox1, &layout);
    const double after = Editor.ScaleFactor;
    h->setValue(int(px / after + Image1->x() - at.x() + 0.5));
    v->setValue(int(py / after + Image1->y() - at.y() + 0.5));
}

void TForm1::ZoomIn1Click(QObject*) {
    StepZoom(+1);
}

void TForm1::ZoomOut1Click(QObject*) {
    StepZoom(-1);
}

void TForm1::ActualSize1Click(QObject*) {
    PickZoomLevel(ZoomLevel100);
}

// The largest scale at which the whole view fits the scroll area without scroll bars, beside
// the margin the layout keeps above and left of it; the zoom box shows its percentage.
void TForm1::FitToWindow1Click(QObject*) {
    if (FitView())
        fitted_ = true;
}

bool TForm1::FitView() {
    const TBitmap& picture = WorkingBitmap();
    const QSize room = ScrollBox1->maximumViewportSize() - QSize(Image1->x(), Image1->y());
    if (picture.Width() <= 0 || picture.Height() <= 0 || room.width() <= 0 || room.height() <= 0)
        return false;
    float factor = std::max(float(picture.Width()) / float(room.width()),
                            float(picture.Height()) / float(room.height()));
    // The view's size is the picture's divided by the factor, truncated; a factor that rounds
    // down would give a view one pixel too large.
    while (int(picture.Width() / double(factor)) > room.width() ||
           int(picture.Height() / double(factor)) > room.height())
        factor = std::nextafter(factor, 2 * factor);
    Editor.ScaleFactor = factor;
    ComboBox1->setCurrentIndex(-1);
    ComboBox1->setEditText(QStringLiteral("%1%").arg(qRound(100.0 / factor)));
    SizeView(*this, factor);
    return true;
}

// An auto-sized view (100 % since the picture came) has followed the picture by itself; a
// chosen level keeps its scale, and a fit fits the new size.
void TForm1::FollowPictureSize() {
    if (PicturePresent(WorkingBitmap()) && !Image1->AutoSize() && !(fitted_ && FitView()))
        SizeView(*this, Editor.ScaleFactor);
    ShowPictureSummary();
}
