#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <vector>

class TBitmap;

// The metadata a saved file carries for a picture, made true for the pixels it holds.

// pic's EXIF data (see EditExif): the orientation normal, the sizes it gives set to the
// picture's, and a thumbnail, where it had one, made afresh from the pixels, so that it shows
// the picture as saved, after any edit or turn; without the thumbnail when that would pass
// maxBytes. Nothing when pic has none, or it cannot be read or does not fit.
std::optional<std::vector<std::uint8_t>>
SavedExif(const TBitmap& pic, std::size_t maxBytes = std::numeric_limits<std::size_t>::max());

// The colour profile a saved file of pic's pixels carries: for PNG the file's own profile
// (the colour chunks are written as they were), for other formats the profile that describes
// the pixels (see TPictureMeta::Profile). Only an RGB profile, since every file the program
// writes holds RGB pixels (or a palette of RGB colours); a grey or CMYK one is dropped.
std::vector<std::uint8_t> SavedProfile(const TBitmap& pic, bool forPng);

// pic's XMP data as one packet, in UTF-8, its extension (from a JPEG file) joined in, edited
// likewise (see JoinXmp). Nothing when pic has none or it cannot be read.
std::optional<std::vector<std::uint8_t>> SavedXmp(const TBitmap& pic);
