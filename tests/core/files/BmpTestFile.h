#pragma once

// Builds BMP files byte by byte, so that a test states exactly which header, depth, masks,
// palette and pixel bytes a file holds.

#include <cstdint>
#include <initializer_list>
#include <vector>

namespace bmptest {

struct BmpFile {
    std::uint32_t headerSize = 40;
    std::int32_t width = 0, height = 0; // negative height: top-down
    std::uint16_t bitCount = 8;
    std::uint32_t compression = 0;
    std::vector<std::uint32_t> palette; // 0xRRGGBB
    std::int64_t colorsUsed = -1;       // -1: palette.size()
    std::vector<std::uint32_t> masks;   // r, g, b[, a]: after a 40-byte header, else inside it
    std::vector<std::uint8_t> pixels;   // as stored
    std::uint32_t gap = 0;              // bytes between palette and pixels
    std::int64_t dataOffset = -1;       // -1: right after palette and gap
    std::uint32_t imageSize = 0;
    char magic[2] = {'B', 'M'};
    // V5 colour space: type ("MBED" embedded, "LINK" a file name) and the profile bytes,
    // stored after the pixels; profileSize -1 writes profile.size().
    std::uint32_t csType = 0;
    std::vector<std::uint8_t> profile;
    std::int64_t profileSize = -1;

    std::vector<std::uint8_t> Build() const {
        std::vector<std::uint8_t> v;
        auto u8 = [&](unsigned x) { v.push_back(std::uint8_t(x)); };
        auto u16 = [&](unsigned x) {
            u8(x & 0xFF);
            u8((x >> 8) & 0xFF);
        };
        auto u32 = [&](std::uint32_t x) {
            u16(x & 0xFFFF);
            u16(x >> 16);
        };
        const std::size_t entry = headerSize == 12 ? 3 : 4;
        const std::size_t masksAfter = headerSize == 40 ? masks.size() * 4 : 0;
        const std::size_t off = 14 + headerSize + masksAfter + palette.size() * entry + gap;
        u8(std::uint8_t(magic[0]));
        u8(std::uint8_t(magic[1]));
        u32(std::uint32_t(off + pixels.size() + profile.size()));
        u32(0);
        u32(dataOffset >= 0 ? std::uint32_t(dataOffset) : std::uint32_t(off));
        const std::size_t start = v.size();
        u32(headerSize);
        if (headerSize == 12) {
            u16(std::uint16_t(width));
            u16(std::uint16_t(height));
        } else {
            u32(std::uint32_t(width));
            u32(std::uint32_t(height));
        }
        u16(1);
        u16(bitCount);
        if (headerSize >= 40) {
            u32(compression);
            u32(imageSize);
            u32(2835);
            u32(2835);
            u32(colorsUsed >= 0 ? std::uint32_t(colorsUsed) : std::uint32_t(palette.size()));
            u32(0);
        }
        if (headerSize >= 52)
            for (std::size_t i = 0; i < (headerSize >= 56 ? 4u : 3u); ++i)
                u32(i < masks.size() ? masks[i] : 0);
        if (headerSize == 124) {
            u32(csType);
            while (v.size() < start + 112)
                u8(0);
            u32(profile.empty() ? 0 : std::uint32_t(off + pixels.size() - 14));
            u32(profileSize >= 0 ? std::uint32_t(profileSize) : std::uint32_t(profile.size()));
        }
        while (v.size() < start + headerSize)
            u8(0);
        if (headerSize == 40)
            for (std::uint32_t m : masks)
                u32(m);
        for (std::uint32_t c : palette) {
            u8(c & 0xFF);
            u8((c >> 8) & 0xFF);
            u8((c >> 16) & 0xFF);
            if (entry == 4)
                u8(0);
        }
        v.insert(v.end(), gap, 0xEE);
        v.insert(v.end(), pixels.begin(), pixels.end());
        v.insert(v.end(), profile.begin(), profile.end());
        return v;
    }
};

// Packs rows of pixel values (in stored order) at bitCount bits per pixel, each row padded
// to 4 bytes. 24-bit values are 0xRRGGBB; 16- and 32-bit values are stored little-endian.
inline std::vector<std::uint8_t> Rows(int bitCount,
                                      std::initializer_list<std::vector<std::uint32_t>> rows) {
    std::vector<std::uint8_t> out;
    for (const auto& row : rows) {
        std::vector<std::uint8_t> r;
        if (bitCount < 8) {
            r.assign((row.size() * bitCount + 7) / 8, 0);
            for (std::size_t x = 0; x < row.size(); ++x) {
                std::size_t bit = x * bitCount;
                r[bit / 8] |= std::uint8_t(row[x] << (8 - bitCount - bit % 8));
            }
        } else {
            for (std::uint32_t p : row)
                for (int b = 0; b < bitCount / 8; ++b)
                    r.push_back(std::uint8_t(p >> (8 * b)));
        }
        while (r.size() % 4)
            r.push_back(0);
        out.insert(out.end(), r.begin(), r.end());
    }
    return out;
}

} // namespace bmptest
