#include "files/SavedMetadata.h"

#include <algorithm>

#include "base/Work.h"
#include "bitmap/TBitmap.h"
#include "files/ColourProfiles.h"
#include "files/ExifEdit.h"
#include "files/JpegCodec.h"
#include "files/TextEncoding.h"

namespace {

// An EXIF thumbnail of the picture: at most 160 pixels on its longer side, as cameras make
// them, each pixel the mean of 4 points across the middle of the part of the picture it
// stands for. A thumbnail needs no more, and a large photo costs little more than a small
// one: what it costs is reading rows of the picture from memory, one for each of its rows.
std::vector<std::uint8_t> Thumbnail(const TBitmap& pic) {
    constexpr int Side = 160, Points = 4;
    const std::int64_t w = pic.Width(), h = pic.Height();
    const std::int64_t longer = std::min<std::int64_t>(std::max(w, h), Side);
    const int tw = std::max(1, int(w >= h ? longer : longer * w / h));
    const int th = std::max(1, int(w >= h ? longer * h / w : longer));
    const std::size_t bytes = std::size_t(BytesPerPixel(pic.PixelFormat()));
    // The points' byte offsets in a row, Points for each thumbnail column.
    std::vector<std::size_t> at(std::size_t(tw) * Points);
    for (std::size_t i = 0; i < at.size(); ++i)
        at[i] = std::size_t((2 * std::int64_t(i) + 1) * w / (2 * std::int64_t(at.size()))) * bytes;
    std::uint8_t palette[256][3] = {};
    for (std::size_t i = 0; i < pic.Palette().size() && i < 256; ++i)
        for (int k = 0; k < 3; ++k)
            palette[i][k] = std::uint8_t(pic.Palette()[i] >> (8 * k));
    TBitmap thumb;
    thumb.Allocate(tw, th, pf24bit);
    for (int ty = 0; ty < th; ++ty) {
        const std::uint8_t* row = pic.ScanLine(int((2 * std::int64_t(ty) + 1) * h / (2 * th)));
        std::uint8_t* out = thumb.ScanLine(ty);
        for (std::size_t i = 0; i < at.size(); i += Points, out += 3) {
            unsigned sum[3] = {0, 0, 0};
            for (int n = 0; n < Points; ++n) {
                const std::uint8_t* p = bytes == 1 ? palette[row[at[i + n]]] : row + at[i + n];
                sum[0] += p[0];
                sum[1] += p[1];
                sum[2] += p[2];
            }
            for (int k = 0; k < 3; ++k)
                out[k] = std::uint8_t((sum[k] + Points / 2) / Points);
        }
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
    const TResolution* res = meta->resolution.Known() ? &meta->resolution : nullptr;
    auto exif = EditExif(
        meta->exif, w, h, [&] { return Thumbnail(pic); }, res);
    if (exif && exif->size() > maxBytes) // no room for the thumbnail
        exif = EditExif(
            meta->exif, w, h, [] { return std::vector<std::uint8_t>(); }, res);
    if (!exif || exif->size() > maxBytes)
        return std::nullopt;
    return exif;
}

std::optional<std::vector<std::uint8_t>> SavedXmp(const TBitmap& pic) {
    const TPictureMetaPtr& meta = pic.Meta();
    if (!meta || meta->xmp.empty())
        return std::nullopt;
    return JoinXmp(XmpAsUtf8(meta->xmp), meta->xmpExtension, pic.Width(), pic.Height());
}

std::vector<std::uint8_t> SavedProfile(const TBitmap& pic, bool forPng) {
    const TPictureMetaPtr& meta = pic.Meta();
    if (!meta)
        return {};
    const std::vector<std::uint8_t>& icc = forPng ? meta->iccProfile : meta->Profile();
    return ProfileColourSpace(icc) == IccRgb ? icc : std::vector<std::uint8_t>();
}
