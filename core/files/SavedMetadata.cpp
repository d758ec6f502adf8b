#include "files/SavedMetadata.h"

#include <algorithm>

#include "base/Work.h"
#include "bitmap/TBitmap.h"
#include "files/ExifEdit.h"
#include "files/JpegCodec.h"

namespace {

// An EXIF thumbnail of the picture: at most 160 pixels on its longer side, as cameras make
// them, each pixel the mean of 4 x 2 points spread over the part of the picture it stands
// for: a thumbnail needs no more, and a large photo costs no more than a small one (each row
// of points reads whole rows of the picture from memory, so there are only two).
std::vector<std::uint8_t> Thumbnail(const TBitmap& pic) {
    constexpr int Side = 160, Columns = 4, Rows = 2;
    const int w = pic.Width(), h = pic.Height();
    const std::int64_t longer = std::min(std::max(w, h), Side);
    const int tw = std::max(1, int(w >= h ? longer : longer * w / h));
    const int th = std::max(1, int(w >= h ? longer * h / w : longer));
    const int bytes = BytesPerPixel(pic.PixelFormat());
    // The points' byte offsets in a row, Columns for each thumbnail column.
    std::vector<std::size_t> at(std::size_t(tw) * Columns);
    for (std::size_t i = 0; i < at.size(); ++i)
        at[i] =
            std::size_t(std::int64_t(i) * w / (std::int64_t(tw) * Columns)) * std::size_t(bytes);
    std::uint8_t palette[256][3] = {};
    for (std::size_t i = 0; i < pic.Palette().size() && i < 256; ++i)
        for (int k = 0; k < 3; ++k)
            palette[i][k] = std::uint8_t(pic.Palette()[i] >> (8 * k));
    TBitmap thumb;
    thumb.Allocate(tw, th, pf24bit);
    std::vector<unsigned> sum(std::size_t(tw) * 3);
    for (int ty = 0; ty < th; ++ty) {
        std::fill(sum.begin(), sum.end(), 0u);
        for (int j = 0; j < Rows; ++j) {
            const std::uint8_t* row =
                pic.ScanLine(int((std::int64_t(ty) * Rows + j) * h / (std::int64_t(th) * Rows)));
            for (std::size_t i = 0; i < at.size(); ++i) {
                const std::uint8_t* p = bytes == 1 ? palette[row[at[i]]] : row + at[i];
                unsigned* s = &sum[i / Columns * 3];
                s[0] += p[0];
                s[1] += p[1];
                s[2] += p[2];
            }
        }
        std::uint8_t* out = thumb.ScanLine(ty);
        for (std::size_t k = 0; k < sum.size(); ++k)
            out[k] = std::uint8_t((sum[k] + Columns * Rows / 2) / (Columns * Rows));
    }
    const TWorkScope apart(nullptr); // too small to count towards the saving's progress
    JpegBytes jpeg = EncodeJpeg(thumb, "thumbnail");
    return {jpeg.data.get(), jpeg.data.get() + jpeg.size};
}

} // namespace

std::optional<std::vector<std::uint8_t>> SavedExif(const TBitmap& pic, std::size_t maxBytes) {
    const TPictureMetaPtr& meta = pic.Meta();
    if (!meta || meta->exif.empty())
        return std::nullopt;
    const int w = pic.Width(), h = pic.Height();
    auto exif = EditExif(meta->exif, w, h, [&] { return Thumbnail(pic); });
    if (exif && exif->size() > maxBytes) // no room for the thumbnail
        exif = EditExif(meta->exif, w, h, [] { return std::vector<std::uint8_t>(); });
    if (!exif || exif->size() > maxBytes)
        return std::nullopt;
    return exif;
}

std::optional<std::vector<std::uint8_t>> SavedXmp(const TBitmap& pic) {
    const TPictureMetaPtr& meta = pic.Meta();
    if (!meta || meta->xmp.empty())
        return std::nullopt;
    return JoinXmp(meta->xmp, meta->xmpExtension, pic.Width(), pic.Height());
}
