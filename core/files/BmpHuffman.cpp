#include <array>
#include <cstring>

#include "base/Work.h"
#include "files/BmpDecode.h"

// OS/2 Huffman 1D: each row is coded as in one-dimensional fax (ITU-T T.4): alternating
// white and black runs, starting with white, each run a terminating code (0..63) after
// make-up codes for its multiples of 64. Rows may be set apart by end-of-line codes
// (eleven 0 bits and a 1), with any number of 0 fill bits before them, and the page ends
// with several in a row. White runs give index 0 of the palette, black runs index 1.
//
// The header cannot say in which order the bits fill a byte; most writers start at the
// top bit, some at the bottom. Data that does not decode the first way is read the other.

namespace bmpread {

namespace {

// Codes of up to 13 bits, looked up by the next 13 bits of the data.
constexpr int LookBits = 13;

struct Code {
    std::int16_t run = -1; // -1: no code starts with these bits
    std::uint8_t length = 0;
};
using Table = std::array<Code, 1 << LookBits>;

struct Entry {
    const char* bits;
    int run;
};

// Terminating codes for runs 0..63, in order of run length.
constexpr const char* WhiteTerminating[64] = {
    "00110101", "000111",   "0111",     "1000",     "1011",     "1100",     "1110",     "1111",
    "10011",    "10100",    "00111",    "01000",    "001000",   "000011",   "110100",   "110101",
    "101010",   "101011",   "0100111",  "0001100",  "0001000",  "0010111",  "0000011",  "0000100",
    "0101000",  "0101011",  "0010011",  "0100100",  "0011000",  "00000010", "00000011", "00011010",
    "00011011", "00010010", "00010011", "00010100", "00010101", "00010110", "00010111", "00101000",
    "00101001", "00101010", "00101011", "00101100", "00101101", "00000100", "00000101", "00001010",
    "00001011", "01010010", "01010011", "01010100", "01010101", "00100100", "00100101", "01011000",
    "01011001", "01011010", "01011011", "01001010", "01001011", "00110010", "00110011", "00110100"};
constexpr const char* BlackTerminating[64] = {
    "0000110111",   "010",          "11",           "10",           "011",          "0011",
    "0010",         "00011",        "000101",       "000100",       "0000100",      "0000101",
    "0000111",      "00000100",     "00000111",     "000011000",    "0000010111",   "0000011000",
    "0000001000",   "00001100111",  "00001101000",  "00001101100",  "00000110111",  "00000101000",
    "00000010111",  "00000011000",  "000011001010", "000011001011", "000011001100", "000011001101",
    "000001101000", "000001101001", "000001101010", "000001101011", "000011010010", "000011010011",
    "000011010100", "000011010101", "000011010110", "000011010111", "000001101100", "000001101101",
    "000011011010", "000011011011", "000001010100", "000001010101", "000001010110", "000001010111",
    "000001100100", "000001100101", "000001010010", "000001010011", "000000100100", "000000110111",
    "000000111000", "000000100111", "000000101000", "000001011000", "000001011001", "000000101011",
    "000000101100", "000001011010", "000001100110", "000001100111"};
// Make-up codes for 64, 128, ... 1728.
constexpr const char* WhiteMakeUp[27] = {
    "11011",     "10010",     "010111",    "0110111",   "00110110",  "00110111",  "01100100",
    "01100101",  "01101000",  "01100111",  "011001100", "011001101", "011010010", "011010011",
    "011010100", "011010101", "011010110", "011010111", "011011000", "011011001", "011011010",
    "011011011", "010011000", "010011001", "010011010", "011000",    "010011011"};
constexpr const char* BlackMakeUp[27] = {
    "0000001111",    "000011001000",  "000011001001",  "000001011011",  "000000110011",
    "000000110100",  "000000110101",  "0000001101100", "0000001101101", "0000001001010",
    "0000001001011", "0000001001100", "0000001001101", "0000001110010", "0000001110011",
    "0000001110100", "0000001110101", "0000001110110", "0000001110111", "0000001010010",
    "0000001010011", "0000001010100", "0000001010101", "0000001011010", "0000001011011",
    "0000001100100", "0000001100101"};
// Make-up codes shared by both colours for 1792, 1856, ... 2560.
constexpr const char* SharedMakeUp[13] = {
    "00000001000",  "00000001100",  "00000001101",  "000000010010", "000000010011",
    "000000010100", "000000010101", "000000010110", "000000010111", "000000011100",
    "000000011101", "000000011110", "000000011111"};

void Put(Table& t, const char* bits, int run) {
    const int len = int(std::strlen(bits));
    unsigned code = 0;
    for (int k = 0; k < len; ++k)
        code = code << 1 | unsigned(bits[k] - '0');
    const unsigned first = code << (LookBits - len), last = (code + 1) << (LookBits - len);
    for (unsigned c = first; c < last; ++c)
        t[c] = Code{std::int16_t(run), std::uint8_t(len)};
}

Table MakeTable(const char* const* terminating, const char* const* makeUp) {
    Table t{};
    for (int r = 0; r < 64; ++r)
        Put(t, terminating[r], r);
    for (int m = 0; m < 27; ++m)
        Put(t, makeUp[m], 64 * (m + 1));
    for (int m = 0; m < 13; ++m)
        Put(t, SharedMakeUp[m], 1792 + 64 * m);
    return t;
}

const Table& Codes(int colour) {
    static const Table white = MakeTable(WhiteTerminating, WhiteMakeUp);
    static const Table black = MakeTable(BlackTerminating, BlackMakeUp);
    return colour ? black : white;
}

// The data's bits front to back, read from the file a piece at a time. Bits past the end of
// the data read as 0.
class Bits {
  public:
    Bits(Source& src, std::int64_t off, std::int64_t len, bool lowFirst)
        : stream_(src, off, len), end_(std::uint64_t(len) * 8), lowFirst_(lowFirst) {}
    bool AtEnd() const { return pos_ >= end_; }
    unsigned Peek(int n) {
        Refill();
        return unsigned(acc_ >> (64 - n));
    }
    void Skip(unsigned n) {
        acc_ = n < 64 ? acc_ << n : 0;
        accBits_ -= int(n);
        pos_ += n;
    }
    // Takes fill bits and end-of-line codes; returns how many end-of-line codes there were.
    // Zero bits that end the data count as fill.
    int SkipEndOfLines() {
        int eols = 0;
        for (;;) {
            Refill();
            if ((acc_ >> (64 - 11)) != 0) // fewer than 11 zero bits: a code, not an end of line
                return eols;
            for (;;) {
                Refill();
                if (acc_ != 0)
                    break;
                if (accBits_ == 0) { // the data ends
                    pos_ = end_;
                    return eols;
                }
                // A long stretch of fill: whole zero bytes are passed over as they come.
                pos_ += std::uint64_t(accBits_);
                accBits_ = 0;
                while (piece_ > 0 && *at_ == 0) {
                    ++at_;
                    --piece_;
                    pos_ += 8;
                }
            }
            Skip(unsigned(__builtin_clzll(acc_)) + 1);
            ++eols;
        }
    }
    std::uint64_t Left() const { return end_ > pos_ ? end_ - pos_ : 0; }
    // Whether any bit read so far was 1: data of zeros reads the same in either bit order.
    bool SawOne() const { return sawOne_; }

  private:
    void Refill() {
        while (accBits_ <= 56) {
            if (piece_ == 0 && !MorePieces())
                return;
            std::uint8_t b = *at_++;
            --piece_;
            if (b != 0) {
                sawOne_ = true;
                if (lowFirst_) {
                    b = std::uint8_t((b & 0xF0) >> 4 | (b & 0x0F) << 4);
                    b = std::uint8_t((b & 0xCC) >> 2 | (b & 0x33) << 2);
                    b = std::uint8_t((b & 0xAA) >> 1 | (b & 0x55) << 1);
                }
            }
            acc_ |= std::uint64_t(b) << (56 - accBits_);
            accBits_ += 8;
        }
    }
    bool MorePieces() {
        const std::uint8_t* data = nullptr;
        const std::int64_t got = stream_.Next(data);
        if (got < 0)
            Fail("reading failed (" + ErrnoText(int(-got)) + ")");
        WorkCheck();
        at_ = data;
        piece_ = std::size_t(std::max<std::int64_t>(got, 0));
        return got > 0;
    }

    SourceStream stream_;
    const std::uint8_t* at_ = nullptr;
    std::size_t piece_ = 0;
    std::uint64_t acc_ = 0; // the next bits, first at the top
    int accBits_ = 0;
    std::uint64_t pos_ = 0;
    std::uint64_t end_;
    bool lowFirst_;
    bool sawOne_ = false;
};

void DecodeOneOrder(Bits& in, const BmpHeader& h, TBitmap& bmp) {
    const std::int64_t W = h.width, H = h.height;
    for (std::int64_t y = 0; y < H; ++y) {
        const int eols = in.SkipEndOfLines();
        // Two end-of-line codes with no row between them end the page; the rows not coded
        // stay white.
        if (eols >= 2 && y > 0)
            return;
        if (in.AtEnd())
            Fail("the file is truncated (the Huffman data ends at row " + std::to_string(y) +
                 " of " + std::to_string(H) + ")");
        std::uint8_t* row = bmp.ScanLine(int(h.topDown ? y : H - 1 - y));
        std::int64_t x = 0;
        int colour = 0;
        while (x < W) {
            // One run: make-up codes, then the terminating code.
            std::int64_t run = 0;
            for (;;) {
                if (in.AtEnd())
                    Fail("the file is truncated (the Huffman data ends inside row " +
                         std::to_string(y) + ")");
                const Code c = Codes(colour)[in.Peek(LookBits)];
                if (c.run < 0 || c.length > in.Left())
                    Fail("the Huffman data holds an invalid code in row " + std::to_string(y) +
                         " (after " + std::to_string(x + run) + " of " + std::to_string(W) +
                         " pixels)");
                in.Skip(c.length);
                run += c.run;
                if (c.run < 64)
                    break;
            }
            if (x + run > W)
                Fail("a Huffman run passes the end of row " + std::to_string(y) + " (" +
                     std::to_string(x + run) + " pixels in a row of " + std::to_string(W) + ")");
            if (colour)
                std::memset(row + x, 1, std::size_t(run));
            x += run;
            colour ^= 1;
        }
    }
}

} // namespace

std::int64_t MaxHuffmanBytes(std::int64_t width, std::int64_t height) {
    return (height * (6 * width + 64) + 256 + 7) / 8;
}

void DecodeHuffman1D(Source& src, std::int64_t off, std::int64_t len, const BmpHeader& h,
                     TBitmap& bmp) {
    len = std::min(len, MaxHuffmanBytes(h.width, h.height));
    Bits topFirst(src, off, len, false);
    try {
        DecodeOneOrder(topFirst, h, bmp);
    } catch (const Fault& first) {
        if (!topFirst.SawOne())
            throw;
        std::memset(bmp.ScanLine(0), 0, std::size_t(bmp.Stride() * bmp.Height()));
        try {
            Bits lowFirst(src, off, len, true);
            DecodeOneOrder(lowFirst, h, bmp);
        } catch (const Fault&) {
            throw first;
        }
    }
}

} // namespace bmpread
