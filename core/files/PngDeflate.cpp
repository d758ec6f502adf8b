/*
 * Turns picture rows into one zlib stream of filtered PNG rows, compressing bands of rows side by
 * side. DeflatePngRows cuts the rows into bands, and MakeBand converts, filters and deflates one
 * of them through its own TDeflater. Bands share only the source rows, which they read, and each
 * fills its own TBand, so they need no locks and may finish in any order. Afterwards the pieces
 * are joined in picture order between a zlib header and a checksum combined from those of the
 * bands.
 */
#include "files/PngDeflate.h"

#include "base/Parallel.h"
#include "base/Work.h"

#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

namespace {

constexpr std::size_t BandBytes = std::size_t{1} << 20;
constexpr std::size_t ChunkBytes = 64 * 1024; // filtered rows handed to deflate at a time

enum : std::uint8_t { FilterNone = 0, FilterSub = 1, FilterUp = 2, FilterAvg = 3, FilterPaeth = 4 };

int BytesPerPixel(PngRowLayout layout) {
    switch (layout) {
    case PngRowLayout::Palette:
        return 1;
    case PngRowLayout::Rgb:
    case PngRowLayout::RgbFromBgrx:
        return 3;
    default:
        return 4;
    }
}

// The file's bytes of one picture row.
void ConvertRow(const std::uint8_t* from, std::uint8_t* to, int width, PngRowLayout layout) {
    switch (layout) {
    case PngRowLayout::Palette:
        std::memcpy(to, from, std::size_t(width));
        break;
    case PngRowLayout::Rgb:
        for (int x = 0; x < width; ++x, from += 3, to += 3) {
            to[0] = from[2];
            to[1] = from[1];
            to[2] = from[0];
        }
        break;
    case PngRowLayout::RgbFromBgrx:
        for (int x = 0; x < width; ++x, from += 4, to += 3) {
            to[0] = from[2];
            to[1] = from[1];
            to[2] = from[0];
        }
        break;
    case PngRowLayout::Rgba:
        for (int x = 0; x < width; ++x, from += 4, to += 4) {
            to[0] = from[2];
            to[1] = from[1];
            to[2] = from[0];
            to[3] = from[3];
        }
        break;
    }
}

// A filtered byte's weight in the choice: its distance from zero taken as a signed byte.
inline unsigned Weight(unsigned v) {
    // Callers pass unsigned differences that may have wrapped below zero: 3 - 5 masks to 254,
    // which weighs 2.
    v &= 0xFF;
    return v < 128 ? v : 256 - v;
}

// Picks the neighbour (a left, b above, c above left) nearest to a + b - c, ties going to a, then
// b. The distances come without forming that estimate: for a=10, b=20, c=12 they are 8, 2 and 6,
// so b is returned.
inline unsigned Paeth(unsigned a, unsigned b, unsigned c) {
    const int p = int(b) - int(c), q = int(a) - int(c);
    const int pa = std::abs(p), pb = std::abs(q), pc = std::abs(p + q);
    return pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
}

// Writes the filter byte and the filtered row of n bytes (pixels of bpp bytes) to out, the
// filter chosen by the smallest weight (the first of equal ones, in the filters' order).
void FilterRow(const std::uint8_t* cur, const std::uint8_t* prev, std::size_t n, int bpp,
               std::uint8_t* out) {
    std::size_t none = 0, sub = 0, up = 0, avg = 0, paeth = 0;
    const std::size_t head = std::min<std::size_t>(std::size_t(bpp), n);
    // The first pixel has nothing to its left, so a and c count as 0: Sub then equals None, and
    // Paeth always predicts b, as Up does.
    for (std::size_t i = 0; i < head; ++i) {
        const unsigned x = cur[i], b = prev[i];
        none += Weight(x);
        sub += Weight(x);
        up += Weight(x - b);
        avg += Weight(x - b / 2);
        paeth += Weight(x - b);
    }
    for (std::size_t i = head; i < n; ++i) {
        const unsigned x = cur[i], a = cur[i - bpp], b = prev[i], c = prev[i - bpp];
        none += Weight(x);
        sub += Weight(x - a);
        up += Weight(x - b);
        // The sum is taken in unsigned, wider than a byte, so 200 + 100 halves to 150 instead of
        // wrapping first.
        avg += Weight(x - (a + b) / 2);
        paeth += Weight(x - Paeth(a, b, c));
    }
    std::uint8_t filter = FilterNone;
    std::size_t least = none;
    // Must stay in the order of the filter numbers 1 to 4, since the index plus one becomes the
    // filter byte.
    const std::size_t sums[] = {sub, up, avg, paeth};
    for (int f = 0; f < 4; ++f)
        if (sums[f] < least) {
            least = sums[f];
            filter = std::uint8_t(f + 1);
        }
    out[0] = filter;
    std::uint8_t* o = out + 1;
    switch (filter) {
    case FilterNone:
        std::memcpy(o, cur, n);
        break;
    case FilterSub:
        for (std::size_t i = 0; i < n; ++i)
            o[i] = std::uint8_t(cur[i] - (i >= std::size_t(bpp) ? cur[i - bpp] : 0));
        break;
    case FilterUp:
        for (std::size_t i = 0; i < n; ++i)
            o[i] = std::uint8_t(cur[i] - prev[i]);
        break;
    case FilterAvg:
        for (std::size_t i = 0; i < head; ++i)
            o[i] = std::uint8_t(cur[i] - prev[i] / 2);
        for (std::size_t i = head; i < n; ++i)
            o[i] = std::uint8_t(cur[i] - (unsigned(cur[i - bpp]) + prev[i]) / 2);
        break;
    default:
        for (std::size_t i = 0; i < head; ++i)
            o[i] = std::uint8_t(cur[i] - prev[i]);
        for (std::size_t i = head; i < n; ++i)
            o[i] = std::uint8_t(cur[i] - Paeth(cur[i - bpp], prev[i], prev[i - bpp]));
        break;
    }
}

struct TBand {
    std::vector<std::uint8_t> bytes; // a raw deflate stream (see the header)
    // 1 is the Adler-32 of no data; filteredSize counts the bytes it covers, which adler32_combine
    // needs.
    uLong adler = 1;
    std::size_t filteredSize = 0;
};

class TDeflater {
  public:
    TDeflater(int level, bool filtered) {
        // Zeroed allocator fields make zlib use its own malloc and free.
        std::memset(&z_, 0, sizeof z_);
        // Negative window bits give raw deflate with a 32 KiB window and no header or trailer, so
        // that bands can be joined end to end.
        if (deflateInit2(&z_, level, Z_DEFLATED, -15, 8,
                         filtered ? Z_FILTERED : Z_DEFAULT_STRATEGY) != Z_OK)
            throw std::bad_alloc();
    }
    ~TDeflater() { deflateEnd(&z_); }
    TDeflater(const TDeflater&) = delete;
    TDeflater& operator=(const TDeflater&) = delete;

    // Compresses n bytes into out (grown as needed) with the given flush.
    void Put(const std::uint8_t* data, std::size_t n, int flush, std::vector<std::uint8_t>& out) {
        z_.next_in = const_cast<Bytef*>(data); // zlib only reads its input through next_in
        z_.avail_in = uInt(n);
        for (;;) {
            // Growing may move the buffer, so next_out is set again from used_ on each round.
            // used_ lasts from one Put to the next, so every call on a deflater must be given the
            // same vector.
            if (out.size() - used_ < 4096)
                out.resize(std::max<std::size_t>(out.size() * 2, used_ + 65536));
            z_.next_out = out.data() + used_;
            z_.avail_out = uInt(std::min<std::size_t>(out.size() - used_, 1u << 30));
            const int status = deflate(&z_, flush);
            used_ = std::size_t(z_.next_out - out.data());
            if (status == Z_STREAM_END)
                break;
            // Z_BUF_ERROR only says that no progress was possible and leaves the stream usable.
            if (status != Z_OK && status != Z_BUF_ERROR)
                throw std::bad_alloc(); // deflate fails only for want of memory here
            // Done once the input is taken and deflate had room to spare for what it holds.
            if (z_.avail_in == 0 && z_.avail_out != 0)
                break;
        }
    }
    std::size_t Used() const { return used_; }

  private:
    z_stream z_;
    std::size_t used_ = 0;
};

void MakeBand(const std::uint8_t* const* rows, int width, int first, int end, bool last,
              PngRowLayout layout, int level, TBand& band) {
    const int bpp = BytesPerPixel(layout);
    const std::size_t n = std::size_t(width) * std::size_t(bpp);
    const bool filtered = layout != PngRowLayout::Palette;
    std::vector<std::uint8_t> prev(n, 0), cur(n);
    // A row of 1000 RGB pixels takes 3001 bytes, giving 21 rows a chunk; a row longer than
    // ChunkBytes still gets a chunk of its own.
    const std::size_t chunkRows = std::max<std::size_t>(1, ChunkBytes / (n + 1));
    std::vector<std::uint8_t> chunk(chunkRows * (n + 1));
    band.bytes.resize(
        std::min<std::size_t>(std::size_t(end - first) * (n + 1) / 2 + 4096, BandBytes + 65536));
    TDeflater deflater(level, filtered);
    // The first row is filtered against the unfiltered row above, taken from the source, so no
    // band waits for another. At the top of the picture prev stays zero, as PNG requires.
    if (filtered && first > 0)
        ConvertRow(rows[first - 1], prev.data(), width, layout);
    for (int y = first; y < end;) {
        const int count = int(std::min<std::size_t>(chunkRows, std::size_t(end - y)));
        for (int k = 0; k < count; ++k, ++y) {
            std::uint8_t* out = chunk.data() + std::size_t(k) * (n + 1);
            if (!filtered) {
                out[0] = FilterNone;
                std::memcpy(out + 1, rows[y], n);
                continue;
            }
            ConvertRow(rows[y], cur.data(), width, layout);
            FilterRow(cur.data(), prev.data(), n, bpp, out);
            // The converted row becomes the one above for the next; the older buffer is
            // overwritten.
            cur.swap(prev);
        }
        const std::size_t bytes = std::size_t(count) * (n + 1);
        // zlib's checksum covers the uncompressed data, which here means the filtered rows with
        // their filter bytes.
        band.adler = adler32(band.adler, chunk.data(), uInt(bytes));
        band.filteredSize += bytes;
        // y has already passed this chunk, so the flush comes with the band's last one. A full
        // flush ends on a byte boundary and drops the history, letting the next band follow
        // directly; only the last band may mark the stream's end.
        deflater.Put(chunk.data(), bytes,
                     y < end ? Z_NO_FLUSH
                     : last  ? Z_FINISH
                             : Z_FULL_FLUSH,
                     band.bytes);
    }
    band.bytes.resize(deflater.Used());
}

} // namespace

PngImageData DeflatePngRows(const std::uint8_t* const* rows, int width, int height,
                            PngRowLayout layout, int level, int bandRows) {
    PngImageData data;
    if (width <= 0 || height <= 0)
        return data;
    level = std::clamp(level, 0, 9);
    const std::size_t filteredRow = std::size_t(width) * std::size_t(BytesPerPixel(layout)) + 1;
    // With 3001-byte rows this gives 349 rows, so a height of 1000 makes bands of 349, 349 and
    // 302.
    if (bandRows <= 0)
        bandRows = int(std::clamp<std::size_t>(BandBytes / filteredRow, 1, std::size_t(height)));
    const int bands = (height + bandRows - 1) / bandRows;
    // Sized before the work starts, so the elements stay put while the pieces fill them.
    std::vector<TBand> made(static_cast<std::size_t>(bands));
    WorkExpect(height);
    ForEachPiece(bands, [&](int i) {
        const int first = i * bandRows, end = std::min(height, first + bandRows);
        MakeBand(rows, width, first, end, i + 1 == bands, layout, level,
                 made[static_cast<std::size_t>(i)]);
        if (TWork* work = CurrentWorkOfThread) // the caller's, as every piece runs with it
            work->Add(end - first);
    });

    // zlib's header as zlib writes it: a 32 KiB window, the level's flag, a check.
    const unsigned levelFlag = level < 2 ? 0 : level < 6 ? 1 : level == 6 ? 2 : 3;
    unsigned header = 0x78 << 8 | levelFlag << 6;
    // The two header bytes, read as one number, must divide by 31: level 6 gives 0x7880, remainder
    // 3, so 28 is added to make 0x789C.
    header += 31 - header % 31;
    data.pieces.push_back({std::uint8_t(header >> 8), std::uint8_t(header)});
    uLong adler = 1;
    for (TBand& band : made) {
        // Combining depends on order, so the bands are taken from top to bottom.
        adler = adler32_combine(adler, band.adler, z_off_t(band.filteredSize));
        data.pieces.push_back(std::move(band.bytes));
    }
    // The checksum is stored with its high byte first.
    data.pieces.push_back({std::uint8_t(adler >> 24), std::uint8_t(adler >> 16),
                           std::uint8_t(adler >> 8), std::uint8_t(adler)});
    for (const auto& p : data.pieces)
        data.size += p.size();
    return data;
}
