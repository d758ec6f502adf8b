/*
 * Collects a PNG file's metadata chunks while its bytes stream past, and builds the text chunks
 * for writing one. TrackPngChunks is fed every piece the reader takes and stores the wanted chunks
 * in the tracker's kept list. Once the trailing chunks have been read, ReadKeptPngChunks parses
 * that list into a TPictureMeta. Both draw on the same budget in the tracker, which goes down for
 * stored bytes and again for inflated text. PngTextChunks goes the other way, from a TPictureMeta
 * to libpng's text records.
 */
#include "files/PngChunks.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <optional>
#include <zlib.h>

#include "files/PngRawProfile.h"
#include "files/TextEncoding.h"

namespace {

constexpr char RawProfileKeyword[] = "Raw profile type ";
constexpr const char* XmpKeyword = PngXmpKeyword;

// Compares exactly four bytes, because the chunk types held in the tracker and in kept chunks have
// no terminating null.
bool TypeIs(const char* type, const char* name) {
    return std::memcmp(type, name, 4) == 0;
}

bool TextChunk(const char* type) {
    return TypeIs(type, "tEXt") || TypeIs(type, "zTXt") || TypeIs(type, "iTXt");
}

// The text keywords the program carries, as the PNG standard spells them.
const char* const CarriedKeywords[] = {"Title",         "Author",   "Description", "Copyright",
                                       "Creation Time", "Software", "Disclaimer",  "Warning",
                                       "Source",        "Comment"};

// The standard spelling of a carried keyword, which some writers give in lower case
// (ImageMagick's "comment"); nothing for another keyword.
const char* CarriedKeyword(const std::string& key) {
    // The lengths are compared first, so std::equal cannot run past k. The result points into the
    // table, not into key, so it outlives the key it was found for.
    for (const char* k : CarriedKeywords)
        if (key.size() == std::strlen(k) &&
            std::equal(key.begin(), key.end(), k, [](char a, char b) {
                return std::tolower(static_cast<unsigned char>(a)) ==
                       std::tolower(static_cast<unsigned char>(b));
            }))
            return k;
    return nullptr;
}

// The text keywords the program uses or carries.
bool KeptKeyword(const std::string& key) {
    if (key == XmpKeyword || CarriedKeyword(key))
        return true;
    // With a start position of 0, rfind tests for the prefix alone and does not search the rest of
    // the key.
    if (key.rfind(RawProfileKeyword, 0) != 0)
        return false;
    // sizeof counts the terminating null, hence the - 1: 17 characters are cut, and "Raw profile
    // type exif" leaves "exif".
    const std::string kind = key.substr(sizeof RawProfileKeyword - 1);
    return kind == "exif" || kind == "APP1" || kind == "xmp" || kind == "icc" || kind == "icm" ||
           kind == "iptc" || kind == "8bim";
}

// Takes a chunk into the budget, or passes it over when the budget has no room for it.
bool Budget(PngChunkTracker& t, std::size_t bytes) {
    // A refusal leaves the budget as it was, so a smaller chunk later on may still fit. The
    // overBudget flag stays set and makes the decoder note a warning.
    if (bytes > t.budget) {
        t.overBudget = true;
        return false;
    }
    t.budget -= bytes;
    return true;
}

// A text chunk's parts: its keyword and text (Latin-1 for tEXt and zTXt, UTF-8 for iTXt),
// inflated; the language of an iTXt chunk.
struct ChunkText {
    std::string keyword, text, language;
    bool utf8 = false;
};

// Inflates zlib data, at most limit bytes of it (tooLarge when it gives more); false when it
// is broken or too large.
bool Inflate(const std::uint8_t* p, std::size_t n, std::size_t limit, std::string& out,
             bool& tooLarge) {
    z_stream z{};
    if (inflateInit(&z) != Z_OK)
        return false;
    z.next_in = const_cast<Bytef*>(p); // zlib only reads its input through next_in
    z.avail_in = uInt(n);
    char buffer[16384];
    int status = Z_OK;
    // All the input is handed over at once and the output is drained a buffer at a time. Data that
    // stops early ends the loop with Z_BUF_ERROR, and damaged data with another code, so reaching
    // Z_STREAM_END is the one success.
    while (status == Z_OK) {
        z.next_out = reinterpret_cast<Bytef*>(buffer);
        z.avail_out = sizeof buffer;
        status = inflate(&z, Z_NO_FLUSH);
        const std::size_t got = sizeof buffer - z.avail_out;
        // Tested before appending, so out never grows beyond limit. With a limit of 20000, a first
        // full buffer of 16384 bytes is kept and a second full one is refused.
        if (out.size() + got > limit) {
            tooLarge = true;
            // Overwrites the status because the stream may have ended in this very piece, which
            // would otherwise count as success.
            status = Z_MEM_ERROR;
            break;
        }
        out.append(buffer, got);
        if (status == Z_BUF_ERROR && z.avail_in == 0)
            break;
    }
    inflateEnd(&z);
    return status == Z_STREAM_END;
}

// The text of a kept text chunk, its inflated bytes taken from the budget; nothing when it is
// broken or the budget has no room for it.
std::optional<ChunkText> ParseText(PngChunkTracker& t, const PngKeptChunk& c) {
    const std::vector<std::uint8_t>& d = c.data;
    const auto nul = std::find(d.begin(), d.end(), 0);
    if (nul == d.end())
        return std::nullopt;
    ChunkText out;
    out.keyword.assign(d.begin(), nul);
    std::size_t at = std::size_t(nul - d.begin()) + 1;
    bool compressed = false;
    if (TypeIs(c.type, "zTXt")) {
        // One byte follows the keyword's null in a zTXt chunk, the compression method, and 0
        // (deflate) is the one that PNG defines.
        if (at >= d.size() || d[at] != 0)
            return std::nullopt;
        ++at;
        compressed = true;
    } else if (TypeIs(c.type, "iTXt")) {
        // A compression flag and a method byte come before the language. For the keyword "Title"
        // the null is at 5, the flag at 6, the method at 7, and the language starts at 8. The
        // check also keeps the search below from starting past the end.
        if (at + 2 > d.size())
            return std::nullopt;
        compressed = d[at] != 0;
        at += 2;
        const auto langEnd = std::find(d.begin() + std::ptrdiff_t(at), d.end(), 0);
        if (langEnd == d.end())
            return std::nullopt;
        out.language.assign(d.begin() + std::ptrdiff_t(at), langEnd);
        const auto keyEnd = std::find(langEnd + 1, d.end(), 0); // the translated keyword
        if (keyEnd == d.end())
            return std::nullopt;
        at = std::size_t(keyEnd - d.begin()) + 1;
        out.utf8 = true;
    }
    if (!compressed) {
        // at may equal the size here, which gives an empty text; ReadKeptPngChunks leaves such a
        // text out unless it is an XMP packet or a raw profile.
        out.text.assign(d.begin() + std::ptrdiff_t(at), d.end());
        return out;
    }
    bool tooLarge = false;
    // The limit is what the budget has left at this point. The compressed bytes were already
    // charged when the chunk was tracked, so a compressed text pays for both its forms.
    const bool inflated = Inflate(d.data() + at, d.size() - at, t.budget, out.text, tooLarge);
    // What was inflated is spent even when the text is not kept, so that the work of all the
    // chunks together stays within the budget too.
    t.budget -= std::min(t.budget, out.text.size());
    if (!inflated) {
        t.overBudget = t.overBudget || tooLarge;
        return std::nullopt;
    }
    return out;
}

std::vector<std::uint8_t> Bytes(const std::string& s) {
    return std::vector<std::uint8_t>(s.begin(), s.end());
}

// A Photoshop resource block holding an IPTC record, for a raw profile of the record alone.
std::vector<std::uint8_t> IptcResource(const std::vector<std::uint8_t>& iptc) {
    std::vector<std::uint8_t> out = {'8', 'B', 'I', 'M', 0x04, 0x04, 0, 0};
    // The length is stored high byte first and leaves out the padding: a 5-byte record makes a
    // block of 12 + 5 = 17 bytes, padded to 18, while the stored length stays 5.
    const std::uint32_t n = std::uint32_t(iptc.size());
    for (int shift : {24, 16, 8, 0})
        out.push_back(std::uint8_t(n >> shift));
    out.insert(out.end(), iptc.begin(), iptc.end());
    if (out.size() % 2)
        out.push_back(0);
    return out;
}

} // namespace

bool TrackPngChunks(PngChunkTracker& t, const std::uint8_t* p, std::size_t n) {
    // Pieces may end anywhere, even inside a header, so all progress lives in t and not in locals.
    // Each turn takes bytes from just one part of a chunk: its 8-byte header, then its data, then
    // its 4-byte check value. A chunk without data goes straight from header to check value.
    while (n > 0) {
        std::size_t take;
        if (t.headerHave < 8) {
            take = std::min<std::size_t>(n, std::size_t(8 - t.headerHave));
            std::memcpy(t.header + t.headerHave, p, take);
            t.headerHave += int(take);
            if (t.headerHave == 8) {
                t.length = std::uint32_t(t.header[0]) << 24 | std::uint32_t(t.header[1]) << 16 |
                           std::uint32_t(t.header[2]) << 8 | t.header[3];
                std::memcpy(t.type, t.header + 4, 4);
                // What is left for data after this header and the check value; t.pos does not
                // count take yet. With end at 100 and a header finishing at 41, rest is 55, so a
                // length of 56 is a fault. It is signed because fewer than 4 bytes may remain.
                const std::int64_t rest = t.end - (t.pos + std::int64_t(take)) - 4;
                if (std::int64_t{t.length} > rest) {
                    // The type comes from the file and may hold any bytes, so whatever is not a
                    // letter is shown as a question mark in the message.
                    std::string name(t.type, 4);
                    for (char& c : name)
                        if (!std::isalpha(static_cast<unsigned char>(c)))
                            c = '?';
                    t.fault = "the PNG file is truncated (its " + name + " chunk of " +
                              std::to_string(t.length) + " bytes is longer than the " +
                              std::to_string(std::max<std::int64_t>(rest, 0)) +
                              " bytes left in the file)";
                    // The caller turns this into a libpng error and reports t.fault. Returning
                    // here means no budget is charged and no room is reserved for a length the
                    // file cannot hold.
                    return false;
                }
                t.dataLeft = t.length;
                t.crcLeft = 4;
                t.data.clear();
                const bool colour = TypeIs(t.type, "gAMA") || TypeIs(t.type, "cHRM") ||
                                    TypeIs(t.type, "sRGB") || TypeIs(t.type, "cICP");
                // Colour and eXIf chunks are charged at their full length at once. A text chunk
                // waits until its keyword is known, so an unwanted one costs no budget. An empty
                // text chunk never leaves Deciding and is dropped at its check value.
                if (TextChunk(t.type))
                    t.mode = PngChunkTracker::Deciding;
                else if ((colour || TypeIs(t.type, "eXIf")) && Budget(t, t.length))
                    t.mode = PngChunkTracker::Keep;
                else
                    t.mode = PngChunkTracker::Skip;
            }
        } else if (t.dataLeft > 0) {
            take = std::min<std::size_t>(n, t.dataLeft);
            if (t.mode != PngChunkTracker::Skip) {
                // A text chunk is kept or passed over by its keyword (at most 79 bytes).
                const std::size_t room = t.mode == PngChunkTracker::Keep
                                             ? take
                                             : std::min<std::size_t>(take, 80 - t.data.size());
                t.data.insert(t.data.end(), p, p + room);
                // 80 bytes hold the longest keyword and its null, so the choice is made there, or
                // at the end of a shorter chunk. If no null has turned up by then, the chunk is
                // skipped.
                if (t.mode == PngChunkTracker::Deciding &&
                    (t.data.size() == 80 || t.data.size() == t.length)) {
                    const auto nul = std::find(t.data.begin(), t.data.end(), 0);
                    const bool kept = nul != t.data.end() &&
                                      KeptKeyword(std::string(t.data.begin(), nul)) &&
                                      Budget(t, t.length);
                    t.mode = kept ? PngChunkTracker::Keep : PngChunkTracker::Skip;
                    if (kept) {
                        // Reserving the declared length is reasonable by now, as it has passed
                        // both the check against the rest of the data and the budget.
                        t.data.reserve(t.length);
                        // The bytes of this piece beyond the first 80 must follow now, since p
                        // moves past them: for a piece of 200 bytes on an empty buffer, room is 80
                        // and the other 120 are added here.
                        t.data.insert(t.data.end(), p + room, p + take);
                    } else {
                        t.data.clear();
                    }
                }
            }
            t.dataLeft -= std::uint32_t(take);
        } else {
            take = std::min<std::size_t>(n, std::size_t(t.crcLeft));
            std::memcpy(t.crc + (4 - t.crcLeft), p, take);
            t.crcLeft -= int(take);
            if (t.crcLeft == 0) {
                if (t.mode == PngChunkTracker::Keep) {
                    // A chunk that fails its check is passed over, as libpng passes over a
                    // damaged ancillary chunk.
                    uLong sum = crc32(0, reinterpret_cast<const Bytef*>(t.type), 4);
                    // The check value covers the type and the data but not the length field. A
                    // chunk that fails it does not get its share of the budget back.
                    sum = crc32(sum, t.data.data(), uInt(t.data.size()));
                    const std::uint32_t stored = std::uint32_t(t.crc[0]) << 24 |
                                                 std::uint32_t(t.crc[1]) << 16 |
                                                 std::uint32_t(t.crc[2]) << 8 | t.crc[3];
                    if (sum == stored) {
                        PngKeptChunk& k = t.kept.emplace_back();
                        std::memcpy(k.type, t.type, 4);
                        k.data = std::move(t.data);
                    }
                }
                t.data = {};
                t.mode = PngChunkTracker::Skip;
                // Makes the next byte the start of a new header. The length, type and counters are
                // set again once that header is complete.
                t.headerHave = 0;
            }
        }
        p += take;
        n -= take;
        t.pos += std::int64_t(take);
    }
    return true;
}

// The caller fills in meta.iccProfile from the iCCP chunk beforehand, because a raw ICC profile is
// taken only where that is still empty.
void ReadKeptPngChunks(PngChunkTracker& t, TPictureMeta& meta) {
    // Raw profiles are set aside until every kept chunk has been seen, so a standard chunk wins
    // over them wherever it stands in the file.
    std::vector<ChunkText> rawProfiles;
    for (const PngKeptChunk& c : t.kept) {
        if (TypeIs(c.type, "eXIf")) {
            if (meta.exif.empty())
                meta.exif = c.data;
            continue;
        }
        if (!TextChunk(c.type)) {
            TColourChunk colour;
            std::memcpy(colour.type, c.type, 4);
            colour.data = c.data;
            meta.colourChunks.push_back(std::move(colour));
            continue;
        }
        std::optional<ChunkText> text = ParseText(t, c);
        if (!text)
            continue;
        if (text->keyword == XmpKeyword) {
            if (meta.xmp.empty())
                meta.xmp = Bytes(text->text);
        } else if (text->keyword.rfind(RawProfileKeyword, 0) == 0) {
            rawProfiles.push_back(std::move(*text));
        } else if (!text->text.empty()) {
            // CarriedKeyword cannot return null here: KeptKeyword let through the XMP keyword, raw
            // profiles and carried keywords alone, and the first two were handled above. Text that
            // is not UTF-8 already is converted, so meta holds one encoding.
            meta.texts.push_back(
                {CarriedKeyword(text->keyword),
                 text->utf8 ? text->text : Latin1ToUtf8(text->text.data(), text->text.size()),
                 text->language});
        }
    }
    // Kept apart from meta.photoshop until the end, since an "iptc" profile may come before or
    // after it. The larger of the two is then used, and the "iptc" one on a tie.
    std::vector<std::uint8_t> resources; // "8bim": every Photoshop resource
    for (ChunkText& text : rawProfiles) {
        const std::string kind = text.keyword.substr(sizeof RawProfileKeyword - 1);
        const bool exif = kind == "exif" || kind == "APP1";
        const bool xmp = kind == "xmp";
        const bool icc = kind == "icc" || kind == "icm";
        const bool iptc = kind == "iptc", ps = kind == "8bim";
        // Passes over a profile whose place is taken, before the work of decoding it. One that
        // fails to decode leaves its place empty, so a later profile of the same kind can still
        // fill it.
        if (!(exif && meta.exif.empty()) && !(xmp && meta.xmp.empty()) &&
            !(icc && meta.iccProfile.empty()) && !(iptc && meta.photoshop.empty()) &&
            !(ps && resources.empty()))
            continue;
        std::optional<std::vector<std::uint8_t>> bytes =
            RawProfileBytes(text.text.data(), text.text.size());
        if (!bytes || bytes->empty())
            continue;
        if (exif) {
            if (auto tiff = RawProfileExif(std::move(*bytes)))
                meta.exif = std::move(*tiff);
        } else if (xmp) {
            meta.xmp = std::move(*bytes);
        } else if (icc) {
            meta.iccProfile = std::move(*bytes);
        } else if (iptc) {
            // Photoshop's resources as exiv2 writes them, or the IPTC record alone.
            const bool blocks = bytes->size() >= 4 && std::memcmp(bytes->data(), "8BIM", 4) == 0;
            meta.photoshop = blocks ? std::move(*bytes) : IptcResource(*bytes);
        } else {
            // Only "8bim" reaches this branch, as KeptKeyword admits no kinds beyond those named
            // above.
            resources = std::move(*bytes);
        }
    }
    // Every resource where ImageMagick kept them apart from the IPTC record.
    if (!resources.empty() && (meta.photoshop.empty() || resources.size() > meta.photoshop.size()))
        meta.photoshop = std::move(resources);
}

std::string PngRawProfileText(const char* name, const std::vector<std::uint8_t>& bytes) {
    static const char digits[] = "0123456789abcdef";
    char head[64];
    // For 40 bytes named "IPTC profile" this gives a line feed, the name, then 40 right-aligned in
    // 8 columns. With a length of up to 8 digits, a name of at most 52 characters fits in head;
    // snprintf cuts the end off anything longer.
    std::snprintf(head, sizeof head, "\n%s\n%8zu\n", name, bytes.size());
    std::string out = head;
    out.reserve(out.size() + bytes.size() * 2 + bytes.size() / 36 + 2);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        out += digits[bytes[i] >> 4];
        out += digits[bytes[i] & 15];
        // The last byte ends its line too, without doubling the line feed: 36 bytes make one line,
        // 37 make two, and none leave the heading alone.
        if (i % 36 == 35 || i + 1 == bytes.size())
            out += '\n';
    }
    return out;
}

void PngTextChunks(const TPictureMeta& meta, std::deque<std::string>& strings,
                   std::vector<png_text>& texts) {
    // The png_text records point into these strings. A deque does not move its elements on
    // push_back, while a vector could, and would take a short string's characters along. The
    // caller must keep strings alive and unchanged until libpng has copied the texts.
    auto keep = [&](std::string s) -> png_charp {
        strings.push_back(std::move(s));
        return strings.back().data();
    };
    // Text in Latin-1 goes into tEXt (zTXt when long), other text into iTXt; the
    // Photoshop resources into a raw profile, as exiv2 writes them.
    for (const TPictureText& t : meta.texts) {
        // PNG allows keywords of 1 to 79 bytes; a text with any other is left out of the file.
        if (t.keyword.empty() || t.keyword.size() > 79)
            continue;
        png_text text{};
        text.key = keep(t.keyword);
        // A text with a language goes into iTXt even when Latin-1 could hold it, because tEXt and
        // zTXt have no field for the language.
        const std::optional<std::string> latin1 =
            t.language.empty() ? Latin1Of(t.text) : std::nullopt;
        // Counts the bytes held in meta, not those of the Latin-1 form; exactly 1024 still goes
        // uncompressed.
        const bool longText = t.text.size() > 1024;
        if (latin1) {
            text.compression = longText ? PNG_TEXT_COMPRESSION_zTXt : PNG_TEXT_COMPRESSION_NONE;
            text.text = keep(*latin1);
        } else {
            text.compression = longText ? PNG_ITXT_COMPRESSION_zTXt : PNG_ITXT_COMPRESSION_NONE;
            text.text = keep(t.text);
            text.lang = keep(t.language);
        }
        texts.push_back(text);
    }
    if (!meta.photoshop.empty()) {
        png_text text{};
        text.compression = PNG_TEXT_COMPRESSION_zTXt;
        // The name says iptc although whole resource blocks may be inside; on reading,
        // ReadKeptPngChunks tells them from a lone record by their leading "8BIM".
        text.key = keep("Raw profile type iptc");
        text.text = keep(PngRawProfileText("IPTC profile", meta.photoshop));
        texts.push_back(text);
    }
}
