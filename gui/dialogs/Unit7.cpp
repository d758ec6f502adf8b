#include "dialogs/Unit7.h"

#include "bitmap/TBitmap.h"
#include "ops/ByteRaster.h"
#include "ops/Kernels.h"

TLowPassDlg* LowPassDlg = nullptr;

TLowPassDlg::TLowPassDlg(QWidget* owner) : TPreviewDlg(owner) {
    setupUi(this);
    BindButtons();
    BindPreview(Image1, ScrollBar1);
}

// The preview takes the committed picture's size (keeping its own storage once it has it) and
// the filter reads the committed picture and writes the preview in one go, its strips shared
// over the threads.
void TLowPassDlg::ComputePreview(const TBitmap& committed, TBitmap& preview, int passes) {
    if (preview.Width() != committed.Width() || preview.Height() != committed.Height() ||
        preview.PixelFormat() != committed.PixelFormat() || preview.Empty())
        preview.Assign(committed);
    else if (preview.Palette() != committed.Palette())
        preview.SetPalette(committed.Palette());
    if (committed.Empty())
        return;
    LowPassFilter(ConstRasterOf(committed), RasterOf(preview), passes);
}
