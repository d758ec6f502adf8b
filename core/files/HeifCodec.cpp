// HEIF (HEIC) and AVIF through libheif and its decoder plugins (libde265 for HEVC, dav1d or
// aom for AV1): the primary image with its transformations (rotation, mirroring, crop)
// applied, alpha, 8 to 12 bits rounded to 8. AVIF is written through libheif's AV1 encoder.
// The colour profile, EXIF and XMP travel as the file's metadata blocks.

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <libheif/heif.h>

#include "base/Exception.h"
#include "base/Parallel.h"
#include "bitmap/TBitmap.h"
#include "files/ByteSource.h"
#include "files/FileError.h"
#include "files/HeifCodec.h"
#include "files/OutputFile.h"
#include "files/PictureFormat.h"
#include "files/SavedMetadata.h"

namespace {

// Opens HEIF and AVIF files and writes AVIF, both through libheif. Load or a LoadMemory entry
// hands the whole file as one block of memory to Decode, which checks the brand and the size, has
// libheif decode the primary image to interleaved RGB or RGBA, swaps it into the bitmap's
// blue-first order and attaches what MetaOf finds. EncodeAvif goes the other way and gathers the
// file in a vector through WriteOut. libheif's objects are held by unique_ptr with the deleters
// below, so a throw at any step frees them.
constexpr int AvifDefaultQuality = 90;

// The brand of an ISO media file's ftyp box, or nothing.
std::string Brand(const std::uint8_t* head, std::size_t size) {
    // The box starts with four bytes of length, which are not looked at, then "ftyp", then the
    // main brand in bytes 8 to 11, so 12 bytes are needed. A shorter head is accepted by neither
    // IsAvif nor IsHeif.
    if (size < 12 || std::memcmp(head + 4, "ftyp", 4) != 0)
        return {};
    return std::string(reinterpret_cast<const char*>(head + 8), 4);
}

// Goes by the main brand alone; the list of compatible brands after it is not read. A file whose
// main brand is mif1 therefore counts as HEIF, even if it lists avif as compatible.
bool IsAvif(const std::uint8_t* head, std::size_t size) {
    const std::string b = Brand(head, size);
    return b == "avif" || b == "avis";
}

bool IsHeif(const std::uint8_t* head, std::size_t size) {
    const std::string b = Brand(head, size);
    return b == "heic" || b == "heix" || b == "hevc" || b == "hevx" || b == "heim" || b == "heis" ||
           b == "mif1" || b == "msf1";
}

// The deleters let each object be owned right after its call succeeded. In Decode the owners are
// destroyed in reverse order: the image first, the context last.
struct ContextFree {
    void operator()(heif_context* c) const { heif_context_free(c); }
};
struct HandleFree {
    void operator()(heif_image_handle* h) const { heif_image_handle_release(h); }
};
struct ImageFree {
    void operator()(heif_image* i) const { heif_image_release(i); }
};
struct OptionsFree {
    void operator()(heif_decoding_options* o) const { heif_decoding_options_free(o); }
};
struct EncoderFree {
    void operator()(heif_encoder* e) const { heif_encoder_release(e); }
};

// libheif's message with a stand-by text for a null pointer, in the form the error texts here put
// in brackets.
std::string Reason(const heif_error& e) {
    return AsReason(e.message ? e.message : "unknown error");
}

// Collects the colour profile, the first usable EXIF block and the first XMP block. A block that
// is too large or cannot be read is left out and does not stop the picture from opening. Returns
// null when nothing was found, so the bitmap carries no empty metadata.
TPictureMetaPtr MetaOf(heif_image_handle* h) {
    auto meta = std::make_shared<TPictureMeta>();
    const std::size_t iccSize = heif_image_handle_get_raw_color_profile_size(h);
    // The size comes from the file, so it is limited to below 64 MiB before memory is taken for
    // it.
    if (iccSize > 0 && iccSize < (std::size_t{64} << 20)) {
        meta->iccProfile.resize(iccSize);
        // After a failed read the buffer holds no real profile, so it is emptied and counts as
        // absent.
        if (heif_image_handle_get_raw_color_profile(h, meta->iccProfile.data()).code !=
            heif_error_Ok)
            meta->iccProfile.clear();
    }
    const int n = heif_image_handle_get_number_of_metadata_blocks(h, nullptr);
    // A negative count would become a huge size when converted, so it is raised to 0 first.
    std::vector<heif_item_id> ids(std::size_t(std::max(n, 0)));
    if (n > 0)
        heif_image_handle_get_list_of_metadata_block_IDs(h, nullptr, ids.data(), n);
    for (heif_item_id id : ids) {
        const std::string type = heif_image_handle_get_metadata_type(h, id);
        const std::string content = heif_image_handle_get_metadata_content_type(h, id);
        const std::size_t size = heif_image_handle_get_metadata_size(h, id);
        if (size == 0 || size > (std::size_t{64} << 20))
            continue;
        std::vector<std::uint8_t> bytes(size);
        if (heif_image_handle_get_metadata(h, id, bytes.data()).code != heif_error_Ok)
            continue;
        // More than four bytes are required because the offset itself takes four; this also keeps
        // size - 4 below from wrapping round.
        if (type == "Exif" && meta->exif.empty() && size > 4) {
            // Four bytes give the offset of the TIFF header after them.
            const std::uint32_t skip = std::uint32_t(bytes[0]) << 24 |
                                       std::uint32_t(bytes[1]) << 16 |
                                       std::uint32_t(bytes[2]) << 8 | bytes[3];
            // In a block of 100 bytes with offset 6, the EXIF data starts at byte 10 and is 90
            // bytes long. The offset may be 96 at most, which gives empty data; a larger one would
            // start past the end, and the block is passed over.
            if (skip <= size - 4)
                meta->exif.assign(bytes.begin() + 4 + skip, bytes.end());
        } else if (type == "mime" && content == "application/rdf+xml" && meta->xmp.empty()) {
            meta->xmp = std::move(bytes);
        }
    }
    if (meta->Empty())
        return nullptr;
    return meta;
}

void Decode(const std::uint8_t* data, std::size_t size, const QString& name, TBitmap& out,
            std::int64_t maxPixelBytes, bool avif) {
    // Either family is accepted whichever way avif is set, so a HEIC file opened as AVIF still
    // loads. The flag only chooses the wording of the refusal.
    if (!(avif ? IsAvif(data, size) : IsHeif(data, size)) && !IsAvif(data, size) &&
        !IsHeif(data, size))
        ThrowCannotOpen(name, avif ? "it is not an AVIF file" : "it is not a HEIF file");
    std::unique_ptr<heif_context, ContextFree> ctx(heif_context_alloc());
    if (!ctx)
        throw std::bad_alloc();
    // libheif's own limit on the sides, beside the program's check below.
    heif_context_set_maximum_image_size_limit(ctx.get(), int(MaxPictureSide));
    // libheif keeps pointing into data instead of copying it, so the memory must stay valid until
    // ctx is freed at the end of Decode. The callers hold their mapping or vector for the whole
    // call.
    heif_error e = heif_context_read_from_memory_without_copy(ctx.get(), data, size, nullptr);
    if (e.code != heif_error_Ok)
        ThrowCannotOpen(name, "the file is damaged (" + Reason(e) + ")");
    heif_image_handle* raw = nullptr;
    e = heif_context_get_primary_image_handle(ctx.get(), &raw);
    if (e.code != heif_error_Ok)
        ThrowCannotOpen(name, "the file has no primary image (" + Reason(e) + ")");
    std::unique_ptr<heif_image_handle, HandleFree> handle(raw);
    // Whether there is an alpha channel settles three things that must agree: the bitmap's format,
    // the layout asked of libheif and the number of channels copied.
    const bool alpha = heif_image_handle_has_alpha_channel(handle.get()) != 0;
    const TPixelFormat pf = alpha ? pf32bit : pf24bit;
    // The sides after the transformations; a rotation swaps them, so both orders are checked.
    const int w = heif_image_handle_get_width(handle.get());
    const int h = heif_image_handle_get_height(handle.get());
    OpenGuard(name, [&] {
        CheckPictureFits(w, h, pf, maxPixelBytes);
        CheckPictureFits(h, w, pf, maxPixelBytes);
    });
    // The options stay at libheif's defaults, under which it applies rotation, mirroring and crop
    // while decoding.
    std::unique_ptr<heif_decoding_options, OptionsFree> options(heif_decoding_options_alloc());
    if (!options)
        throw std::bad_alloc();
    heif_image* decoded = nullptr;
    e = heif_decode_image(handle.get(), &decoded, heif_colorspace_RGB,
                          alpha ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB,
                          options.get());
    // A codec or feature that libheif lacks on this system is told apart from bad data, so that
    // the user does not take a sound file for a damaged one.
    if (e.code != heif_error_Ok) {
        if (e.code == heif_error_Unsupported_feature || e.code == heif_error_Unsupported_filetype)
            ThrowCannotOpen(name, "its image cannot be decoded here (" + Reason(e) + ")");
        ThrowCannotOpen(name, "the image data is damaged (" + Reason(e) + ")");
    }
    std::unique_ptr<heif_image, ImageFree> image(decoded);
    // The size is taken from the decoded image, not from the handle, because these are the rows
    // that are copied.
    const int iw = heif_image_get_width(image.get(), heif_channel_interleaved);
    const int ih = heif_image_get_height(image.get(), heif_channel_interleaved);
    int stride = 0;
    const std::uint8_t* plane =
        heif_image_get_plane_readonly(image.get(), heif_channel_interleaved, &stride);
    const int bits = heif_image_get_bits_per_pixel_range(image.get(), heif_channel_interleaved);
    if (!plane || iw <= 0 || ih <= 0)
        ThrowCannotOpen(name, "the image data is damaged (no pixels were decoded)");
    // The earlier check used the sizes the handle announced; this one covers the size that is
    // really about to be allocated.
    OpenGuard(name, [&] { CheckPictureFits(iw, ih, pf, maxPixelBytes); });
    TBitmap tmp;
    tmp.Allocate(iw, ih, pf, false); // every byte is written below, the padding too
    const int channels = alpha ? 4 : 3;
    // More than 8 bits come as 16-bit samples (little-endian in memory), rounded here. The rows
    // are shared over the program's threads.
    const bool wide = bits > 8;
    // The largest sample value: 1023 for 10 bits, 4095 for 12. The samples are read as 16-bit
    // numbers, so bits is capped at 16.
    const std::uint32_t maxval = (1u << std::min(bits, 16)) - 1;
    // The start and the stride are fetched once, before the work is divided; each strip then finds
    // its rows by arithmetic.
    std::uint8_t* const base = tmp.ScanLine(0);
    const std::int64_t outStride = tmp.Stride();
    // Each strip writes only rows first to end - 1 and only reads the decoded plane, so the
    // threads need no locking.
    ForEachRowStrip(ih, MemoryPiecesFor(outStride * ih, ih), [&](int first, int end) {
        for (int y = first; y < end; ++y) {
            // stride is libheif's own and may be larger than the pixels of a row need, so rows are
            // found by it and not by iw * channels.
            const std::uint8_t* in = plane + std::size_t(y) * std::size_t(stride);
            std::uint8_t* o = base + std::int64_t(y) * outStride;
            // libheif gives red, green, blue and the bitmap keeps blue, green, red, so the outer
            // two change places. The two 8-bit layouts have loops of their own, without a test per
            // pixel.
            if (!wide && channels == 3) {
                for (int x = 0; x < iw; ++x, in += 3, o += 3)
                    o[0] = in[2], o[1] = in[1], o[2] = in[0];
            } else if (!wide) {
                for (int x = 0; x < iw; ++x, in += 4, o += 4)
                    o[0] = in[2], o[1] = in[1], o[2] = in[0], o[3] = in[3];
            } else {
                for (int x = 0; x < iw; ++x, o += channels) {
                    std::uint8_t s[4] = {0, 0, 0, 255};
                    for (int c = 0; c < channels; ++c) {
                        std::uint16_t v;
                        // Copied as bytes because the plane is a byte pointer; reading it through
                        // a 16-bit pointer would depend on its alignment.
                        std::memcpy(&v, in + (x * channels + c) * 2, 2);
                        // Scales to 0..255 and rounds to the nearest. With 10 bits, 512 gives
                        // (130560 + 511) / 1023 = 128, and 1023 gives 255. The product fits 32
                        // bits even for a 16-bit sample.
                        s[c] = std::uint8_t((std::uint32_t(v) * 255 + maxval / 2) / maxval);
                    }
                    o[0] = s[2], o[1] = s[1], o[2] = s[0];
                    if (alpha)
                        o[3] = s[3];
                }
            }
            // Each of the three loops leaves o just past the last pixel, so this clears what
            // remains of the row. Five 24-bit pixels take 15 bytes; with a stride of 16, one byte
            // is cleared. Allocate was told not to clear the memory, so these bytes would
            // otherwise hold leftovers.
            std::uint8_t* const rowEnd = base + (std::int64_t(y) + 1) * outStride;
            std::memset(o, 0, std::size_t(rowEnd - o));
        }
    });
    // The transformations are applied by libheif; an EXIF orientation is not applied again.
    tmp.SetMeta(MetaOf(handle.get()));
    out.TakeFrom(tmp);
}

// Brings the whole file into one block for Decode. A mapped file is used in place; otherwise it is
// read into a vector that lives until Decode returns, as libheif reads from it without a copy. A
// file of exactly 2 GiB still passes the limit.
void Load(ByteSource& src, const QString& name, TBitmap& out, bool avif) {
    constexpr std::int64_t MaxFileBytes = std::int64_t{1} << 31;
    if (src.Size() > MaxFileBytes)
        ThrowCannotOpen(name, "the file is too large");
    if (const std::uint8_t* mapped = src.Mapped()) {
        Decode(mapped, std::size_t(src.Size()), name, out, MaxPictureBytes, avif);
        return;
    }
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(src.Size()));
    OpenGuard(name, [&] { src.Read(0, bytes.data(), bytes.size()); });
    Decode(bytes.data(), bytes.size(), name, out, MaxPictureBytes, avif);
}

// libheif's write callback: appends each piece to the vector passed as user to heif_context_write,
// so it works however many pieces there are.
heif_error WriteOut(heif_context*, const void* data, size_t size, void* user) {
    auto* out = static_cast<std::vector<std::uint8_t>*>(user);
    const auto* p = static_cast<const std::uint8_t*>(data);
    out->insert(out->end(), p, p + size);
    return heif_error{heif_error_Ok, heif_suberror_Unspecified, "ok"};
}

} // namespace

// Takes both families. The brand only sets the flag for the error text, so data of neither kind is
// refused as not being a HEIF file.
void DecodeHeifMemory(const std::uint8_t* data, std::size_t size, const QString& name, TBitmap& out,
                      std::int64_t maxPixelBytes) {
    Decode(data, size, name, out, maxPixelBytes, IsAvif(data, size));
}

// The order of the steps is fixed by libheif: the pixels and the profile go into the image before
// encoding, EXIF and XMP are attached to the handle that encoding returns, and the file is written
// last.
std::vector<std::uint8_t> EncodeAvif(const TBitmap& pic, const QString& name, int quality) {
    if (pic.Empty())
        throw Exception("There is no picture to save.");
    // Asked first, because libheif can be built or installed without an AV1 encoder, and then no
    // work is done on the picture.
    if (!heif_have_encoder_for_format(heif_compression_AV1))
        ThrowCannotSave(name, "this system's libheif has no AV1 encoder");
    const int w = pic.Width(), h = pic.Height();
    // A 32-bit picture marked NoAlpha is written as plain RGB, so its fourth byte does not end up
    // as transparency.
    const bool alpha = pic.PixelFormat() == pf32bit && !pic.Storage().NoAlpha;
    // Left unset for a picture without metadata; an unset value adds no block to the file further
    // down.
    std::optional<std::vector<std::uint8_t>> exif, xmp;
    if (pic.Meta()) {
        exif = SavedExif(pic);
        xmp = SavedXmp(pic);
    }
    std::unique_ptr<heif_context, ContextFree> ctx(heif_context_alloc());
    if (!ctx)
        throw std::bad_alloc();
    heif_encoder* rawEncoder = nullptr;
    heif_error e =
        heif_context_get_encoder_for_format(ctx.get(), heif_compression_AV1, &rawEncoder);
    if (e.code != heif_error_Ok)
        ThrowCannotSave(name, "the AV1 encoder cannot start (" + Reason(e) + ")");
    std::unique_ptr<heif_encoder, EncoderFree> encoder(rawEncoder);
    // libheif's quality runs from 0 to 100, so a value outside is brought to the nearer end.
    heif_encoder_set_lossy_quality(encoder.get(), std::clamp(quality, 0, 100));
    heif_image* rawImage = nullptr;
    e = heif_image_create(w, h, heif_colorspace_RGB,
                          alpha ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB,
                          &rawImage);
    if (e.code != heif_error_Ok)
        ThrowCannotSave(name, Reason(e));
    std::unique_ptr<heif_image, ImageFree> image(rawImage);
    e = heif_image_add_plane(image.get(), heif_channel_interleaved, w, h, 8);
    if (e.code != heif_error_Ok)
        ThrowCannotSave(name, Reason(e));
    int stride = 0;
    std::uint8_t* plane = heif_image_get_plane(image.get(), heif_channel_interleaved, &stride);
    const int channels = alpha ? 4 : 3;
    for (int y = 0; y < h; ++y) {
        std::uint8_t* o = plane + std::size_t(y) * std::size_t(stride);
        for (int x = 0; x < w; ++x, o += channels) {
            // PixelColor gives 0xAARRGGBB for a pixel, so the loop needs no case for each bitmap
            // format. 0xFF112233 is stored as 11, 22, 33 and, with alpha, FF.
            const TPaletteEntry c = pic.PixelColor(x, y);
            o[0] = std::uint8_t(c >> 16), o[1] = std::uint8_t(c >> 8), o[2] = std::uint8_t(c);
            if (alpha)
                o[3] = std::uint8_t(c >> 24);
        }
    }
    // The profile belongs to the image and has to be set before the encoding call, which carries
    // it into the file.
    if (pic.Meta() && !pic.Meta()->iccProfile.empty())
        heif_image_set_raw_color_profile(image.get(), "prof", pic.Meta()->iccProfile.data(),
                                         pic.Meta()->iccProfile.size());
    heif_image_handle* rawHandle = nullptr;
    // The handle stands for the encoded image inside ctx; it is asked for because the metadata
    // blocks below are tied to it.
    e = heif_context_encode_image(ctx.get(), image.get(), encoder.get(), nullptr, &rawHandle);
    if (e.code != heif_error_Ok)
        ThrowCannotSave(name, "the AV1 encoder failed (" + Reason(e) + ")");
    std::unique_ptr<heif_image_handle, HandleFree> handle(rawHandle);
    if (exif)
        heif_context_add_exif_metadata(ctx.get(), handle.get(), exif->data(), int(exif->size()));
    if (xmp)
        heif_context_add_XMP_metadata(ctx.get(), handle.get(), xmp->data(), int(xmp->size()));
    std::vector<std::uint8_t> bytes;
    // The fields not set here stay zero. The last argument of heif_context_write comes back to
    // WriteOut as user, which is how the bytes reach the vector.
    heif_writer writer{};
    writer.writer_api_version = 1;
    writer.write = WriteOut;
    e = heif_context_write(ctx.get(), &writer, &bytes);
    if (e.code != heif_error_Ok)
        ThrowCannotSave(name, "the AVIF file cannot be written (" + Reason(e) + ")");
    return bytes;
}

extern const TPictureFormat PictureFormat_heif;
// Has no Save entry, unlike the AVIF table below: HEIF is opened here but not written. Its loaders
// pass false for avif, which affects only the text of a refusal.
const TPictureFormat PictureFormat_heif{
    .Name = "heif",
    .Aliases = {"heic"},
    .DialogEntry = "HEIF (*.heic *.heif)",
    .Extensions = {".heic", ".heif"},
    .MimeTypes = {"image/heic", "image/heif"},
    .Holds = {.Alpha = true, .Profile = true, .Exif = true, .Xmp = true},
    .Sniff = IsHeif,
    .Load = [](ByteSource& src, const QString& name, TBitmap& out) { Load(src, name, out, false); },
    .LoadMemory =
        [](const std::uint8_t* data, std::size_t size, const QString& name, TBitmap& out,
           std::int64_t maxPixelBytes) { Decode(data, size, name, out, maxPixelBytes, false); },
};

extern const TPictureFormat PictureFormat_avif;
// Saving has two entries: Save uses AvifDefaultQuality, SaveChosen the quality in the caller's
// choice. Both go through EncodeAvif.
const TPictureFormat PictureFormat_avif{
    .Name = "avif",
    .Aliases = {},
    .DialogEntry = "AVIF (*.avif)",
    .Extensions = {".avif"},
    .MimeTypes = {"image/avif"},
    .Holds = {.Alpha = true, .Profile = true, .Exif = true, .Xmp = true},
    .DefaultQuality = AvifDefaultQuality,
    .Sniff = IsAvif,
    .Load = [](ByteSource& src, const QString& name, TBitmap& out) { Load(src, name, out, true); },
    .LoadMemory =
        [](const std::uint8_t* data, std::size_t size, const QString& name, TBitmap& out,
           std::int64_t maxPixelBytes) { Decode(data, size, name, out, maxPixelBytes, true); },
    .Save =
        [](const TBitmap& picture, const QString& name) {
            auto bytes = std::make_shared<std::vector<std::uint8_t>>(
                EncodeAvif(picture, name, AvifDefaultQuality));
            // Read before the move below, after which bytes is null; the vector stays where it is
            // under its new owner.
            const std::uint8_t* data = bytes->data();
            const std::size_t size = bytes->size();
            return EncodedInMemory(std::move(bytes), data, size);
        },
    .Lossless = false,
    .SaveChosen =
        [](const TBitmap& picture, const QString& name, const TSaveChoice& choice) {
            // A quality of 0 or less counts as not chosen and gives the default of 90, so 1 is the
            // lowest that can be asked for here. Values above 100 are cut to 100 in EncodeAvif.
            auto bytes = std::make_shared<std::vector<std::uint8_t>>(EncodeAvif(
                picture, name, choice.Quality > 0 ? choice.Quality : AvifDefaultQuality));
            const std::uint8_t* data = bytes->data();
            const std::size_t size = bytes->size();
            return EncodedInMemory(std::move(bytes), data, size);
        },
};
