// The PNM family: PBM (P1, P4), PGM (P2, P5), PPM (P3, P6) and PAM (P7), read in binary and
// ASCII with up to 16 bits a sample (rounded to 8), written in binary in the picture's nearest
// form: PGM for grey pictures, PPM for colour, PAM for colour with alpha.

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "base/Exception.h"
#include "bitmap/TBitmap.h"
#include "files/ByteSource.h"
#include "files/FileError.h"
#include "files/OutputFile.h"
#include "files/PictureFormat.h"
#include "files/PnmCodec.h"

namespace {

// The byte after the digit has to be white space or the start of a comment, so that text which
// merely begins with P and a digit, such as "P5x", is not claimed. The size test comes first and
// keeps the three reads inside head.
bool IsPnm(const std::uint8_t* head, std::size_t size) {
    return size >= 3 && head[0] == 'P' && head[1] >= '1' && head[1] <= '7' &&
           (head[2] == ' ' || head[2] == '\t' || head[2] == '\n' || head[2] == '\r' ||
            head[2] == '#');
}

// The file front to back, a piece at a time.
class Reader {
  public:
    explicit Reader(ByteSource& src) : stream_(src, 0, src.Size()) {}
    // The next byte, or -1 at the end.
    int Get() {
        // Bytes are unsigned, so a real one comes back as 0 to 255 and cannot be mistaken for the
        // -1 of the end.
        if (pos_ == size_ && !Refill())
            return -1;
        return data_[pos_++];
    }
    int Peek() {
        if (pos_ == size_ && !Refill())
            return -1;
        return data_[pos_];
    }
    // n bytes into out; false when the file ends first.
    bool Read(std::uint8_t* out, std::size_t n) {
        // A request may span several blocks: each round copies what is left of the current one and
        // lets Refill fetch the next. When the file ends early, out has already been partly
        // written.
        while (n > 0) {
            if (pos_ == size_ && !Refill())
                return false;
            const std::size_t take = std::min(n, size_ - pos_);
            std::memcpy(out, data_ + pos_, take);
            pos_ += take;
            out += take;
            n -= take;
        }
        return true;
    }
    int ReadErrno() const { return errno_; }

  private:
    bool Refill() {
        // Replaces the current block, so it may be called only once pos_ has reached size_. A
        // negative count is an errno value with its sign turned and fails the file; 0 is the end,
        // after which size_ and pos_ are both 0 and a further read simply asks again.
        const std::int64_t got = stream_.Next(data_);
        if (got < 0) {
            errno_ = int(-got);
            FailFile("reading failed (" + ErrnoText(errno_) + ")");
        }
        size_ = std::size_t(got);
        pos_ = 0;
        return got > 0;
    }
    SourceStream stream_;
    const std::uint8_t* data_ = nullptr;
    std::size_t size_ = 0, pos_ = 0;
    int errno_ = 0;
};

// Takes an int so that the -1 of Peek and Get can be passed straight in; it counts as no space,
// which lets SkipSpace return at the end of the file.
bool IsSpace(int c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// Skips white space and comments (from # to the end of the line).
void SkipSpace(Reader& r) {
    for (;;) {
        const int c = r.Peek();
        if (c == '#') {
            // The line break itself is left for the next round, where it is skipped as white
            // space. The test for the end is needed as well, or a comment on an unfinished last
            // line would loop for ever.
            while (r.Peek() != '\n' && r.Peek() != '\r' && r.Peek() >= 0)
                r.Get();
        } else if (IsSpace(c)) {
            r.Get();
        } else {
            return;
        }
    }
}

// A decimal number of the header or of an ASCII file.
std::uint32_t Number(Reader& r, const char* what) {
    // Only leading space is skipped. The byte that ends the digits is peeked at, not taken, and
    // ReadHeader relies on this to check the single byte between the header and the pixels.
    SkipSpace(r);
    std::uint64_t v = 0;
    int digits = 0;
    while (r.Peek() >= '0' && r.Peek() <= '9') {
        v = v * 10 + std::uint64_t(r.Get() - '0');
        // Tested after each digit: v is then at most 0xFFFFFFFF before the next multiplication, so
        // the 64-bit value cannot wrap however many digits follow.
        if (v > 0xFFFFFFFFu)
            FailFile(std::string("the PNM file's ") + what + " is too large");
        ++digits;
    }
    if (digits == 0)
        FailFile(r.Peek() < 0 ? std::string("the PNM file is truncated")
                              : std::string("the PNM file's ") + what + " is not a number");
    return std::uint32_t(v);
}

// maxval keeps its default of 1 for PBM files, whose header gives none, so they pass the range
// check at the end of ReadHeader.
struct Header {
    int kind = 0; // 1 to 7
    std::uint32_t width = 0, height = 0, maxval = 1, depth = 1;
    bool ascii = false;
    bool bits = false; // PBM: 1 is black
};

Header ReadHeader(Reader& r) {
    Header h;
    if (r.Get() != 'P')
        FailFile("it is not a PNM file");
    const int c = r.Get();
    if (c < '1' || c > '7')
        FailFile("it is not a PNM file");
    h.kind = c - '0';
    h.ascii = h.kind <= 3;
    h.bits = h.kind == 1 || h.kind == 4;
    if (h.kind == 7) {
        // PAM: lines of "NAME value" up to ENDHDR.
        bool gotW = false, gotH = false, gotD = false, gotM = false;
        std::string tupltype;
        for (;;) {
            // SkipSpace also drops comment lines here, so an empty word can only mean the end of
            // the file.
            SkipSpace(r);
            std::string word;
            // The limit of 64 keeps a file without any white space from being gathered into one
            // word; a longer word matches no name and is refused as an unknown line.
            while (r.Peek() >= 0 && !IsSpace(r.Peek()) && word.size() < 64)
                word += char(r.Get());
            if (word.empty())
                FailFile("the PAM file is truncated (its header has no ENDHDR)");
            if (word == "ENDHDR") {
                // The pixels start with the very next byte, so exactly one line feed is taken.
                // Skipping white space here would swallow samples whose values happen to be 10 or
                // 32.
                if (r.Get() != '\n')
                    FailFile("the PAM file is damaged (ENDHDR is not followed by a new line)");
                break;
            }
            if (word == "WIDTH")
                h.width = Number(r, "width"), gotW = true;
            else if (word == "HEIGHT")
                h.height = Number(r, "height"), gotH = true;
            else if (word == "DEPTH")
                h.depth = Number(r, "depth"), gotD = true;
            else if (word == "MAXVAL")
                h.maxval = Number(r, "maximum value"), gotM = true;
            else if (word == "TUPLTYPE") {
                while (r.Peek() == ' ' || r.Peek() == '\t')
                    r.Get();
                while (r.Peek() >= 0 && r.Peek() != '\n' && tupltype.size() < 64)
                    tupltype += char(r.Get());
            } else {
                FailFile("the PAM file's header has an unknown line \"" + word + "\"");
            }
        }
        // The lines may come in any order, and a repeated one replaces the earlier value, so
        // completeness can be judged only after ENDHDR.
        if (!gotW || !gotH || !gotD || !gotM)
            FailFile("the PAM file's header lacks its width, height, depth or maximum value");
        if (h.depth < 1 || h.depth > 4)
            FailFile("the PAM file has " + std::to_string(h.depth) +
                     " samples a pixel (1 to 4 are read)");
    } else {
        h.width = Number(r, "width");
        h.height = Number(r, "height");
        if (!h.bits)
            h.maxval = Number(r, "maximum value");
        h.depth = h.kind == 3 || h.kind == 6 ? 3 : 1;
        // One white-space byte ends the header of a binary file.
        const int end = r.Get();
        if (!IsSpace(end))
            FailFile(end < 0 ? "the PNM file is truncated" : "the PNM file's header is damaged");
    }
    // Decode divides by maxval and sizes its table from it, so 0 must not get through; 65535 is
    // the most that two bytes a sample can hold.
    if (h.maxval < 1 || h.maxval > 65535)
        FailFile("the PNM file's maximum value is " + std::to_string(h.maxval) +
                 " (1 to 65535 are read)");
    if (h.width == 0 || h.height == 0)
        FailFile("the PNM file has no picture (its size is 0)");
    return h;
}

void Decode(ByteSource& src, const QString& name, TBitmap& out, std::int64_t maxPixelBytes) {
    // The picture is built in tmp and handed to out only after the guarded part has succeeded, so
    // a failure halfway through the rows leaves out untouched.
    TBitmap tmp;
    OpenGuard(name, [&] {
        Reader r(src);
        const Header h = ReadHeader(r);
        // Two samples are grey with alpha and four are colour with alpha. There is no grey format
        // with alpha among those used here, so both become pf32bit.
        const bool alpha = h.depth == 2 || h.depth == 4;
        const bool grey = h.depth <= 2;
        const TPixelFormat pf = alpha ? pf32bit : grey ? pf8bit : pf24bit;
        CheckPictureFits(h.width, h.height, pf, maxPixelBytes);
        const std::uint32_t w = h.width, rows = h.height, d = h.depth, maxval = h.maxval;
        // A binary file must hold every row: refused before the rows' room is taken when it
        // is too short.
        const std::uint64_t sampleBytes = maxval > 255 ? 2 : 1;
        // PBM rows are padded to whole bytes: 10 pixels take (10 + 7) / 8 = 2. Otherwise 10 RGB
        // pixels with a maxval of 1000 take 10 * 3 * 2 = 60.
        const std::uint64_t rowBytes = h.bits ? (w + 7) / 8 : std::uint64_t(w) * d * sampleBytes;
        // The file's size includes its header, so this is only a lower bound; a file short by less
        // than the header's length is caught later by Read.
        if (!h.ascii && std::uint64_t(src.Size()) < rowBytes * rows)
            FailFile("the PNM file is truncated (it is too short for a picture of " +
                     std::to_string(w) + " x " + std::to_string(rows) + " pixels)");
        // ASCII samples take two bytes at least, a digit and a space (PBM: one).
        if (h.ascii &&
            std::uint64_t(src.Size()) < std::uint64_t(w) * rows * d * (h.bits ? 1 : 2) / 2)
            FailFile("the PNM file is truncated (it is too short for a picture of " +
                     std::to_string(w) + " x " + std::to_string(rows) + " pixels)");
        tmp.Allocate(int(w), int(rows), pf);
        // One entry for each possible sample, rounded to the nearest: with a maxval of 100, 50
        // gives (12750 + 50) / 100 = 128. Above 255 the table stays empty and level computes each
        // sample instead.
        std::vector<std::uint8_t> scale(maxval <= 255 ? maxval + 1 : 0);
        for (std::uint32_t v = 0; v < scale.size(); ++v)
            scale[v] = std::uint8_t((v * 255 + maxval / 2) / maxval);
        auto level = [&](std::uint32_t v) -> std::uint8_t {
            // Has to come before the lookup, since scale ends at maxval: a byte of 200 in a file
            // with a maxval of 100 would index past it.
            if (v > maxval)
                FailFile("the PNM file has a sample of " + std::to_string(v) +
                         " above its maximum value of " + std::to_string(maxval));
            return maxval <= 255 ? scale[v]
                                 : std::uint8_t((std::uint64_t(v) * 255 + maxval / 2) / maxval);
        };
        std::vector<std::uint8_t> raw(static_cast<std::size_t>(rowBytes));
        std::vector<std::uint8_t> samples(std::size_t(w) * d);
        // Each row passes through samples, w * d values of 8 bits in the file's order, whatever
        // the kind of file; the switch below then arranges them for the bitmap.
        for (std::uint32_t y = 0; y < rows; ++y) {
            if (h.bits) {
                if (h.ascii) {
                    for (std::uint32_t x = 0; x < w; ++x) {
                        // Pixels of a P1 file may stand without spaces between them, as in "0110",
                        // so each is taken as a single character; Number would read them as one
                        // value.
                        SkipSpace(r);
                        const int c = r.Get();
                        if (c != '0' && c != '1')
                            FailFile(c < 0 ? "the PNM file is truncated"
                                           : "the PBM file has a pixel that is not 0 or 1");
                        samples[x] = c == '1' ? 0 : 255;
                    }
                } else {
                    if (!r.Read(raw.data(), raw.size()))
                        FailFile("the PNM file is truncated");
                    // The leftmost pixel is the highest bit: x = 10 is bit 5 of raw[1]. The
                    // padding bits at the row's end are never looked at.
                    for (std::uint32_t x = 0; x < w; ++x)
                        samples[x] = (raw[x / 8] >> (7 - x % 8) & 1) ? 0 : 255;
                }
            } else if (h.ascii) {
                for (std::size_t i = 0; i < samples.size(); ++i)
                    samples[i] = level(Number(r, "sample"));
            } else {
                if (!r.Read(raw.data(), raw.size()))
                    FailFile("the PNM file is truncated");
                // Two-byte samples have the high byte first: 0x12 0x34 is 4660, which becomes 18
                // with a maxval of 65535.
                if (sampleBytes == 1)
                    for (std::size_t i = 0; i < samples.size(); ++i)
                        samples[i] = level(raw[i]);
                else
                    for (std::size_t i = 0; i < samples.size(); ++i)
                        samples[i] = level(std::uint32_t(raw[2 * i]) << 8 | raw[2 * i + 1]);
            }
            std::uint8_t* o = tmp.ScanLine(int(y));
            const std::uint8_t* s = samples.data();
            for (std::uint32_t x = 0; x < w; ++x, s += d) {
                switch (d) {
                case 1:
                    o[x] = s[0];
                    break;
                case 2:
                    // Grey is repeated in all three colour bytes, and the second sample becomes
                    // the alpha.
                    o[4 * x] = o[4 * x + 1] = o[4 * x + 2] = s[0];
                    o[4 * x + 3] = s[1];
                    break;
                case 3:
                    // The file holds R, G, B and the bitmap B, G, R, so the outer two change
                    // places.
                    o[3 * x] = s[2], o[3 * x + 1] = s[1], o[3 * x + 2] = s[0];
                    break;
                default:
                    o[4 * x] = s[2], o[4 * x + 1] = s[1], o[4 * x + 2] = s[0];
                    o[4 * x + 3] = s[3];
                    break;
                }
            }
        }
        // Pixels were stored as grey levels, so the palette must map each index to itself: 128
        // becomes 0xFF808080.
        if (pf == pf8bit) {
            std::vector<TPaletteEntry> pal(256);
            for (std::uint32_t i = 0; i < 256; ++i)
                pal[i] = 0xFF000000u | i << 16 | i << 8 | i;
            tmp.SetPalette(std::move(pal));
        }
    });
    out.TakeFrom(tmp);
}

// Only palette pictures qualify; a 24-bit one with nothing but grey pixels is still written as
// PPM. The top byte of an entry is not compared.
bool IsGrey(const TBitmap& pic) {
    if (pic.PixelFormat() != pf8bit)
        return false;
    for (TPaletteEntry e : pic.Palette())
        if ((e >> 16 & 0xFF) != (e >> 8 & 0xFF) || (e >> 8 & 0xFF) != (e & 0xFF))
            return false;
    return true;
}

} // namespace

void DecodePnm(ByteSource& src, const QString& name, TBitmap& out, std::int64_t maxPixelBytes) {
    Decode(src, name, out, maxPixelBytes);
}

std::vector<std::uint8_t> EncodePnm(const TBitmap& pic, const QString&) {
    if (pic.Empty())
        throw Exception("There is no picture to save.");
    const int w = pic.Width(), h = pic.Height();
    const bool alpha = pic.PixelFormat() == pf32bit && !pic.Storage().NoAlpha;
    const bool grey = IsGrey(pic);
    // Has to equal the number of bytes the loop below writes for each pixel, because o runs
    // through the buffer without a check.
    const int d = alpha ? 4 : grey ? 1 : 3;
    std::string header = alpha
                             ? "P7\nWIDTH " + std::to_string(w) + "\nHEIGHT " + std::to_string(h) +
                                   "\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n"
                             : std::string(grey ? "P5\n" : "P6\n") + std::to_string(w) + " " +
                                   std::to_string(h) + "\n255\n";
    // Sized once for header and pixels: a 2 x 2 PPM takes 11 + 2 * 2 * 3 = 23 bytes. The factors
    // are widened first, so the product is not formed in int.
    std::vector<std::uint8_t> bytes(header.size() + std::size_t(w) * std::size_t(h) * d);
    std::memcpy(bytes.data(), header.data(), header.size());
    std::uint8_t* o = bytes.data() + header.size();
    for (int y = 0; y < h; ++y) {
        const std::uint8_t* s = pic.ScanLine(y);
        switch (pic.PixelFormat()) {
        case pf8bit: {
            const auto& pal = pic.Palette();
            for (int x = 0; x < w; ++x) {
                // An index beyond the palette's end is written as black.
                const TPaletteEntry c = s[x] < pal.size() ? pal[s[x]] : 0xFF000000u;
                // IsGrey has found the three colour bytes equal, so the lowest one is enough.
                if (grey) {
                    *o++ = std::uint8_t(c);
                } else {
                    *o++ = std::uint8_t(c >> 16), *o++ = std::uint8_t(c >> 8),
                    *o++ = std::uint8_t(c);
                }
            }
            break;
        }
        case pf24bit:
            for (int x = 0; x < w; ++x, s += 3)
                *o++ = s[2], *o++ = s[1], *o++ = s[0];
            break;
        case pf32bit:
            for (int x = 0; x < w; ++x, s += 4) {
                *o++ = s[2], *o++ = s[1], *o++ = s[0];
                // Without alpha the fourth byte is skipped, though s still advances by 4.
                if (alpha)
                    *o++ = s[3];
            }
            break;
        }
    }
    return bytes;
}

// A const object at namespace scope is local to its file by default; this declaration makes it
// visible to others.
extern const TPictureFormat PictureFormat_pnm;
const TPictureFormat PictureFormat_pnm{
    .Name = "pnm",
    .Aliases = {"pbm", "pgm", "ppm", "pam"},
    .DialogEntry = "PNM (*.pnm *.pbm *.pgm *.ppm *.pam)",
    .Extensions = {".pnm", ".pbm", ".pgm", ".ppm", ".pam"},
    .MimeTypes = {"image/x-portable-anymap", "image/x-portable-bitmap", "image/x-portable-graymap",
                  "image/x-portable-pixmap"},
    .Holds = {.Alpha = true},
    .Sniff = IsPnm,
    .Load = [](ByteSource& src, const QString& name, TBitmap& out) { DecodePnm(src, name, out); },
    .LoadMemory =
        [](const std::uint8_t* data, std::size_t size, const QString& name, TBitmap& out,
           std::int64_t maxPixelBytes) {
            MemorySource src(data, size);
            DecodePnm(src, name, out, maxPixelBytes);
        },
    .Save =
        [](const TBitmap& picture, const QString& name) {
            auto bytes = std::make_shared<std::vector<std::uint8_t>>(EncodePnm(picture, name));
            // The address and size are read before bytes is moved from. Moving the shared pointer
            // does not move the vector, so data stays valid for as long as the new owner keeps it.
            const std::uint8_t* data = bytes->data();
            const std::size_t size = bytes->size();
            return EncodedInMemory(std::move(bytes), data, size);
        },
    .Lossless = true,
};
