#include "dialogs/Unit6.h"

#include "ops/ByteRaster.h"
#include "ops/Kernels.h"

TThresholdDlg* ThresholdDlg = nullptr;

TThresholdDlg::TThresholdDlg(QWidget* owner) : TPreviewDlg(owner) {
    setupUi(this);
    BindButtons();
    BindPreview(Image1, ScrollBar1);
}

// The kernel writes only the part that the committed picture and the preview both cover, so
// a committed picture smaller than the preview is never read past its end; the rest of the
// preview keeps the picture it was opened with.
void TThresholdDlg::ComputePreview(const TBitmap& committed, TBitmap& preview, int threshold) {
    ThresholdRaster(ConstRasterOf(committed), RasterOf(preview), threshold);
}
