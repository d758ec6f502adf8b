// WebP reading and writing through libwebp: still pictures, lossy and lossless, with alpha;
// of an animation the first frame as the animation shows it, with a note. The colour profile,
// EXIF data and XMP packet travel in the file's ICCP, EXIF and XMP chunks.

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <webp/decode.h>
#include <webp/demux.h>
#include <webp/encode.h>
#include <webp/mux.h>

#include "base/Exception.h"
#include "bitmap/TBitmap.h"
#include "files/ByteSource.h"
#include "files/FileError.h"
#include "files/Orientation.h"
#include "files/OutputFile.h"
#include "files/PictureFormat.h"
#include "files/ReadWarnings.h"
#include "files/SavedMetadata.h"
#include "files/WebpCodec.h"

namespace {

// The quality the format reports as its default, the one Save encodes with, and the fallback in
// SaveChosen, so the three cannot drift apart.
constexpr int WebpDefaultQuality = 90;

bool IsWebp(const std::uint8_t* head, std::size_t size) {
    // The size test must come first, as it keeps the two comparisons inside a short buffer. Bytes
    // 4 to 7 hold the RIFF length and are not looked at.
    return size >= 12 && std::memcmp(head, "RIFF", 4) == 0 && std::memcmp(head + 8, "WEBP", 4) == 0;
}

// The chunk's bytes, or nothing.
std::vector<std::uint8_t> ChunkBytes(WebPDemuxer* demux, const char fourcc[4]) {
    // Only the first chunk of that name is taken. The iterator points into the demuxer's data, so
    // the bytes are copied out before it is released, and it is released only when the lookup
    // succeeded. An absent chunk and an empty one both give an empty vector.
    WebPChunkIterator it;
    std::vector<std::uint8_t> bytes;
    if (WebPDemuxGetChunk(demux, fourcc, 1, &it)) {
        bytes.assign(it.chunk.bytes, it.chunk.bytes + it.chunk.size);
        WebPDemuxReleaseChunkIterator(&it);
    }
    return bytes;
}

// Gathers the three metadata chunks into one record. The EXIF prefix has to go because Decode
// hands these bytes to TiffOrientation as TIFF data from the first byte on.
TPictureMetaPtr MetaOf(WebPDemuxer* demux) {
    auto meta = std::make_shared<TPictureMeta>();
    meta->iccProfile = ChunkBytes(demux, "ICCP");
    meta->exif = ChunkBytes(demux, "EXIF");
    // Some writers put the JPEG marker's "Exif\0\0" before the TIFF data.
    if (meta->exif.size() >= 6 && std::memcmp(meta->exif.data(), "Exif\0\0", 6) == 0)
        meta->exif.erase(meta->exif.begin(), meta->exif.begin() + 6);
    // Chunk names are four characters long, so the trailing space is part of the name.
    meta->xmp = ChunkBytes(demux, "XMP ");
    // Null stands for no metadata at all; EncodeWebp tests the picture's Meta() for it before it
    // asks for EXIF or XMP data.
    if (meta->Empty())
        return nullptr;
    return meta;
}

// The deleters let the libwebp objects be freed on every way out of Decode, including the throws
// of ThrowCannotOpen.
struct DemuxFree {
    void operator()(WebPDemuxer* d) const { WebPDemuxDelete(d); }
};
struct AnimFree {
    void operator()(WebPAnimDecoder* d) const { WebPAnimDecoderDelete(d); }
};

// Checks the header, decodes into a local bitmap, attaches the metadata and hands the result to
// out as the last step, so a throw on the way leaves out untouched. Load and DecodeWebpMemory both
// end here.
void Decode(const std::uint8_t* data, std::size_t size, const QString& name, TBitmap& out,
            std::int64_t maxPixelBytes) {
    if (!IsWebp(data, size))
        ThrowCannotOpen(name, "it is not a WebP file");
    WebPBitstreamFeatures features;
    const VP8StatusCode status = WebPGetFeatures(data, size, &features);
    if (status == VP8_STATUS_NOT_ENOUGH_DATA)
        ThrowCannotOpen(name, "the WebP file is truncated");
    if (status != VP8_STATUS_OK)
        ThrowCannotOpen(name, "the WebP data is damaged (its header cannot be read)");
    const int width = features.width, height = features.height;
    // An animation takes 32 bits even when it has no alpha, because its decoder is asked for four
    // bytes per pixel below.
    const TPixelFormat pf = features.has_alpha || features.has_animation ? pf32bit : pf24bit;
    // The size comes from the header alone, so a picture over the limit is refused before its
    // pixels are allocated or decoded.
    OpenGuard(name, [&] { CheckPictureFits(width, height, pf, maxPixelBytes); });
    WebPData whole{data, size};
    // The chunks of metadata and frames; a still picture reads without them.
    std::unique_ptr<WebPDemuxer, DemuxFree> demux(WebPDemux(&whole));
    // From here on an animation has a demuxer, so its frame count can be read below without
    // another test. A still picture may go on with none and then opens without metadata.
    if (!demux && features.has_animation)
        ThrowCannotOpen(name, "the WebP animation is damaged (its chunks cannot be read)");

    TBitmap tmp;
    if (features.has_animation) {
        WebPAnimDecoderOptions options;
        if (!WebPAnimDecoderOptionsInit(&options))
            throw std::bad_alloc();
        // The same byte order as WebPDecodeBGRAInto gives for still pictures, with colours not
        // multiplied by alpha.
        options.color_mode = MODE_BGRA;
        options.use_threads = 0;
        std::unique_ptr<WebPAnimDecoder, AnimFree> anim(WebPAnimDecoderNew(&whole, &options));
        if (!anim)
            ThrowCannotOpen(name, "the WebP animation is damaged");
        // The decoder owns the buffer that frame will point to, so the pixels must be copied while
        // anim is alive.
        std::uint8_t* frame = nullptr;
        int timestamp = 0;
        if (!WebPAnimDecoderGetNext(anim.get(), &frame, &timestamp))
            ThrowCannotOpen(name, "the first frame of the WebP animation is damaged");
        tmp.Allocate(width, height, pf32bit, false);
        // The decoder's canvas has no padding between rows while the bitmap's stride may be wider,
        // hence a copy by rows. With a width of 100, row 3 starts at byte 3 * 100 * 4 = 1200 of
        // the canvas.
        for (int y = 0; y < height; ++y)
            std::memcpy(tmp.ScanLine(y), frame + std::size_t(y) * std::size_t(width) * 4,
                        std::size_t(width) * 4);
        const int frames = int(WebPDemuxGetI(demux.get(), WEBP_FF_FRAME_COUNT));
        NoteReadWarning(name.toStdString() + ": an animation of " + std::to_string(frames) +
                        " frames; only the first is opened.");
    } else {
        tmp.Allocate(width, height, pf, false);
        // libwebp writes straight into the bitmap, with no copy between. This relies on the rows
        // lying one after another from row 0, Stride() bytes apart.
        std::uint8_t* base = tmp.ScanLine(0);
        const std::size_t bytes = std::size_t(tmp.Stride()) * std::size_t(height);
        const int stride = int(tmp.Stride());
        const std::uint8_t* done = pf == pf32bit
                                       ? WebPDecodeBGRAInto(data, size, base, bytes, stride)
                                       : WebPDecodeBGRInto(data, size, base, bytes, stride);
        if (!done)
            ThrowCannotOpen(name, "the WebP image data is damaged or truncated");
        // libwebp fills only the pixels of each row, so the padding is cleared here to keep its
        // content defined. For a width of 5 in pf24bit a row has 15 bytes; with a stride of 16,
        // one byte per row is zeroed.
        const std::size_t rowBytes = std::size_t(width) * std::size_t(BytesPerPixel(pf));
        if (std::size_t(stride) > rowBytes)
            for (int y = 0; y < height; ++y)
                std::memset(tmp.ScanLine(y) + rowBytes, 0, std::size_t(stride) - rowBytes);
    }
    TPictureMetaPtr meta = demux ? MetaOf(demux.get()) : nullptr;
    // The orientation must be read before the metadata is moved into the bitmap on the next step,
    // which leaves meta null.
    if (meta && !meta->exif.empty())
        ApplyOrientation(tmp, TiffOrientation(meta->exif.data(), meta->exif.size()));
    tmp.SetMeta(std::move(meta));
    out.TakeFrom(tmp);
}

// The largest WebP file read: the format's own limit of 4 GiB less its header.
constexpr std::int64_t MaxWebpFileBytes = std::int64_t{1} << 31;

// Decodes straight from the mapped file when there is a mapping and otherwise reads the whole file
// into memory first. The size is tested before that buffer is allocated.
void Load(ByteSource& src, const QString& name, TBitmap& out) {
    if (src.Size() > MaxWebpFileBytes)
        ThrowCannotOpen(name, "the file is too large for a WebP file");
    if (const std::uint8_t* mapped = src.Mapped()) {
        Decode(mapped, std::size_t(src.Size()), name, out, MaxPictureBytes);
        return;
    }
    std::vector<std::uint8_t> bytes(std::size_t(src.Size()));
    OpenGuard(name, [&] { src.Read(0, bytes.data(), bytes.size()); });
    Decode(bytes.data(), bytes.size(), name, out, MaxPictureBytes);
}

// WebPPictureFree releases the pixel buffers the picture holds, not the structure itself, so this
// deleter suits a WebPPicture on the stack.
struct PictureFree {
    void operator()(WebPPicture* p) const { WebPPictureFree(p); }
};
struct MuxFree {
    void operator()(WebPMux* m) const { WebPMuxDelete(m); }
};

std::string EncodeError(WebPEncodingError e) {
    switch (e) {
    case VP8_ENC_ERROR_OUT_OF_MEMORY:
    case VP8_ENC_ERROR_BITSTREAM_OUT_OF_MEMORY:
        return "there is not enough memory";
    case VP8_ENC_ERROR_BAD_DIMENSION:
        return "the picture is too large for WebP (at most 16383 x 16383 pixels)";
    case VP8_ENC_ERROR_FILE_TOO_BIG:
        return "the picture is too large for a WebP file";
    default:
        // Codes without a text of their own show their number, for example 6 for
        // VP8_ENC_ERROR_PARTITION0_OVERFLOW.
        return "the WebP encoder failed (error " + std::to_string(int(e)) + ")";
    }
}

} // namespace

// Works in two stages: the pixels are imported and encoded to a complete WebP file in memory, and
// only if there is a profile, EXIF or XMP data is that file taken apart and assembled again with
// the extra chunks.
std::vector<std::uint8_t> EncodeWebp(const TBitmap& pic, const QString& name, int quality,
                                     bool lossless) {
    if (pic.Empty())
        throw Exception("There is no picture to save.");
    const int w = pic.Width(), h = pic.Height();
    // Tested before any work so that the message can give the picture's actual size.
    if (w > WEBP_MAX_DIMENSION || h > WEBP_MAX_DIMENSION)
        ThrowCannotSave(name, "the picture is too large for WebP (at most 16383 x 16383 pixels, "
                              "this one has " +
                                  std::to_string(w) + " x " + std::to_string(h) + ")");
    WebPConfig config;
    if (!WebPConfigInit(&config))
        throw std::bad_alloc();
    config.quality = float(std::clamp(quality, 0, 100));
    config.lossless = lossless ? 1 : 0;
    config.exact = lossless ? 1 : 0; // transparent pixels keep their colours
    config.thread_level = 1;
    // Maps quality 0 to 100 onto preset levels 0 to 6, rounding down: 90 gives 540 / 100 = 5, and
    // only 100 gives 6. The preset replaces the quality set above with its own effort settings.
    if (lossless)
        WebPConfigLosslessPreset(&config, 6 * std::clamp(quality, 0, 100) / 100);
    WebPPicture picture;
    if (!WebPPictureInit(&picture))
        throw std::bad_alloc();
    // Declared after picture, so it is destroyed first and frees the buffers while the structure
    // still exists.
    std::unique_ptr<WebPPicture, PictureFree> owned(&picture);
    picture.width = w;
    picture.height = h;
    // Must be set before the import, which reads it to choose between storing ARGB, as lossless
    // coding needs, and converting to YUV.
    picture.use_argb = lossless ? 1 : 0;
    bool imported = false;
    const int stride = int(pic.Stride());
    switch (pic.PixelFormat()) {
    case pf24bit:
        imported = WebPPictureImportBGR(&picture, pic.ScanLine(0), stride);
        break;
    case pf32bit:
        // With NoAlpha set, the fourth byte of a pixel is not alpha, and the BGRX import ignores
        // it.
        imported = pic.Storage().NoAlpha ? WebPPictureImportBGRX(&picture, pic.ScanLine(0), stride)
                                         : WebPPictureImportBGRA(&picture, pic.ScanLine(0), stride);
        break;
    case pf8bit: {
        // One palette entry that is not opaque is enough to save with alpha, whether or not a
        // pixel uses it.
        bool alpha = false;
        for (TPaletteEntry e : pic.Palette())
            alpha = alpha || (e >> 24) != 0xFF;
        // WebP has no palette form to import, so each index is expanded to four bytes in the order
        // blue, green, red, alpha.
        std::vector<std::uint8_t> rows(std::size_t(w) * std::size_t(h) * 4);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const TPaletteEntry c = pic.PixelColor(x, y);
                std::uint8_t* p = rows.data() + (std::size_t(y) * std::size_t(w) + x) * 4;
                p[0] = std::uint8_t(c), p[1] = std::uint8_t(c >> 8), p[2] = std::uint8_t(c >> 16);
                p[3] = alpha ? std::uint8_t(c >> 24) : 0xFF;
            }
        imported = alpha ? WebPPictureImportBGRA(&picture, rows.data(), w * 4)
                         : WebPPictureImportBGRX(&picture, rows.data(), w * 4);
        break;
    }
    }
    if (!imported)
        throw std::bad_alloc();
    WebPMemoryWriter writer;
    WebPMemoryWriterInit(&writer);
    picture.writer = WebPMemoryWrite;
    picture.custom_ptr = &writer;
    const int ok = WebPEncode(&config, &picture);
    // The bytes are copied before the writer's memory is released. After a failed encode the copy
    // is simply dropped by the throw below.
    std::vector<std::uint8_t> bitstream(writer.mem, writer.mem + writer.size);
    WebPMemoryWriterClear(&writer);
    if (!ok)
        ThrowCannotSave(name, EncodeError(picture.error_code));

    std::optional<std::vector<std::uint8_t>> exif;
    std::optional<std::vector<std::uint8_t>> xmp;
    // Points into the picture's own metadata, which outlives this call, so the profile is not
    // copied.
    const std::vector<std::uint8_t>* profile = nullptr;
    if (pic.Meta()) {
        exif = SavedExif(pic);
        xmp = SavedXmp(pic);
        if (!pic.Meta()->iccProfile.empty())
            profile = &pic.Meta()->iccProfile;
    }
    if (!exif && !xmp && !profile)
        return bitstream;
    // The chunks go in through the mux, which writes the extended header that names them.
    std::unique_ptr<WebPMux, MuxFree> mux(WebPMuxNew());
    if (!mux)
        throw std::bad_alloc();
    // The zero passed as the last argument here and in addChunk tells the mux not to copy the
    // data. The bitstream, profile, EXIF and XMP vectors must therefore stay alive and unchanged
    // until WebPMuxAssemble is done.
    const WebPData image{bitstream.data(), bitstream.size()};
    bool set = WebPMuxSetImage(mux.get(), &image, 0) == WEBP_MUX_OK;
    // After the first failure set stays false and later chunks are skipped, so one test before
    // assembling covers them all.
    auto addChunk = [&](const char* fourcc, const std::vector<std::uint8_t>& bytes) {
        const WebPData chunk{bytes.data(), bytes.size()};
        set = set && WebPMuxSetChunk(mux.get(), fourcc, &chunk, 0) == WEBP_MUX_OK;
    };
    if (profile)
        addChunk("ICCP", *profile);
    if (exif)
        addChunk("EXIF", *exif);
    if (xmp)
        addChunk("XMP ", *xmp);
    WebPData assembled{nullptr, 0};
    if (!set || WebPMuxAssemble(mux.get(), &assembled) != WEBP_MUX_OK)
        ThrowCannotSave(name, "the WebP file could not be assembled with its metadata");
    // The assembled bytes belong to libwebp and are copied out before WebPDataClear frees them.
    std::vector<std::uint8_t> file(assembled.bytes, assembled.bytes + assembled.size);
    WebPDataClear(&assembled);
    return file;
}

// Unlike Load, this lets the caller choose the limit on pixel bytes.
void DecodeWebpMemory(const std::uint8_t* data, std::size_t size, const QString& name, TBitmap& out,
                      std::int64_t maxPixelBytes) {
    Decode(data, size, name, out, maxPixelBytes);
}

// A const object at namespace scope is private to its source file by default; this declaration
// gives it external linkage so other files can refer to it.
extern const TPictureFormat PictureFormat_webp;
const TPictureFormat PictureFormat_webp{
    .Name = "webp",
    .Aliases = {},
    .DialogEntry = "WebP (*.webp)",
    .Extensions = {".webp"},
    .MimeTypes = {"image/webp"},
    .Holds = {.Alpha = true, .Palette = false, .Profile = true, .Exif = true, .Xmp = true},
    .DefaultQuality = WebpDefaultQuality,
    .Sniff = IsWebp,
    .Load = Load,
    .LoadMemory = DecodeWebpMemory,
    .Save =
        [](const TBitmap& picture, const QString& name) {
            auto bytes = std::make_shared<std::vector<std::uint8_t>>(
                EncodeWebp(picture, name, WebpDefaultQuality, false));
            // Pointer and size are taken before bytes is moved from. Moving the shared pointer
            // leaves the vector where it is, so data stays valid for as long as the result holds
            // it.
            const std::uint8_t* data = bytes->data();
            const std::size_t size = bytes->size();
            return EncodedInMemory(std::move(bytes), data, size);
        },
    .Lossless = false,
    .Describe =
        [](ByteSource& src) {
            // The name of the first chunk sits at bytes 12 to 15. A file with the extended header
            // starts with a VP8X chunk, so it is described as plain WebP. The zeroed buffer
            // matches neither name if the read falls short.
            std::uint8_t head[16] = {};
            src.ReadSome(0, head, sizeof head);
            if (std::memcmp(head + 12, "VP8L", 4) == 0)
                return QStringLiteral("WebP, lossless");
            if (std::memcmp(head + 12, "VP8 ", 4) == 0)
                return QStringLiteral("WebP, lossy");
            return QStringLiteral("WebP");
        },
    .SaveChosen =
        [](const TBitmap& picture, const QString& name, const TSaveChoice& choice) {
            // A quality of 0 or less counts as not chosen and becomes 90; a higher value such as
            // 150 is passed on and clamped to 100 by EncodeWebp.
            auto bytes = std::make_shared<std::vector<std::uint8_t>>(
                EncodeWebp(picture, name, choice.Quality > 0 ? choice.Quality : WebpDefaultQuality,
                           choice.Lossless));
            const std::uint8_t* data = bytes->data();
            const std::size_t size = bytes->size();
            return EncodedInMemory(std::move(bytes), data, size);
        },
    .OffersLossless = true,
};
