#include "files/PngCodec.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <png.h>
#include <zlib.h>

#include "base/Exception.h"
#include "base/Work.h"
#include "bitmap/PixelConversion.h"
#include "files/ByteSource.h"
#include "files/ColourProfiles.h"
#include "files/ExifEdit.h"
#include "files/FileError.h"
#include "files/Orientation.h"
#include "files/OutputFile.h"
#include "files/PictureFormat.h"
#include "files/PicturePreview.h"
#include "files/PngChunks.h"
#include "files/PngDeflate.h"
#include "files/PngRawProfile.h"
#include "files/ReadWarnings.h"
#include "files/SavedMetadata.h"
#include "files/TextEncoding.h"

// libpng reports errors through its error function, which must not return; it longjmps back
// into one of the step functions below (png_jmpbuf). Each step function keeps only trivially
// destructible locals and calls only libpng between its setjmp and its end, so a longjmp never
// skips a C++ destructor; every C++ object lives in the caller, outside the jump.

namespace {

// The encoded bytes as libpng asks for them, taken piece by piece from the source.
struct Input {
    SourceStream* stream = nullptr;
    const std::uint8_t* data = nullptr; // the current piece
    std::size_t size = 0;
    std::size_t pos = 0;
    int readErrno = 0;
    bool truncated = false;
    PngChunkTracker chunks;
};

// Moves on to the next piece; false at the end of the data or on an error.
bool Refill(Input& in) {
    const std::uint8_t* piece = nullptr;
    const std::int64_t got = in.stream->Next(piece);
    if (got < 0) {
        in.readErrno = int(-got);
        return false;
    }
    in.data = piece;
    in.size = std::size_t(got);
    in.pos = 0;
    return got > 0;
}

extern "C" void PngReadBytes(png_structp png, png_bytep out, size_t n) {
    auto* in = static_cast<Input*>(png_get_io_ptr(png));
    while (n > 0) {
        if (in->pos == in->size && !Refill(*in)) {
            in->truncated = in->readErrno == 0;
            png_error(png, "read failed");
        }
        const std::size_t take = std::min(n, in->size - in->pos);
        std::memcpy(out, in->data + in->pos, take);
        if (!TrackPngChunks(in->chunks, out, take))
            png_error(png, "chunk too long");
        in->pos += take;
        out += take;
        n -= take;
    }
}

struct ErrorText {
    char text[200];
};

extern "C" void PngTrapError(png_structp png, png_const_charp message) {
    auto* e = static_cast<ErrorText*>(png_get_error_ptr(png));
    std::snprintf(e->text, sizeof e->text, "%s", message ? message : "");
    png_longjmp(png, 1);
}

// Warnings (a damaged ancillary chunk, which libpng skips) leave the picture readable.
extern "C" void PngQuietWarning(png_structp, png_const_charp) {}

struct Decoder {
    png_structp png = nullptr;
    png_infop info = nullptr;
    ErrorText error{};
    Decoder() = default;
    Decoder(const Decoder&) = delete;
    ~Decoder() {
        if (png)
            png_destroy_read_struct(&png, info ? &info : nullptr, nullptr);
    }
};

struct Header {
    png_uint_32 width, height;
    int bitDepth, colorType, interlace;
    bool hasTrns;
    png_bytep icc; // the iCCP chunk's profile, owned by libpng, or null
    png_uint_32 iccSize;
};

bool ReadHeader(Decoder& d, Input& in, Header& h) {
    if (setjmp(png_jmpbuf(d.png)))
        return false;
    png_set_read_fn(d.png, &in, PngReadBytes);
    // The program's own limits are checked after the header, with a message of its own; libpng
    // would refuse large sides with a message of its making first.
    png_set_user_limits(d.png, PNG_UINT_31_MAX, PNG_UINT_31_MAX);
    // Ancillary chunks are not kept beyond a sane size or number: a file of millions of tiny
    // text chunks must not eat the memory.
    png_set_chunk_cache_max(d.png, 1000);
    png_set_chunk_malloc_max(d.png, png_alloc_size_t{16} << 20);
    png_set_keep_unknown_chunks(d.png, PNG_HANDLE_CHUNK_NEVER,
                                reinterpret_cast<png_const_bytep>(PngTrackedChunks),
                                PngTrackedCount);
#ifdef PNG_SKIP_sRGB_CHECK_PROFILE
    png_set_option(d.png, PNG_SKIP_sRGB_CHECK_PROFILE, PNG_OPTION_ON);
#endif
    png_read_info(d.png, d.info);
    h.width = png_get_image_width(d.png, d.info);
    h.height = png_get_image_height(d.png, d.info);
    h.bitDepth = png_get_bit_depth(d.png, d.info);
    h.colorType = png_get_color_type(d.png, d.info);
    h.interlace = png_get_interlace_type(d.png, d.info);
    h.hasTrns = png_get_valid(d.png, d.info, PNG_INFO_tRNS) != 0;
    png_charp iccName = nullptr;
    int iccCompression = 0;
    if (!png_get_iCCP(d.png, d.info, &iccName, &iccCompression, &h.icc, &h.iccSize))
        h.icc = nullptr;
    return true;
}

// Whether a palette file's tRNS chunk makes some entry less than opaque.
bool PaletteHasAlpha(Decoder& d) {
    if (setjmp(png_jmpbuf(d.png)))
        return false;
    png_bytep alpha = nullptr;
    int count = 0;
    png_color_16p colour = nullptr;
    if (!png_get_tRNS(d.png, d.info, &alpha, &count, &colour) || !alpha)
        return false;
    for (int i = 0; i < count; ++i)
        if (alpha[i] != 255)
            return true;
    return false;
}

bool ReadPalette(Decoder& d, std::uint32_t* out, int& count) {
    count = 0;
    if (setjmp(png_jmpbuf(d.png)))
        return false;
    png_colorp pal = nullptr;
    int n = 0;
    if (png_get_PLTE(d.png, d.info, &pal, &n) && pal) {
        for (int i = 0; i < n && i < 256; ++i)
            out[i] = 0xFF000000u | std::uint32_t(pal[i].red) << 16 |
                     std::uint32_t(pal[i].green) << 8 | pal[i].blue;
        count = std::min(n, 256);
    }
    return true;
}

// Sets up the transformations from the file's pixels to the bitmap's, then reads every row
// (every pass of an interlaced file) into place.
bool DecodeRows(Decoder& d, const Header& h, TPixelFormat pf, png_bytepp rows) {
    if (setjmp(png_jmpbuf(d.png)))
        return false;
    if (h.bitDepth == 16)
        png_set_scale_16(d.png); // rounds to the nearest 8-bit value
    if (h.colorType == PNG_COLOR_TYPE_PALETTE) {
        if (pf == pf32bit) {
            png_set_palette_to_rgb(d.png);
            png_set_tRNS_to_alpha(d.png);
            png_set_bgr(d.png);
        } else {
            png_set_packing(d.png); // 1, 2 and 4 bits: one index a byte
        }
    } else if (h.colorType == PNG_COLOR_TYPE_GRAY && pf == pf8bit) {
        if (h.bitDepth < 8)
            png_set_expand_gray_1_2_4_to_8(d.png);
    } else {
        if (h.hasTrns)
            png_set_tRNS_to_alpha(d.png); // also widens 1-, 2- and 4-bit grey
        else if (h.bitDepth < 8)
            png_set_expand(d.png);
        if (h.colorType == PNG_COLOR_TYPE_GRAY || h.colorType == PNG_COLOR_TYPE_GRAY_ALPHA)
            png_set_gray_to_rgb(d.png);
        png_set_bgr(d.png);
    }
    png_set_interlace_handling(d.png);
    png_read_update_info(d.png, d.info);
    png_read_image(d.png, rows);
    return true;
}

// The chunks after the image data, where text and eXIf chunks may come too. A fault among them
// costs only what they hold: the picture is whole.
void ReadTrailer(Decoder& d) {
    if (setjmp(png_jmpbuf(d.png)))
        return;
    png_read_end(d.png, d.info);
}

// The metadata the chunks held; null when they held none.
TPictureMetaPtr MetaOf(Decoder& d, const Header& h, PngChunkTracker& t) {
    auto meta = std::make_shared<TPictureMeta>();
    if (h.icc && h.iccSize > 0)
        meta->iccProfile.assign(h.icc, h.icc + h.iccSize);
    ReadKeptPngChunks(t, *meta);
    png_uint_32 resX = 0, resY = 0;
    int unit = 0;
    if (png_get_pHYs(d.png, d.info, &resX, &resY, &unit) && resX > 0 && resY > 0 &&
        (unit == PNG_RESOLUTION_METER || resX != resY)) {
        const bool metre = unit == PNG_RESOLUTION_METER;
        meta->resolution.x = metre ? resX / 100.0 : resX;
        meta->resolution.y = metre ? resY / 100.0 : resY;
        meta->resolution.unit = metre ? TResolution::Centimetre : TResolution::None;
    }
    if (!meta->colourChunks.empty())
        meta->chunkProfile = ProfileOfColourChunks(meta->colourChunks, !meta->iccProfile.empty());
    if (meta->Empty())
        return nullptr;
    return meta;
}

int Channels(int colorType) {
    switch (colorType) {
    case PNG_COLOR_TYPE_GRAY_ALPHA:
        return 2;
    case PNG_COLOR_TYPE_RGB:
        return 3;
    case PNG_COLOR_TYPE_RGB_ALPHA:
        return 4;
    default: // grey, palette
        return 1;
    }
}

[[noreturn]] void Fail(const QString& name, const std::string& why) {
    ThrowCannotOpen(name, why);
}

std::string Fault(const Decoder& d, const Input& in) {
    if (!in.chunks.fault.empty())
        return in.chunks.fault;
    if (in.readErrno != 0)
        return "reading failed (" + ErrnoText(in.readErrno) + ")";
    if (in.truncated)
        return "the PNG file is truncated";
    return std::string("the PNG data is damaged (") + d.error.text + ")";
}

void Decode(Input& in, std::int64_t fileSize, const QString& name, TBitmap& out,
            std::int64_t maxPixelBytes) {
    std::uint8_t signature[8] = {};
    {
        // The signature is looked at first, so that any other file gets a plain answer.
        std::size_t have = 0;
        while (have < sizeof signature) {
            if (in.pos == in.size && !Refill(in))
                break;
            const std::size_t take = std::min(sizeof signature - have, in.size - in.pos);
            std::memcpy(signature + have, in.data + in.pos, take);
            in.pos += take;
            have += take;
        }
        if (in.readErrno != 0)
            Fail(name, "reading failed (" + ErrnoText(in.readErrno) + ")");
        if (!IsPngSignature(signature, have))
            Fail(name, "it is not a PNG file");
    }

    Decoder d;
    d.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &d.error, PngTrapError, PngQuietWarning);
    if (!d.png)
        throw std::bad_alloc();
    d.info = png_create_info_struct(d.png);
    if (!d.info)
        throw std::bad_alloc();
    png_set_sig_bytes(d.png, 8);

    Header h{};
    if (!ReadHeader(d, in, h))
        Fail(name, Fault(d, in));
    TPixelFormat pf = pf24bit;
    switch (h.colorType) {
    case PNG_COLOR_TYPE_PALETTE:
        pf = PaletteHasAlpha(d) ? pf32bit : pf8bit;
        break;
    case PNG_COLOR_TYPE_GRAY:
        pf = h.hasTrns ? pf32bit : pf8bit;
        break;
    case PNG_COLOR_TYPE_RGB:
        pf = h.hasTrns ? pf32bit : pf24bit;
        break;
    default: // grey with alpha, RGBA
        pf = pf32bit;
        break;
    }
    OpenGuard(name, [&] { CheckPictureFits(h.width, h.height, pf, maxPixelBytes); });
    // Deflate packs at most 1032 bytes into one, so a file too short to hold the picture's
    // rows even at that rate is refused before their room is taken.
    const std::int64_t filteredRow =
        (std::int64_t{h.width} * h.bitDepth * Channels(h.colorType) + 7) / 8 + 1;
    if (filteredRow * h.height > fileSize * 1032 + 4096)
        Fail(name, "the PNG file is truncated (it is too short for a picture of " +
                       std::to_string(h.width) + " x " + std::to_string(h.height) + " pixels)");

    std::uint32_t palette[256];
    int paletteCount = 0;
    if (pf == pf8bit && h.colorType == PNG_COLOR_TYPE_PALETTE &&
        !ReadPalette(d, palette, paletteCount))
        Fail(name, Fault(d, in));

    TBitmap tmp;
    tmp.Allocate(int(h.width), int(h.height), pf, false);
    std::uint8_t* base = tmp.ScanLine(0);
    const std::int64_t stride = tmp.Stride();
    const std::size_t rowBytes = std::size_t(h.width) * std::size_t(BytesPerPixel(pf));
    std::vector<png_bytep> rows(h.height);
    for (png_uint_32 y = 0; y < h.height; ++y) {
        rows[y] = base + std::int64_t{y} * stride;
        // libpng writes the pixels of each row; the padding is cleared here.
        if (std::size_t(stride) > rowBytes)
            std::memset(rows[y] + rowBytes, 0, std::size_t(stride) - rowBytes);
    }
    if (!DecodeRows(d, h, pf, rows.data()))
        Fail(name, Fault(d, in));

    if (pf == pf8bit) {
        std::vector<TPaletteEntry> pal;
        if (h.colorType == PNG_COLOR_TYPE_PALETTE) {
            pal.assign(palette, palette + paletteCount);
        } else {
            pal = GreyPalette();
        }
        tmp.SetPalette(std::move(pal));
        CompletePalette(tmp);
    }
    ReadTrailer(d);
    TPictureMetaPtr meta = MetaOf(d, h, in.chunks);
    // The picture stands upright as its EXIF orientation says, as a JPEG photo does; saving
    // then writes the orientation as normal.
    const int orientation =
        meta && !meta->exif.empty() ? TiffOrientation(meta->exif.data(), meta->exif.size()) : 1;
    ApplyOrientation(tmp, orientation);
    const bool quarterTurned = orientation >= 5 && orientation <= 8;
    if (meta && !meta->exif.empty() && (!meta->resolution.Known() || quarterTurned)) {
        // The resolution the EXIF data gives, when the file has no pHYs chunk; across, for
        // a picture turned upright by a quarter.
        auto edited = std::make_shared<TPictureMeta>(*meta);
        if (!edited->resolution.Known())
            edited->resolution = ExifResolution(meta->exif);
        if (quarterTurned)
            std::swap(edited->resolution.x, edited->resolution.y);
        meta = std::move(edited);
    }
    tmp.SetMeta(std::move(meta));
    const bool overBudget = in.chunks.overBudget;
    out.TakeFrom(tmp);
    if (overBudget)
        NoteReadWarning(name.toStdString() + ": text chunks beyond the " +
                        std::to_string(PngMetadataBudget >> 20) +
                        " MB kept for metadata were passed over");
}

// ---- encoding ----

struct Output {
    std::uint8_t* buffer = nullptr;
    std::size_t capacity = 0;
    std::size_t size = 0;
    bool outOfMemory = false;
};

extern "C" void PngWriteBytes(png_structp png, png_bytep data, size_t n) {
    auto* o = static_cast<Output*>(png_get_io_ptr(png));
    if (o->capacity - o->size < n) {
        std::size_t bigger = std::max(o->capacity * 2, o->size + n);
        auto* p = static_cast<std::uint8_t*>(std::realloc(o->buffer, bigger));
        if (!p) {
            o->outOfMemory = true;
            png_error(png, "out of memory");
        }
        o->buffer = p;
        o->capacity = bigger;
    }
    std::memcpy(o->buffer + o->size, data, n);
    o->size += n;
}

extern "C" void PngFlushBytes(png_structp) {}

struct Encoder {
    png_structp png = nullptr;
    png_infop info = nullptr;
    ErrorText error{};
    Output out;
    Encoder() = default;
    Encoder(const Encoder&) = delete;
    ~Encoder() {
        if (png)
            png_destroy_write_struct(&png, info ? &info : nullptr);
        std::free(out.buffer);
    }
};

struct EncodeInput {
    png_uint_32 width, height;
    int colorType;
    bool filler;        // pf32bit without alpha: each row pixel has a fourth byte to leave out
    png_colorp palette; // pf8bit
    int paletteCount;
    const PngImageData* image; // the IDAT chunks' zlib stream
    const PngWriteOptions* options;
    const std::vector<std::uint8_t>* profile; // the picture's colour profile, or null
    const std::vector<std::uint8_t>* exif;    // EXIF data for the file, or null
    const std::string* xmp;                   // an XMP packet for the file, or null
    const std::vector<png_text>* texts;       // the other text chunks
    const std::vector<TColourChunk>* colour;  // colour chunks as read, or null
    TResolution resolution;
};

// The pHYs chunk of a resolution: pixels per metre, or the aspect alone.
void SetResolution(Encoder& e, const TResolution& r) {
    if (!r.Known())
        return;
    const bool unit = r.unit != TResolution::None;
    double x = unit ? r.PerMetreX() : r.x, y = unit ? r.PerMetreY() : r.y;
    const double top = double(PNG_UINT_31_MAX);
    if (!unit && std::max(x, y) > top) {
        const double scale = top / std::max(x, y);
        x *= scale;
        y *= scale;
    }
    png_set_pHYs(e.png, e.info, png_uint_32(std::clamp(std::lround(x), 1L, long(top))),
                 png_uint_32(std::clamp(std::lround(y), 1L, long(top))),
                 unit ? PNG_RESOLUTION_METER : PNG_RESOLUTION_UNKNOWN);
}

bool EncodeRows(Encoder& e, const EncodeInput& in) {
    if (setjmp(png_jmpbuf(e.png)))
        return false;
    png_set_write_fn(e.png, &e.out, PngWriteBytes, PngFlushBytes);
    png_set_compression_level(e.png, std::clamp(in.options->compressionLevel, 0, 9));
    png_set_IHDR(e.png, e.info, in.width, in.height, 8, in.colorType, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    if (in.colorType == PNG_COLOR_TYPE_PALETTE)
        png_set_PLTE(e.png, e.info, in.palette, in.paletteCount);
    if (in.profile && !in.profile->empty()) {
        // libpng checks the profile; one it finds wrong is left out with a warning rather
        // than failing the save.
        png_set_benign_errors(e.png, 1);
        png_set_iCCP(e.png, e.info, "ICC profile", PNG_COMPRESSION_TYPE_BASE, in.profile->data(),
                     png_uint_32(in.profile->size()));
    }
    if (in.xmp && !in.xmp->empty()) {
        png_text text{};
        text.compression = PNG_ITXT_COMPRESSION_NONE;
        // png_text's strings are not const, but png_set_text only reads (copies) them.
        text.key = const_cast<png_charp>(PngXmpKeyword);
        text.text = const_cast<png_charp>(in.xmp->c_str());
        png_set_text(e.png, e.info, &text, 1);
    }
    if (in.texts && !in.texts->empty())
        png_set_text(e.png, e.info, in.texts->data(), int(in.texts->size()));
    SetResolution(e, in.resolution);
    png_write_info_before_PLTE(e.png, e.info);
    // The colour chunks as the file held them, where they belong: before the palette.
    if (in.colour)
        for (const TColourChunk& c : *in.colour)
            png_write_chunk(e.png, reinterpret_cast<png_const_bytep>(c.type), c.data.data(),
                            c.data.size());
    png_write_info(e.png, e.info);
    // The eXIf chunk by hand, before the image data: this libpng writes a chunk set with
    // png_set_eXIf_1 only after it, where readers need not look.
    if (in.exif && !in.exif->empty())
        png_write_chunk(e.png, reinterpret_cast<png_const_bytep>("eXIf"), in.exif->data(),
                        in.exif->size());
    // The image data, made beforehand (files/PngDeflate.h): an IDAT chunk for each band, the
    // zlib header in the first and the checksum in the last, none longer than MaxIdat.
    constexpr std::size_t MaxIdat = std::size_t{1} << 30;
    static const png_byte Idat[5] = "IDAT";
    const auto& pieces = in.image->pieces;
    std::size_t from = 0;
    while (from < pieces.size()) {
        // The group of pieces [from, to): the header goes with the first band, the checksum
        // with the last.
        std::size_t to = from + 1;
        if (from == 0 && to < pieces.size())
            ++to;
        if (to + 1 == pieces.size())
            ++to;
        std::size_t length = 0;
        for (std::size_t i = from; i < to; ++i)
            length += pieces[i].size();
        std::size_t piece = from, offset = 0;
        while (length > 0) {
            const std::size_t chunk = std::min(length, MaxIdat);
            png_write_chunk_start(e.png, Idat, png_uint_32(chunk));
            for (std::size_t left = chunk; left > 0;) {
                const std::size_t n = std::min(left, pieces[piece].size() - offset);
                png_write_chunk_data(e.png, pieces[piece].data() + offset, n);
                left -= n;
                offset += n;
                if (offset == pieces[piece].size())
                    ++piece, offset = 0;
            }
            png_write_chunk_end(e.png);
            length -= chunk;
        }
        from = to;
    }
    // Every other chunk went before the image data.
    png_write_chunk(e.png, reinterpret_cast<png_const_bytep>("IEND"), nullptr, 0);
    return true;
}

} // namespace

bool IsPngSignature(const std::uint8_t* data, std::size_t size) {
    static const std::uint8_t sig[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    return size >= 8 && std::memcmp(data, sig, 8) == 0;
}

void DecodePng(ByteSource& src, const QString& name, TBitmap& out, std::int64_t maxPixelBytes) {
    DecodePng(src, 0, src.Size(), name, out, maxPixelBytes);
}

void DecodePng(ByteSource& src, std::int64_t offset, std::int64_t length, const QString& name,
               TBitmap& out, std::int64_t maxPixelBytes) {
    SourceStream stream(src, offset, length);
    Input in;
    in.stream = &stream;
    in.chunks.end = length;
    Decode(in, length, name, out, maxPixelBytes);
}

void DecodePngMemory(const std::uint8_t* data, std::size_t size, const QString& name, TBitmap& out,
                     std::int64_t maxPixelBytes) {
    MemorySource src(data, size);
    DecodePng(src, name, out, maxPixelBytes);
}

void ReadPngFile(const QString& path, TBitmap& out) {
    FileSource src(path); // refuses anything but a regular file before opening it
    DecodePng(src, path, out);
}

void PngBytes::Free::operator()(std::uint8_t* p) const {
    std::free(p);
}

PngBytes EncodePng(const TBitmap& pic, const QString& name, const PngWriteOptions& options) {
    if (pic.Empty())
        throw Exception("There is no picture to save.");
    const int w = pic.Width(), h = pic.Height();
    EncodeInput in{};
    in.width = png_uint_32(w);
    in.height = png_uint_32(h);
    in.options = &options;
    std::vector<png_color> palette;
    switch (pic.PixelFormat()) {
    case pf8bit: {
        in.colorType = PNG_COLOR_TYPE_PALETTE;
        // Every index in use needs an entry; one past the palette shows as black.
        int used = 0;
        for (int y = 0; y < h && used < 255; ++y) {
            const std::uint8_t* row = pic.ScanLine(y);
            used = std::max<int>(used, *std::max_element(row, row + w));
        }
        const auto& pal = pic.Palette();
        palette.resize(std::size_t(std::max<int>(used + 1, int(pal.size()))), png_color{0, 0, 0});
        for (std::size_t i = 0; i < pal.size(); ++i)
            palette[i] = png_color{png_byte(pal[i] >> 16), png_byte(pal[i] >> 8), png_byte(pal[i])};
        in.palette = palette.data();
        in.paletteCount = int(palette.size());
        break;
    }
    case pf24bit:
        in.colorType = PNG_COLOR_TYPE_RGB;
        break;
    case pf32bit:
        // Without alpha the fourth bytes mean nothing: the file is plain RGB.
        in.colorType = pic.Storage().NoAlpha ? PNG_COLOR_TYPE_RGB : PNG_COLOR_TYPE_RGB_ALPHA;
        in.filler = pic.Storage().NoAlpha;
        break;
    }
    std::vector<const std::uint8_t*> rows(static_cast<std::size_t>(h));
    for (int y = 0; y < h; ++y)
        rows[std::size_t(y)] = pic.ScanLine(y);
    // Filtered and compressed over the threads before libpng writes the chunks around it.
    const PngRowLayout layout = in.colorType == PNG_COLOR_TYPE_PALETTE ? PngRowLayout::Palette
                                : pic.PixelFormat() == pf24bit         ? PngRowLayout::Rgb
                                : in.filler                            ? PngRowLayout::RgbFromBgrx
                                                                       : PngRowLayout::Rgba;
    const PngImageData image = DeflatePngRows(rows.data(), w, h, layout, options.compressionLevel,
                                              options.deflateBandRows);
    in.image = &image;
    // Made before the encoder starts: exiv2 may throw, which must not cross libpng's jumps.
    std::optional<std::vector<std::uint8_t>> exif;
    std::string xmp;
    std::vector<std::uint8_t> profile;
    std::deque<std::string> strings; // what texts point at
    std::vector<png_text> texts;
    if (const TPictureMetaPtr& meta = pic.Meta()) {
        profile = SavedProfile(pic, true);
        in.profile = &profile;
        exif = SavedExif(pic);
        if (auto packet = SavedXmp(pic))
            xmp.assign(packet->begin(), packet->end());
        in.exif = exif ? &*exif : nullptr;
        in.xmp = &xmp;
        in.colour = &meta->colourChunks;
        in.resolution = meta->resolution;
        PngTextChunks(*meta, strings, texts);
        in.texts = &texts;
    }

    Encoder e;
    e.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &e.error, PngTrapError, PngQuietWarning);
    if (!e.png)
        throw std::bad_alloc();
    e.info = png_create_info_struct(e.png);
    if (!e.info)
        throw std::bad_alloc();
    // A first guess at the size, so that most files need no growing.
    e.out.capacity = std::size_t(pic.Stride()) * std::size_t(h) / 2 + 65536;
    e.out.buffer = static_cast<std::uint8_t*>(std::malloc(e.out.capacity));
    if (!e.out.buffer)
        throw std::bad_alloc();
    if (!EncodeRows(e, in)) {
        if (e.out.outOfMemory)
            throw std::bad_alloc();
        throw Exception("Cannot save " + name.toStdString() + ": the PNG encoder failed (" +
                        e.error.text + ").");
    }
    PngBytes result;
    result.data.reset(e.out.buffer);
    result.size = e.out.size;
    e.out.buffer = nullptr;
    return result;
}

namespace {

// The size a PNG file's header gives, from its first chunk, or false.
bool PngSize(ByteSource& src, int& w, int& h) {
    std::uint8_t head[24] = {};
    if (src.ReadSome(0, head, sizeof head) != std::int64_t(sizeof head) ||
        std::memcmp(head + 12, "IHDR", 4) != 0)
        return false;
    auto u32 = [&](int at) {
        return std::uint32_t(head[at]) << 24 | std::uint32_t(head[at + 1]) << 16 |
               std::uint32_t(head[at + 2]) << 8 | head[at + 3];
    };
    if (u32(16) > 0x7FFFFFFF || u32(20) > 0x7FFFFFFF)
        return false;
    w = int(u32(16));
    h = int(u32(20));
    return true;
}

// The open dialog's preview: rows come whole, and an interlaced file's only with its last
// pass, so a picture beyond the preview's memory gives its size alone.
void PreviewPng(ByteSource& src, const QString& name, int, int, TBitmap& out, int& width,
                int& height, QString& description) {
    description = QStringLiteral("PNG");
    if (PngSize(src, width, height) && std::int64_t(width) * height * 4 > PreviewMaxBytes)
        return;
    DecodePng(src, name, out);
    width = out.Width();
    height = out.Height();
}

} // namespace

extern const TPictureFormat PictureFormat_png;
const TPictureFormat PictureFormat_png{
    .Name = "png",
    .Aliases = {},
    .DialogEntry = "PNG (*.png)",
    .Extensions = {".png"},
    .MimeTypes = {"image/png"},
    .Holds = {.Alpha = true,
              .Palette = true,
              .Profile = true,
              .Exif = true,
              .Xmp = true,
              .Iptc = true,
              .Comment = true,
              .Texts = true,
              .Resolution = true,
              .ColourChunks = true},
    .Sniff = [](const std::uint8_t* head,
                std::size_t size) { return size >= 8 && IsPngSignature(head, 8); },
    .Load = [](ByteSource& src, const QString& name, TBitmap& out) { DecodePng(src, name, out); },
    .LoadMemory =
        [](const std::uint8_t* data, std::size_t size, const QString& name, TBitmap& out,
           std::int64_t maxPixelBytes) { DecodePngMemory(data, size, name, out, maxPixelBytes); },
    .Save =
        [](const TBitmap& picture, const QString& name) {
            auto bytes = std::make_shared<PngBytes>(EncodePng(picture, name));
            const std::uint8_t* data = bytes->data.get();
            const std::size_t size = bytes->size;
            return EncodedInMemory(std::move(bytes), data, size);
        },
    .Lossless = true,
    .Preview = PreviewPng,
    .Describe = [](ByteSource&) { return QStringLiteral("PNG"); },
};
