#pragma once

#include <QString>
#include <QStringList>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "files/OutputFile.h"

class ByteSource;
class TBitmap;

// How a picture is saved in a format with a quality, as the save dialog or --quality chose
// it: 0 and false are the format's own default.
struct TSaveChoice {
    int Quality = 0;       // 1 to 100
    bool Lossless = false; // for a format that offers it beside its quality (WebP, JPEG XL)
};

// What a file format can hold beside the pixels.
struct TFormatHolds {
    bool Alpha = false;   // a straight alpha channel
    bool Palette = false; // colour numbers with a palette
    bool Profile = false; // an ICC colour profile
    bool Exif = false;
    bool Xmp = false;
    bool Iptc = false;         // Photoshop's resources, the IPTC record among them
    bool Comment = false;      // a comment
    bool Texts = false;        // other texts: title, author, description, copyright, ...
    bool Resolution = false;   // pixels per inch or metre
    bool ColourChunks = false; // PNG's gAMA, cHRM, sRGB and cICP (elsewhere: a profile)
};

// One file format, declared once in its codec's own file and listed by the build (the
// formats of core/files/CMakeLists.txt, in the order of the dialogs' type lists). Everything
// that offers or tells apart formats follows this list: the file dialogs' entries, opening and
// saving by entry, the open dialog's preview, pictavo-cli's --format and its choice by
// extension, the desktop entry's MIME types (checked by a test) and the fuzz targets.
struct TPictureFormat {
    const char* Name;                    // lower case, as --format takes it: "jpeg"
    std::vector<std::string> Aliases;    // other words --format takes for it: "jpg"
    const char* DialogEntry;             // its entry in the file dialogs: "JPEG(*.jpg)"
    std::vector<std::string> Extensions; // with the dot, lower case, the usual one first
    std::vector<std::string> MimeTypes;
    TFormatHolds Holds;
    int DefaultQuality = 0; // the quality it is saved at, 1 to 100; 0 for a format without one

    // Whether the file's first bytes (at most SniffBytes; fewer for a shorter file) are this
    // format's. Null for a format that is only taken when no other's bytes match.
    bool (*Sniff)(const std::uint8_t* head, std::size_t size) = nullptr;
    // Reads the whole file src holds into out; name only appears in messages. Fails with
    // Exception and leaves out as it was.
    void (*Load)(ByteSource& src, const QString& name, TBitmap& out) = nullptr;
    // The same for data in memory, under a lower size limit (for the fuzz targets).
    void (*LoadMemory)(const std::uint8_t* data, std::size_t size, const QString& name,
                       TBitmap& out, std::int64_t maxPixelBytes) = nullptr;
    // The whole file made ready to be written (null for a format that is only read). The
    // returned writing may read the picture, which must outlive it.
    EncodedFile (*Save)(const TBitmap& picture, const QString& name) = nullptr;
    // Whether a picture saved and read again has the same pixels (the fuzz targets check it).
    bool Lossless = false;

    // The open dialog's preview: a picture that covers fitW x fitH at least, read with no more
    // than PreviewMaxBytes (files/PicturePreview.h; none, out left empty, when that is not
    // enough), the whole picture's upright size and how the file stores it. Null: the whole
    // picture is read.
    void (*Preview)(ByteSource& src, const QString& name, int fitW, int fitH, TBitmap& out,
                    int& width, int& height, QString& description) = nullptr;
    // How the file stores its picture, for a preview that read it whole ("BMP, 8 bits per
    // pixel"); null: the format's name in capitals.
    QString (*Describe)(ByteSource& src) = nullptr;
    // For a format of at most a palette's colours (GIF): whether it holds the picture as it
    // is. One it does not hold is offered reduced to ReduceTo colours with dithering (the
    // window asks; pictavo-cli refuses, naming --reduce-colours). Null: it holds any picture.
    bool (*Takes)(const TBitmap& picture) = nullptr;
    int ReduceTo = 0;

    // Saving at a chosen quality (DefaultQuality is the one Save takes), or lossless where
    // OffersLossless; null for a format without a quality.
    EncodedFile (*SaveChosen)(const TBitmap& picture, const QString& name,
                              const TSaveChoice& choice) = nullptr;
    bool OffersLossless = false;
};

// How many first bytes sniffing looks at.
constexpr std::size_t SniffBytes = 16;

// Every format, in the order of the dialogs' type lists.
const std::vector<const TPictureFormat*>& PictureFormats();

// The format of a type entry, counted from 1 as the dialogs count them; null for any other.
const TPictureFormat* FormatOfEntry(int entry);
// The entry of a format, counted from 1.
int EntryOfFormat(const TPictureFormat& format);
// The format --format names (its name or an alias, in any case); null when none is.
const TPictureFormat* FormatNamed(std::string_view name);
// The format a file name's extension names (in any case); null when none does.
const TPictureFormat* FormatOfFileName(const std::string& fileName);
// What the content says: the first format whose sniffing knows the file's first bytes, else
// the first entry's format.
const TPictureFormat& SniffFormat(ByteSource& src);
// The first format whose sniffing knows the file's first bytes; null when none does.
const TPictureFormat* SniffedFormat(ByteSource& src);

// The open dialog's last entry, after every format's: every extension of every format, each
// file opened by its content, as the first entry opens it.
QString AllPicturesDialogEntry();
// Its number, counted from 1 as the dialogs count them: one past the last format's.
int AllPicturesEntry();

// The entries of the file dialogs' type lists: every format's for opening, those of the
// formats that are written too for saving (in the same order, so an entry names one format
// in both).
QStringList PictureDialogEntries(bool writtenOnly = false);
// The extensions of the formats that are written, as in "(known: .bmp, .jpg, .jpeg, .png)".
std::string KnownExtensions();
