#pragma once

#include <cstdint>
#include <vector>

class ByteSource;

// The EXIF data of a TIFF file and back, through exiv2. In a TIFF file the EXIF data is the
// first directory's descriptive tags (camera, date, artist, copyright, orientation, ...) with
// the EXIF and GPS directories they point to; the tags that describe how the file stores its
// pixels, its profile and its XMP packet are the file's own and not part of it.

// TIFF-structured EXIF data (as a JPEG file's APP1 segment holds it after "Exif\0\0") of the
// TIFF file src holds: only the directories and values it needs are read, within a budget.
// Empty when the file has none, or it cannot be read (the picture opens without it).
std::vector<std::uint8_t> ReadTiffExif(ByteSource& src);

// The TIFF file tiff with the EXIF data exif (TIFF-structured, as made for the saved pixels)
// added to its first directory: its EXIF and GPS directories and descriptive tags, none of
// the tags of the file's own storage. False, tiff unchanged, when it could not be added.
bool AddTiffExif(std::vector<std::uint8_t>& tiff, const std::vector<std::uint8_t>& exif);
