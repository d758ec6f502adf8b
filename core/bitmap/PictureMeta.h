#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// How many pixels make a length of the picture as its file says: per inch, per centimetre, or
// only the pixels' aspect (x : y) where the file gives no unit. The numbers are the file's
// own, in its own unit (a PNG file's pixels per metre become pixels per centimetre), so that
// a file read and written again in its own format says the same.
struct TResolution {
    enum Unit : std::uint8_t { None, Inch, Centimetre };
    double x = 0, y = 0;
    Unit unit = None;

    bool Known() const { return x > 0 && y > 0; }
    // In pixels per metre, for files that count in metres (PNG, BMP); the aspect alone as it is.
    double PerMetreX() const { return x * Scale(); }
    double PerMetreY() const { return y * Scale(); }
    double Scale() const {
        return unit == Inch ? 10000.0 / 254.0 : unit == Centimetre ? 100.0 : 1.0;
    }
};

// A text a file carries beside the picture: a PNG text chunk's keyword (Comment, Title,
// Author, Description, Copyright, Creation Time, Software, ...) and its text in UTF-8, with
// the language an international text chunk gave. A JPEG file's comment (COM segment) is the
// keyword Comment.
struct TPictureText {
    std::string keyword;
    std::string text;
    std::string language;
};

// A PNG colour chunk (gAMA, cHRM, sRGB or cICP) as the file held it: its type and data.
struct TColourChunk {
    char type[4];
    std::vector<std::uint8_t> data;
};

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
    // Photoshop's image resources ("8BIM" blocks, the IPTC record among them), as a JPEG
    // file's APP13 segments hold them after their "Photoshop 3.0" name, joined.
    std::vector<std::uint8_t> photoshop;
    std::vector<TPictureText> texts;
    TResolution resolution;
    // The colour chunks of a PNG file, kept for PNG files, and the ICC profile that says the
    // same (made with LittleCMS) for the view and for files that hold only profiles; empty
    // when the chunks say nothing a profile can. It stands before iccProfile where the chunks
    // outrank the file's profile (cICP does).
    std::vector<TColourChunk> colourChunks;
    std::vector<std::uint8_t> chunkProfile;

    // The profile the pixels are stored in, as far as the file says.
    const std::vector<std::uint8_t>& Profile() const {
        return chunkProfile.empty() ? iccProfile : chunkProfile;
    }
    bool Empty() const {
        return iccProfile.empty() && exif.empty() && xmp.empty() && photoshop.empty() &&
               texts.empty() && !resolution.Known() && colourChunks.empty();
    }
};

using TPictureMetaPtr = std::shared_ptr<const TPictureMeta>;
