// TIFF reading and writing through libtiff. Reading goes through libtiff's RGBA interface,
// which knows every photometric interpretation, bit depth, compression and tile layout the
// library does, a band of rows at a time; 16-bit grey and RGB(A) files are read sample by
// sample instead, to round each to 8 bits (the RGBA interface keeps the high byte); the
// file's orientation tag is applied after. Writing
// stores the picture in its own form (palette, RGB or RGBA, 8 bits a sample) with Deflate.

#include <algorithm>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <tiffio.h>

#include "base/Exception.h"
#include "base/Work.h"
#include "bitmap/TBitmap.h"
#include "files/ByteSource.h"
#include "files/FileError.h"
#include "files/Orientation.h"
#include "files/OutputFile.h"
#include "files/PictureFormat.h"
#include "files/ReadWarnings.h"
#include "files/SavedMetadata.h"
#include "files/TiffCodec.h"
#include "files/TiffExif.h"

namespace {

// What libtiff said last, in place of its printing on standard error.
struct Messages {
    // Holds the first message, as TrapError passes over later ones once this is set. Empty means
    // that libtiff has reported no error.
    std::string error;
};

// Formats the message into a fixed buffer, cutting it at 299 characters, and keeps it if it is the
// first. Returning non-zero tells libtiff that the message is dealt with, so its global handler
// does not print it as well.
int TrapError(TIFF*, void* user, const char* module, const char* fmt, va_list ap) {
    auto* m = static_cast<Messages*>(user);
    char text[300];
    std::vsnprintf(text, sizeof text, fmt, ap);
    if (m && m->error.empty())
        m->error = text;
    (void)module;
    return 1;
}

// Drops the warning; the non-zero result keeps it from libtiff's global handler, too.
int QuietWarning(TIFF*, void*, const char*, const char*, va_list) {
    return 1;
}

// ---- reading: libtiff's client functions over a ByteSource ----

struct ReadHandle {
    // Not owned. It must outlive the TIFF handle, since libtiff calls back into it.
    ByteSource* src;
    std::int64_t pos = 0;
    // The errno of a failed read. libtiff sees just -1 and may go on to report damaged data, so
    // Fault looks here first for the real cause.
    int readErrno = 0;
};

tsize_t ReadProc(thandle_t h, tdata_t buf, tsize_t size) {
    auto* r = static_cast<ReadHandle*>(h);
    // A position at or past the end, which SeekIn permits, counts as an ordinary end of file and
    // gives 0 bytes.
    if (size <= 0 || r->pos >= r->src->Size())
        return 0;
    // The source may give fewer bytes than asked, so the position moves by what was really read.
    const std::int64_t got = r->src->ReadSome(r->pos, buf, std::size_t(size));
    if (got < 0) {
        r->readErrno = int(-got);
        return -1;
    }
    r->pos += got;
    return tsize_t(got);
}

tsize_t NoWrite(thandle_t, tdata_t, tsize_t) {
    return -1;
}

toff_t SeekIn(thandle_t h, toff_t off, int whence) {
    auto* r = static_cast<ReadHandle*>(h);
    // Signed, so that seeking backwards works: off is unsigned, and a distance of -8 arrives as a
    // huge number that becomes -8 again here. A result before the start is refused and leaves pos
    // unchanged.
    std::int64_t to = std::int64_t(off);
    if (whence == SEEK_CUR)
        to += r->pos;
    else if (whence == SEEK_END)
        to += r->src->Size();
    if (to < 0)
        return toff_t(-1);
    r->pos = to;
    return toff_t(to);
}

// Nothing to release: the handles are local variables of the functions that open the TIFF. Reading
// and writing share this callback.
int CloseProc(thandle_t) {
    return 0;
}

toff_t SizeIn(thandle_t h) {
    return toff_t(static_cast<ReadHandle*>(h)->src->Size());
}

// Says that the file cannot be mapped, which makes libtiff use the read callback.
int NoMap(thandle_t, tdata_t*, toff_t*) {
    return 0;
}
void NoUnmap(thandle_t, tdata_t, toff_t) {}

// Closing can still call back into the handle and the messages, so a TiffPtr must be declared
// after them in order to be destroyed first.
struct TiffClose {
    void operator()(TIFF* t) const { TIFFClose(t); }
};
using TiffPtr = std::unique_ptr<TIFF, TiffClose>;

struct OptionsFree {
    void operator()(TIFFOpenOptions* o) const { TIFFOpenOptionsFree(o); }
};

// The largest single allocation libtiff may make while reading (a strip, a tile, a table).
constexpr tmsize_t MaxTiffAllocation = tmsize_t{256} << 20;

// Error handlers are set for this one TIFF and not globally, so messages of files open at the same
// time do not mix. The options can be freed on return because libtiff copies the settings, but it
// keeps the addresses of handle and messages, which must outlive the result. The result is null
// when libtiff refuses the file.
TiffPtr OpenTiff(ReadHandle& handle, Messages& messages, const char* mode) {
    std::unique_ptr<TIFFOpenOptions, OptionsFree> options(TIFFOpenOptionsAlloc());
    if (!options)
        throw std::bad_alloc();
    TIFFOpenOptionsSetErrorHandlerExtR(options.get(), TrapError, &messages);
    TIFFOpenOptionsSetWarningHandlerExtR(options.get(), QuietWarning, nullptr);
    TIFFOpenOptionsSetMaxSingleMemAlloc(options.get(), MaxTiffAllocation);
    return TiffPtr(TIFFClientOpenExt("picture", mode, &handle, ReadProc, NoWrite, SeekIn, CloseProc,
                                     SizeIn, NoMap, NoUnmap, options.get()));
}

// A failed read outranks damage, since the damage libtiff reports may just follow from the missing
// bytes. Otherwise what comes first and libtiff's own message, if there is one, after a colon.
std::string Fault(const Messages& m, const ReadHandle& h, const char* what) {
    if (h.readErrno != 0)
        return "reading failed (" + ErrnoText(h.readErrno) + ")";
    std::string why = std::string("the TIFF file is damaged (") + what;
    if (!m.error.empty())
        why += ": " + m.error;
    return why + ")";
}

// II files store the version as 42 0 and MM files as 0 42; 43 in place of 42 marks BigTIFF. This
// is also the format's Sniff function, so it has to cope with short input: fewer than four bytes
// are no TIFF.
bool IsTiff(const std::uint8_t* head, std::size_t size) {
    if (size < 4)
        return false;
    const bool intel =
        head[0] == 'I' && head[1] == 'I' && head[3] == 0 && (head[2] == 42 || head[2] == 43);
    const bool motorola =
        head[0] == 'M' && head[1] == 'M' && head[2] == 0 && (head[3] == 42 || head[3] == 43);
    return intel || motorola;
}

TPictureMetaPtr MetaOf(TIFF* tif, std::vector<std::uint8_t> exif) {
    auto meta = std::make_shared<TPictureMeta>();
    meta->exif = std::move(exif);
    std::uint32_t n = 0;
    void* data = nullptr;
    // The data belongs to libtiff and goes away with the TIFF handle, so it is copied.
    if (TIFFGetField(tif, TIFFTAG_ICCPROFILE, &n, &data) && data && n > 0)
        meta->iccProfile.assign(static_cast<std::uint8_t*>(data),
                                static_cast<std::uint8_t*>(data) + n);
    // Reset so that the profile's size and pointer cannot pass for an XMP packet.
    n = 0;
    data = nullptr;
    if (TIFFGetField(tif, TIFFTAG_XMLPACKET, &n, &data) && data && n > 0)
        meta->xmp.assign(static_cast<std::uint8_t*>(data), static_cast<std::uint8_t*>(data) + n);
    // A picture without metadata gets a null pointer instead of an empty object.
    if (meta->Empty())
        return nullptr;
    return meta;
}

// Every row through libtiff's RGBA interface, a band at a time, into tmp in pf (grey, RGB or
// RGBA). The alpha samples are declared associated to libtiff, which then passes them through
// untouched (it would multiply unassociated ones in); associated says whether the file's
// really are, and those are divided out here: the bitmap holds straight alpha.
bool ReadRgbaRows(TIFF* tif, std::uint32_t width, std::uint32_t height, TPixelFormat pf,
                  bool associated, TBitmap& tmp, std::string& fault) {
    if (pf == pf32bit) {
        std::uint16_t count = 0, *kinds = nullptr;
        if (TIFFGetField(tif, TIFFTAG_EXTRASAMPLES, &count, &kinds) && kinds && count > 0) {
            // Copied first, because setting the tag replaces the array that kinds points into. The
            // first extra sample is the one Decode took as alpha; the others keep their kinds.
            std::vector<std::uint16_t> all(kinds, kinds + count);
            all[0] = EXTRASAMPLE_ASSOCALPHA;
            // Has to precede TIFFRGBAImageBegin, which reads the alpha kind and chooses its pixel
            // routines by it. The change is made to the tags in memory, not to the file.
            TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, count, all.data());
        }
    }
    // libtiff expects room for 1024 characters here and is not told the size.
    char why[1024] = {};
    TIFFRGBAImage img;
    if (!TIFFRGBAImageOK(tif, why) || !TIFFRGBAImageBegin(&img, tif, 0, why)) {
        fault = std::string("the TIFF picture cannot be read (") + AsReason(why) + ")";
        return false;
    }
    // Made once Begin has succeeded; it frees img on the early return below and when an allocation
    // throws.
    struct End {
        TIFFRGBAImage* img;
        ~End() { TIFFRGBAImageEnd(img); }
    } end{&img};
    // The rows as the file stores them; the orientation is applied to the whole picture.
    img.req_orientation = ORIENTATION_TOPLEFT;
    // With the wanted and the stored orientation equal, libtiff flips nothing. Decode turns the
    // picture by the tag afterwards, so a flip here would come on top of that one.
    img.orientation = ORIENTATION_TOPLEFT;
    tmp.Allocate(int(width), int(height), pf, false);
    constexpr std::uint32_t BandRows = 64;
    std::vector<std::uint32_t> band(std::size_t(width) * BandRows);
    const std::size_t rowBytes = std::size_t(width) * std::size_t(BytesPerPixel(pf));
    for (std::uint32_t top = 0; top < height; top += BandRows) {
        // The last band may be short: 150 rows are read as 64, 64 and 22.
        const std::uint32_t rows = std::min(BandRows, height - top);
        img.row_offset = int(top);
        img.col_offset = 0;
        if (!TIFFRGBAImageGet(&img, band.data(), width, rows)) {
            fault = "its pixels cannot be read";
            return false;
        }
        for (std::uint32_t r = 0; r < rows; ++r) {
            const std::uint32_t* in = band.data() + std::size_t(r) * width;
            std::uint8_t* o = tmp.ScanLine(int(top + r));
            // Clears the bytes between the last pixel and the stride, which the loops below do not
            // write.
            std::memset(o + rowBytes, 0, std::size_t(tmp.Stride()) - rowBytes);
            switch (pf) {
            case pf8bit:
                // libtiff returns grey with red, green and blue equal, so one of them is enough.
                for (std::uint32_t x = 0; x < width; ++x)
                    o[x] = std::uint8_t(TIFFGetR(in[x]));
                break;
            case pf24bit:
                for (std::uint32_t x = 0; x < width; ++x, o += 3) {
                    o[0] = std::uint8_t(TIFFGetB(in[x]));
                    o[1] = std::uint8_t(TIFFGetG(in[x]));
                    o[2] = std::uint8_t(TIFFGetR(in[x]));
                }
                break;
            case pf32bit:
                for (std::uint32_t x = 0; x < width; ++x, o += 4) {
                    const std::uint32_t a = TIFFGetA(in[x]);
                    o[0] = std::uint8_t(TIFFGetB(in[x]));
                    o[1] = std::uint8_t(TIFFGetG(in[x]));
                    o[2] = std::uint8_t(TIFFGetR(in[x]));
                    o[3] = std::uint8_t(a);
                    // Divides the colour by alpha, rounded: 64 at alpha 128 gives (16320 + 64) /
                    // 128 = 128. Alpha 0 cannot be divided by and 255 changes nothing, so both are
                    // passed over. A colour greater than its alpha would come out above 255 and is
                    // capped.
                    if (associated && a != 0 && a != 255)
                        for (int c = 0; c < 3; ++c)
                            o[c] = std::uint8_t(
                                std::min<std::uint32_t>(255, (o[c] * 255u + a / 2) / a));
                }
                break;
            }
        }
    }
    if (pf == pf8bit) {
        std::vector<TPaletteEntry> pal(256);
        for (std::uint32_t i = 0; i < 256; ++i)
            pal[i] = 0xFF000000u | i << 16 | i << 8 | i;
        tmp.SetPalette(std::move(pal));
    }
    return true;
}

// A 16-bit sample rounded to the nearest 8-bit level, as libpng's scaling does (libtiff's
// RGBA interface keeps the high byte, which is up to a level off).
inline std::uint8_t Level8(std::uint32_t v16) {
    // Adding half the divisor rounds to the nearest level: 255 gives (65025 + 32767) / 65535 = 1,
    // where the high byte would be 0. The largest sum, 16744192, fits easily in 32 bits.
    return std::uint8_t((v16 * 255u + 32767u) / 65535u);
}

// Whether the 16-bit reader below takes the file: grey, grey with alpha, RGB or RGBA of
// unsigned 16-bit samples, in strips or tiles, interleaved or in planes.
bool Reads16Bit(TIFF* tif, std::uint16_t photometric, std::uint16_t samples, std::uint16_t bits) {
    // A file without this tag has unsigned samples, which the defaulted lookup supplies. Signed
    // and floating-point samples are turned down here and go to ReadRgbaRows.
    std::uint16_t format = SAMPLEFORMAT_UINT;
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLEFORMAT, &format);
    if (bits != 16 || format != SAMPLEFORMAT_UINT)
        return false;
    if (photometric == PHOTOMETRIC_MINISBLACK || photometric == PHOTOMETRIC_MINISWHITE)
        return samples >= 1;
    return photometric == PHOTOMETRIC_RGB && samples >= 3;
}

// Every row of a 16-bit file read as its samples (libtiff gives them in the machine's byte
// order), each rounded to 8 bits into tmp in pf: grey (MinIsWhite turned over), RGB, or RGBA
// with the alpha sample that follows the colours; associated alpha is divided out at 16 bits.
bool Read16BitRows(TIFF* tif, std::uint32_t width, std::uint32_t height, std::uint16_t samples,
                   bool whiteIsZero, bool alpha, bool associated, TPixelFormat pf, TBitmap& tmp,
                   std::string& fault) {
    std::uint16_t planar = PLANARCONFIG_CONTIG;
    TIFFGetFieldDefaulted(tif, TIFFTAG_PLANARCONFIG, &planar);
    // With one sample a pixel, planes and interleaved samples are laid out alike, so the
    // interleaved path serves.
    const bool planes = planar == PLANARCONFIG_SEPARATE && samples > 1;
    const int colours = samples >= 3 ? 3 : 1;
    const int used = colours + (alpha ? 1 : 0); // the samples the bitmap takes
    const bool tiled = TIFFIsTiled(tif);
    // Strips are handled as tiles one row high and as wide as the picture, so the same loops serve
    // both layouts.
    std::uint32_t tileW = width, tileH = 1;
    if (tiled) {
        TIFFGetField(tif, TIFFTAG_TILEWIDTH, &tileW);
        TIFFGetField(tif, TIFFTAG_TILELENGTH, &tileH);
        // The loops below advance by these sizes and would not end with a step of 0.
        if (tileW == 0 || tileH == 0) {
            fault = "the TIFF file's tiles have no size";
            return false;
        }
    }
    const std::size_t perPixel = planes ? 1 : samples;
    const tmsize_t unitBytes = tiled ? TIFFTileSize(tif) : TIFFScanlineSize(tif);
    const std::uint64_t unitSamples = std::uint64_t(tiled ? tileW : width) * perPixel;
    // The copying below indexes a unit by these dimensions, so libtiff's unit must be at least
    // that large: an interleaved RGB tile of 256 x 256 needs 256 * 3 * 2 * 256 = 393216 bytes.
    if (unitBytes <= 0 || std::uint64_t(unitBytes) < unitSamples * 2 * (tiled ? tileH : 1)) {
        fault = "the TIFF file's rows are shorter than its width";
        return false;
    }
    // All samples of a band of rows (the tiles' height), sample after sample per pixel.
    const std::uint32_t bandRows = tiled ? tileH : 1;
    // Holds both buffers to the limit set for libtiff itself. A band 10000 pixels wide with 4
    // samples and tiles 256 high takes 20480000 bytes, well below the 268435456 allowed.
    if (unitBytes > MaxTiffAllocation || std::uint64_t(width) * std::uint64_t(used) * bandRows * 2 >
                                             std::uint64_t(MaxTiffAllocation)) {
        fault = "the TIFF file's tiles are too large";
        return false;
    }
    std::vector<std::uint16_t> band(std::size_t(width) * used * bandRows);
    // Rounded up to whole 16-bit samples in case the byte count is odd.
    std::vector<std::uint16_t> unit(std::size_t(unitBytes + 1) / 2);
    tmp.Allocate(int(width), int(height), pf, false);
    const std::size_t rowBytes = std::size_t(width) * std::size_t(BytesPerPixel(pf));
    // Announces the work in rows; the counts passed to WorkDone, one for each band, add up to
    // height.
    WorkExpect(height);
    for (std::uint32_t top = 0; top < height; top += bandRows) {
        // The last band may be lower than a tile: 600 rows with tiles 256 high give 256, 256 and
        // 88.
        const std::uint32_t rows = std::min(bandRows, height - top);
        // An interleaved unit holds the samples side by side, so one pass is enough. With planes,
        // each pass fills one slot of every pixel in the band.
        for (int plane = 0; plane < (planes ? used : 1); ++plane) {
            for (std::uint32_t left = 0; left < width; left += tileW) {
                // A tile read returns a byte count and a scanline read 1 or -1. Both come down to
                // one test: negative means failure.
                const tmsize_t got =
                    tiled ? TIFFReadTile(tif, unit.data(), left, top, 0, tsample_t(plane))
                    : TIFFReadScanline(tif, unit.data(), top, tsample_t(plane)) < 0 ? -1
                                                                                    : 1;
                if (got < 0) {
                    fault = "its pixels cannot be read";
                    return false;
                }
                // Tiles at the right edge are stored at full width, with filling past the picture:
                // at width 1000, the fourth tile of 256 gives 232 columns. The source rows
                // therefore lie a whole tile width apart, even where fewer columns are copied.
                const std::uint32_t cols = std::min(tileW, width - left);
                for (std::uint32_t r = 0; r < rows; ++r) {
                    const std::uint16_t* in =
                        unit.data() + std::size_t(r) * (tiled ? tileW : width) * perPixel;
                    std::uint16_t* o = band.data() + (std::size_t(r) * width + left) * used;
                    for (std::uint32_t x = 0; x < cols; ++x, o += used)
                        if (planes)
                            o[plane] = in[x];
                        else
                            for (int c = 0; c < used; ++c)
                                o[c] = in[std::size_t(x) * samples + std::size_t(c)];
                }
            }
        }
        // Conversion waits for the whole band, because the tiles of a row and the planes of a
        // pixel arrive in separate reads.
        for (std::uint32_t r = 0; r < rows; ++r) {
            const std::uint16_t* in = band.data() + std::size_t(r) * width * used;
            std::uint8_t* o = tmp.ScanLine(int(top + r));
            std::memset(o + rowBytes, 0, std::size_t(tmp.Stride()) - rowBytes);
            for (std::uint32_t x = 0; x < width; ++x, in += used) {
                // A single grey sample is repeated in all three colours, so that grey with alpha
                // fits the 32-bit form.
                std::uint32_t c[3] = {in[0], in[colours == 3 ? 1 : 0], in[colours == 3 ? 2 : 0]};
                // Just the colours are turned over, before the division by alpha; the alpha sample
                // keeps its meaning.
                if (whiteIsZero)
                    for (std::uint32_t& v : c)
                        v = 65535u - v;
                const std::uint32_t a = alpha ? in[colours] : 65535u;
                // Divided before the rounding to 8 bits, which keeps precision at low alpha: 16384
                // at alpha 32768 gives 32768, and Level8 makes that 128. Alpha 0 and full alpha
                // need no division.
                if (alpha && associated && a != 0 && a != 65535u)
                    for (std::uint32_t& v : c)
                        v = std::min<std::uint32_t>(65535u, (v * 65535ull + a / 2) / a);
                switch (pf) {
                case pf8bit:
                    o[x] = Level8(c[0]);
                    break;
                case pf24bit:
                    // The bitmap stores blue first, while c holds red first.
                    o[3 * x] = Level8(c[2]);
                    o[3 * x + 1] = Level8(c[1]);
                    o[3 * x + 2] = Level8(c[0]);
                    break;
                case pf32bit:
                    o[4 * x] = Level8(c[2]);
                    o[4 * x + 1] = Level8(c[1]);
                    o[4 * x + 2] = Level8(c[0]);
                    o[4 * x + 3] = Level8(a);
                    break;
                }
            }
        }
        WorkDone(rows);
    }
    if (pf == pf8bit) {
        // The levels now run from black at 0, for MinIsWhite files as well, so a rising grey ramp
        // fits both kinds.
        std::vector<TPaletteEntry> pal(256);
        for (std::uint32_t i = 0; i < 256; ++i)
            pal[i] = 0xFF000000u | i << 16 | i << 8 | i;
        tmp.SetPalette(std::move(pal));
    }
    return true;
}

// The palette indices of a stripped file row by row, unpacked to a byte each, with the file's
// palette: 16-bit entries taken to 8 bits as libtiff's RGBA interface takes them (so a tiled
// palette file shows the same colours), or 8-bit ones from writers that got them wrong.
bool ReadPaletteRows(TIFF* tif, std::uint32_t width, std::uint32_t height, std::uint16_t bits,
                     TBitmap& tmp, std::string& fault) {
    // The three arrays belong to libtiff and have 1 << bits entries each.
    std::uint16_t *r = nullptr, *g = nullptr, *b = nullptr;
    if (!TIFFGetField(tif, TIFFTAG_COLORMAP, &r, &g, &b) || !r || !g || !b) {
        fault = "the TIFF file has no palette";
        return false;
    }
    const int count = 1 << bits;
    bool wide = false;
    // One value above 255 shows that the entries are really 16 bits wide. If none is, they are
    // 8-bit values, and shifting them down would make the whole palette black.
    for (int i = 0; i < count; ++i)
        wide = wide || r[i] > 255 || g[i] > 255 || b[i] > 255;
    auto level = [&](std::uint16_t v) { return std::uint32_t(wide ? v >> 8 : v); };
    std::vector<TPaletteEntry> pal(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i)
        pal[std::size_t(i)] = 0xFF000000u | level(r[i]) << 16 | level(g[i]) << 8 | level(b[i]);
    const tmsize_t lineBytes = TIFFScanlineSize(tif);
    // Makes sure that the unpacking below stays inside a line: 9 pixels of 1 bit need (9 + 7) / 8
    // = 2 bytes.
    if (lineBytes <= 0 || std::uint64_t(lineBytes) < (std::uint64_t(width) * bits + 7) / 8) {
        fault = "the TIFF file's rows are shorter than its width";
        return false;
    }
    std::vector<std::uint8_t> packed(static_cast<std::size_t>(lineBytes));
    tmp.Allocate(int(width), int(height), pf8bit);
    // Divides evenly because Decode lets just 1, 2, 4 and 8 bits through, so no index lies across
    // two bytes.
    const std::uint32_t perByte = 8u / bits;
    for (std::uint32_t y = 0; y < height; ++y) {
        if (TIFFReadScanline(tif, packed.data(), y, 0) < 0) {
            fault = "its pixels cannot be read";
            return false;
        }
        std::uint8_t* o = tmp.ScanLine(int(y));
        for (std::uint32_t x = 0; x < width; ++x) {
            // The first pixel sits in the highest bits. At 4 bits, pixel 0 is shifted by 4 and
            // pixel 1 by 0; at 2 bits, pixel 5 is in byte 1 and is shifted by 8 - 2 * 2 = 4. The
            // mask then keeps the index below count.
            const int shift = 8 - bits * int(1 + x % perByte);
            o[x] = std::uint8_t(packed[x / perByte] >> shift & (count - 1));
        }
    }
    tmp.SetPalette(std::move(pal));
    return true;
}

void Decode(ByteSource& src, const QString& name, TBitmap& out, std::int64_t maxPixelBytes) {
    std::uint8_t head[4] = {};
    // A file shorter than four bytes gives a smaller count, which IsTiff turns down.
    const std::int64_t got = src.ReadSome(0, head, sizeof head);
    if (got < 0)
        ThrowCannotOpen(name, "reading failed (" + ErrnoText(int(-got)) + ")");
    if (!IsTiff(head, std::size_t(got)))
        ThrowCannotOpen(name, "it is not a TIFF file");
    ReadHandle handle{&src};
    Messages messages;
    // The m asks libtiff not to map the file into memory, in step with NoMap.
    TiffPtr tif = OpenTiff(handle, messages, "rm");
    if (!tif)
        ThrowCannotOpen(name, Fault(messages, handle, "its header cannot be read"));
    TIFF* t = tif.get();
    std::uint32_t width = 0, height = 0;
    // Width and height stay 0 when their tags are missing, and such a file is refused below.
    TIFFGetField(t, TIFFTAG_IMAGEWIDTH, &width);
    TIFFGetField(t, TIFFTAG_IMAGELENGTH, &height);
    std::uint16_t extraCount = 0;
    std::uint16_t* extra = nullptr;
    TIFFGetFieldDefaulted(t, TIFFTAG_EXTRASAMPLES, &extraCount, &extra);
    // The first extra sample decides. One of unspecified kind is not taken as alpha, so the
    // picture opens without it.
    const bool alpha = extraCount > 0 && extra &&
                       (extra[0] == EXTRASAMPLE_ASSOCALPHA || extra[0] == EXTRASAMPLE_UNASSALPHA);
    const bool associated = alpha && extra[0] == EXTRASAMPLE_ASSOCALPHA;
    std::uint16_t photometric = PHOTOMETRIC_RGB, samples = 1, bits = 1;
    TIFFGetFieldDefaulted(t, TIFFTAG_PHOTOMETRIC, &photometric);
    TIFFGetFieldDefaulted(t, TIFFTAG_SAMPLESPERPIXEL, &samples);
    TIFFGetFieldDefaulted(t, TIFFTAG_BITSPERSAMPLE, &bits);
    const bool grey =
        (photometric == PHOTOMETRIC_MINISBLACK || photometric == PHOTOMETRIC_MINISWHITE) &&
        samples == 1;
    // Palette files of 1 to 8 bits in strips keep their palette; libtiff's RGBA interface
    // reads every other kind.
    const bool palette = photometric == PHOTOMETRIC_PALETTE && samples == 1 && bits >= 1 &&
                         bits <= 8 && 8 % bits == 0 && !TIFFIsTiled(t);
    // Alpha comes first, since the 8-bit form cannot hold it for each pixel: grey with alpha opens
    // as 32 bits. What is neither grey nor a kept palette, such as a tiled palette file, opens as
    // 24 bits.
    const TPixelFormat pf = alpha ? pf32bit : grey || palette ? pf8bit : pf24bit;
    if (width == 0 || height == 0)
        ThrowCannotOpen(name, "the TIFF file has no picture (its size is 0)");
    OpenGuard(name, [&] { CheckPictureFits(width, height, pf, maxPixelBytes); });

    TBitmap tmp;
    std::string fault;
    // The readers return false with a reason in fault, so that a read errno or libtiff's own
    // message can be worked into the final text below.
    const bool read =
        palette ? ReadPaletteRows(t, width, height, bits, tmp, fault)
        : Reads16Bit(t, photometric, samples, bits)
            ? Read16BitRows(t, width, height, samples, photometric == PHOTOMETRIC_MINISWHITE, alpha,
                            associated, pf, tmp, fault)
            : ReadRgbaRows(t, width, height, pf, associated, tmp, fault);
    if (!read)
        ThrowCannotOpen(name, handle.readErrno != 0 || !messages.error.empty()
                                  ? Fault(messages, handle, fault.c_str())
                                  : fault);
    std::uint16_t orientation = ORIENTATION_TOPLEFT;
    TIFFGetFieldDefaulted(t, TIFFTAG_ORIENTATION, &orientation);
    // Profile and XMP come from the open TIFF handle, the EXIF data from a separate reading of
    // src.
    TPictureMetaPtr meta = MetaOf(t, ReadTiffExif(src));
    // 1 means that the rows are stored upright already, and values outside 1 to 8 have no meaning
    // and are passed over.
    if (orientation >= 2 && orientation <= 8)
        ApplyOrientation(tmp, orientation);
    tmp.SetMeta(std::move(meta));
    // libtiff follows the file's chain of directories to count them. More than one page is a
    // matter for a warning, not a failure.
    const tdir_t pages = TIFFNumberOfDirectories(t);
    if (pages > 1)
        NoteReadWarning(name.toStdString() + ": a TIFF file of " + std::to_string(pages) +
                        " pages; only the first is opened.");
    // The caller's bitmap is changed here for the first time, so a file that failed above leaves
    // it as it was.
    out.TakeFrom(tmp);
}

// ---- writing, into memory ----

struct WriteHandle {
    // The file as written so far. It is kept whole because libtiff goes back to fill in offsets.
    std::vector<std::uint8_t> bytes;
    // The next byte to read or write; after a seek it may lie past the end of bytes.
    std::size_t pos = 0;
};

// A TIFF writer may need to read back what it has written, for instance to link directories. Reads
// stop at the end of the bytes and give 0 past it.
tsize_t ReadOut(thandle_t h, tdata_t buf, tsize_t size) {
    auto* w = static_cast<WriteHandle*>(h);
    if (size <= 0 || w->pos >= w->bytes.size())
        return 0;
    const std::size_t n = std::min(std::size_t(size), w->bytes.size() - w->pos);
    std::memcpy(buf, w->bytes.data() + w->pos, n);
    w->pos += n;
    return tsize_t(n);
}

tsize_t WriteOut(thandle_t h, tdata_t buf, tsize_t size) {
    auto* w = static_cast<WriteHandle*>(h);
    if (size <= 0)
        return 0;
    try {
        // Grows the file only when the write passes its end: 8 bytes at position 96 of 100 make it
        // 104 long, while an offset filled in near the start changes no size. resize fills a gap
        // left by a seek with zeros.
        if (w->bytes.size() < w->pos + std::size_t(size))
            w->bytes.resize(w->pos + std::size_t(size));
    } catch (const std::bad_alloc&) {
        // An exception must not pass through libtiff's C code, so lack of memory becomes a write
        // error.
        return -1;
    }
    std::memcpy(w->bytes.data() + w->pos, buf, std::size_t(size));
    w->pos += std::size_t(size);
    return size;
}

toff_t SeekOut(thandle_t h, toff_t off, int whence) {
    auto* w = static_cast<WriteHandle*>(h);
    std::int64_t to = std::int64_t(off);
    if (whence == SEEK_CUR)
        to += std::int64_t(w->pos);
    else if (whence == SEEK_END)
        to += std::int64_t(w->bytes.size());
    if (to < 0)
        return toff_t(-1);
    // A position past the end is accepted without growing the file; the next write does that.
    w->pos = std::size_t(to);
    return toff_t(to);
}

toff_t SizeOut(thandle_t h) {
    return toff_t(static_cast<WriteHandle*>(h)->bytes.size());
}

// True when index i stands for grey level i. Such a picture is written as MinIsBlack without a
// colour map, and Decode gives it the same ramp again. The same greys in another order do not
// count.
bool IsGreyPalette(const std::vector<TPaletteEntry>& pal) {
    if (pal.size() != 256)
        return false;
    for (std::uint32_t i = 0; i < 256; ++i)
        if ((pal[i] & 0xFFFFFFu) != (i << 16 | i << 8 | i))
            return false;
    return true;
}

} // namespace

void DecodeTiff(ByteSource& src, const QString& name, TBitmap& out, std::int64_t maxPixelBytes) {
    Decode(src, name, out, maxPixelBytes);
}

std::vector<std::uint8_t> EncodeTiff(const TBitmap& pic, const QString& name) {
    if (pic.Empty())
        throw Exception("There is no picture to save.");
    const std::uint32_t w = std::uint32_t(pic.Width()), h = std::uint32_t(pic.Height());
    // Made before the encoder starts.
    std::optional<std::vector<std::uint8_t>> xmp;
    if (pic.Meta())
        xmp = SavedXmp(pic);

    // Declared before tif, as is messages, so that both still exist when an exception destroys tif
    // and libtiff writes its last bytes.
    WriteHandle out;
    Messages messages;
    std::unique_ptr<TIFFOpenOptions, OptionsFree> options(TIFFOpenOptionsAlloc());
    if (!options)
        throw std::bad_alloc();
    TIFFOpenOptionsSetErrorHandlerExtR(options.get(), TrapError, &messages);
    TIFFOpenOptionsSetWarningHandlerExtR(options.get(), QuietWarning, nullptr);
    // A file past 4 GiB is written as BigTIFF.
    const bool big = std::uint64_t(pic.Stride()) * h > (std::uint64_t{4000} << 20);
    TiffPtr tif(TIFFClientOpenExt("picture", big ? "w8" : "w", &out, ReadOut, WriteOut, SeekOut,
                                  CloseProc, SizeOut, NoMap, NoUnmap, options.get()));
    if (!tif)
        ThrowCannotSave(name, "the TIFF writer cannot start (" + messages.error + ")");
    TIFF* t = tif.get();
    const TPixelFormat pf = pic.PixelFormat();
    // A 32-bit bitmap marked NoAlpha is written as RGB with three samples, without its fourth
    // byte.
    const bool alpha = pf == pf32bit && !pic.Storage().NoAlpha;
    const bool grey = pf == pf8bit && IsGreyPalette(pic.Palette());
    const std::uint16_t samples = pf == pf8bit ? 1 : alpha ? 4 : 3;
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, w);
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, h);
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, samples);
    TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(t, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT);
    // Must come before the predictor, a tag that libtiff knows only once the Deflate codec is
    // chosen. The predictor stores differences between neighbouring pixels, which usually compress
    // better.
    TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_ADOBE_DEFLATE);
    TIFFSetField(t, TIFFTAG_PREDICTOR, PREDICTOR_HORIZONTAL);
    std::vector<std::uint16_t> map;
    if (pf == pf8bit) {
        if (grey) {
            TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
        } else {
            TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_PALETTE);
            // Three runs of 256 values: red, green, blue. Entries beyond a shorter palette stay
            // black.
            map.assign(256 * 3, 0);
            const auto& pal = pic.Palette();
            for (std::size_t i = 0; i < pal.size() && i < 256; ++i) {
                // Multiplying by 257 spreads 8 bits over the full 16: 255 gives 65535 and 128
                // gives 32896. The high byte is the old value again, so ReadPaletteRows gets the
                // same colour back.
                map[i] = std::uint16_t((pal[i] >> 16 & 0xFF) * 257);
                map[256 + i] = std::uint16_t((pal[i] >> 8 & 0xFF) * 257);
                map[512 + i] = std::uint16_t((pal[i] & 0xFF) * 257);
            }
            TIFFSetField(t, TIFFTAG_COLORMAP, map.data(), map.data() + 256, map.data() + 512);
        }
    } else {
        TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
        if (alpha) {
            // The bitmap holds straight alpha. Declared as associated, the colours would be
            // divided by alpha when the file is read.
            const std::uint16_t kind = EXTRASAMPLE_UNASSALPHA;
            TIFFSetField(t, TIFFTAG_EXTRASAMPLES, 1, &kind);
        }
    }
    // Asked after the size and sample tags are set, because libtiff works the strip height out
    // from the length of a row. At least 1, as the loop below steps by it.
    const std::uint32_t stripRows = std::max<std::uint32_t>(1, TIFFDefaultStripSize(t, 0));
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, stripRows);
    // The count travels as a variable argument, which libtiff reads as 32 bits, hence the cast
    // from size_t.
    if (pic.Meta() && !pic.Meta()->iccProfile.empty())
        TIFFSetField(t, TIFFTAG_ICCPROFILE, std::uint32_t(pic.Meta()->iccProfile.size()),
                     pic.Meta()->iccProfile.data());
    if (xmp && !xmp->empty())
        TIFFSetField(t, TIFFTAG_XMLPACKET, std::uint32_t(xmp->size()), xmp->data());

    // Rows in the file's order of samples: R G B (A), taken from the bitmap's B G R (A), a
    // strip at a time: a whole strip goes to the compressor in one call (libtiff then uses
    // libdeflate where it has it).
    const std::size_t rowBytes = std::size_t(w) * samples;
    // Rows are packed without the bitmap's padding. A picture lower than one strip gets a buffer
    // of its own height.
    std::vector<std::uint8_t> strip(rowBytes * std::min(stripRows, h));
    for (std::uint32_t top = 0; top < h; top += stripRows) {
        // The last strip is written at its real length: 100 rows in strips of 30 give 30, 30, 30
        // and 10.
        const std::uint32_t rows = std::min(stripRows, h - top);
        for (std::uint32_t r = 0; r < rows; ++r) {
            const std::uint8_t* in = pic.ScanLine(int(top + r));
            std::uint8_t* o = strip.data() + std::size_t(r) * rowBytes;
            if (pf == pf8bit) {
                std::memcpy(o, in, w);
                continue;
            }
            // The input steps by the bitmap's pixel and the output by the file's samples; for a
            // 32-bit bitmap without alpha these are 4 and 3.
            const int bpp = BytesPerPixel(pf);
            for (std::uint32_t x = 0; x < w; ++x, in += bpp, o += samples) {
                o[0] = in[2];
                o[1] = in[1];
                o[2] = in[0];
                if (alpha)
                    o[3] = in[3];
            }
        }
        if (TIFFWriteEncodedStrip(t, TIFFComputeStrip(t, top, 0), strip.data(),
                                  tmsize_t(rowBytes * rows)) < 0)
            ThrowCannotSave(name, "the TIFF writer failed (" + messages.error + ")");
    }
    // Writes the tags and the table of strips. Called here and not left to TIFFClose, which
    // returns nothing and so could not report a failure.
    if (!TIFFWriteDirectory(t))
        ThrowCannotSave(name, "the TIFF writer failed (" + messages.error + ")");
    // Closing may still write into out.bytes, so it has to be over before AddTiffExif changes them
    // and before they are moved out.
    tif.reset();
    // The EXIF data goes in once the file is complete: exiv2 adds its directories (not to a
    // BigTIFF file, which it does not write).
    if (!big && pic.Meta() && !pic.Meta()->exif.empty())
        if (const auto exif = SavedExif(pic); exif && !exif->empty())
            AddTiffExif(out.bytes, *exif);
    // A member of a local variable is not moved by a plain return, so without std::move the whole
    // file would be copied.
    return std::move(out.bytes);
}

extern const TPictureFormat PictureFormat_tiff;
// Load leaves the size limit at DecodeTiff's default, while LoadMemory passes on the caller's.
// Sniff recognises the format by its first bytes, whatever the file is called.
const TPictureFormat PictureFormat_tiff{
    .Name = "tiff",
    .Aliases = {"tif"},
    .DialogEntry = "TIFF (*.tif *.tiff)",
    .Extensions = {".tif", ".tiff"},
    .MimeTypes = {"image/tiff"},
    .Holds = {.Alpha = true, .Palette = true, .Profile = true, .Exif = true, .Xmp = true},
    .Sniff = IsTiff,
    .Load = [](ByteSource& src, const QString& name, TBitmap& out) { DecodeTiff(src, name, out); },
    .LoadMemory =
        [](const std::uint8_t* data, std::size_t size, const QString& name, TBitmap& out,
           std::int64_t maxPixelBytes) {
            MemorySource src(data, size);
            Decode(src, name, out, maxPixelBytes);
        },
    .Save =
        [](const TBitmap& picture, const QString& name) {
            auto bytes = std::make_shared<std::vector<std::uint8_t>>(EncodeTiff(picture, name));
            // Read before the move empties the pointer. The vector itself stays in place, so data
            // holds for as long as a shared pointer to it remains.
            const std::uint8_t* data = bytes->data();
            const std::size_t size = bytes->size();
            return EncodedInMemory(std::move(bytes), data, size);
        },
    .Lossless = true,
};
