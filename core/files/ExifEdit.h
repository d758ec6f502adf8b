#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

// Editing of the EXIF and XMP data that a saved file carries on, through exiv2.

// TIFF-structured EXIF data made to describe stored pixels of width x height: orientation
// normal, the sizes it gives (pixel dimensions, image width and length) set, and a thumbnail,
// where it has one, replaced by the JPEG data thumbnail() makes (left out when that is
// empty). Nothing when the data cannot be read.
std::optional<std::vector<std::uint8_t>>
EditExif(const std::vector<std::uint8_t>& exif, int width, int height,
         const std::function<std::vector<std::uint8_t>()>& thumbnail);

// The same for an XMP packet: its orientation and pixel dimensions, where it has them, and
// when extensionGuid is given, the GUID by which it names its extension. Unchanged when it
// needs none of these; nothing when it cannot be read.
std::optional<std::vector<std::uint8_t>> EditXmp(const std::vector<std::uint8_t>& xmp, int width,
                                                 int height, const std::string& extensionGuid = {});

// The same for the extension of a JPEG file's XMP, which is written without the packet
// wrapper.
std::optional<std::vector<std::uint8_t>>
EditXmpExtension(const std::vector<std::uint8_t>& extension, int width, int height);
