/*
 * Turns the first bytes of a BMP file into a BmpHeader, or throws with the reason it cannot. The
 * order of the steps matters: the header size decides where the fields lie; size, depth and raw
 * code together decide the compression; the compression decides whether masks are read; and the
 * end of the header and masks fixes where the palette starts. Length checks come before the reads
 * they cover. The palette, pixel data and profile positions are compared with fileSize instead of
 * n, since the buffer holds only the start of the file.
 */
#include "files/BmpHeader.h"

#include <string>

#include "base/Exception.h"

namespace {

std::uint32_t U16(const std::uint8_t* p) {
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8;
}
// Each byte is widened to unsigned before its shift: as a plain int, a top byte of 0x80 or more
// shifted by 24 would reach the sign bit. Building the value byte by byte also makes it
// independent of the machine's byte order and of the pointer's alignment.
std::uint32_t U32(const std::uint8_t* p) {
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 |
           std::uint32_t(p[3]) << 24;
}
std::int32_t I32(const std::uint8_t* p) {
    return static_cast<std::int32_t>(U32(p));
}

[[noreturn]] void Fail(const std::string& why) {
    throw Exception(why);
}

constexpr std::size_t FileHeaderBytes = 14;

} // namespace

const char* BmpCompressionName(const BmpHeader& h) {
    switch (h.compression) {
    case BmpCompression::Rgb:
        return "uncompressed";
    case BmpCompression::Rle8:
        return "RLE8";
    case BmpCompression::Rle4:
        return "RLE4";
    case BmpCompression::Bitfields:
        // Both codes, 3 and 6, are resolved to Bitfields, so only the stored code can still tell
        // them apart.
        return h.compressionCode == 6 ? "BI_ALPHABITFIELDS" : "BI_BITFIELDS";
    case BmpCompression::Jpeg:
        return "embedded JPEG";
    case BmpCompression::Png:
        return "embedded PNG";
    case BmpCompression::Huffman1D:
        return "OS/2 Huffman 1D";
    case BmpCompression::Rle24:
        return "OS/2 RLE24";
    case BmpCompression::Other:
        break;
    }
    return "unknown";
}

BmpHeader ParseBmpHeader(const std::uint8_t* p, std::size_t n, std::int64_t fileSize) {
    if (fileSize == 0)
        Fail("the file is empty");
    if (n < 2 || p[0] != 'B' || p[1] != 'M')
        Fail("it is not a BMP file (it does not start with \"BM\")");
    // The four bytes after the file header hold the info header's size, which must be readable
    // before the full length can be checked below.
    if (n < FileHeaderBytes + 4)
        Fail("the file is truncated (the header ends after " + std::to_string(n) + " bytes)");

    BmpHeader h;
    h.headerSize = U32(p + 14);
    switch (h.headerSize) {
    case 12:
    case 16:
    case 40:
    case 52:
    case 56:
    case 64:
    case 108:
    case 124:
        break;
    default:
        Fail("the bitmap header has an unknown size of " + std::to_string(h.headerSize) + " bytes");
    }
    if (n < FileHeaderBytes + h.headerSize)
        Fail("the file is truncated (the " + std::to_string(h.headerSize) +
             "-byte bitmap header ends after " + std::to_string(n) + " bytes)");

    const std::uint8_t* ih = p + FileHeaderBytes;
    const bool os2 = h.headerSize == 12 || h.headerSize == 16 || h.headerSize == 64;
    std::int64_t declaredColours = 0;
    // The 12-byte header has 16-bit unsigned dimensions, so it cannot express a top-down picture,
    // and its palette entries take three bytes.
    if (h.headerSize == 12) {
        h.width = U16(ih + 4);
        h.height = U16(ih + 6);
        h.bitCount = static_cast<int>(U16(ih + 10));
        h.paletteEntryBytes = 3;
    } else {
        h.width = I32(ih + 4);
        // Held in 64 bits so that negating the lowest 32-bit value, -2147483648, does not
        // overflow.
        std::int64_t height = I32(ih + 8);
        h.topDown = height < 0;
        h.height = height < 0 ? -height : height;
        h.bitCount = static_cast<int>(U16(ih + 14));
        // A 16-byte header ends right after the bit count. Its compression code therefore stays 0
        // (uncompressed), and its colour count of 0 later means a full palette.
        if (h.headerSize >= 40) {
            h.compressionCode = U32(ih + 16);
            h.imageSize = U32(ih + 20);
            h.xPelsPerMeter = I32(ih + 24);
            h.yPelsPerMeter = I32(ih + 28);
            declaredColours = U32(ih + 32);
        }
    }

    switch (h.compressionCode) {
    case 0:
        h.compression = BmpCompression::Rgb;
        break;
    case 1:
        h.compression = BmpCompression::Rle8;
        break;
    case 2:
        h.compression = BmpCompression::Rle4;
        break;
    case 3:
        // With a 40-byte header the depth settles the meaning: 1 bit per pixel has no use for
        // colour masks, so code 3 is Huffman there. Code 4 at 24 bits is likewise taken as RLE24.
        h.compression = os2 || (h.headerSize == 40 && h.bitCount == 1) ? BmpCompression::Huffman1D
                                                                       : BmpCompression::Bitfields;
        break;
    case 4:
        h.compression = os2 || (h.headerSize == 40 && h.bitCount == 24) ? BmpCompression::Rle24
                                                                        : BmpCompression::Jpeg;
        break;
    case 5:
        h.compression = os2 ? BmpCompression::Other : BmpCompression::Png;
        break;
    case 6:
        h.compression = os2 ? BmpCompression::Other : BmpCompression::Bitfields;
        break;
    default:
        h.compression = BmpCompression::Other;
        break;
    }

    // Colour masks: inside the header from 52 bytes on, else right after a 40-byte header.
    std::int64_t afterHeader = std::int64_t{FileHeaderBytes} + h.headerSize;
    if (h.compression == BmpCompression::Bitfields) {
        // One position serves both layouts, since masks that follow a 40-byte header start at the
        // same offset as those inside a longer one.
        const std::uint8_t* m = ih + 40;
        int maskCount = h.compressionCode == 6 ? 4 : 3;
        if (h.headerSize == 40) {
            // Three masks end at byte 66 of the file and four at byte 70. Only here do the masks
            // lie beyond the header, so only here must afterHeader move past them.
            std::size_t need = FileHeaderBytes + 40 + 4 * std::size_t(maskCount);
            if (n < need)
                Fail("the file is truncated (the colour masks end after " + std::to_string(n) +
                     " bytes)");
            afterHeader += 4 * maskCount;
        } else {
            // Inside a longer header its size decides, whatever the code: 52 bytes have room for
            // three masks, and 56 or more also hold alpha.
            maskCount = h.headerSize >= 56 ? 4 : 3;
        }
        h.redMask = U32(m);
        h.greenMask = U32(m + 4);
        h.blueMask = U32(m + 8);
        h.alphaMask = maskCount == 4 ? U32(m + 12) : 0;
    } else if (h.bitCount == 16) {
        h.redMask = 0x7C00;
        h.greenMask = 0x03E0;
        h.blueMask = 0x001F;
    } else if (h.bitCount == 32) {
        h.redMask = 0x00FF0000;
        h.greenMask = 0x0000FF00;
        h.blueMask = 0x000000FF;
    }

    if (h.width <= 0)
        Fail("the width is " + std::to_string(h.width) + " pixels (it must be positive)");
    if (h.height == 0)
        Fail("the height is 0 pixels");

    // The palette runs from the end of the header (and masks) to the pixel data; a file may
    // declare more colours than fit there, or more than its depth can index.
    h.paletteOffset = afterHeader;
    h.dataOffset = U32(p + 10);
    if (h.bitCount >= 1 && h.bitCount <= 8) {
        std::int64_t maxColours = std::int64_t{1} << h.bitCount;
        std::int64_t colours = declaredColours == 0 ? maxColours : declaredColours;
        if (colours > maxColours)
            colours = maxColours;
        // An example: 8 bits per pixel, no declared count, a 40-byte header and pixel data at 118
        // give 256 colours at first, but (118 - 54) / 4 leaves room for 16. An offset before the
        // palette is skipped here, as the room would be negative; the check against afterHeader
        // below refuses it.
        if (h.dataOffset != 0 && h.dataOffset >= h.paletteOffset) {
            std::int64_t room = (h.dataOffset - h.paletteOffset) / h.paletteEntryBytes;
            if (colours > room)
                colours = room;
        }
        if (h.paletteOffset + colours * h.paletteEntryBytes > fileSize)
            Fail("the palette of " + std::to_string(colours) +
                 " colours runs past the end of the file");
        h.paletteEntries = colours;
    }
    // An offset of 0 counts as not given, and the pixels are taken to follow the palette: 54 + 256
    // * 4 = 1078 for a full 8-bit palette after a 40-byte header.
    if (h.dataOffset == 0)
        h.dataOffset = h.paletteOffset + h.paletteEntries * h.paletteEntryBytes;
    if (h.dataOffset < afterHeader)
        Fail("the pixel data offset " + std::to_string(h.dataOffset) +
             " lies inside the bitmap header");
    if (h.dataOffset > fileSize)
        Fail("the pixel data offset " + std::to_string(h.dataOffset) +
             " lies past the end of the file (" + std::to_string(fileSize) + " bytes)");

    // V5: the colour space type says whether a profile follows; its offset counts from the
    // start of the info header.
    constexpr std::uint32_t ProfileEmbedded = 0x4D424544; // "MBED"
    if (h.headerSize == 124 && U32(ih + 56) == ProfileEmbedded && U32(ih + 116) != 0) {
        const std::int64_t size = U32(ih + 116);
        // Offset and size are 32-bit values kept in 64 bits, so the sum at + size in the range
        // check cannot wrap round.
        const std::int64_t at = std::int64_t{FileHeaderBytes} + U32(ih + 112);
        if (size > MaxBmpProfileBytes)
            Fail("the embedded colour profile is " + std::to_string(size) +
                 " bytes long (more than the " + std::to_string(MaxBmpProfileBytes >> 20) +
                 " MiB a profile may take)");
        if (at < afterHeader || at + size > fileSize)
            Fail("the embedded colour profile (" + std::to_string(size) + " bytes at offset " +
                 std::to_string(at) + ") lies outside the file's data");
        h.profileOffset = at;
        h.profileSize = size;
    }
    return h;
}
