#pragma once

// Makes small JPEG files with libjpeg for the tests: greyscale, colour and CMYK, baseline,
// progressive or arithmetic-coded, with an optional EXIF orientation.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <vector>

#include <jpeglib.h>

namespace jpegtest {

struct JpegRecipe {
    int width = 16, height = 16;
    int components = 3;            // 1, 3 or 4
    J_COLOR_SPACE input = JCS_RGB; // JCS_GRAYSCALE, JCS_RGB or JCS_CMYK
    bool adobeMarker = true;       // CMYK only
    bool progressive = false;
    std::vector<jpeg_scan_info> scans; // a scan script of its own (progressive)
    bool fullChroma = false;           // 4:4:4 instead of libjpeg's 4:2:0
    bool arithmetic = false;
    int quality = 95;
    int exifOrientation = 0; // 0: no EXIF marker
    bool bigEndianExif = false;
    // Sample values of pixel (x, y), components bytes.
    std::function<void(int x, int y, std::uint8_t* out)> pixel;
};

inline std::vector<std::uint8_t> ExifOrientationMarker(int orientation, bool bigEndian) {
    std::vector<std::uint8_t> v = {'E', 'x', 'i', 'f', 0, 0};
    auto u16 = [&](unsigned x) {
        if (bigEndian) {
            v.push_back(std::uint8_t(x >> 8));
            v.push_back(std::uint8_t(x));
        } else {
            v.push_back(std::uint8_t(x));
            v.push_back(std::uint8_t(x >> 8));
        }
    };
    auto u32 = [&](std::uint32_t x) {
        if (bigEndian) {
            u16(x >> 16);
            u16(x & 0xFFFF);
        } else {
            u16(x & 0xFFFF);
            u16(x >> 16);
        }
    };
    if (bigEndian) {
        v.push_back('M');
        v.push_back('M');
    } else {
        v.push_back('I');
        v.push_back('I');
    }
    u16(42);
    u32(8); // IFD0 right after the TIFF header
    u16(2); // two entries: a resolution unit, then the orientation
    u16(0x0128);
    u16(3);
    u32(1);
    u16(2);
    u16(0);
    u16(0x0112);
    u16(3);
    u32(1);
    u16(std::uint32_t(orientation));
    u16(0);
    u32(0); // no next IFD
    return v;
}

inline std::vector<std::uint8_t> MakeJpeg(const JpegRecipe& s) {
    jpeg_compress_struct c{};
    jpeg_error_mgr err{};
    c.err = jpeg_std_error(&err);
    jpeg_create_compress(&c);
    unsigned char* buf = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&c, &buf, &size);
    c.image_width = JDIMENSION(s.width);
    c.image_height = JDIMENSION(s.height);
    c.input_components = s.components;
    c.in_color_space = s.input;
    jpeg_set_defaults(&c);
    if (s.input == JCS_CMYK) {
        jpeg_set_colorspace(&c, JCS_CMYK);
        c.write_Adobe_marker = s.adobeMarker ? TRUE : FALSE;
    }
    jpeg_set_quality(&c, s.quality, TRUE);
    if (s.fullChroma)
        for (int i = 0; i < c.num_components; ++i)
            c.comp_info[i].h_samp_factor = c.comp_info[i].v_samp_factor = 1;
    if (s.progressive && s.scans.empty())
        jpeg_simple_progression(&c);
    if (!s.scans.empty()) {
        c.scan_info = s.scans.data();
        c.num_scans = int(s.scans.size());
    }
    c.arith_code = s.arithmetic ? TRUE : FALSE;
    jpeg_start_compress(&c, TRUE);
    if (s.exifOrientation) {
        std::vector<std::uint8_t> exif = ExifOrientationMarker(s.exifOrientation, s.bigEndianExif);
        jpeg_write_marker(&c, JPEG_APP0 + 1, exif.data(), unsigned(exif.size()));
    }
    std::vector<std::uint8_t> row(std::size_t(s.width) * s.components);
    while (c.next_scanline < c.image_height) {
        for (int x = 0; x < s.width; ++x)
            s.pixel(x, int(c.next_scanline), row.data() + std::size_t(x) * s.components);
        JSAMPROW r = row.data();
        jpeg_write_scanlines(&c, &r, 1);
    }
    jpeg_finish_compress(&c);
    jpeg_destroy_compress(&c);
    std::vector<std::uint8_t> out(buf, buf + size);
    std::free(buf);
    return out;
}

// A copy of a progressive file whose last scan (with the tables written just before it) is
// repeated until the file has totalScans scans. libjpeg decodes every copy (a repeated
// refinement is only a warning), as it would a hostile file built to keep it busy.
inline std::vector<std::uint8_t> RepeatLastScan(const std::vector<std::uint8_t>& v,
                                                int totalScans) {
    std::size_t i = 2, lastStart = 0, lastEnd = 0, tablesStart = 0;
    int scans = 0;
    bool afterTables = false;
    while (i + 4 <= v.size() && v[i] == 0xFF && v[i + 1] != 0xD9) {
        const std::uint8_t marker = v[i + 1];
        std::size_t end = i + 2 + (std::size_t(v[i + 2]) << 8 | v[i + 3]);
        if (marker == 0xDA) { // entropy-coded data runs to the next marker
            while (end + 1 < v.size() &&
                   !(v[end] == 0xFF && v[end + 1] != 0 && (v[end + 1] < 0xD0 || v[end + 1] > 0xD7)))
                ++end;
            lastStart = afterTables ? tablesStart : i;
            lastEnd = end;
            ++scans;
            afterTables = false;
        } else if (marker == 0xC4) {
            if (!afterTables)
                tablesStart = i;
            afterTables = true;
        } else {
            afterTables = false;
        }
        i = end;
    }
    std::vector<std::uint8_t> out(v.begin(), v.begin() + std::ptrdiff_t(lastEnd));
    for (int k = scans; k < totalScans; ++k)
        out.insert(out.end(), v.begin() + std::ptrdiff_t(lastStart),
                   v.begin() + std::ptrdiff_t(lastEnd));
    out.push_back(0xFF);
    out.push_back(0xD9);
    return out;
}

} // namespace jpegtest
