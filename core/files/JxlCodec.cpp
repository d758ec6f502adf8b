// JPEG XL reading and writing through libjxl: lossy and lossless, alpha, up to 16 bits a
// sample (rounded to 8), the first frame of an animation with a note. The colour profile, EXIF
// data and XMP packet travel as the file's colour encoding and its Exif and xml boxes.

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <sys/mman.h>
#include <unistd.h>
#include <vector>

#include <jxl/decode.h>
#include <jxl/encode.h>

#include "base/Exception.h"
#include "base/Parallel.h"
#include "base/Work.h"
#include "bitmap/TBitmap.h"
#include "files/ByteSource.h"
#include "files/FileError.h"
#include "files/JxlCodec.h"
#include "files/OutputFile.h"
#include "files/PictureFormat.h"
#include "files/ReadWarnings.h"
#include "files/SavedMetadata.h"

namespace {

constexpr int JxlDefaultQuality = 90;

// A bare codestream, or the container's signature box.
bool IsJxl(const std::uint8_t* head, std::size_t size) {
    static const std::uint8_t container[12] = {0,   0,   0,    0x0C, 'J',  'X',
                                               'L', ' ', 0x0D, 0x0A, 0x87, 0x0A};
    if (size >= 2 && head[0] == 0xFF && head[1] == 0x0A)
        return true;
    return size >= 12 && std::memcmp(head, container, 12) == 0;
}

// libjxl as Debian builds it writes a line on standard error for every fault it meets in a
// file ("./lib/jxl/...: JXL_FAILURE: ..."), and the program never prints on standard error
// for a file it reads. While a scope lives, file descriptor 2 goes to a file in memory; when
// the last one ends it comes back, and what the rest of the program wrote there meanwhile is
// passed on, libjxl's lines left out. Scopes on several threads share one redirection.
class TQuietLibjxl {
  public:
    TQuietLibjxl() {
        std::lock_guard lock(mutex_);
        if (depth_++ == 0)
            Start();
    }
    ~TQuietLibjxl() {
        std::lock_guard lock(mutex_);
        if (--depth_ == 0)
            Stop();
    }
    TQuietLibjxl(const TQuietLibjxl&) = delete;
    TQuietLibjxl& operator=(const TQuietLibjxl&) = delete;

  private:
    static void Start() {
        std::fflush(stderr);
        held_ = memfd_create("pictavo-stderr", MFD_CLOEXEC);
        if (held_ < 0)
            return;
        saved_ = fcntl(2, F_DUPFD_CLOEXEC, 3);
        if (saved_ < 0 || dup2(held_, 2) < 0) {
            if (saved_ >= 0)
                close(saved_);
            close(held_);
            held_ = saved_ = -1;
        }
    }
    static void Stop() {
        if (held_ < 0)
            return;
        std::fflush(stderr);
        dup2(saved_, 2);
        close(saved_);
        std::string text;
        char buffer[4096];
        for (off_t at = 0;;) {
            const ssize_t got = pread(held_, buffer, sizeof buffer, at);
            if (got <= 0)
                break;
            text.append(buffer, std::size_t(got));
            at += got;
        }
        close(held_);
        held_ = saved_ = -1;
        std::string others;
        for (std::size_t at = 0; at < text.size();) {
            std::size_t end = text.find('\n', at);
            end = end == std::string::npos ? text.size() : end + 1;
            const std::string_view line(text.data() + at, end - at);
            if (!line.starts_with("./lib/jxl/") && !line.starts_with("lib/jxl/"))
                others.append(line);
            at = end;
        }
        for (std::size_t done = 0; done < others.size();) {
            const ssize_t put = write(2, others.data() + done, others.size() - done);
            if (put <= 0)
                break;
            done += std::size_t(put);
        }
    }
    static inline std::mutex mutex_;
    static inline int depth_ = 0;
    static inline int held_ = -1, saved_ = -1;
};

// libjxl's parallel work on the program's own threads: each piece takes values from a shared
// counter until none are left, under the piece's number as libjxl's thread number. Every value
// is run: libjxl 0.7 stops the program (an illegal instruction) when some of its parallel
// stages fail, so a cancel is not passed to the pieces but looked at by the caller between
// libjxl's calls. Nothing may be thrown through libjxl.
JxlParallelRetCode RunJxlPieces(void*, void* jxl, JxlParallelRunInit init,
                                JxlParallelRunFunction func, std::uint32_t start,
                                std::uint32_t end) {
    const std::uint32_t count = end > start ? end - start : 0;
    const int threads = int(
        std::min<std::uint32_t>(std::uint32_t(WorkThreads()), std::max<std::uint32_t>(count, 1)));
    if (const JxlParallelRetCode e = init(jxl, std::size_t(threads)); e != 0)
        return e;
    if (threads <= 1) { // nothing to share: no helper is woken
        for (std::uint32_t v = start; v < end; ++v)
            func(jxl, v, 0);
        return 0;
    }
    std::atomic<std::uint32_t> next{start};
    try {
        const TWorkScope uncancelled(nullptr);
        ForEachPiece(
            threads,
            [&](int piece) {
                for (;;) {
                    const std::uint32_t v = next.fetch_add(1, std::memory_order_relaxed);
                    if (v >= end)
                        return;
                    func(jxl, v, std::size_t(piece));
                }
            },
            threads);
    } catch (...) {
        return JXL_PARALLEL_RET_RUNNER_ERROR;
    }
    return 0;
}

// libjxl holds a frame as planes of 4-byte samples, one for every channel; a frame whose planes
// would take more than four times the reader's limit on the picture is refused before it is
// decoded (as much as the largest picture the program opens needs). libjxl 0.7 has no limit of
// its own to set: its memory manager serves only the decoder's own record.
void CheckFrameFits(std::int64_t w, std::int64_t h, std::int64_t channels,
                    std::int64_t maxPixelBytes) {
    if (w > 0 && h > 0 &&
        (w * h > (std::int64_t{1} << 40) / 16 || w * h * channels * 4 > 4 * maxPixelBytes))
        FailFile("the picture is too large: a frame of " + std::to_string(w) + " x " +
                 std::to_string(h) + " pixels and " + std::to_string(channels) +
                 " channels (more than this reader's limit)");
}

struct DecoderFree {
    void operator()(JxlDecoder* d) const { JxlDecoderDestroy(d); }
};
struct EncoderFree {
    void operator()(JxlEncoder* e) const { JxlEncoderDestroy(e); }
};

// The largest metadata box kept.
constexpr std::size_t MaxBoxBytes = std::size_t{64} << 20;

// The decoded rows, RGB(A) in the picture's own rows, made BGR(A) in place (libjxl writes a
// buffer of rows much faster than it hands them out one by one), the padding at their ends 0.
void SwapRedAndBlue(TBitmap& pic) {
    const int w = pic.Width(), channels = BytesPerPixel(pic.PixelFormat());
    std::uint8_t* base = pic.ScanLine(0);
    const std::int64_t stride = pic.Stride();
    const std::size_t rowBytes = std::size_t(w) * std::size_t(channels);
    ForEachRowStrip(pic.Height(), MemoryPiecesFor(stride * pic.Height(), pic.Height()),
                    [&](int first, int end) {
                        for (int y = first; y < end; ++y) {
                            std::uint8_t* p = base + std::int64_t(y) * stride;
                            for (int x = 0; x < w; ++x, p += channels)
                                std::swap(p[0], p[2]);
                            std::memset(base + std::int64_t(y) * stride + rowBytes, 0,
                                        std::size_t(stride) - rowBytes);
                        }
                    });
}

// Whether the decoded pixels are plain sRGB, which needs no profile of its own.
bool IsSrgb(const JxlColorEncoding& c) {
    return c.color_space == JXL_COLOR_SPACE_RGB && c.white_point == JXL_WHITE_POINT_D65 &&
           c.primaries == JXL_PRIMARIES_SRGB && c.transfer_function == JXL_TRANSFER_FUNCTION_SRGB;
}

// The profile of the decoded pixels, or nothing for sRGB.
std::vector<std::uint8_t> DataProfile(JxlDecoder* dec) {
    JxlColorEncoding encoding;
    if (JxlDecoderGetColorAsEncodedProfile(dec, nullptr, JXL_COLOR_PROFILE_TARGET_DATA,
                                           &encoding) == JXL_DEC_SUCCESS &&
        IsSrgb(encoding))
        return {};
    std::size_t size = 0;
    if (JxlDecoderGetICCProfileSize(dec, nullptr, JXL_COLOR_PROFILE_TARGET_DATA, &size) !=
            JXL_DEC_SUCCESS ||
        size == 0 || size > MaxBoxBytes)
        return {};
    std::vector<std::uint8_t> icc(size);
    if (JxlDecoderGetColorAsICCProfile(dec, nullptr, JXL_COLOR_PROFILE_TARGET_DATA, icc.data(),
                                       size) != JXL_DEC_SUCCESS)
        return {};
    return icc;
}

// A metadata box being read: Exif or xml, grown as libjxl asks for more room.
struct TBoxReader {
    enum TKind { None, Exif, Xmp } Kind = None;
    std::vector<std::uint8_t> Bytes;
    bool TooLarge = false;

    void Start(JxlDecoder* dec, TKind kind) {
        Kind = kind;
        TooLarge = false;
        Bytes.assign(64 * 1024, 0);
        JxlDecoderSetBoxBuffer(dec, Bytes.data(), Bytes.size());
    }
    void Grow(JxlDecoder* dec) {
        const std::size_t left = JxlDecoderReleaseBoxBuffer(dec);
        const std::size_t used = Bytes.size() - left;
        if (Bytes.size() * 2 > MaxBoxBytes) {
            // Dropped: the rest goes into the same room again and is thrown away.
            TooLarge = true;
            JxlDecoderSetBoxBuffer(dec, Bytes.data(), Bytes.size());
            return;
        }
        Bytes.resize(Bytes.size() * 2);
        JxlDecoderSetBoxBuffer(dec, Bytes.data() + used, Bytes.size() - used);
    }
    // Ends the box being read, if any, into meta.
    void Finish(JxlDecoder* dec, TPictureMeta& meta) {
        if (Kind == None)
            return;
        const std::size_t left = JxlDecoderReleaseBoxBuffer(dec);
        Bytes.resize(Bytes.size() - left);
        if (!TooLarge) {
            if (Kind == Exif && meta.exif.empty() && Bytes.size() > 4) {
                // Four bytes give the offset of the TIFF header after them.
                const std::uint32_t skip = std::uint32_t(Bytes[0]) << 24 |
                                           std::uint32_t(Bytes[1]) << 16 |
                                           std::uint32_t(Bytes[2]) << 8 | Bytes[3];
                if (skip < Bytes.size() - 4)
                    meta.exif.assign(Bytes.begin() + 4 + skip, Bytes.end());
            } else if (Kind == Xmp && meta.xmp.empty() && !Bytes.empty()) {
                meta.xmp = std::move(Bytes);
            }
        }
        Kind = None;
        Bytes = {};
    }
};

void Decode(const std::uint8_t* data, std::size_t size, const QString& name, TBitmap& out,
            std::int64_t maxPixelBytes) {
    if (!IsJxl(data, size))
        ThrowCannotOpen(name, "it is not a JPEG XL file");
    const TQuietLibjxl quiet;
    std::unique_ptr<JxlDecoder, DecoderFree> dec(JxlDecoderCreate(nullptr));
    if (!dec)
        throw std::bad_alloc();
    JxlDecoder* d = dec.get();
    if (JxlDecoderSubscribeEvents(d, JXL_DEC_BASIC_INFO | JXL_DEC_COLOR_ENCODING | JXL_DEC_FRAME |
                                         JXL_DEC_FULL_IMAGE | JXL_DEC_BOX) != JXL_DEC_SUCCESS ||
        JxlDecoderSetParallelRunner(d, RunJxlPieces, nullptr) != JXL_DEC_SUCCESS ||
        JxlDecoderSetDecompressBoxes(d, JXL_TRUE) != JXL_DEC_SUCCESS)
        throw std::bad_alloc();
    JxlDecoderSetKeepOrientation(d, JXL_FALSE);
    JxlDecoderSetUnpremultiplyAlpha(d, JXL_TRUE);
    // The input is not closed, so that a file that ends too early asks for more (and is
    // truncated) instead of failing as damaged; a whole file ends in success, or asking for
    // more after its picture when boxes may follow.
    JxlDecoderSetInput(d, data, size);

    JxlBasicInfo info{};
    std::int64_t channels = 3;
    bool haveInfo = false, haveImage = false, inFrame = false;
    TBitmap tmp;
    // Rows padded as the picture's are (to 4 bytes).
    JxlPixelFormat format{3, JXL_TYPE_UINT8, JXL_NATIVE_ENDIAN, 4};
    auto meta = std::make_shared<TPictureMeta>();
    TBoxReader box;
    TWork* const work = CurrentWorkOfThread;

    auto fail = [&](const std::string& why) { ThrowCannotOpen(name, why); };
    for (;;) {
        const JxlDecoderStatus status = JxlDecoderProcessInput(d);
        WorkCheck();
        if (status == JXL_DEC_ERROR) {
            fail(!haveInfo ? "the JPEG XL header is damaged"
                 : inFrame ? "the JPEG XL image data is damaged"
                           : "the JPEG XL file is damaged");
        } else if (status == JXL_DEC_NEED_MORE_INPUT) {
            if (haveImage)
                break; // the metadata boxes after the picture are cut off; the picture is whole
            fail("the file is truncated");
        } else if (status == JXL_DEC_BASIC_INFO) {
            if (JxlDecoderGetBasicInfo(d, &info) != JXL_DEC_SUCCESS)
                fail("the JPEG XL header is damaged");
            haveInfo = true;
            const bool alpha = info.alpha_bits > 0;
            const TPixelFormat pf = alpha ? pf32bit : pf24bit;
            // The upright sides: orientations 5 to 8 swap them.
            const std::int64_t w = info.orientation >= 5 ? info.ysize : info.xsize;
            const std::int64_t h = info.orientation >= 5 ? info.xsize : info.ysize;
            channels = std::int64_t(info.num_color_channels) + info.num_extra_channels;
            OpenGuard(name, [&] {
                CheckPictureFits(w, h, pf, maxPixelBytes);
                CheckFrameFits(w, h, channels, maxPixelBytes);
            });
            format.num_channels = alpha ? 4 : 3;
            tmp.Allocate(int(w), int(h), pf, false);
            // The rows decoded, then the rows turned to the picture's order.
            WorkExpect(2 * h);
        } else if (status == JXL_DEC_COLOR_ENCODING) {
            // A lossy file of a picture with an ICC profile comes out in linear sRGB unless
            // another space is asked for; 8 bits of linear light would band in the shadows,
            // so it is asked for in sRGB (libjxl converts from its own colour space, and the
            // 8 bits clip to sRGB's gamut either way).
            JxlColorEncoding original;
            if (!info.uses_original_profile &&
                JxlDecoderGetColorAsEncodedProfile(d, nullptr, JXL_COLOR_PROFILE_TARGET_ORIGINAL,
                                                   &original) != JXL_DEC_SUCCESS) {
                JxlColorEncoding srgb;
                JxlColorEncodingSetToSRGB(&srgb, info.num_color_channels == 1);
                JxlDecoderSetPreferredColorProfile(d, &srgb);
            }
            meta->iccProfile = DataProfile(d);
        } else if (status == JXL_DEC_FRAME) {
            inFrame = true;
            // A layer may be larger than the picture; it is decoded whole.
            JxlFrameHeader frame;
            if (JxlDecoderGetFrameHeader(d, &frame) != JXL_DEC_SUCCESS)
                fail("the JPEG XL frame header is damaged");
            OpenGuard(name, [&] {
                CheckFrameFits(frame.layer_info.xsize, frame.layer_info.ysize, channels,
                               maxPixelBytes);
            });
        } else if (status == JXL_DEC_NEED_IMAGE_OUT_BUFFER) {
            std::size_t need = 0;
            if (JxlDecoderImageOutBufferSize(d, &format, &need) != JXL_DEC_SUCCESS ||
                need > std::size_t(tmp.Stride()) * std::size_t(tmp.Height()) ||
                JxlDecoderSetImageOutBuffer(d, &format, tmp.ScanLine(0), need) != JXL_DEC_SUCCESS)
                fail("the JPEG XL image cannot be decoded here");
        } else if (status == JXL_DEC_FULL_IMAGE) {
            inFrame = false;
            haveImage = true;
            // Of an animation only the first frame is read; the boxes before it are kept.
            if (info.have_animation) {
                NoteReadWarning(name.toStdString() +
                                ": an animation; only its first frame is opened.");
                break;
            }
        } else if (status == JXL_DEC_BOX) {
            box.Finish(d, *meta);
            JxlBoxType type;
            if (JxlDecoderGetBoxType(d, type, JXL_TRUE) == JXL_DEC_SUCCESS) {
                if (std::memcmp(type, "Exif", 4) == 0)
                    box.Start(d, TBoxReader::Exif);
                else if (std::memcmp(type, "xml ", 4) == 0)
                    box.Start(d, TBoxReader::Xmp);
            }
        } else if (status == JXL_DEC_BOX_NEED_MORE_OUTPUT) {
            box.Grow(d);
        } else if (status == JXL_DEC_SUCCESS) {
            break;
        } else {
            fail("the JPEG XL file is damaged");
        }
    }
    box.Finish(d, *meta);
    if (!haveImage)
        fail("the JPEG XL file holds no picture");
    if (work)
        work->Add(tmp.Height());
    SwapRedAndBlue(tmp);
    // The codestream's orientation is applied by libjxl; an EXIF orientation is not applied
    // again.
    tmp.SetMeta(meta->Empty() ? nullptr : TPictureMetaPtr(std::move(meta)));
    out.TakeFrom(tmp);
}

void Load(ByteSource& src, const QString& name, TBitmap& out) {
    constexpr std::int64_t MaxFileBytes = std::int64_t{1} << 31;
    if (src.Size() > MaxFileBytes)
        ThrowCannotOpen(name, "the file is too large");
    if (const std::uint8_t* mapped = src.Mapped()) {
        Decode(mapped, std::size_t(src.Size()), name, out, MaxPictureBytes);
        return;
    }
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(src.Size()));
    OpenGuard(name, [&] { src.Read(0, bytes.data(), bytes.size()); });
    Decode(bytes.data(), bytes.size(), name, out, MaxPictureBytes);
}

std::string EncodeFault(JxlEncoder* enc) {
    switch (JxlEncoderGetError(enc)) {
    case JXL_ENC_ERR_OOM:
        return "there is not enough memory";
    case JXL_ENC_ERR_NOT_SUPPORTED:
        return "the JPEG XL encoder cannot write this picture";
    default:
        return "the JPEG XL encoder failed";
    }
}

// The EXIF box's content: four bytes of offset (none) before the TIFF data.
std::vector<std::uint8_t> ExifBox(const std::vector<std::uint8_t>& exif) {
    std::vector<std::uint8_t> box(4, 0);
    box.insert(box.end(), exif.begin(), exif.end());
    return box;
}

} // namespace

float JxlDistanceOfQuality(int quality) {
    if (quality >= 100)
        return 0.0f;
    const double q = std::max(quality, 1);
    if (q >= 30)
        return float(0.1 + (100 - q) * 0.09);
    return float(53.0 / 3000.0 * q * q - 23.0 / 20.0 * q + 25.0);
}

std::vector<std::uint8_t> EncodeJxl(const TBitmap& pic, const QString& name, int quality) {
    if (pic.Empty())
        throw Exception("There is no picture to save.");
    const int w = pic.Width(), h = pic.Height();
    const bool alpha = pic.PixelFormat() == pf32bit && !pic.Storage().NoAlpha;
    const bool lossless = quality >= 100;
    const int channels = alpha ? 4 : 3;
    std::optional<std::vector<std::uint8_t>> exif, xmp;
    std::vector<std::uint8_t> profile;
    if (pic.Meta()) {
        exif = SavedExif(pic);
        xmp = SavedXmp(pic);
        profile = SavedProfile(pic, false);
    }

    // The pixels as libjxl takes them: RGB(A) rows, tightly packed.
    const std::size_t rowBytes = std::size_t(w) * std::size_t(channels);
    std::vector<std::uint8_t> pixels(rowBytes * std::size_t(h));
    // Half the work for the rows made ready, half for the encoder.
    WorkExpect(2 * std::int64_t(h));
    ForEachRowStrip(h, PiecesFor(std::int64_t(pixels.size()), h), [&](int first, int end) {
        for (int y = first; y < end; ++y) {
            std::uint8_t* o = pixels.data() + rowBytes * std::size_t(y);
            const std::uint8_t* in = pic.ScanLine(y);
            switch (pic.PixelFormat()) {
            case pf24bit:
                for (int x = 0; x < w; ++x, in += 3, o += 3)
                    o[0] = in[2], o[1] = in[1], o[2] = in[0];
                break;
            case pf32bit:
                for (int x = 0; x < w; ++x, in += 4, o += channels) {
                    o[0] = in[2], o[1] = in[1], o[2] = in[0];
                    if (alpha)
                        o[3] = in[3];
                }
                break;
            case pf8bit:
                for (int x = 0; x < w; ++x, o += 3) {
                    const TPaletteEntry c = pic.PixelColor(x, y);
                    o[0] = std::uint8_t(c >> 16), o[1] = std::uint8_t(c >> 8),
                    o[2] = std::uint8_t(c);
                }
                break;
            }
        }
    });
    WorkCheck();

    const TQuietLibjxl quiet;
    std::unique_ptr<JxlEncoder, EncoderFree> encoder(JxlEncoderCreate(nullptr));
    if (!encoder)
        throw std::bad_alloc();
    JxlEncoder* enc = encoder.get();
    auto fail = [&](const std::string& why) { ThrowCannotSave(name, why); };
    if (JxlEncoderSetParallelRunner(enc, RunJxlPieces, nullptr) != JXL_ENC_SUCCESS)
        fail(EncodeFault(enc));
    const bool boxes = exif || xmp;
    if (boxes && JxlEncoderUseBoxes(enc) != JXL_ENC_SUCCESS)
        fail(EncodeFault(enc));

    JxlBasicInfo info;
    JxlEncoderInitBasicInfo(&info);
    info.xsize = std::uint32_t(w);
    info.ysize = std::uint32_t(h);
    info.bits_per_sample = 8;
    info.num_color_channels = 3;
    info.alpha_bits = alpha ? 8 : 0;
    info.num_extra_channels = alpha ? 1 : 0;
    // Lossless keeps the samples as they are; lossy works in the encoder's own colour space.
    info.uses_original_profile = lossless ? JXL_TRUE : JXL_FALSE;
    if (JxlEncoderSetBasicInfo(enc, &info) != JXL_ENC_SUCCESS)
        fail(w > 1073741823 || h > 1073741823 ? "the picture is too large for JPEG XL"
                                              : EncodeFault(enc));
    bool colourSet = false;
    if (!profile.empty())
        colourSet = JxlEncoderSetICCProfile(enc, profile.data(), profile.size()) == JXL_ENC_SUCCESS;
    if (!colourSet) {
        // No profile, or one libjxl does not take: the pixels are said to be sRGB.
        JxlColorEncoding srgb;
        JxlColorEncodingSetToSRGB(&srgb, JXL_FALSE);
        if (JxlEncoderSetColorEncoding(enc, &srgb) != JXL_ENC_SUCCESS)
            fail(EncodeFault(enc));
    }
    if (exif) {
        const std::vector<std::uint8_t> content = ExifBox(*exif);
        if (JxlEncoderAddBox(enc, "Exif", content.data(), content.size(), JXL_FALSE) !=
            JXL_ENC_SUCCESS)
            fail(EncodeFault(enc));
    }
    if (xmp &&
        JxlEncoderAddBox(enc, "xml ", xmp->data(), xmp->size(), JXL_FALSE) != JXL_ENC_SUCCESS)
        fail(EncodeFault(enc));
    if (boxes)
        JxlEncoderCloseBoxes(enc);

    JxlEncoderFrameSettings* settings = JxlEncoderFrameSettingsCreate(enc, nullptr);
    if (!settings)
        throw std::bad_alloc();
    if (lossless) {
        if (JxlEncoderSetFrameLossless(settings, JXL_TRUE) != JXL_ENC_SUCCESS)
            fail(EncodeFault(enc));
    } else if (JxlEncoderSetFrameDistance(settings, JxlDistanceOfQuality(quality)) !=
               JXL_ENC_SUCCESS) {
        fail(EncodeFault(enc));
    }
    const JxlPixelFormat format{std::uint32_t(channels), JXL_TYPE_UINT8, JXL_NATIVE_ENDIAN, 0};
    if (JxlEncoderAddImageFrame(settings, &format, pixels.data(), pixels.size()) != JXL_ENC_SUCCESS)
        fail(EncodeFault(enc));
    JxlEncoderCloseInput(enc);

    std::vector<std::uint8_t> file(std::max<std::size_t>(pixels.size() / 8, 64 * 1024));
    std::size_t used = 0;
    for (;;) {
        std::uint8_t* next = file.data() + used;
        std::size_t room = file.size() - used;
        const JxlEncoderStatus status = JxlEncoderProcessOutput(enc, &next, &room);
        used = std::size_t(next - file.data());
        WorkCheck();
        if (status == JXL_ENC_SUCCESS)
            break;
        if (status != JXL_ENC_NEED_MORE_OUTPUT)
            fail(EncodeFault(enc));
        file.resize(file.size() * 2);
    }
    file.resize(used);
    WorkDone(h);
    return file;
}

void DecodeJxlMemory(const std::uint8_t* data, std::size_t size, const QString& name, TBitmap& out,
                     std::int64_t maxPixelBytes) {
    Decode(data, size, name, out, maxPixelBytes);
}

extern const TPictureFormat PictureFormat_jxl;
const TPictureFormat PictureFormat_jxl{
    .Name = "jxl",
    .Aliases = {"jpegxl"},
    .DialogEntry = "JPEG XL (*.jxl)",
    .Extensions = {".jxl"},
    .MimeTypes = {"image/jxl"},
    .Holds = {.Alpha = true, .Profile = true, .Exif = true, .Xmp = true},
    .DefaultQuality = JxlDefaultQuality,
    .Sniff = IsJxl,
    .Load = Load,
    .LoadMemory = DecodeJxlMemory,
    .Save =
        [](const TBitmap& picture, const QString& name) {
            auto bytes = std::make_shared<std::vector<std::uint8_t>>(
                EncodeJxl(picture, name, JxlDefaultQuality));
            const std::uint8_t* data = bytes->data();
            const std::size_t size = bytes->size();
            return EncodedInMemory(std::move(bytes), data, size);
        },
    .Lossless = false,
    .Describe = [](ByteSource&) { return QStringLiteral("JPEG XL"); },
    // Lossless is the encoder's quality 100; the dialog's quality 100 is lossless too.
    .SaveChosen =
        [](const TBitmap& picture, const QString& name, const TSaveChoice& choice) {
            const int quality = choice.Lossless      ? 100
                                : choice.Quality > 0 ? choice.Quality
                                                     : JxlDefaultQuality;
            auto bytes =
                std::make_shared<std::vector<std::uint8_t>>(EncodeJxl(picture, name, quality));
            const std::uint8_t* data = bytes->data();
            const std::size_t size = bytes->size();
            return EncodedInMemory(std::move(bytes), data, size);
        },
    .OffersLossless = true,
};
