#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "bitmap/PictureMeta.h"

// Editing of the EXIF and XMP data that a saved file carries on, through exiv2.

// TIFF-structured EXIF data made to describe stored pixels of width x height: orientation
// normal, the sizes it gives (pixel dimensions, image width and length) set, and a thumbnail,
// where it has one, replaced by the JPEG data thumbnail() makes (left out when that is
// empty), and with a resolution, the resolution it gives (X/YResolution and their unit) set
// to it where the resolution has a unit. Nothing when the data cannot be read.
std::optional<std::vector<std::uint8_t>>
EditExif(const std::vector<std::uint8_t>& exif, int width, int height,
         const std::function<std::vector<std::uint8_t>()>& thumbnail,
         const TResolution* resolution = nullptr);

// The resolution the EXIF data gives for the picture (X/YResolution in its unit), unknown
// when it gives none or cannot be read.
TResolution ExifResolution(const std::vector<std::uint8_t>& exif);

// The same for an XMP packet: its orientation and pixel dimensions, where it has them, and
// when extensionGuid is given, the GUID by which it names its extension. Unchanged when it
// needs none of these; nothing when it cannot be read.
std::optional<std::vector<std::uint8_t>> EditXmp(const std::vector<std::uint8_t>& xmp, int width,
                                                 int height, const std::string& extensionGuid = {});

// The same for the extension of a JPEG file's XMP, which is written without the packet
// wrapper.
std::optional<std::vector<std::uint8_t>>
EditXmpExtension(const std::vector<std::uint8_t>& extension, int width, int height);

// One packet of an XMP packet and the extension a JPEG file held beside it, for a file that
// holds any size in one piece: the extension's properties joined to the packet's, which then
// names no extension, edited as EditXmp does. An extension that cannot be read is left out;
// nothing when the packet cannot be read.
std::optional<std::vector<std::uint8_t>> JoinXmp(const std::vector<std::uint8_t>& xmp,
                                                 const std::vector<std::uint8_t>& extension,
                                                 int width, int height);

// An XMP packet too large for one JPEG segment, split as writers split it: top-level
// properties, the largest first, moved to an extension until the rest fits room bytes; the
// rest names the extension by its GUID. Nothing when the packet cannot be read or no split
// makes it fit.
struct SplitXmpPacket {
    std::vector<std::uint8_t> main, extension;
    std::string guid;
};
std::optional<SplitXmpPacket> SplitXmp(const std::vector<std::uint8_t>& xmp, std::size_t room);
