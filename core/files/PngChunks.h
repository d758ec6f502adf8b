#pragma once

// The PNG reader's and writer's metadata chunks: how the reader takes the ancillary chunks it
// uses or carries from the bytes as libpng reads them, bounded, and what they hold; the text
// chunks the writer makes. Not for use outside the PNG codec.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include <png.h>

#include "bitmap/PictureMeta.h"
#include "files/PngCodec.h"

inline constexpr char PngXmpKeyword[] = "XML:com.adobe.xmp"; // the iTXt chunk of an XMP packet

// The chunks taken by the tracker, and those passed over that libpng would otherwise hold
// at their whole length (sPLT, pCAL, sCAL).
inline constexpr char PngTrackedChunks[] = "tEXt\0zTXt\0iTXt\0eXIf\0gAMA\0cHRM\0sRGB\0cICP\0"
                                           "sPLT\0pCAL\0sCAL\0";
inline constexpr int PngTrackedCount = 11;

// A chunk kept for the metadata, as the file held it (its data compressed where it was).
struct PngKeptChunk {
    char type[4];
    std::vector<std::uint8_t> data;
};

// What the PNG reader reads of the ancillary chunks, which it takes itself from the bytes as
// libpng reads them, libpng being told to pass those chunks over (PngTrackedChunks): libpng would
// take a chunk's whole declared length in memory, however little of the file is left, and keep
// every text chunk inflated to 16 MiB. Here every chunk header is checked against the rest of
// the data first, and of the ancillary chunks only those the program uses or carries are
// kept (text chunks by their keyword), all of them within one budget of bytes, inflated text
// included; the rest pass by.
struct PngChunkTracker {
    std::int64_t end = 0; // the end of the PNG data
    std::int64_t pos = 8; // after the signature
    std::uint8_t header[8] = {};
    int headerHave = 0;
    std::uint32_t length = 0, dataLeft = 0;
    int crcLeft = 0;
    std::uint8_t crc[4] = {};
    char type[4] = {};
    enum { Skip, Deciding, Keep } mode = Skip;
    std::vector<std::uint8_t> data;
    std::size_t budget = PngMetadataBudget;
    bool overBudget = false;
    std::string fault; // a chunk longer than the rest of the data
    std::vector<PngKeptChunk> kept;
};

// Follows the bytes libpng reads through the chunks (after the signature), keeping what the
// tracker keeps; false on a chunk longer than the rest of the data (t.fault says which).
bool TrackPngChunks(PngChunkTracker& t, const std::uint8_t* p, std::size_t n);

// What the kept chunks hold: EXIF (eXIf), the XMP packet (its iTXt chunk), the texts that are
// carried on, the colour chunks, and what text chunks in ImageMagick's and exiv2's raw-profile
// form hold where the file has no chunk of the standard kind for it (eXIf, the XMP iTXt chunk,
// iCCP); a broken one is passed over. Inflated text is taken from the budget.
void ReadKeptPngChunks(PngChunkTracker& t, TPictureMeta& meta);

// A raw profile text in the form ImageMagick and exiv2 write: a line feed, the profile's
// name, its length in 8 columns, then its bytes in hex, 72 digits a line.
std::string PngRawProfileText(const char* name, const std::vector<std::uint8_t>& bytes);

// The text chunks for meta's texts: Latin-1 text in tEXt (zTXt when long), other text in
// iTXt; the Photoshop resources in a raw profile, as exiv2 writes them. Their strings live in
// strings.
void PngTextChunks(const TPictureMeta& meta, std::deque<std::string>& strings,
                   std::vector<png_text>& texts);
