#pragma once

#include <cstddef>
#include <cstdint>

// How the pixel data of a BMP file is stored. The numbers in the file mean different things
// under OS/2 2.x headers (3 is Huffman 1D, 4 is RLE24) and Windows headers (3 is bit
// fields, 4 is embedded JPEG); the parser resolves that, so the readers see only this.
enum class BmpCompression {
    Rgb,
    Rle8,
    Rle4,
    Bitfields, // BI_BITFIELDS and BI_ALPHABITFIELDS
    Jpeg,
    Png,
    Huffman1D,
    Rle24,
    Other,
};

// Everything the reader needs from the file header, the info header (any of the sizes in
// use: 12, 16, 40, 52, 56, 64, 108 and 124 bytes) and the colour masks, resolved into one
// form: palette position and size already bounded by the pixel-data offset, masks filled in
// with their defaults where the file gives none.
struct BmpHeader {
    std::uint32_t headerSize = 0;
    std::int64_t width = 0;
    std::int64_t height = 0; // always positive; topDown says which row comes first
    bool topDown = false;
    int bitCount = 0;
    std::uint32_t compressionCode = 0; // as stored
    BmpCompression compression = BmpCompression::Rgb;
    std::uint32_t imageSize = 0;
    // The resolution in pixels per metre (0: not given).
    std::int32_t xPelsPerMeter = 0, yPelsPerMeter = 0;
    // Colour masks for 16 and 32 bits per pixel (the defaults for BI_RGB).
    std::uint32_t redMask = 0, greenMask = 0, blueMask = 0, alphaMask = 0;
    // Palette: offset in the file, bytes per entry (3 for OS/2 1.x, else 4) and the number of
    // entries to use (at most 2^bitCount, at most what fits before the pixel data).
    std::int64_t paletteOffset = 0;
    int paletteEntryBytes = 4;
    std::int64_t paletteEntries = 0;
    std::int64_t dataOffset = 0;
    // A colour profile embedded in a V5 header: where it lies in the file and its length
    // (0: none). A linked profile (a file name) is never followed and reads as none.
    std::int64_t profileOffset = 0;
    std::int64_t profileSize = 0;
};

// The largest embedded colour profile the reader accepts; real ones stay far below.
inline constexpr std::int64_t MaxBmpProfileBytes = std::int64_t{64} << 20;

// Parses the start of a BMP file (head holds its first n bytes, as many as are available
// up to BmpHeaderReadBytes; fileSize is the whole file's size). Throws Exception with the
// fault in lower case and without a file name (the caller adds it).
inline constexpr std::size_t BmpHeaderReadBytes = 14 + 124 + 16;
BmpHeader ParseBmpHeader(const std::uint8_t* head, std::size_t n, std::int64_t fileSize);

// The name of a compression as users know it, for messages.
const char* BmpCompressionName(const BmpHeader& h);
