#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <jpeglib.h>

#include "files/JpegMetadata.h"

// XMP beyond one JPEG segment. A writer whose packet does not fit one APP1 segment stores a
// main packet that names, in xmpNote:HasExtendedXMP, a GUID (the MD5 digest of the rest in
// upper-case hex), and the rest as a serialization of its own, without the packet wrapper,
// in APP1 segments of "http://ns.adobe.com/xmp/extension/" and a 0 byte, the GUID (32 bytes),
// the whole extension's length and the piece's offset in it (4 bytes each, big-endian), then
// the piece.

struct XmpExtension {
    std::vector<std::uint8_t> data; // the whole serialization; empty when there is none
    std::string guid;
};

// The extension that mainXmp names, put together from its pieces among the saved markers in
// the order of their offsets. Pieces of other GUIDs are passed over; when the pieces of the
// named one disagree on the length, overlap, leave a gap or fall short, there is none. Its
// size is that of pieces present in the file, never only a length a piece declares.
XmpExtension ExtensionFromMarkers(jpeg_saved_marker_ptr markers,
                                  const std::vector<std::uint8_t>& mainXmp);

// The segments that carry the extension, after the main packet. None when it is too large
// for the 32-bit length.
std::vector<JpegMarker> ExtensionMarkers(const XmpExtension& extension);

// The GUID a writer gives the extension: the MD5 digest of its bytes, in upper-case hex.
std::string ExtensionGuid(const std::vector<std::uint8_t>& data);
