#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

// Before PNG had eXIf chunks, and still for XMP, ImageMagick and the programs that follow it
// keep a picture's EXIF data, XMP packet or colour profile in a text chunk (mostly zTXt) whose
// keyword is "Raw profile type NAME" (exif or APP1, xmp, icc or icm). Its text is a line feed,
// the name, a line feed, the number of bytes in decimal (after spaces), a line feed, and the
// bytes in hexadecimal, in lines.

// The bytes of such a text, or nothing when it is not one: no name line, no count, a count
// larger than the text can hold, too few digits, or anything but hexadecimal digits and
// white space among them.
std::optional<std::vector<std::uint8_t>> RawProfileBytes(const char* text, std::size_t length);

// The EXIF data (from the TIFF header on) in the bytes of an exif or APP1 raw profile, which
// may begin with the JPEG segment's "Exif\0\0"; nothing when they hold no TIFF header.
std::optional<std::vector<std::uint8_t>> RawProfileExif(std::vector<std::uint8_t> bytes);
