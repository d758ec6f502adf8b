#include "files/JpegCodec.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <jerror.h>

#include "base/Exception.h"
#include "base/Work.h"
#include "bitmap/PixelConversion.h"
#include "files/ByteSource.h"
#include "files/ColourProfiles.h"
#include "files/ExifEdit.h"
#include "files/FileError.h"
#include "files/JpegError.h"
#include "files/JpegMetadata.h"
#include "files/Orientation.h"
#include "files/OutputFile.h"
#include "files/PartialPicture.h"
#include "files/PictureFormat.h"
#include "files/PicturePreview.h"
#include "files/ReadWarnings.h"

namespace {

// The EXIF orientation among the markers libjpeg saved (the first APP1 "Exif" marker), 1 when
// absent.
int ExifOrientation(jpeg_saved_marker_ptr m) {
    for (; m; m = m->next)
        if (m->marker == JPEG_APP0 + 1 && m->data_length >= 6 &&
            std::memcmp(m->data, "Exif\0\0", 6) == 0)
            return TiffOrientation(m->data, m->data_length);
    return 1;
}

// A progressive file sends its picture in scans, and the decoder works through every block of
// each component a scan covers, whatever the scan holds: a small file that repeats scans can
// keep it busy for minutes. The work is bounded as the scans arrive: each scan costs the
// sample area of the components it covers (a scan of all three components at 4:4:4 costs
// three times the picture's area); a scan that refines AC coefficients counts four times that,
// since it must visit every coefficient of its band in every block, and one that refines DC
// coefficients twice (measured on hostile files that hold next to no data: about 0.9 ns a
// sample for AC refinements, 0.3 ns for DC refinements, 0.2 ns for first scans). A file
// is refused once the scans read so far pass the budget (by default JpegScanPasses times the
// samples of all its components), or number more than MaxScans.
constexpr int MaxScans = 1000;

struct ScanLimit {
    jpeg_progress_mgr pub;
    JpegErrorTrap* trap;
    std::int64_t budget; // 0 until the first scan: the file's own
    std::int64_t samples;
    std::int64_t work;
    int lastScan;
    bool tooManyScans;
};

extern "C" void CheckScans(j_common_ptr c) {
    if (!c->is_decompressor)
        return;
    auto* d = reinterpret_cast<j_decompress_ptr>(c);
    auto* limit = reinterpret_cast<ScanLimit*>(c->progress);
    if (d->input_scan_number == limit->lastScan)
        return;
    limit->lastScan = d->input_scan_number;
    if (limit->samples == 0) {
        for (int i = 0; i < d->num_components; ++i)
            limit->samples += std::int64_t(d->comp_info[i].width_in_blocks) *
                              d->comp_info[i].height_in_blocks * DCTSIZE2;
        if (limit->budget == 0)
            limit->budget = std::max(JpegMinScanWork, JpegScanPasses * limit->samples);
    }
    const int weight = d->Ah == 0 ? 1 : d->Ss > 0 ? 4 : 2;
    for (int i = 0; i < d->comps_in_scan; ++i) {
        const jpeg_component_info* comp = d->cur_comp_info[i];
        limit->work +=
            std::int64_t(comp->width_in_blocks) * comp->height_in_blocks * DCTSIZE2 * weight;
    }
    limit->tooManyScans = d->input_scan_number > MaxScans;
    if (limit->tooManyScans || limit->work > limit->budget) {
        limit->trap->tooMuchWork = true;
        std::longjmp(limit->trap->jump, 1);
    }
}

// libjpeg's input: the file's bytes in pieces as the decoder asks for them, so that no more
// of the file is in memory than one piece (or, for data already in memory, no copy at all).
struct StreamInput {
    jpeg_source_mgr pub;
    SourceStream* stream;
    bool gotData;
};

extern "C" void InitSource(j_decompress_ptr) {}

extern "C" boolean FillInput(j_decompress_ptr d) {
    static const JOCTET fakeEoi[2] = {0xFF, JPEG_EOI};
    auto* in = reinterpret_cast<StreamInput*>(d->src);
    const std::uint8_t* data = nullptr;
    const std::int64_t got = in->stream->Next(data);
    if (got < 0) {
        reinterpret_cast<JpegErrorTrap*>(d->err)->readErrno = int(-got);
        ERREXIT(d, JERR_FILE_READ);
    }
    if (got == 0) {
        if (!in->gotData)
            ERREXIT(d, JERR_INPUT_EMPTY);
        // As libjpeg's own sources do: a warning, then an end marker so that a cut file
        // still gives the picture it has.
        WARNMS(d, JWRN_JPEG_EOF);
        in->pub.next_input_byte = fakeEoi;
        in->pub.bytes_in_buffer = 2;
        return TRUE;
    }
    in->gotData = true;
    in->pub.next_input_byte = data;
    in->pub.bytes_in_buffer = std::size_t(got);
    return TRUE;
}

extern "C" void SkipInput(j_decompress_ptr d, long count) {
    auto* in = reinterpret_cast<StreamInput*>(d->src);
    if (count <= 0)
        return;
    while (std::size_t(count) > in->pub.bytes_in_buffer) {
        count -= long(in->pub.bytes_in_buffer);
        FillInput(d);
    }
    in->pub.next_input_byte += count;
    in->pub.bytes_in_buffer -= std::size_t(count);
}

extern "C" void TermSource(j_decompress_ptr) {}

struct Decoder {
    jpeg_decompress_struct cinfo{};
    JpegErrorTrap trap{};
    ScanLimit limit{};
    StreamInput input{};
    TJpegMarkerKeeper markers;
    bool live = false;
    Decoder() = default;
    Decoder(const Decoder&) = delete;
    ~Decoder() {
        if (live)
            jpeg_destroy_decompress(&cinfo);
    }
};

bool ReadHeader(Decoder& d, SourceStream& stream, long maxMemory, std::int64_t workBudget) {
    InstallJpegTrap(d.trap, d.cinfo.err);
    if (setjmp(d.trap.jump))
        return false;
    d.live = true; // the struct is zeroed, so destroying a half-made one is safe
    jpeg_create_decompress(&d.cinfo);
    d.limit.pub.progress_monitor = CheckScans;
    d.limit.trap = &d.trap;
    d.limit.budget = workBudget;
    d.cinfo.progress = &d.limit.pub;
    d.cinfo.mem->max_memory_to_use = maxMemory;
    d.input.pub.init_source = InitSource;
    d.input.pub.fill_input_buffer = FillInput;
    d.input.pub.skip_input_data = SkipInput;
    d.input.pub.resync_to_restart = jpeg_resync_to_restart;
    d.input.pub.term_source = TermSource;
    d.input.stream = &stream;
    d.cinfo.src = &d.input.pub;
    // EXIF, XMP, ICC profile chunks, Photoshop resources and comments: only what is used.
    d.markers.Install(&d.cinfo);
    jpeg_read_header(&d.cinfo, TRUE);
    return true;
}

// CMYK as libjpeg delivers it: Adobe files (which YCCK files always are) store the inks
// inverted, others store them plainly.
void CmykToBgr(const std::uint8_t* s, std::uint8_t* d, JDIMENSION w, bool inverted) {
    for (JDIMENSION x = 0; x < w; ++x, s += 4, d += 3) {
        unsigned c = s[0], m = s[1], y = s[2], k = s[3];
        if (!inverted) {
            c = 255 - c;
            m = 255 - m;
            y = 255 - y;
            k = 255 - k;
        }
        d[0] = std::uint8_t((y * k + 127) / 255);
        d[1] = std::uint8_t((m * k + 127) / 255);
        d[2] = std::uint8_t((c * k + 127) / 255);
    }
}

constexpr int CmykBatchRows = 16;

// The resolution the JFIF header gives: dots per inch or centimetre, or the pixels' aspect
// where it gives no unit (unknown for the usual 1:1).
TResolution JfifResolution(const jpeg_decompress_struct& c) {
    TResolution r;
    if (!c.saw_JFIF_marker || c.X_density == 0 || c.Y_density == 0)
        return r;
    if (c.density_unit == 0 && c.X_density == c.Y_density)
        return r;
    r.x = c.X_density;
    r.y = c.Y_density;
    r.unit = c.density_unit == 1   ? TResolution::Inch
             : c.density_unit == 2 ? TResolution::Centimetre
                                   : TResolution::None;
    return r;
}

bool DecodeRows(Decoder& d, JSAMPROW* rows, std::uint8_t* cmykBuffer,
                const TCmykConversion* profile, TPublishedRows* published) {
    if (setjmp(d.trap.jump))
        return false;
    jpeg_start_decompress(&d.cinfo);
    const JDIMENSION h = d.cinfo.output_height, w = d.cinfo.output_width;
    // Progress and cancelling between calls (see base/Work.h); a cancel unwinds from here
    // like an error, and the caller's decoder is destroyed.
    WorkExpect(h);
    if (!cmykBuffer) {
        while (d.cinfo.output_scanline < h) {
            JDIMENSION at = d.cinfo.output_scanline;
            const JDIMENSION got = jpeg_read_scanlines(&d.cinfo, rows + at, h - at);
            if (published)
                published->RowsDone(int(at + got));
            WorkDone(got);
        }
    } else {
        const bool inverted = d.cinfo.saw_Adobe_marker;
        JSAMPROW batch[CmykBatchRows];
        for (int i = 0; i < CmykBatchRows; ++i)
            batch[i] = cmykBuffer + std::size_t(i) * w * 4;
        while (d.cinfo.output_scanline < h) {
            JDIMENSION at = d.cinfo.output_scanline;
            JDIMENSION got =
                jpeg_read_scanlines(&d.cinfo, batch, std::min<JDIMENSION>(CmykBatchRows, h - at));
            for (JDIMENSION i = 0; i < got; ++i)
                if (profile)
                    profile->Convert(batch[i], rows[at + i], w);
                else
                    CmykToBgr(batch[i], rows[at + i], w, inverted);
            if (published)
                published->RowsDone(int(at + got));
            WorkDone(got);
        }
    }
    jpeg_finish_decompress(&d.cinfo);
    return true;
}

// A preview's decode: each row as it comes into row, of which only the rows and columns of
// the nearest pixels of a keepW x keepH copy are kept in out (allocated at that size).
bool DecodeReducedRows(Decoder& d, std::uint8_t* row, TBitmap& out, bool cmyk) {
    if (setjmp(d.trap.jump))
        return false;
    jpeg_start_decompress(&d.cinfo);
    const int h = int(d.cinfo.output_height), w = int(d.cinfo.output_width);
    const int keepW = out.Width(), keepH = out.Height();
    const int inBytes = cmyk ? 4 : d.cinfo.output_components;
    const int outBytes = BytesPerPixel(out.PixelFormat());
    std::vector<int> srcX(static_cast<std::size_t>(keepW));
    for (int x = 0; x < keepW; ++x)
        srcX[std::size_t(x)] = std::min(w - 1, int((x + 0.5) * w / keepW));
    const bool inverted = d.cinfo.saw_Adobe_marker;
    int k = 0; // the next row of out
    JSAMPROW rows[1] = {row};
    while (int(d.cinfo.output_scanline) < h && k < keepH) {
        const int y = int(d.cinfo.output_scanline);
        jpeg_read_scanlines(&d.cinfo, rows, 1);
        for (; k < keepH && std::min(h - 1, int((k + 0.5) * h / keepH)) == y; ++k) {
            std::uint8_t* o = out.ScanLine(k);
            for (int x = 0; x < keepW; ++x, o += outBytes) {
                const std::uint8_t* px = row + std::size_t(srcX[std::size_t(x)]) * inBytes;
                if (cmyk)
                    CmykToBgr(px, o, 1, inverted);
                else
                    std::memcpy(o, px, std::size_t(outBytes));
            }
        }
        WorkCheck();
    }
    // The rows below the last one kept are not needed: the decoder is dropped unfinished.
    return true;
}

// Why the decoder stopped, after "Cannot open NAME: " (libjpeg's own errors keep their
// "JPEG error #N" start and name the file at the end).
[[noreturn]] void DecodeFailed(Decoder& d, const QString& name) {
    const JpegErrorTrap& t = d.trap;
    if (t.readErrno != 0)
        ThrowCannotOpen(name, "reading failed (" + ErrnoText(t.readErrno) + ")");
    if (t.tooMuchWork && d.limit.tooManyScans)
        ThrowCannotOpen(name, "the JPEG data has more than " + std::to_string(MaxScans) +
                                  " scans, the most that this program reads");
    if (t.tooMuchWork) {
        // The file may well be sound: the refusal is this program's bound on the work a file
        // can ask for, and the message says so.
        const std::int64_t samples = std::max<std::int64_t>(d.limit.samples, 1);
        ThrowCannotOpen(
            name, "its progressive scans ask for more decoding work than this "
                  "program allows for a picture of " +
                      std::to_string(d.cinfo.image_width) + " x " +
                      std::to_string(d.cinfo.image_height) + " pixels (" +
                      std::to_string(d.limit.work / samples) + " passes over its samples after " +
                      std::to_string(d.cinfo.input_scan_number) + " scans, beyond the limit of " +
                      std::to_string(d.limit.budget / samples) + ")");
    }
    throw Exception(JpegErrorText(reinterpret_cast<j_common_ptr>(&d.cinfo)) + " (file " +
                    name.toStdString() + ")");
}

// The strongest of libjpeg's reductions 1/8, 1/4 and 1/2 that still gives at least the size
// at which a w x h picture is shown to fit a box of fitW x fitH, that is min(fitW / w,
// fitH / h) of its size; 1 when the box needs the full size.
unsigned ReductionFor(int w, int h, int fitW, int fitH) {
    for (unsigned denom : {8u, 4u, 2u})
        if (std::int64_t(fitW) * denom <= w || std::int64_t(fitH) * denom <= h)
            return denom;
    return 1;
}

// The size libjpeg will deliver at the scale set.
bool CalcOutput(Decoder& d) {
    if (setjmp(d.trap.jump))
        return false;
    jpeg_calc_output_dimensions(&d.cinfo);
    return true;
}

// Decodes the JPEG data; with a preview box (fitW > 0) at a reduced scale with libjpeg's fast
// settings, the full upright size and the kind of data going to info.
void Decode(ByteSource& src, std::int64_t offset, std::int64_t length, const QString& name,
            TBitmap& out, std::int64_t maxPixelBytes, std::int64_t scanBudget, int fitW, int fitH,
            TJpegInfo* info) {
    SourceStream stream(src, offset, length);
    Decoder d;
    // Room for libjpeg's own buffers, above all a progressive file's coefficients (up to
    // 8 bytes a pixel for 4:4:4 CMYK); beyond it libjpeg stops with an error.
    const long maxMemory = long(std::min<std::int64_t>(maxPixelBytes * 3 + (64 << 20), LONG_MAX));
    if (!ReadHeader(d, stream, maxMemory, scanBudget))
        DecodeFailed(d, name);

    const bool grey = d.cinfo.jpeg_color_space == JCS_GRAYSCALE;
    const bool cmyk = d.cinfo.jpeg_color_space == JCS_CMYK || d.cinfo.jpeg_color_space == JCS_YCCK;
    d.cinfo.out_color_space = grey ? JCS_GRAYSCALE : cmyk ? JCS_CMYK : JCS_EXT_BGR;
    const TPixelFormat pf = grey ? pf8bit : pf24bit;
    OpenGuard(name, [&] {
        CheckPictureFits(d.cinfo.image_width, d.cinfo.image_height, pf, maxPixelBytes);
    });
    const int orientation = ExifOrientation(d.markers.List());
    std::shared_ptr<TPictureMeta> meta = MetaFromMarkers(d.markers.List());
    if (!meta)
        meta = std::make_shared<TPictureMeta>();
    meta->resolution = JfifResolution(d.cinfo);
    if (!meta->resolution.Known() && !meta->exif.empty())
        meta->resolution = ExifResolution(meta->exif);
    // CMYK pixels become RGB: through the file's profile where it has a CMYK one, which then
    // no longer describes them; a profile of any other kind never described them.
    std::unique_ptr<TCmykConversion> cmykProfile;
    if (cmyk) {
        if (ProfileColourSpace(meta->iccProfile) == IccCmyk)
            cmykProfile =
                std::make_unique<TCmykConversion>(meta->iccProfile, d.cinfo.saw_Adobe_marker);
        if (cmykProfile && !cmykProfile->Usable())
            cmykProfile.reset();
        meta->iccProfile.clear();
    }
    const bool quarterTurned = orientation >= 5 && orientation <= 8;
    if (info) {
        info->Width = int(quarterTurned ? d.cinfo.image_height : d.cinfo.image_width);
        info->Height = int(quarterTurned ? d.cinfo.image_width : d.cinfo.image_height);
        info->Grey = grey;
        info->Cmyk = cmyk;
        info->Progressive = d.cinfo.progressive_mode;
    }
    const bool reduced = fitW > 0 && fitH > 0;
    if (reduced) {
        // A progressive file keeps every coefficient of the picture until its last scan, at
        // any scale: beyond the preview's budget only the size is given.
        std::int64_t coefficientBytes = 0;
        for (int i = 0; i < d.cinfo.num_components; ++i)
            coefficientBytes += std::int64_t(d.cinfo.comp_info[i].width_in_blocks) *
                                d.cinfo.comp_info[i].height_in_blocks * DCTSIZE2 *
                                std::int64_t(sizeof(JCOEF));
        if (d.cinfo.progressive_mode && coefficientBytes > PreviewMaxBytes) {
            out.Clear();
            return;
        }
        d.cinfo.mem->max_memory_to_use = long(PreviewMaxBytes + (16 << 20));
        // The box is upright; the decoded picture is turned afterwards.
        if (quarterTurned)
            std::swap(fitW, fitH);
        d.cinfo.scale_num = 1;
        d.cinfo.scale_denom =
            ReductionFor(int(d.cinfo.image_width), int(d.cinfo.image_height), fitW, fitH);
        d.cinfo.dct_method = JDCT_IFAST;
        d.cinfo.do_fancy_upsampling = FALSE;
        d.cinfo.do_block_smoothing = FALSE;
    }
    if (!CalcOutput(d))
        DecodeFailed(d, name);
    const int w = int(d.cinfo.output_width), h = int(d.cinfo.output_height);

    TBitmap tmp;
    // An upright picture is decoded in the form it is returned in: its rows can be shown as
    // they come in (see files/PartialPicture.h).
    std::optional<TPublishedRows> published;
    if (reduced) {
        // Kept at twice the size at which it is shown, as every preview is.
        int keepW = 0, keepH = 0;
        PreviewKeepSize(w, h, fitW, fitH, keepW, keepH);
        tmp.Allocate(keepW, keepH, pf);
        std::vector<std::uint8_t> row(std::size_t(w) * std::size_t(cmyk ? 4 : BytesPerPixel(pf)));
        if (!DecodeReducedRows(d, row.data(), tmp, cmyk))
            DecodeFailed(d, name);
    } else {
        try {
            tmp.Allocate(w, h, pf, false);
        } catch (const std::bad_alloc&) {
            ThrowCannotOpen(name, "there is not enough memory for a picture of " +
                                      std::to_string(w) + " x " + std::to_string(h) + " pixels");
        }
        std::uint8_t* base = tmp.ScanLine(0);
        const std::int64_t stride = tmp.Stride();
        const std::size_t rowBytes = std::size_t(w) * std::size_t(BytesPerPixel(pf));
        std::vector<JSAMPROW> rows(static_cast<std::size_t>(h));
        for (int y = 0; y < h; ++y) {
            rows[std::size_t(y)] = base + y * stride;
            // libjpeg writes the pixels of each row; the padding is cleared here.
            if (std::size_t(stride) > rowBytes)
                std::memset(base + y * stride + rowBytes, 0, std::size_t(stride) - rowBytes);
        }
        std::vector<std::uint8_t> cmykBuffer(cmyk ? std::size_t(w) * 4 * CmykBatchRows : 0);
        if (orientation == 1)
            published.emplace(tmp);
        if (!DecodeRows(d, rows.data(), cmyk ? cmykBuffer.data() : nullptr, cmykProfile.get(),
                        published ? &*published : nullptr))
            DecodeFailed(d, name);
    }

    if (grey) {
        tmp.SetPalette(GreyPalette());
    }
    ApplyOrientation(tmp, orientation);
    if (orientation >= 5 && orientation <= 8)
        std::swap(meta->resolution.x, meta->resolution.y);
    if (!meta->Empty())
        tmp.SetMeta(std::move(meta));
    const bool budgetExceeded = d.markers.BudgetExceeded();
    out.TakeFrom(tmp);
    // The rows published are out's now, unmoved.
    if (published)
        published->Keep();
    if (d.trap.warnings > 0)
        NoteReadWarning(JpegWarningText(d.trap, name));
    if (budgetExceeded)
        NoteReadWarning(name.toStdString() + ": metadata segments beyond the " +
                        std::to_string(TJpegMarkerKeeper::MarkerBudget >> 20) +
                        " MB kept were passed over");
}

} // namespace

void DecodeJpeg(ByteSource& src, std::int64_t offset, std::int64_t length, const QString& name,
                TBitmap& out, std::int64_t maxPixelBytes, std::int64_t scanBudget) {
    Decode(src, offset, length, name, out, maxPixelBytes, scanBudget, 0, 0, nullptr);
}

void DecodeJpegReduced(ByteSource& src, const QString& name, int fitW, int fitH, TBitmap& out,
                       TJpegInfo& info) {
    Decode(src, 0, src.Size(), name, out, MaxPictureBytes, 0, std::max(1, fitW), std::max(1, fitH),
           &info);
}

void DecodeJpegMemory(const std::uint8_t* data, std::size_t size, const QString& name, TBitmap& out,
                      std::int64_t maxPixelBytes) {
    MemorySource src(data, size);
    DecodeJpeg(src, 0, src.Size(), name, out, maxPixelBytes);
}

void ReadJpegFile(const QString& path, TBitmap& out) {
    FileSource src(path);
    DecodeJpeg(src, 0, src.Size(), path, out, MaxPictureBytes);
}

namespace {

void PreviewJpeg(ByteSource& src, const QString& name, int fitW, int fitH, TBitmap& out, int& width,
                 int& height, QString& description) {
    TJpegInfo info;
    DecodeJpegReduced(src, name, fitW, fitH, out, info);
    width = info.Width;
    height = info.Height;
    description = QStringLiteral("JPEG, ");
    description += info.Grey   ? QStringLiteral("greyscale")
                   : info.Cmyk ? QStringLiteral("CMYK")
                               : QStringLiteral("colour");
    if (info.Progressive)
        description += QStringLiteral(", progressive");
}

} // namespace

extern const TPictureFormat PictureFormat_jpeg;
const TPictureFormat PictureFormat_jpeg{
    .Name = "jpeg",
    .Aliases = {"jpg"},
    .DialogEntry = "JPEG(*.jpg)",
    .Extensions = {".jpg", ".jpeg"},
    .MimeTypes = {"image/jpeg"},
    .Holds = {.Profile = true,
              .Exif = true,
              .Xmp = true,
              .Iptc = true,
              .Comment = true,
              .Resolution = true},
    .DefaultQuality = 90,
    .Sniff =
        [](const std::uint8_t* head, std::size_t size) {
            return size >= 3 && head[0] == 0xFF && head[1] == 0xD8 && head[2] == 0xFF;
        },
    .Load = [](ByteSource& src, const QString& name,
               TBitmap& out) { DecodeJpeg(src, 0, src.Size(), name, out); },
    .LoadMemory = DecodeJpegMemory,
    .Save =
        [](const TBitmap& picture, const QString& name) {
            auto bytes = std::make_shared<JpegBytes>(EncodeJpeg(picture, name));
            const std::uint8_t* data = bytes->data.get();
            const std::size_t size = bytes->size;
            return EncodedInMemory(std::move(bytes), data, size);
        },
    .Lossless = false,
    .Preview = PreviewJpeg,
};
