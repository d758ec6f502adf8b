#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// What a file carried besides its pixels and that the program keeps with the picture: the
// colour profile the pixels are stored in and the description blocks of a photo. Shared and
// never changed once made, so pictures copied from each other hold the same record.
struct TPictureMeta {
    std::vector<std::uint8_t> iccProfile; // a whole ICC profile, as embedded in the file
    std::vector<std::uint8_t> exif;       // TIFF-structured EXIF data, from its "II"/"MM" on
    std::vector<std::uint8_t> xmp;        // the XMP packet (XML text)
    // What a JPEG file held beyond its main XMP packet, which names it by this GUID: a
    // serialization of its own (see files/XmpExtension.h); empty when there was none.
    std::vector<std::uint8_t> xmpExtension;
    std::string xmpExtensionGuid;

    bool Empty() const { return iccProfile.empty() && exif.empty() && xmp.empty(); }
};

using TPictureMetaPtr = std::shared_ptr<const TPictureMeta>;
