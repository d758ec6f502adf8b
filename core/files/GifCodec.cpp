// GIF reading and writing through giflib. Reading takes the first frame on the whole canvas,
// with its transparency; the frames after it are skipped without being decoded (their count
// goes into a note). Writing takes pictures of up to 256 colours.

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <gif_lib.h>

#include "base/Exception.h"
#include "bitmap/TBitmap.h"
#include "files/ByteSource.h"
#include "files/FileError.h"
#include "files/GifCodec.h"
#include "files/OutputFile.h"
#include "files/PictureFormat.h"
#include "files/ReadWarnings.h"

namespace {

// Turns GIF bytes into a TBitmap and a TBitmap back into GIF bytes, both through giflib's
// record-by-record calls. Reading goes from PictureFormat_gif through DecodeGif to Decode, which
// pulls bytes by way of the ReadGif callback, collects the first frame as palette indices and
// hands over the finished picture as its last step. Writing goes through EncodeGif, which has
// GifColours turn the picture into a palette and indices before giflib is opened, then collects
// the output in a vector through WriteGif. giflib works in file order, so the calls on its handle
// must follow the layout of a GIF file.
bool IsGif(const std::uint8_t* head, std::size_t size) {
    return size >= 6 &&
           (std::memcmp(head, "GIF87a", 6) == 0 || std::memcmp(head, "GIF89a", 6) == 0);
}

// The state behind giflib's UserData pointer: the read position, and the error number of a failed
// read, kept here because the callback can return nothing but a byte count.
struct Input {
    ByteSource* src;
    std::int64_t pos = 0;
    int readErrno = 0;
};

// giflib's read callback. giflib takes a count below n as a failed read, so 0 serves both for the
// end of the file and for an error; readErrno tells Fault which of the two it was.
int ReadGif(GifFileType* gif, GifByteType* out, int n) {
    auto* in = static_cast<Input*>(gif->UserData);
    if (n <= 0)
        return 0;
    // ReadSome reports failure as a negative error number, so the sign is tested before pos moves
    // on.
    const std::int64_t got = in->src->ReadSome(in->pos, out, std::size_t(n));
    if (got < 0) {
        in->readErrno = int(-got);
        return 0;
    }
    in->pos += got;
    return int(got);
}

// Closes the reader on every way out of Decode, including the throws.
struct GifClose {
    void operator()(GifFileType* g) const {
        int error = 0;
        DGifCloseFile(g, &error);
    }
};

// Chooses the reason for a failed giflib call. readErrno must be looked at first: giflib reports a
// failed system read as D_GIF_ERR_READ_FAILED too, and without this order a disk error would be
// called a truncated file.
std::string Fault(int error, const Input& in) {
    if (in.readErrno != 0)
        return "reading failed (" + ErrnoText(in.readErrno) + ")";
    if (error == D_GIF_ERR_READ_FAILED)
        return "the GIF file is truncated";
    const char* text = GifErrorString(error);
    return std::string("the GIF data is damaged (") + (text ? AsReason(text) : "unknown error") +
           ")";
}

void Decode(ByteSource& src, const QString& name, TBitmap& out, std::int64_t maxPixelBytes) {
    std::uint8_t head[6] = {};
    const std::int64_t got = src.ReadSome(0, head, sizeof head);
    if (got < 0)
        ThrowCannotOpen(name, "reading failed (" + ErrnoText(int(-got)) + ")");
    if (!IsGif(head, std::size_t(got)))
        ThrowCannotOpen(name, "it is not a GIF file");
    // Declared before gif, so it is destroyed after it: giflib holds a pointer to it until the
    // handle is closed. pos starts at 0, so giflib reads the six signature bytes again for itself.
    Input in{&src};
    int error = 0;
    std::unique_ptr<GifFileType, GifClose> gif(DGifOpen(&in, ReadGif, &error));
    if (!gif)
        ThrowCannotOpen(name, Fault(error, in));
    GifFileType* g = gif.get();
    const int width = g->SWidth, height = g->SHeight;
    if (width <= 0 || height <= 0)
        ThrowCannotOpen(name, "the GIF file has no picture (its size is 0)");
    // The limit for the larger form, before anything is decoded.
    OpenGuard(name, [&] { CheckPictureFits(width, height, pf32bit, maxPixelBytes); });

    // -1 means no transparent colour, which is also the value giflib puts in a control block that
    // has none.
    int transparent = -1;
    int frames = 0;
    // The picture is built here and moved to out after the loop, so a throw on the way leaves the
    // caller's bitmap alone.
    TBitmap tmp;
    GifRecordType record = UNDEFINED_RECORD_TYPE;
    do {
        if (DGifGetRecordType(g, &record) == GIF_ERROR) {
            if (frames > 0)
                break; // damage after the first frame costs only what follows
            ThrowCannotOpen(name, Fault(g->Error, in));
        }
        if (record == EXTENSION_RECORD_TYPE) {
            int code = 0;
            GifByteType* ext = nullptr;
            if (DGifGetExtension(g, &code, &ext) == GIF_ERROR) {
                if (frames > 0)
                    break;
                ThrowCannotOpen(name, Fault(g->Error, in));
            }
            // A graphics control block applies to the image after it, so blocks are heeded only
            // until the first frame has been met. ext[0] is the length of the data, which starts
            // at ext + 1.
            if (code == GRAPHICS_EXT_FUNC_CODE && ext && ext[0] >= 4 && frames == 0) {
                GraphicsControlBlock gcb;
                DGifExtensionToGCB(ext[0], ext + 1, &gcb);
                transparent = gcb.TransparentColor;
            }
            // The remaining sub-blocks of the extension have to be read up to the terminator,
            // where giflib sets ext to null; otherwise the next record type would be read from the
            // middle of the extension.
            while (ext) {
                if (DGifGetExtensionNext(g, &ext) == GIF_ERROR) {
                    if (frames > 0)
                        break;
                    ThrowCannotOpen(name, Fault(g->Error, in));
                }
            }
        } else if (record == IMAGE_DESC_RECORD_TYPE) {
            if (DGifGetImageDesc(g) == GIF_ERROR) {
                if (frames > 0)
                    break;
                ThrowCannotOpen(name, Fault(g->Error, in));
            }
            ++frames;
            if (frames > 1) {
                // Skipped undecoded, only to count it.
                int codeSize = 0;
                GifByteType* block = nullptr;
                if (DGifGetCode(g, &codeSize, &block) == GIF_ERROR)
                    break;
                // block becomes null at the end of the frame's data. If it is still set after the
                // loop, a read failed, and the break below ends the reading with the first frame
                // kept.
                while (block)
                    if (DGifGetCodeNext(g, &block) == GIF_ERROR)
                        break;
                if (block)
                    break;
                continue;
            }
            const GifImageDesc& d = g->Image;
            const ColorMapObject* map = d.ColorMap ? d.ColorMap : g->SColorMap;
            if (!map || map->ColorCount <= 0 || !map->Colors)
                ThrowCannotOpen(name, "the GIF file has no colour table");
            // Keeps the row copies below inside the canvas. On a canvas 100 wide, a frame 60 wide
            // may start at column 40 at most.
            if (d.Width <= 0 || d.Height <= 0 || d.Left < 0 || d.Top < 0 ||
                d.Left > width - d.Width || d.Top > height - d.Height)
                ThrowCannotOpen(name, "the GIF file is damaged (its first frame lies outside "
                                      "its picture)");
            // All 256 entries exist and start as opaque black, so any index byte can be looked up
            // even when the file's table is shorter. Entries are 0xAARRGGBB.
            std::vector<TPaletteEntry> palette(256, 0xFF000000u);
            for (int i = 0; i < map->ColorCount && i < 256; ++i)
                palette[std::size_t(i)] = 0xFF000000u | std::uint32_t(map->Colors[i].Red) << 16 |
                                          std::uint32_t(map->Colors[i].Green) << 8 |
                                          map->Colors[i].Blue;
            const bool covers = d.Left == 0 && d.Top == 0 && d.Width == width && d.Height == height;
            // Outside the first frame the canvas shows through: transparent where the file has
            // transparency, else its background colour.
            const bool alpha = transparent >= 0;
            int background = std::clamp(g->SBackGroundColor, 0, 255);
            if (alpha)
                palette[std::size_t(transparent)] = 0; // clear pixels read as clear black
            TBitmap indices;
            indices.Allocate(width, height, pf8bit);
            // A frame that covers the canvas overwrites every pixel, so the fill is needed only
            // for a smaller one.
            if (!covers)
                for (int y = 0; y < height; ++y)
                    std::memset(indices.ScanLine(y), alpha ? transparent : background,
                                std::size_t(width));
            std::vector<GifPixelType> line(std::size_t(d.Width));
            // Decodes the next row of the file and stores it at the given row of the frame. giflib
            // hands rows out in file order, so for an interlaced frame the caller must pass the
            // row numbers in interlaced order.
            auto readRow = [&](int row) {
                if (DGifGetLine(g, line.data(), d.Width) == GIF_ERROR)
                    ThrowCannotOpen(name, Fault(g->Error, in));
                std::memcpy(indices.ScanLine(d.Top + row) + d.Left, line.data(),
                            std::size_t(d.Width));
            };
            // Interlaced rows come in four passes. For a frame 10 rows high they are 0, 8, then 4,
            // then 2, 6, then 1, 3, 5, 7, 9, so each row is filled once.
            if (d.Interlace) {
                static const int start[4] = {0, 4, 2, 1}, step[4] = {8, 8, 4, 2};
                for (int pass = 0; pass < 4; ++pass)
                    for (int row = start[pass]; row < d.Height; row += step[pass])
                        readRow(row);
            } else {
                for (int row = 0; row < d.Height; ++row)
                    readRow(row);
            }
            // Transparency needs 32-bit pixels: each index is replaced by its palette colour,
            // stored as blue, green, red, alpha. Without transparency the indices and the palette
            // are kept as they are.
            if (alpha) {
                tmp.Allocate(width, height, pf32bit, false);
                for (int y = 0; y < height; ++y) {
                    const std::uint8_t* s = indices.ScanLine(y);
                    std::uint8_t* o = tmp.ScanLine(y);
                    for (int x = 0; x < width; ++x, o += 4) {
                        const TPaletteEntry c = palette[s[x]];
                        o[0] = std::uint8_t(c), o[1] = std::uint8_t(c >> 8);
                        o[2] = std::uint8_t(c >> 16), o[3] = std::uint8_t(c >> 24);
                    }
                }
            } else {
                indices.SetPalette(palette);
                tmp.TakeFrom(indices);
            }
        }
    } while (record != TERMINATE_RECORD_TYPE);
    // Reached when the terminator came before any image, as in a file that holds only extensions.
    if (frames == 0)
        ThrowCannotOpen(name, "the GIF file holds no picture");
    if (frames > 1)
        NoteReadWarning(name.toStdString() + ": an animation of " + std::to_string(frames) +
                        " frames; only the first is opened.");
    out.TakeFrom(tmp);
}

// giflib's write callback: appends to the vector given to EGifOpen and returns n, which tells
// giflib that all bytes were taken.
int WriteGif(GifFileType* gif, const GifByteType* data, int n) {
    auto* out = static_cast<std::vector<std::uint8_t>*>(gif->UserData);
    out->insert(out->end(), data, data + n);
    return n;
}

// Closes the writer when EncodeGif throws. On success the handle is released first and closed by
// hand, so that the result can be checked.
struct GifEnd {
    void operator()(GifFileType* g) const {
        int error = 0;
        EGifCloseFile(g, &error);
    }
};

} // namespace

void DecodeGif(ByteSource& src, const QString& name, TBitmap& out, std::int64_t maxPixelBytes) {
    Decode(src, name, out, maxPixelBytes);
}

// An 8-bit picture keeps its palette order and its indices; for other formats the palette is
// gathered in the order in which colours first appear, row by row. When it returns false, palette
// and indices are only partly filled and must not be used.
bool GifColours(const TBitmap& pic, std::vector<TPaletteEntry>& palette,
                std::vector<std::uint8_t>& indices, int& transparent) {
    const int w = pic.Width(), h = pic.Height();
    transparent = -1;
    palette.clear();
    indices.assign(std::size_t(w) * std::size_t(h), 0);
    if (pic.PixelFormat() == pf8bit) {
        palette = pic.Palette();
        // An empty palette gets one opaque black entry, so that there is a colour to write.
        palette.resize(std::max<std::size_t>(palette.size(), 1), 0xFF000000u);
        for (int y = 0; y < h; ++y)
            std::memcpy(indices.data() + std::size_t(y) * std::size_t(w), pic.ScanLine(y),
                        std::size_t(w));
        // An index past the palette shows as black.
        const std::uint8_t most = *std::max_element(indices.begin(), indices.end());
        // With 16 palette entries and a highest index of 20, the palette grows to 21 entries, and
        // 16 to 20 are opaque black.
        if (most >= palette.size())
            palette.resize(std::size_t(most) + 1, 0xFF000000u);
        for (std::size_t i = 0; i < palette.size(); ++i)
            if ((palette[i] >> 24) == 0 && transparent < 0)
                transparent = int(i);
        return true;
    }
    // The alpha byte counts only in a 32-bit picture not marked NoAlpha; otherwise every pixel is
    // taken as opaque.
    const bool alpha = pic.PixelFormat() == pf32bit && !pic.Storage().NoAlpha;
    std::map<std::uint32_t, std::uint8_t> seen;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // Opaque colours have their top byte set to 0xFF, so the key 0 is left for clear
            // pixels: opaque black is 0xFF000000 and cannot be mixed up with them.
            std::uint32_t c = pic.PixelColor(x, y) | 0xFF000000u;
            if (alpha) {
                const std::uint32_t a = pic.PixelColor(x, y) >> 24;
                if (a == 0)
                    c = 0; // every clear pixel is the one transparent entry
                else if (a != 255)
                    return false;
            }
            auto it = seen.find(c);
            if (it == seen.end()) {
                // Tested before a new colour is added, so the 257th distinct colour is refused and
                // a new index is at most 255. The clear entry takes one of the 256 places.
                if (seen.size() == 256)
                    return false;
                // seen and palette grow together, so the palette's size before the push is the
                // index of the new colour.
                it = seen.emplace(c, std::uint8_t(palette.size())).first;
                if (c == 0)
                    transparent = int(palette.size());
                palette.push_back(c);
            }
            indices[std::size_t(y) * std::size_t(w) + std::size_t(x)] = it->second;
        }
    return true;
}

std::vector<std::uint8_t> EncodeGif(const TBitmap& pic, const QString& name) {
    if (pic.Empty())
        throw Exception("There is no picture to save.");
    const int w = pic.Width(), h = pic.Height();
    if (w > 65535 || h > 65535)
        ThrowCannotSave(name, "the picture is too large for GIF (at most 65535 x 65535 pixels)");
    std::vector<TPaletteEntry> palette;
    std::vector<std::uint8_t> indices;
    int transparent = -1;
    if (!GifColours(pic, palette, indices, transparent))
        ThrowCannotSave(name, "the picture has more than 256 colours or partly transparent "
                              "pixels, which GIF cannot hold (reduce it to 256 colours first)");
    // Finds the smallest power of two that holds the palette, since a GIF colour table has 2 to
    // 256 entries in powers of two. Five colours give 3 bits and a table of 8, one colour gives 1
    // bit and a table of 2.
    int bits = 1;
    while ((1u << bits) < palette.size())
        ++bits;
    // Entries past the palette stay black and no pixel refers to them.
    std::vector<GifColorType> colours(std::size_t(1) << bits, GifColorType{0, 0, 0});
    for (std::size_t i = 0; i < palette.size(); ++i)
        colours[i] = GifColorType{GifByteType(palette[i] >> 16), GifByteType(palette[i] >> 8),
                                  GifByteType(palette[i])};
    // Must outlive gif, because closing the writer still appends to it through WriteGif.
    std::vector<std::uint8_t> bytes;
    int error = 0;
    std::unique_ptr<GifFileType, GifEnd> gif(EGifOpen(&bytes, WriteGif, &error));
    if (!gif)
        ThrowCannotSave(name, "the GIF writer cannot start");
    GifFileType* g = gif.get();
    ColorMapObject* map = GifMakeMapObject(1 << bits, colours.data());
    if (!map)
        throw std::bad_alloc();
    auto fail = [&]() {
        const char* text = GifErrorString(g->Error);
        ThrowCannotSave(name, std::string("the GIF writer failed (") +
                                  (text ? AsReason(text) : "unknown error") + ")");
    };
    // Has to come before the screen descriptor, which writes the signature: the control block that
    // carries transparency exists only in GIF89a.
    EGifSetGifVersion(g, transparent >= 0);
    const int screen = EGifPutScreenDesc(g, w, h, bits, 0, map);
    // giflib has made its own copy of the map, so this one is freed before the result is tested;
    // fail throws and would leak it.
    GifFreeMapObject(map);
    if (screen == GIF_ERROR)
        fail();
    // The control block must stand directly before the image it applies to.
    if (transparent >= 0) {
        GraphicsControlBlock gcb{};
        gcb.DisposalMode = DISPOSAL_UNSPECIFIED;
        gcb.TransparentColor = transparent;
        GifByteType ext[4];
        const size_t n = EGifGCBToExtension(&gcb, ext);
        if (EGifPutExtension(g, GRAPHICS_EXT_FUNC_CODE, int(n), ext) == GIF_ERROR)
            fail();
    }
    // No local colour table is given, so the indices refer to the one written with the screen
    // descriptor.
    if (EGifPutImageDesc(g, 0, 0, w, h, false, nullptr) == GIF_ERROR)
        fail();
    for (int y = 0; y < h; ++y)
        if (EGifPutLine(g, indices.data() + std::size_t(y) * std::size_t(w), w) == GIF_ERROR)
            fail();
    // Closing writes the trailer byte, so the file is complete only after it, and the result
    // matters. The handle is released to avoid a second close, and fail cannot be used from here
    // on because it reads the freed handle.
    GifFileType* done = gif.release();
    if (EGifCloseFile(done, &error) == GIF_ERROR)
        ThrowCannotSave(name, "the GIF writer failed to finish the file");
    return bytes;
}

// A const object at namespace scope is local to its file unless it is first declared extern; this
// line lets other files refer to the table.
extern const TPictureFormat PictureFormat_gif;
const TPictureFormat PictureFormat_gif{
    .Name = "gif",
    .Aliases = {},
    .DialogEntry = "GIF (*.gif)",
    .Extensions = {".gif"},
    .MimeTypes = {"image/gif"},
    .Holds = {.Alpha = true, .Palette = true},
    .Sniff = IsGif,
    .Load = [](ByteSource& src, const QString& name, TBitmap& out) { DecodeGif(src, name, out); },
    .LoadMemory =
        [](const std::uint8_t* data, std::size_t size, const QString& name, TBitmap& out,
           std::int64_t maxPixelBytes) {
            // Wraps the memory as a ByteSource, so pictures in memory and pictures in files take
            // the same path through Decode.
            MemorySource src(data, size);
            DecodeGif(src, name, out, maxPixelBytes);
        },
    .Save =
        [](const TBitmap& picture, const QString& name) {
            auto bytes = std::make_shared<std::vector<std::uint8_t>>(EncodeGif(picture, name));
            // Pointer and size are taken before bytes is moved from, which leaves it null. The
            // vector itself does not move, so the pointer stays good as long as the shared owner
            // lives.
            const std::uint8_t* data = bytes->data();
            const std::size_t size = bytes->size();
            return EncodedInMemory(std::move(bytes), data, size);
        },
    .Lossless = true,
    .Takes =
        [](const TBitmap& picture) {
            // Runs the same conversion as EncodeGif and throws the result away, so the answer
            // agrees with what a save would accept, at the cost of a pass over the pixels.
            std::vector<TPaletteEntry> palette;
            std::vector<std::uint8_t> indices;
            int transparent = -1;
            return GifColours(picture, palette, indices, transparent);
        },
    .ReduceTo = 256,
};
