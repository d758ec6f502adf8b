#include <array>
#include <cstring>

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

class Bits {
  public:
    Bits(const std::uint8_t* d, std::size_t n, bool lowFirst)
        : d_(d), bits_(std::uint64_t(n) * 8), lowFirst_(lowFirst) {}
    bool AtEnd() const { return pos_ >= bits_; }
    unsigned Bit(std::uint64_t at) const {
        if (at >= bits_)
            return 0;
        const unsigned byte = d_[at >> 3], k = unsigned(at & 7);
        return lowFirst_ ? (byte >> k) & 1 : (byte >> (7 - k)) & 1;
    }
    unsigned Peek(int n) const {
        unsigned v = 0;
        for (int k = 0; k < n; ++k)
            v = v << 1 | Bit(pos_ + std::uint64_t(k));
        return v;
    }
    void Skip(unsigned n) { pos_ += n; }
    // Takes fill bits and end-of-line codes; returns how many end-of-line codes there were.
    // Zero bits that end the data count as fill.
    int SkipEndOfLines() {
        int eols = 0;
        for (;;) {
            std::uint64_t p = pos_;
            while (p < bits_ && Bit(p) == 0)
                ++p;
            if (p >= bits_) {
                pos_ = p;
                return eols;
            }
            if (p - pos_ < 11)
                return eols;
            pos_ = p + 1;
            ++eols;
        }
    }
    std::uint64_t Left() const { return bits_ > pos_ ? bits_ - pos_ : 0; }

  private:
    const std::uint8_t* d_;
    std::uint64_t bits_;
    std::uint64_t pos_ = 0;
    bool lowFirst_;
};

void DecodeOneOrder(const std::uint8_t* d, std::size_t n, const BmpHeader& h, TBitmap& bmp,
                    bool lowFirst) {
    const std::int64_t W = h.width, H = h.height;
    Bits in(d, n, lowFirst);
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

void DecodeHuffman1D(const std::uint8_t* d, std::size_t n, const BmpHeader& h, TBitmap& bmp) {
    try {
        DecodeOneOrder(d, n, h, bmp, false);
    } catch (const Fault& first) {
        std::memset(bmp.ScanLine(0), 0, std::size_t(bmp.Stride() * bmp.Height()));
        try {
            DecodeOneOrder(d, n, h, bmp, true);
        } catch (const Fault&) {
            throw first;
        }
    }
}

} // namespace bmpread
