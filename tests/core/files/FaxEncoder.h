/*
 * Builds the whole code stream as text, one '0' or '1' character per bit, and packs it into bytes
 * only at the end, so fill can be worked out from the string's length. Each row is cut into runs
 * of one colour, a run is written as make-up codes and one terminating code, and the options
 * decide where end-of-line codes go. Both helpers append to the same string, so the order of the
 * calls is the order of the bits in the file.
 */
#pragma once

// A small one-dimensional fax (ITU-T T.4) encoder for test files: rows of 0 (white) and 1
// (black) pixels become alternating run codes, with the code tables written out here on
// their own, apart from the reader's.

#include <cstdint>
#include <string>
#include <vector>

namespace bmptest {

struct FaxOptions {
    bool leadingEol = true;   // an end-of-line code before the first row
    bool eolPerRow = true;    // one after every row
    // Acts only where an end-of-line code is written; rows that follow each other without one are
    // joined bit to bit, with no fill.
    bool byteAligned = false; // fill bits so that each end-of-line code ends a byte
    bool lowBitFirst = false; // bits fill each byte from the bottom
    // Six in a row are T.4's end of page. The first of them also ends the last row, which gets
    // none from eolPerRow.
    int pageEnd = 6;          // end-of-line codes after the last row
};

// Pixels must be 0 or 1: another value matches neither colour, and the row loop would never move
// past it. Rows may differ in length, as no width is checked or written.
inline std::vector<std::uint8_t> FaxEncode(const std::vector<std::vector<int>>& rows,
                                           const FaxOptions& o = {}) {
    // Terminating codes, indexed by the run length itself, 0 to 63.
    static const char* const white[64] = {
        "00110101", "000111",   "0111",     "1000",     "1011",     "1100",     "1110",
        "1111",     "10011",    "10100",    "00111",    "01000",    "001000",   "000011",
        "110100",   "110101",   "101010",   "101011",   "0100111",  "0001100",  "0001000",
        "0010111",  "0000011",  "0000100",  "0101000",  "0101011",  "0010011",  "0100100",
        "0011000",  "00000010", "00000011", "00011010", "00011011", "00010010", "00010011",
        "00010100", "00010101", "00010110", "00010111", "00101000", "00101001", "00101010",
        "00101011", "00101100", "00101101", "00000100", "00000101", "00001010", "00001011",
        "01010010", "01010011", "01010100", "01010101", "00100100", "00100101", "01011000",
        "01011001", "01011010", "01011011", "01001010", "01001011", "00110010", "00110011",
        "00110100"};
    static const char* const black[64] = {
        "0000110111",   "010",          "11",           "10",           "011",
        "0011",         "0010",         "00011",        "000101",       "000100",
        "0000100",      "0000101",      "0000111",      "00000100",     "00000111",
        "000011000",    "0000010111",   "0000011000",   "0000001000",   "00001100111",
        "00001101000",  "00001101100",  "00000110111",  "00000101000",  "00000010111",
        "00000011000",  "000011001010", "000011001011", "000011001100", "000011001101",
        "000001101000", "000001101001", "000001101010", "000001101011", "000011010010",
        "000011010011", "000011010100", "000011010101", "000011010110", "000011010111",
        "000001101100", "000001101101", "000011011010", "000011011011", "000001010100",
        "000001010101", "000001010110", "000001010111", "000001100100", "000001100101",
        "000001010010", "000001010011", "000000100100", "000000110111", "000000111000",
        "000000100111", "000000101000", "000001011000", "000001011001", "000000101011",
        "000000101100", "000001011010", "000001100110", "000001100111"};
    // Make-up codes for 64 to 1728 pixels in steps of 64: entry i stands for 64 * (i + 1).
    static const char* const whiteMakeUp[27] = {
        "11011",     "10010",     "010111",    "0110111",   "00110110",  "00110111",  "01100100",
        "01100101",  "01101000",  "01100111",  "011001100", "011001101", "011010010", "011010011",
        "011010100", "011010101", "011010110", "011010111", "011011000", "011011001", "011011010",
        "011011011", "010011000", "010011001", "010011010", "011000",    "010011011"};
    static const char* const blackMakeUp[27] = {
        "0000001111",    "000011001000",  "000011001001",  "000001011011",  "000000110011",
        "000000110100",  "000000110101",  "0000001101100", "0000001101101", "0000001001010",
        "0000001001011", "0000001001100", "0000001001101", "0000001110010", "0000001110011",
        "0000001110100", "0000001110101", "0000001110110", "0000001110111", "0000001010010",
        "0000001010011", "0000001010100", "0000001010101", "0000001011010", "0000001011011",
        "0000001100100", "0000001100101"};
    // Make-up codes for 1792 to 2560 in steps of 64, the same for both colours.
    static const char* const wideMakeUp[13] = {
        "00000001000",  "00000001100",  "00000001101",  "000000010010", "000000010011",
        "000000010100", "000000010101", "000000010110", "000000010111", "000000011100",
        "000000011101", "000000011110", "000000011111"};

    std::string bits;
    auto eol = [&] {
        // The code is 12 bits long, so the fill goes before it: after 8 bits, four zeros make 12,
        // and the code then ends at bit 24.
        if (o.byteAligned)
            while ((bits.size() + 12) % 8)
                bits += '0';
        bits += "000000000001";
    };
    auto run = [&](int colour, int n) {
        // Stops below 2624, so that the index into wideMakeUp is at most (2623 - 1792) / 64 = 12.
        // A run of 2624 becomes 2560, then 64, then a terminating 0.
        while (n >= 2560 + 64) {
            bits += wideMakeUp[12];
            n -= 2560;
        }
        if (n >= 1792) {
            bits += wideMakeUp[(n - 1792) / 64];
            // 1792 is 28 * 64, so the remainder is what the make-up code leaves over.
            n %= 64;
        } else if (n >= 64) {
            // Chosen through a pointer: GCC 12 with the sanitizers misindexes a conditional
            // expression of two arrays.
            const char* const* makeUp = colour ? blackMakeUp : whiteMakeUp;
            bits += makeUp[n / 64 - 1];
            n %= 64;
        }
        const char* const* terminating = colour ? black : white;
        // Written even when nothing is left: 128 white pixels are the make-up code for 128 and the
        // code for 0.
        bits += terminating[n];
    };
    if (o.leadingEol)
        eol();
    for (std::size_t y = 0; y < rows.size(); ++y) {
        const auto& row = rows[y];
        // A row starts with a white run. If its first pixel is black, that run has length 0 and
        // still gets its code, which keeps the colours in step.
        int colour = 0;
        std::size_t x = 0;
        while (x < row.size()) {
            std::size_t end = x;
            while (end < row.size() && row[end] == colour)
                ++end;
            run(colour, int(end - x));
            x = end;
            colour ^= 1;
        }
        // The last row is left to the page end, so pageEnd = 0 leaves it without an end-of-line
        // code.
        if (o.eolPerRow && y + 1 < rows.size())
            eol();
    }
    for (int i = 0; i < o.pageEnd; ++i)
        eol();
    // Rounded up to whole bytes; unused bits of the last byte stay 0.
    std::vector<std::uint8_t> out((bits.size() + 7) / 8, 0);
    for (std::size_t i = 0; i < bits.size(); ++i)
        if (bits[i] == '1')
            out[i / 8] |= std::uint8_t(o.lowBitFirst ? 1u << (i % 8) : 0x80u >> (i % 8));
    return out;
}

} // namespace bmptest
