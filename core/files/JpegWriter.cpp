#include "files/JpegCodec.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include <jerror.h>

#include "base/Work.h"
#include "files/FileError.h"
#include "files/JpegError.h"
#include "files/JpegMetadata.h"

namespace {

constexpr int BatchRows = 16;

// The callbacks cast c->dest back to this type, so pub must stay the first member. The size is set
// only by TermDest, when compression finishes.
struct GrowingDest {
    jpeg_destination_mgr pub;
    std::uint8_t* buffer;
    std::size_t capacity;
    std::size_t size;
};

extern "C" void InitDest(j_compress_ptr c) {
    auto* g = reinterpret_cast<GrowingDest*>(c->dest);
    g->pub.next_output_byte = g->buffer;
    g->pub.free_in_buffer = g->capacity;
}

// Called when the buffer is full, so all of capacity counts as written, whatever free_in_buffer
// says. A full buffer of 65536 bytes becomes 131072, with writing resumed at offset 65536 and
// 65536 bytes free.
extern "C" boolean GrowDest(j_compress_ptr c) {
    auto* g = reinterpret_cast<GrowingDest*>(c->dest);
    std::size_t bigger = g->capacity * 2;
    auto* p = static_cast<std::uint8_t*>(std::realloc(g->buffer, bigger));
    // A failed realloc leaves the old block allocated and still in g->buffer, where ~Encoder frees
    // it.
    if (!p)
        ERREXIT1(c, JERR_OUT_OF_MEMORY, 10);
    g->buffer = p;
    g->pub.next_output_byte = p + g->capacity;
    g->pub.free_in_buffer = bigger - g->capacity;
    g->capacity = bigger;
    return TRUE;
}

extern "C" void TermDest(j_compress_ptr c) {
    auto* g = reinterpret_cast<GrowingDest*>(c->dest);
    g->size = g->capacity - g->pub.free_in_buffer;
}

// Appends bytes to the output between libjpeg's own markers. jpeg_write_marker would pass
// them one call a byte, which for a profile of megabytes costs more than the pixels.
void PutBytes(j_compress_ptr c, const std::uint8_t* p, std::size_t n) {
    while (n > 0) {
        // GrowDest moves the buffer and resets both dest fields, so they are read afresh on every
        // pass.
        if (c->dest->free_in_buffer == 0)
            c->dest->empty_output_buffer(c);
        const std::size_t take = std::min(n, c->dest->free_in_buffer);
        std::memcpy(c->dest->next_output_byte, p, take);
        c->dest->next_output_byte += take;
        c->dest->free_in_buffer -= take;
        p += take;
        n -= take;
    }
}

void PutMarker(j_compress_ptr c, const JpegMarker& m) {
    // The length field counts its own two bytes but not the FF and the code: 1000 bytes of data
    // give 1002, written 03 EA. Two bytes hold at most 65535, so the data may have at most 65533.
    const std::size_t len = m.data.size() + 2;
    const std::uint8_t head[4] = {0xFF, std::uint8_t(m.code), std::uint8_t(len >> 8),
                                  std::uint8_t(len & 0xFF)};
    PutBytes(c, head, sizeof head);
    PutBytes(c, m.data.data(), m.data.size());
}

// Owns the compressor and the output buffer until EncodeJpeg takes the buffer away. Not copyable,
// because cinfo holds pointers to the trap and dest beside it.
struct Encoder {
    jpeg_compress_struct cinfo{};
    JpegErrorTrap trap{};
    GrowingDest dest{};
    bool live = false;
    Encoder() = default;
    Encoder(const Encoder&) = delete;
    ~Encoder() {
        if (live)
            jpeg_destroy_compress(&cinfo);
        std::free(dest.buffer);
    }
};

struct EncodeInput {
    int width, height;
    int components;
    J_COLOR_SPACE space;
    JSAMPROW* rows;            // the picture's rows, or nullptr for pf8bit
    const std::uint8_t* index; // pf8bit: base of the rows of indices
    std::int64_t stride;
    const std::uint8_t* bgrLut;             // pf8bit: 256 x 3 bytes
    std::uint8_t* batch;                    // pf8bit: room for BatchRows rows of BGR
    const std::vector<JpegMarker>* markers; // metadata, written before the pixels
    TResolution resolution;
    int quality = 90;
};

// The JFIF header's density for a resolution: in the file's unit where the numbers fit it
// whole, else in dots per inch; a resolution without a unit as the pixels' aspect.
void SetDensity(jpeg_compress_struct& c, const TResolution& r) {
    if (!r.Known())
        return;
    auto whole = [](double v) { return std::abs(v - std::round(v)) < 1e-3; };
    double x = r.x, y = r.y;
    std::uint8_t unit = r.unit == TResolution::Inch ? 1 : r.unit == TResolution::Centimetre ? 2 : 0;
    if (unit == 2 && !(whole(x) && whole(y))) {
        x *= 2.54;
        y *= 2.54;
        unit = 1;
    }
    if (unit == 0) { // the aspect, scaled into 16 bits
        const double scale = std::max(x, y) > 65535 ? 65535 / std::max(x, y) : 1;
        x *= scale;
        y *= scale;
    }
    c.density_unit = unit;
    c.X_density = std::uint16_t(std::clamp(std::lround(x), 1L, 65535L));
    c.Y_density = std::uint16_t(std::clamp(std::lround(y), 1L, 65535L));
}

bool EncodeRows(Encoder& e, const EncodeInput& in) {
    InstallJpegTrap(e.trap, e.cinfo.err);
    if (setjmp(e.trap.jump))
        return false;
    e.live = true;
    jpeg_create_compress(&e.cinfo);
    e.dest.pub.init_destination = InitDest;
    e.dest.pub.empty_output_buffer = GrowDest;
    e.dest.pub.term_destination = TermDest;
    e.cinfo.dest = &e.dest.pub;
    e.cinfo.image_width = JDIMENSION(in.width);
    e.cinfo.image_height = JDIMENSION(in.height);
    e.cinfo.input_components = in.components;
    e.cinfo.in_color_space = in.space;
    jpeg_set_defaults(&e.cinfo);
    jpeg_set_quality(&e.cinfo, in.quality, TRUE);
    SetDensity(e.cinfo, in.resolution);
    jpeg_start_compress(&e.cinfo, TRUE);
    // After the start of image and the JFIF marker, before the tables: where APP segments go.
    for (const JpegMarker& m : *in.markers)
        PutMarker(&e.cinfo, m);
    const JDIMENSION h = e.cinfo.image_height;
    // Progress and cancelling between calls (see base/Work.h).
    WorkExpect(h);
    if (in.rows) {
        while (e.cinfo.next_scanline < h) {
            JDIMENSION at = e.cinfo.next_scanline;
            WorkDone(jpeg_write_scanlines(&e.cinfo, in.rows + at, h - at));
        }
    } else {
        JSAMPROW batch[BatchRows];
        for (int i = 0; i < BatchRows; ++i)
            batch[i] = in.batch + std::size_t(i) * std::size_t(in.width) * 3;
        while (e.cinfo.next_scanline < h) {
            JDIMENSION at = e.cinfo.next_scanline;
            JDIMENSION n = std::min<JDIMENSION>(BatchRows, h - at);
            for (JDIMENSION i = 0; i < n; ++i) {
                const std::uint8_t* s = in.index + std::int64_t(at + i) * in.stride;
                std::uint8_t* d = batch[i];
                for (int x = 0; x < in.width; ++x, d += 3)
                    std::memcpy(d, in.bgrLut + 3 * s[x], 3);
            }
            JDIMENSION done = 0;
            while (done < n)
                done += jpeg_write_scanlines(&e.cinfo, batch + done, n - done);
            WorkDone(n);
        }
    }
    jpeg_finish_compress(&e.cinfo);
    return true;
}

} // namespace

// The buffer comes from malloc and realloc, so it must be released with free, not delete.
void JpegBytes::Free::operator()(std::uint8_t* p) const {
    std::free(p);
}

JpegBytes EncodeJpeg(const TBitmap& pic, const QString& name, int quality) {
    if (pic.Empty())
        ThrowCannotSave(name, "there is no picture to save");
    const int w = pic.Width(), h = pic.Height();
    // Made before the encoder starts: exiv2 may throw, which must not cross libjpeg's jumps.
    const std::vector<JpegMarker> markers = MetadataMarkers(pic);
    // Room for a typical photo's pixels at this quality and for all the metadata, so that the
    // output seldom has to grow.
    std::size_t markerBytes = 0;
    for (const JpegMarker& m : markers)
        markerBytes += m.data.size() + 4;
    Encoder e;
    e.dest.capacity = std::size_t(w) * std::size_t(h) / 2 + 65536 + markerBytes;
    e.dest.buffer = static_cast<std::uint8_t*>(std::malloc(e.dest.capacity));
    if (!e.dest.buffer)
        throw std::bad_alloc();

    EncodeInput in{};
    in.width = w;
    in.height = h;
    in.components = pic.PixelFormat() == pf32bit ? 4 : 3;
    in.space = pic.PixelFormat() == pf32bit ? JCS_EXT_BGRX : JCS_EXT_BGR;
    std::vector<JSAMPROW> rows;
    std::vector<std::uint8_t> lut, batch;
    if (pic.PixelFormat() == pf8bit) {
        lut.assign(256 * 3, 0); // indices past the palette are black
        const auto& pal = pic.Palette();
        for (std::size_t i = 0; i < pal.size() && i < 256; ++i) {
            lut[3 * i] = std::uint8_t(pal[i]);
            lut[3 * i + 1] = std::uint8_t(pal[i] >> 8);
            lut[3 * i + 2] = std::uint8_t(pal[i] >> 16);
        }
        batch.resize(std::size_t(w) * 3 * BatchRows);
        in.index = pic.Bits();
        in.stride = pic.Stride();
        in.bgrLut = lut.data();
        in.batch = batch.data();
    } else {
        rows.resize(std::size_t(h));
        // JSAMPROW is not const, but jpeg_write_scanlines only reads the rows.
        for (int y = 0; y < h; ++y)
            rows[std::size_t(y)] = const_cast<JSAMPROW>(pic.ScanLine(y));
        in.rows = rows.data();
    }
    in.markers = &markers;
    in.quality = std::clamp(quality, 1, 100);
    if (pic.Meta())
        in.resolution = pic.Meta()->resolution;
    if (!EncodeRows(e, in))
        ThrowCannotSave(name, JpegErrorText(reinterpret_cast<j_common_ptr>(&e.cinfo)));
    JpegBytes result;
    result.data.reset(e.dest.buffer);
    result.size = e.dest.size;
    e.dest.buffer = nullptr;
    return result;
}
