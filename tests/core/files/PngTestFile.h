#pragma once

// Makes small PNG files for the tests with zlib alone (chunks, CRCs and Adam7 passes written
// here), so that the reader is checked against an encoder that shares no code with it, and
// damaged files can be made on purpose.

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <zlib.h>

namespace pngtest {

enum ColorType { Grey = 0, Rgb = 2, Palette = 3, GreyAlpha = 4, Rgba = 6 };

struct PngLayout {
    int width = 37, height = 23;
    ColorType color = Rgb;
    int bitDepth = 8;
    bool interlaced = false;
    std::vector<std::uint32_t> palette; // 0xRRGGBB entries (Palette only)
    std::vector<std::uint8_t> trns;     // the tRNS chunk's bytes as stored (none when empty)
    bool colourChunks = false;          // gAMA 1.0/2.2-ish, cHRM and sRGB before the data
    // Sample c of pixel (x, y), within 0 .. 2^bitDepth - 1.
    std::function<unsigned(int x, int y, int c)> sample;
};

inline int Channels(ColorType c) {
    switch (c) {
    case Grey:
    case Palette:
        return 1;
    case GreyAlpha:
        return 2;
    case Rgb:
        return 3;
    case Rgba:
        return 4;
    }
    return 1;
}

inline void Put32(std::vector<std::uint8_t>& v, std::uint32_t x) {
    v.push_back(std::uint8_t(x >> 24));
    v.push_back(std::uint8_t(x >> 16));
    v.push_back(std::uint8_t(x >> 8));
    v.push_back(std::uint8_t(x));
}

inline void Chunk(std::vector<std::uint8_t>& file, const char* type,
                  const std::vector<std::uint8_t>& data) {
    Put32(file, std::uint32_t(data.size()));
    std::vector<std::uint8_t> body(type, type + 4);
    body.insert(body.end(), data.begin(), data.end());
    file.insert(file.end(), body.begin(), body.end());
    Put32(file, std::uint32_t(crc32(0, body.data(), uInt(body.size()))));
}

inline const std::uint8_t Signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

// One filtered row (filter type 0) of the pixels at columns x0, x0 + dx, ... of row y.
inline void AppendRow(std::vector<std::uint8_t>& raw, const PngLayout& s, int y, int x0, int dx) {
    raw.push_back(0);
    const int ch = Channels(s.color);
    unsigned acc = 0;
    int bits = 0;
    for (int x = x0; x < s.width; x += dx) {
        for (int c = 0; c < ch; ++c) {
            unsigned v = s.sample(x, y, c);
            if (s.bitDepth == 16) {
                raw.push_back(std::uint8_t(v >> 8));
                raw.push_back(std::uint8_t(v));
            } else if (s.bitDepth == 8) {
                raw.push_back(std::uint8_t(v));
            } else {
                acc = acc << s.bitDepth | v;
                bits += s.bitDepth;
                if (bits == 8) {
                    raw.push_back(std::uint8_t(acc));
                    acc = 0;
                    bits = 0;
                }
            }
        }
    }
    if (bits > 0)
        raw.push_back(std::uint8_t(acc << (8 - bits)));
}

inline std::vector<std::uint8_t> IhdrData(int w, int h, int depth, int color, bool interlaced) {
    std::vector<std::uint8_t> d;
    Put32(d, std::uint32_t(w));
    Put32(d, std::uint32_t(h));
    d.push_back(std::uint8_t(depth));
    d.push_back(std::uint8_t(color));
    d.push_back(0);
    d.push_back(0);
    d.push_back(interlaced ? 1 : 0);
    return d;
}

inline std::vector<std::uint8_t> MakePng(const PngLayout& s) {
    std::vector<std::uint8_t> file(Signature, Signature + 8);
    Chunk(file, "IHDR", IhdrData(s.width, s.height, s.bitDepth, s.color, s.interlaced));
    if (s.colourChunks) {
        std::vector<std::uint8_t> gama;
        Put32(gama, 45455);
        Chunk(file, "gAMA", gama);
        std::vector<std::uint8_t> chrm;
        for (std::uint32_t v : {31270u, 32900u, 64000u, 33000u, 30000u, 60000u, 15000u, 6000u})
            Put32(chrm, v);
        Chunk(file, "cHRM", chrm);
        Chunk(file, "sRGB", {0});
    }
    if (s.color == Palette) {
        std::vector<std::uint8_t> plte;
        for (std::uint32_t c : s.palette) {
            plte.push_back(std::uint8_t(c >> 16));
            plte.push_back(std::uint8_t(c >> 8));
            plte.push_back(std::uint8_t(c));
        }
        Chunk(file, "PLTE", plte);
    }
    if (!s.trns.empty())
        Chunk(file, "tRNS", s.trns);
    std::vector<std::uint8_t> raw;
    if (!s.interlaced) {
        for (int y = 0; y < s.height; ++y)
            AppendRow(raw, s, y, 0, 1);
    } else {
        static const int x0[7] = {0, 4, 0, 2, 0, 1, 0}, y0[7] = {0, 0, 4, 0, 2, 0, 1};
        static const int dx[7] = {8, 8, 4, 4, 2, 2, 1}, dy[7] = {8, 8, 8, 4, 4, 2, 2};
        for (int p = 0; p < 7; ++p) {
            if (x0[p] >= s.width)
                continue;
            for (int y = y0[p]; y < s.height; y += dy[p])
                AppendRow(raw, s, y, x0[p], dx[p]);
        }
    }
    uLongf size = compressBound(uLong(raw.size()));
    std::vector<std::uint8_t> z(size);
    compress2(z.data(), &size, raw.data(), uLong(raw.size()), 6);
    z.resize(size);
    // Two IDAT chunks, so that the reader also joins chunks.
    const std::size_t half = z.size() / 2;
    Chunk(file, "IDAT", std::vector<std::uint8_t>(z.begin(), z.begin() + long(half)));
    Chunk(file, "IDAT", std::vector<std::uint8_t>(z.begin() + long(half), z.end()));
    Chunk(file, "IEND", {});
    return file;
}

// A file whose header declares a size and whose image data holds only a few bytes: enough for
// a reader to learn the size, far too little for the pixels.
inline std::vector<std::uint8_t> HeaderOnly(int w, int h, int depth, int color) {
    std::vector<std::uint8_t> file(Signature, Signature + 8);
    Chunk(file, "IHDR", IhdrData(w, h, depth, color, false));
    Chunk(file, "IDAT", {0x78, 0x9C, 0x03, 0x00, 0x00, 0x00, 0x00, 0x01});
    Chunk(file, "IEND", {});
    return file;
}

} // namespace pngtest
