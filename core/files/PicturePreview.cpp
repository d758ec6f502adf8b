/*
 * Reads the size and a small copy of a picture file for the open dialog. ReadPicturePreview lets
 * the detected format fill in the whole size and some pixels, through its own Preview or a full
 * Load. PreviewKeepSize then turns that size and the box into a target, and ReduceToFit brings the
 * pixels down to it.
 */
#include "files/PicturePreview.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "files/ByteSource.h"
#include "files/FileError.h"
#include "files/PictureFormat.h"

void ReduceToFit(const TBitmap& source, int maxW, int maxH, TBitmap& out) {
    const int w = source.Width(), h = source.Height();
    // The 1.0 rules out enlarging, and the max calls keep an empty source from dividing by zero.
    const double s = std::min({1.0, double(maxW) / std::max(1, w), double(maxH) / std::max(1, h)});
    const int ow = std::max(1, int(w * s)), oh = std::max(1, int(h * s));
    if (source.Empty() || (ow == w && oh == h)) {
        out.Assign(source);
        return;
    }
    TBitmap tmp;
    tmp.SetPalette(source.Palette());
    tmp.Allocate(ow, oh, source.PixelFormat());
    const int bpp = BytesPerPixel(source.PixelFormat());
    std::vector<int> srcX(static_cast<std::size_t>(ow));
    // Samples at pixel centres: 10 columns reduced to 4 take columns 1, 3, 6 and 8.
    for (int x = 0; x < ow; ++x)
        srcX[std::size_t(x)] = std::min(w - 1, int((x + 0.5) * w / ow));
    for (int y = 0; y < oh; ++y) {
        const std::uint8_t* s = source.ScanLine(std::min(h - 1, int((y + 0.5) * h / oh)));
        std::uint8_t* d = tmp.ScanLine(y);
        for (int x = 0; x < ow; ++x, d += bpp)
            std::memcpy(d, s + std::size_t(srcX[std::size_t(x)]) * bpp, std::size_t(bpp));
    }
    out.TakeFrom(tmp);
}

void PreviewKeepSize(int w, int h, int boxW, int boxH, int& keepW, int& keepH) {
    // A 4000 x 3000 picture in a 200 x 200 box gives s = 0.1, so 400 x 300 is kept.
    const double s = std::min({1.0, 2.0 * boxW / std::max(1, w), 2.0 * boxH / std::max(1, h)});
    keepW = std::max(1, int(w * s + 0.5));
    keepH = std::max(1, int(h * s + 0.5));
}

void ReadPicturePreview(const QString& path, int boxW, int boxH, TPicturePreview& out) {
    boxW = std::max(1, boxW);
    boxH = std::max(1, boxH);
    try {
        FileSource src(path); // refuses anything but a regular file before opening it
        TBitmap picture;
        const TPictureFormat& format = SniffFormat(src);
        if (format.Preview) {
            format.Preview(src, path, boxW, boxH, picture, out.Width, out.Height, out.Format);
        } else {
            format.Load(src, path, picture);
            out.Width = picture.Width();
            out.Height = picture.Height();
            out.Format =
                format.Describe ? format.Describe(src) : QString::fromUtf8(format.Name).toUpper();
        }
        int keepW = 0, keepH = 0;
        // Worked out from the whole size, since a format's own Preview may hand back pixels
        // already reduced, or none.
        PreviewKeepSize(out.Width, out.Height, boxW, boxH, keepW, keepH);
        ReduceToFit(picture, keepW, keepH, out.Picture);
    } catch (const std::bad_alloc&) {
        ThrowCannotOpen(path, "there is not enough memory");
    }
}
