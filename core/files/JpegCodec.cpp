/*
 * Decodes JPEG data into a TBitmap and encodes a TBitmap as JPEG bytes in memory, both through
 * libjpeg. On reading, DecodeJpegMemory runs ReadHeader, checks the size, allocates the picture,
 * runs DecodeRows and then turns the result upright; ReadJpegFile only supplies the bytes. On
 * writing, EncodeJpeg prepares row pointers or a palette table, and EncodeRows feeds them to
 * libjpeg. A Decoder or Encoder carries libjpeg's struct and the error trap from step to step: a
 * step that returns false leaves its error there, and the caller must build the message before
 * that object is destroyed.
 */
#include "files/JpegCodec.h"

#include <QFile>
#include <algorithm>
#include <cerrno>
#include <climits>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include <jerror.h>
#include <jpeglib.h>

#include "base/Exception.h"

// libjpeg reports errors through error_exit, which must not return. It longjmps back into one
// of the step functions below. Each step function keeps only trivially destructible locals
// and calls only libjpeg and plain C-like code between its setjmp and the end, so a longjmp
// never skips a C++ destructor; every C++ object (bitmaps, vectors, the libjpeg structs'
// owner) lives in the caller, outside the jump.

namespace {

constexpr int MaxScans = 1000; // a sane progressive file has a few dozen

// pub has to stay the first member: libjpeg only knows the jpeg_error_mgr, and TrapError casts
// that pointer back to the whole struct to reach jump.
struct ErrorTrap {
    jpeg_error_mgr pub;
    std::jmp_buf jump;
    bool tooManyScans;
};

extern "C" void TrapError(j_common_ptr c) {
    std::longjmp(reinterpret_cast<ErrorTrap*>(c->err)->jump, 1);
}

// Warnings (corrupt data that libjpeg works around, a missing end marker) are counted by
// libjpeg in num_warnings and otherwise ignored: such a file still opens.
extern "C" void QuietMessage(j_common_ptr, int) {}

// As with ErrorTrap, pub must come first, since CheckScans casts cinfo->progress back to this
// type. trap then leads to the jump target and the flag.
struct ScanLimit {
    jpeg_progress_mgr pub;
    ErrorTrap* trap;
};

// A tiny file can hold thousands of progressive scans that each redo the whole picture;
// stop such a file instead of spending minutes on it.
extern "C" void CheckScans(j_common_ptr c) {
    if (!c->is_decompressor)
        return;
    auto* d = reinterpret_cast<j_decompress_ptr>(c);
    // libjpeg numbers scans from 1, so scan 1000 still passes and scan 1001 ends the decode.
    if (d->input_scan_number > MaxScans) {
        auto* limit = reinterpret_cast<ScanLimit*>(c->progress);
        limit->trap->tooManyScans = true;
        std::longjmp(limit->trap->jump, 1);
    }
}

void InstallTrap(ErrorTrap& trap, jpeg_error_mgr*& err) {
    // jpeg_std_error fills in the whole table, so the two handlers have to be replaced after it.
    // jump is not set here: the step function must call setjmp itself before libjpeg can report an
    // error.
    err = jpeg_std_error(&trap.pub);
    trap.pub.error_exit = TrapError;
    trap.pub.emit_message = QuietMessage;
    trap.tooManyScans = false;
}

std::string JpegMessage(j_common_ptr c, const ErrorTrap& trap, const QString& name) {
    // Tested first because CheckScans jumps without raising a libjpeg error, so msg_code would say
    // nothing about this case.
    if (trap.tooManyScans)
        return "Cannot open " + name.toStdString() + ": the JPEG data has more than " +
               std::to_string(MaxScans) + " scans.";
    char text[JMSG_LENGTH_MAX] = {};
    (*c->err->format_message)(c, text);
    return "JPEG error #" + std::to_string(c->err->msg_code) + ": " + text + " (file " +
           name.toStdString() + ")";
}

// ---- decoding ----

struct Decoder {
    jpeg_decompress_struct cinfo{};
    ErrorTrap trap{};
    ScanLimit limit{};
    // Tells the destructor whether libjpeg has anything to release; it stays true after a failed
    // step, so the partly used struct is destroyed as well.
    bool live = false;
    Decoder() = default;
    Decoder(const Decoder&) = delete;
    ~Decoder() {
        if (live)
            jpeg_destroy_decompress(&cinfo);
    }
};

bool ReadHeader(Decoder& d, const std::uint8_t* data, std::size_t size, long maxMemory) {
    InstallTrap(d.trap, d.cinfo.err);
    if (setjmp(d.trap.jump))
        return false;
    d.live = true; // the struct is zeroed, so destroying a half-made one is safe
    jpeg_create_decompress(&d.cinfo);
    // The monitor, the memory limit and the source are set after jpeg_create_decompress because
    // that call clears the struct apart from its error manager and client data.
    d.limit.pub.progress_monitor = CheckScans;
    d.limit.trap = &d.trap;
    d.cinfo.progress = &d.limit.pub;
    d.cinfo.mem->max_memory_to_use = maxMemory;
    // libjpeg reads straight from data without copying it, so the buffer has to stay alive until
    // DecodeRows is done.
    jpeg_mem_src(&d.cinfo, data, static_cast<unsigned long>(size));
    // libjpeg discards APP1 segments unless told to keep them before the header is read;
    // ExifOrientation depends on the saved copies.
    jpeg_save_markers(&d.cinfo, JPEG_APP0 + 1, 0xFFFF);
    jpeg_read_header(&d.cinfo, TRUE);
    return true;
}

// CMYK as libjpeg delivers it: Adobe files (which YCCK files always are) store the inks
// inverted, others store them plainly.
void CmykToBgr(const std::uint8_t* s, std::uint8_t* d, JDIMENSION w, bool inverted) {
    for (JDIMENSION x = 0; x < w; ++x, s += 4, d += 3) {
        unsigned c = s[0], m = s[1], y = s[2], k = s[3];
        if (!inverted) {
            c = 255 - c;
            m = 255 - m;
            y = 255 - y;
            k = 255 - k;
        }
        d[0] = std::uint8_t((y * k + 127) / 255);
        d[1] = std::uint8_t((m * k + 127) / 255);
        d[2] = std::uint8_t((c * k + 127) / 255);
    }
}

// EncodeRows batches palette rows with this number too, so the buffers in DecodeJpegMemory and
// EncodeJpeg must both be sized by it.
constexpr int CmykBatchRows = 16;

bool DecodeRows(Decoder& d, JSAMPROW* rows, std::uint8_t* cmykBuffer) {
    // The trap has to be armed again: the jump target set in ReadHeader died when that function
    // returned.
    if (setjmp(d.trap.jump))
        return false;
    jpeg_start_decompress(&d.cinfo);
    const JDIMENSION h = d.cinfo.output_height, w = d.cinfo.output_width;
    if (!cmykBuffer) {
        while (d.cinfo.output_scanline < h) {
            JDIMENSION at = d.cinfo.output_scanline;
            // One call may deliver fewer rows than asked for, so the loop goes by output_scanline,
            // which libjpeg advances, and offers the remaining rows each time.
            jpeg_read_scanlines(&d.cinfo, rows + at, h - at);
        }
    } else {
        const bool inverted = d.cinfo.saw_Adobe_marker;
        JSAMPROW batch[CmykBatchRows];
        for (int i = 0; i < CmykBatchRows; ++i)
            batch[i] = cmykBuffer + std::size_t(i) * w * 4;
        while (d.cinfo.output_scanline < h) {
            JDIMENSION at = d.cinfo.output_scanline;
            // CMYK rows are four bytes a pixel and would not fit the 24-bit picture, so they pass
            // through the batch buffer. Only the got rows that really arrived are converted; at
            // was taken before the call and is the first one's place in the picture.
            JDIMENSION got =
                jpeg_read_scanlines(&d.cinfo, batch, std::min<JDIMENSION>(CmykBatchRows, h - at));
            for (JDIMENSION i = 0; i < got; ++i)
                CmykToBgr(batch[i], rows[at + i], w, inverted);
        }
    }
    jpeg_finish_decompress(&d.cinfo);
    return true;
}

// The EXIF orientation (TIFF tag 0x0112 in IFD0 of an APP1 "Exif" marker), 1 when absent.
int ExifOrientation(jpeg_saved_marker_ptr m) {
    for (; m; m = m->next) {
        // 14 bytes are the 6-byte identifier plus the 8-byte TIFF header, so the reads at offsets
        // 0 to 7 of t below stay inside the marker.
        if (m->marker != JPEG_APP0 + 1 || m->data_length < 6 + 8 ||
            std::memcmp(m->data, "Exif\0\0", 6) != 0)
            continue;
        const std::uint8_t* t = m->data + 6;
        const std::size_t n = m->data_length - 6;
        bool le;
        if (t[0] == 'I' && t[1] == 'I')
            le = true;
        else if (t[0] == 'M' && t[1] == 'M')
            le = false;
        else
            continue;
        auto u16 = [&](std::size_t o) -> std::uint32_t {
            return le ? t[o] | t[o + 1] << 8 : t[o] << 8 | t[o + 1];
        };
        auto u32 = [&](std::size_t o) -> std::uint32_t {
            return le ? u16(o) | u16(o + 2) << 16 : u16(o) << 16 | u16(o + 2);
        };
        if (u16(2) != 42)
            continue;
        std::size_t ifd = u32(4);
        // ifd > n is tested first because n - ifd is unsigned and would wrap round to a huge
        // value.
        if (ifd > n || n - ifd < 2)
            continue;
        std::size_t count = u16(ifd);
        for (std::size_t i = 0; i < count; ++i) {
            // Entries are 12 bytes each and follow the 2-byte count. With the directory at 8,
            // entry 0 starts at 10 and its value at 18; entry 1 starts at 22.
            std::size_t e = ifd + 2 + 12 * i;
            if (e + 12 > n)
                break;
            if (u16(e) == 0x0112 && u16(e + 2) == 3) {
                std::uint32_t v = u16(e + 8);
                // The first orientation entry found decides: a value outside 1 to 8 counts as
                // upright, and later markers are not searched.
                return v >= 1 && v <= 8 ? int(v) : 1;
            }
        }
    }
    return 1;
}

// Turns the decoded picture upright for EXIF orientations 2 to 8.
void ApplyOrientation(TBitmap& pic, int o) {
    if (o < 2 || o > 8)
        return;
    const int W = pic.Width(), H = pic.Height();
    const int bpp = BytesPerPixel(pic.PixelFormat());
    const bool swap = o >= 5;
    TBitmap r;
    r.Allocate(swap ? H : W, swap ? W : H, pic.PixelFormat());
    // For a pf8bit picture the copied bytes are indices, which mean nothing without the same
    // palette.
    r.SetPalette(pic.Palette());
    const std::uint8_t* src = pic.Bits();
    const std::int64_t ss = pic.Stride();
    for (int Y = 0; Y < r.Height(); ++Y) {
        std::uint8_t* d = r.ScanLine(Y);
        for (int X = 0; X < r.Width(); ++X, d += bpp) {
            int x, y;
            switch (o) {
            case 2:
                x = W - 1 - X;
                y = Y;
                break;
            case 3:
                x = W - 1 - X;
                y = H - 1 - Y;
                break;
            case 4:
                x = X;
                y = H - 1 - Y;
                break;
            case 5:
                x = Y;
                y = X;
                break;
            case 6:
                x = Y;
                y = H - 1 - X;
                break;
            case 7:
                x = W - 1 - Y;
                y = H - 1 - X;
                break;
            default:
                x = W - 1 - Y;
                y = X;
                break;
            }
            std::memcpy(d, src + y * ss + std::int64_t{x} * bpp, std::size_t(bpp));
        }
    }
    pic.TakeFrom(r);
}

void CheckSize(std::int64_t w, std::int64_t h, TPixelFormat pf, std::int64_t maxBytes,
               const QString& name) {
    // Both size checks throw inside the try so that either message gets the same "Cannot open"
    // prefix with the file's name.
    try {
        CheckPictureSize(w, h, pf);
        if (RowStride(w, pf) * h > maxBytes)
            throw Exception("The picture is too large: " + std::to_string(w) + " x " +
                            std::to_string(h) + " pixels (more than this reader's limit of " +
                            std::to_string(maxBytes) + " bytes).");
    } catch (const Exception& e) {
        throw Exception("Cannot open " + name.toStdString() + ": " + e.what());
    }
}

// ---- encoding ----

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

extern "C" boolean GrowDest(j_compress_ptr c) {
    auto* g = reinterpret_cast<GrowingDest*>(c->dest);
    // libjpeg calls this when the buffer is full, so all capacity bytes count as written, whatever
    // free_in_buffer says. Growing from 65536 gives 131072, and writing goes on at offset 65536
    // with 65536 bytes free.
    std::size_t bigger = g->capacity * 2;
    auto* p = static_cast<std::uint8_t*>(std::realloc(g->buffer, bigger));
    // A failed realloc leaves the old block allocated and still in g->buffer. ERREXIT1 jumps out
    // through the trap, and the Encoder's destructor frees that block.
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
    // jpeg_finish_compress calls this after its last byte, when the unused tail is the only part
    // of the buffer that is not data.
    g->size = g->capacity - g->pub.free_in_buffer;
}

// Owns the output buffer as well as libjpeg's struct. The buffer is freed here on failure; on
// success EncodeJpeg takes it over and sets the pointer to null, which std::free ignores.
struct Encoder {
    jpeg_compress_struct cinfo{};
    ErrorTrap trap{};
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

// rows selects the path in EncodeRows: when it is set, libjpeg reads the picture's rows directly;
// when it is null, index, stride, bgrLut and batch must all be set. None of the pointers are
// owned.
struct EncodeInput {
    int width, height;
    int components;
    J_COLOR_SPACE space;
    JSAMPROW* rows;            // the picture's rows, or nullptr for pf8bit
    const std::uint8_t* index; // pf8bit: base of the rows of indices
    std::int64_t stride;
    const std::uint8_t* bgrLut; // pf8bit: 256 x 3 bytes
    std::uint8_t* batch;        // pf8bit: room for CmykBatchRows rows of BGR
};

bool EncodeRows(Encoder& e, const EncodeInput& in) {
    InstallTrap(e.trap, e.cinfo.err);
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
    // The defaults depend on in_color_space, so that has to be set before, and they include a
    // quality of their own, so the 90 has to come after. TRUE keeps the quantization values within
    // the baseline range.
    jpeg_set_defaults(&e.cinfo);
    jpeg_set_quality(&e.cinfo, 90, TRUE);
    jpeg_start_compress(&e.cinfo, TRUE);
    const JDIMENSION h = e.cinfo.image_height;
    if (in.rows) {
        while (e.cinfo.next_scanline < h) {
            JDIMENSION at = e.cinfo.next_scanline;
            jpeg_write_scanlines(&e.cinfo, in.rows + at, h - at);
        }
    } else {
        JSAMPROW batch[CmykBatchRows];
        for (int i = 0; i < CmykBatchRows; ++i)
            batch[i] = in.batch + std::size_t(i) * std::size_t(in.width) * 3;
        while (e.cinfo.next_scanline < h) {
            JDIMENSION at = e.cinfo.next_scanline;
            JDIMENSION n = std::min<JDIMENSION>(CmykBatchRows, h - at);
            for (JDIMENSION i = 0; i < n; ++i) {
                const std::uint8_t* s = in.index + std::int64_t(at + i) * in.stride;
                std::uint8_t* d = batch[i];
                for (int x = 0; x < in.width; ++x, d += 3)
                    std::memcpy(d, in.bgrLut + 3 * s[x], 3);
            }
            // libjpeg may take fewer rows than offered, so the rest of the batch is offered again
            // before its rows are overwritten with new ones.
            JDIMENSION done = 0;
            while (done < n)
                done += jpeg_write_scanlines(&e.cinfo, batch + done, n - done);
        }
    }
    jpeg_finish_compress(&e.cinfo);
    return true;
}

} // namespace

void JpegBytes::Free::operator()(std::uint8_t* p) const {
    std::free(p);
}

void DecodeJpegMemory(const std::uint8_t* data, std::size_t size, const QString& name, TBitmap& out,
                      std::int64_t maxPixelBytes) {
    Decoder d;
    // Room for libjpeg's own buffers, above all a progressive file's coefficients (up to
    // 8 bytes a pixel for 4:4:4 CMYK); beyond it libjpeg stops with an error.
    const long maxMemory = long(std::min<std::int64_t>(maxPixelBytes * 3 + (64 << 20), LONG_MAX));
    if (!ReadHeader(d, data, size, maxMemory))
        throw Exception(JpegMessage(reinterpret_cast<j_common_ptr>(&d.cinfo), d.trap, name));

    const bool grey = d.cinfo.jpeg_color_space == JCS_GRAYSCALE;
    const bool cmyk = d.cinfo.jpeg_color_space == JCS_CMYK || d.cinfo.jpeg_color_space == JCS_YCCK;
    // The output colour space can only be chosen between reading the header and starting to
    // decompress. YCCK goes out as CMYK, which CmykToBgr then finishes.
    d.cinfo.out_color_space = grey ? JCS_GRAYSCALE : cmyk ? JCS_CMYK : JCS_EXT_BGR;
    const TPixelFormat pf = grey ? pf8bit : pf24bit;
    const int w = int(d.cinfo.image_width), h = int(d.cinfo.image_height);
    CheckSize(w, h, pf, maxPixelBytes, name);
    // Must be read before DecodeRows, because jpeg_finish_decompress releases the saved markers.
    const int orientation = ExifOrientation(d.cinfo.marker_list);

    // Decoding goes into tmp, and out is touched only by the last line, so an exception on the way
    // leaves the caller's picture alone.
    TBitmap tmp;
    tmp.Allocate(w, h, pf, false);
    std::uint8_t* base = tmp.ScanLine(0);
    const std::int64_t stride = tmp.Stride();
    const std::size_t rowBytes = std::size_t(w) * std::size_t(BytesPerPixel(pf));
    std::vector<JSAMPROW> rows(static_cast<std::size_t>(h));
    for (int y = 0; y < h; ++y) {
        rows[std::size_t(y)] = base + y * stride;
        // libjpeg writes the pixels of each row; the padding is cleared here.
        if (std::size_t(stride) > rowBytes)
            std::memset(base + y * stride + rowBytes, 0, std::size_t(stride) - rowBytes);
    }
    std::vector<std::uint8_t> cmykBuffer(cmyk ? std::size_t(w) * 4 * CmykBatchRows : 0);
    if (!DecodeRows(d, rows.data(), cmyk ? cmykBuffer.data() : nullptr))
        throw Exception(JpegMessage(reinterpret_cast<j_common_ptr>(&d.cinfo), d.trap, name));

    if (grey) {
        std::vector<TPaletteEntry> pal(256);
        // Grey level 128 becomes 0xFF808080, so an index looks the same as its own level.
        for (std::uint32_t v = 0; v < 256; ++v)
            pal[v] = 0xFF000000u | v << 16 | v << 8 | v;
        tmp.SetPalette(std::move(pal));
    }
    ApplyOrientation(tmp, orientation);
    out.TakeFrom(tmp);
}

// Loads the whole file into memory first. An empty file is not rejected here: libjpeg reports it
// as an error in ReadHeader.
void ReadJpegFile(const QString& path, TBitmap& out) {
    const std::string name = path.toStdString();
    QByteArray enc = QFile::encodeName(path);
    int fd = ::open(enc.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        throw Exception("Cannot open " + name + ": " + ErrnoText(errno) + ".");
    // Closes the descriptor on every way out, including the exceptions below.
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    struct stat st {};
    if (::fstat(fd, &st) != 0)
        throw Exception("Cannot open " + name + ": " + ErrnoText(errno) + ".");
    if (S_ISDIR(st.st_mode))
        throw Exception("Cannot open " + name + ": it is a folder, not a file.");
    const std::size_t size = std::size_t(st.st_size);
    std::unique_ptr<std::uint8_t[]> data(new std::uint8_t[size ? size : 1]);
    std::size_t have = 0;
    while (have < size) {
        ssize_t got = ::read(fd, data.get() + have, size - have);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            throw Exception("Cannot open " + name + ": reading failed (" + ErrnoText(errno) + ").");
        // The file ended before the size fstat gave; what was read is decoded, with have as its
        // length.
        if (got == 0)
            break;
        have += std::size_t(got);
    }
    DecodeJpegMemory(data.get(), have, path, out);
}

JpegBytes EncodeJpeg(const TBitmap& pic, const QString& name) {
    if (pic.Empty())
        throw Exception("There is no picture to save.");
    const int w = pic.Width(), h = pic.Height();
    Encoder e;
    // A first guess of half a byte a pixel plus 64 KB, to make regrowth rare: 1000 x 800 pixels
    // start with 465536 bytes. GrowDest doubles it when needed.
    e.dest.capacity = std::size_t(w) * std::size_t(h) / 2 + 65536;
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
            // The low byte of an entry is blue: 0xFF102030 is stored as 0x30, 0x20, 0x10, the
            // order JCS_EXT_BGR expects. The top byte is dropped.
            lut[3 * i] = std::uint8_t(pal[i]);
            lut[3 * i + 1] = std::uint8_t(pal[i] >> 8);
            lut[3 * i + 2] = std::uint8_t(pal[i] >> 16);
        }
        batch.resize(std::size_t(w) * 3 * CmykBatchRows);
        in.index = pic.Bits();
        in.stride = pic.Stride();
        in.bgrLut = lut.data();
        in.batch = batch.data();
    } else {
        rows.resize(std::size_t(h));
        for (int y = 0; y < h; ++y)
            rows[std::size_t(y)] = const_cast<JSAMPROW>(pic.ScanLine(y));
        in.rows = rows.data();
    }
    if (!EncodeRows(e, in)) {
        std::string msg = JpegMessage(reinterpret_cast<j_common_ptr>(&e.cinfo), e.trap, name);
        throw Exception(msg);
    }
    JpegBytes result;
    result.data.reset(e.dest.buffer);
    result.size = e.dest.size;
    // Ownership has passed to result; without this the Encoder's destructor would free the same
    // block again.
    e.dest.buffer = nullptr;
    return result;
}
