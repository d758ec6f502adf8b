// Opening and saving a 6000 x 4000 colour picture as WebP, TIFF, JPEG XL, HEIC and AVIF, each
// beside the library's own command-line tool on the same file, run as a separate program:
//   WebP open:  ours (the file read, decoded into the bitmap) vs `dwebp FILE` (decode only);
//   WebP save:  ours (lossy at 90, into memory) vs `cwebp -q 90 PPM -o OUT` (which reads a
//               plain PPM first);
//   TIFF open:  ours on a Deflate file vs `tiffcp -c none FILE OUT` (decode, store plainly);
//   TIFF save:  ours (Deflate, horizontal predictor) vs `tiffcp -c zip:2 PLAIN.tif OUT` (read
//               plain, encode Deflate with the same predictor, at the same default level);
//   TIFF open of a 16-bit RGB Deflate file (rounded to 8 bits a sample) vs
//               `tiffcp -c none FILE OUT` (decode, store plainly at 16 bits);
//   JPEG XL open: ours vs `djxl FILE` (decode only), and vs libjxl called in this process the
//               way djxl calls it (its thread runner, 8-bit RGB into one buffer);
//   JPEG XL save: ours (quality 90) vs `cjxl PPM OUT -d 1` (distance 1.0, what quality 90
//               stands for; effort 7, cjxl's default and ours), and vs libjxl in this process;
//   HEIC, AVIF open: ours vs libheif in this process the way heif-convert decodes (interleaved
//               RGB), since heif-convert always encodes a PNG or JPEG file after it;
//   AVIF save:  ours (quality 90) vs `heif-enc -A -q 90 PNG -o OUT` (which reads a PNG first).
// The tools' times include starting the program. At the end a table prints each median and the
// ratio ours / tool. Files go to /tmp.

#include <benchmark/benchmark.h>

#include <QString>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <random>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <vector>

#include "bitmap/TBitmap.h"
#include "files/ByteSource.h"
#include "files/HeifCodec.h"
#include "files/JxlCodec.h"
#include "files/OutputFile.h"
#include "files/PictureFormat.h"
#include "files/TiffCodec.h"
#include "files/WebpCodec.h"

#include <jxl/decode.h>
#include <jxl/encode.h>
#include <jxl/thread_parallel_runner.h>
#include <libheif/heif.h>

extern char** environ;

namespace {

constexpr int W = 6000, H = 4000;
const char* const WebpPath = "/tmp/pictavo-fbench.webp";
const char* const PpmPath = "/tmp/pictavo-fbench.ppm";
const char* const TiffPath = "/tmp/pictavo-fbench.tif";
const char* const PlainTiffPath = "/tmp/pictavo-fbench-plain.tif";
const char* const OutPath = "/tmp/pictavo-fbench-out";
const char* const Plain16Path = "/tmp/pictavo-fbench-plain16.tif";
const char* const Tiff16Path = "/tmp/pictavo-fbench16.tif";
const char* const JxlPath = "/tmp/pictavo-fbench.jxl";
const char* const PngPath = "/tmp/pictavo-fbench.png";
const char* const HeicPath = "/tmp/pictavo-fbench.heic";
const char* const AvifPath = "/tmp/pictavo-fbench.avif";
const char* const AvifOutPath = "/tmp/pictavo-fbench-out.avif";

TBitmap& Picture() {
    static TBitmap pic;
    return pic;
}

void MakePicture() {
    TBitmap& pic = Picture();
    pic.Allocate(W, H, pf24bit);
    std::mt19937 rng(1);
    std::normal_distribution<float> noise(0.0f, 6.0f);
    for (int y = 0; y < H; ++y) {
        std::uint8_t* row = pic.ScanLine(y);
        for (int x = 0; x < W; ++x) {
            float fx = float(x) / W, fy = float(y) / H;
            float r = 128 + 90 * std::sin(6.0f * fx + 2.0f * fy);
            float g = 110 + 80 * std::cos(4.0f * fy - 3.0f * fx * fy);
            float b = 100 + 70 * std::sin(9.0f * fx * fy + 1.0f);
            float dx = fx - 0.6f, dy = fy - 0.4f;
            if (dx * dx + dy * dy < 0.03f)
                r = 230, g = 200, b = 60;
            if (((x / 300) + (y / 300)) % 7 == 0)
                g *= 0.6f;
            float n = noise(rng);
            auto clamp = [](float v) { return std::uint8_t(v < 0 ? 0 : v > 255 ? 255 : v); };
            row[3 * x] = clamp(b + n);
            row[3 * x + 1] = clamp(g + n);
            row[3 * x + 2] = clamp(r + n);
        }
    }
}

void Save(const char* path, const char* format) {
    WriteWholeFile(path, FormatNamed(format)->Save(Picture(), path));
}

void Run(std::vector<std::string> args) {
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) {
        std::fprintf(stderr, "cannot run %s\n", argv[0]);
        std::exit(1);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "%s failed\n", argv[0]);
        std::exit(1);
    }
}

void Open(const char* path, const char* format) {
    TBitmap out;
    FileSource src(path);
    FormatNamed(format)->Load(src, path, out);
    benchmark::DoNotOptimize(out.Bits());
}

// The picture as an uncompressed 16-bit RGB TIFF file of one strip, each sample its 8-bit level
// times 257 give or take a low byte of its own.
void SavePlain16(const char* path) {
    const TBitmap& pic = Picture();
    std::vector<std::uint8_t> f = {'I', 'I', 42, 0, 8, 0, 0, 0};
    auto put16 = [&f](std::uint32_t v) {
        f.push_back(std::uint8_t(v));
        f.push_back(std::uint8_t(v >> 8));
    };
    auto put32 = [&](std::uint32_t v) {
        put16(v & 0xFFFF);
        put16(v >> 16);
    };
    const std::uint32_t entries = 9, bitsAt = 8 + 2 + 12 * entries + 4, dataAt = bitsAt + 6;
    put16(entries);
    auto entry = [&](std::uint16_t tag, std::uint16_t type, std::uint32_t count,
                     std::uint32_t value) {
        put16(tag);
        put16(type);
        put32(count);
        put32(value);
    };
    entry(256, 4, 1, W);
    entry(257, 4, 1, H);
    entry(258, 3, 3, bitsAt);
    entry(259, 3, 1, 1);
    entry(262, 3, 1, 2);
    entry(273, 4, 1, dataAt);
    entry(277, 3, 1, 3);
    entry(278, 4, 1, H);
    entry(279, 4, 1, std::uint32_t(W) * H * 6);
    put32(0);
    for (int i = 0; i < 3; ++i)
        put16(16);
    f.reserve(f.size() + std::size_t(W) * H * 6);
    for (int y = 0; y < H; ++y) {
        const std::uint8_t* row = pic.ScanLine(y);
        for (int x = 0; x < W; ++x)
            for (int c = 2; c >= 0; --c) {
                const int v = row[3 * x + c] * 257 + ((x * 7 + y * 3 + c) & 0xFF) - 128;
                put16(std::uint32_t(std::clamp(v, 0, 65535)));
            }
    }
    std::FILE* out = std::fopen(path, "wb");
    if (!out || std::fwrite(f.data(), 1, f.size(), out) != f.size() || std::fclose(out) != 0) {
        std::fprintf(stderr, "cannot write %s\n", path);
        std::exit(1);
    }
}

void WebpOpenOurs(benchmark::State& state) {
    for (auto _ : state)
        Open(WebpPath, "webp");
}
void WebpOpenDwebp(benchmark::State& state) {
    for (auto _ : state)
        Run({"dwebp", "-quiet", WebpPath});
}
void WebpSaveOurs(benchmark::State& state) {
    for (auto _ : state) {
        std::vector<std::uint8_t> bytes = EncodeWebp(Picture(), "bench.webp", 90, false);
        benchmark::DoNotOptimize(bytes.data());
    }
}
void WebpSaveCwebp(benchmark::State& state) {
    for (auto _ : state)
        Run({"cwebp", "-quiet", "-q", "90", PpmPath, "-o", OutPath});
}
void TiffOpenOurs(benchmark::State& state) {
    for (auto _ : state)
        Open(TiffPath, "tiff");
}
void TiffOpenTiffcp(benchmark::State& state) {
    for (auto _ : state)
        Run({"tiffcp", "-c", "none", TiffPath, OutPath});
}
void Tiff16OpenOurs(benchmark::State& state) {
    for (auto _ : state)
        Open(Tiff16Path, "tiff");
}
void Tiff16OpenTiffcp(benchmark::State& state) {
    for (auto _ : state)
        Run({"tiffcp", "-c", "none", Tiff16Path, OutPath});
}
void TiffSaveOurs(benchmark::State& state) {
    for (auto _ : state) {
        std::vector<std::uint8_t> bytes = EncodeTiff(Picture(), "bench.tif");
        benchmark::DoNotOptimize(bytes.data());
    }
}
void TiffSaveTiffcp(benchmark::State& state) {
    for (auto _ : state)
        Run({"tiffcp", "-c", "zip:2", PlainTiffPath, OutPath});
}

std::vector<std::uint8_t> FileContents(const char* path) {
    std::vector<std::uint8_t> bytes;
    if (FILE* f = std::fopen(path, "rb")) {
        std::uint8_t buffer[1 << 16];
        for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, f)) > 0;)
            bytes.insert(bytes.end(), buffer, buffer + n);
        std::fclose(f);
    }
    return bytes;
}

// The picture as libjxl and libheif take it: RGB rows, tightly packed.
const std::vector<std::uint8_t>& RgbPixels() {
    static std::vector<std::uint8_t> rgb = [] {
        std::vector<std::uint8_t> v(std::size_t(W) * H * 3);
        for (int y = 0; y < H; ++y) {
            const std::uint8_t* in = Picture().ScanLine(y);
            std::uint8_t* o = v.data() + std::size_t(y) * W * 3;
            for (int x = 0; x < W; ++x, in += 3, o += 3)
                o[0] = in[2], o[1] = in[1], o[2] = in[0];
        }
        return v;
    }();
    return rgb;
}

void JxlOpenOurs(benchmark::State& state) {
    for (auto _ : state)
        Open(JxlPath, "jxl");
}
void JxlOpenDjxl(benchmark::State& state) {
    for (auto _ : state)
        Run({"djxl", JxlPath, "--quiet"});
}
// libjxl as djxl calls it: the file read whole, its thread runner on every processor, 8-bit
// RGB into one buffer.
void JxlOpenLibjxl(benchmark::State& state) {
    for (auto _ : state) {
        const std::vector<std::uint8_t> file = FileContents(JxlPath);
        JxlDecoder* dec = JxlDecoderCreate(nullptr);
        void* runner = JxlThreadParallelRunnerCreate(
            nullptr, JxlThreadParallelRunnerDefaultNumWorkerThreads());
        JxlDecoderSetParallelRunner(dec, JxlThreadParallelRunner, runner);
        JxlDecoderSubscribeEvents(dec, JXL_DEC_BASIC_INFO | JXL_DEC_FULL_IMAGE);
        JxlDecoderSetInput(dec, file.data(), file.size());
        JxlDecoderCloseInput(dec);
        const JxlPixelFormat format{3, JXL_TYPE_UINT8, JXL_NATIVE_ENDIAN, 0};
        std::vector<std::uint8_t> pixels;
        for (;;) {
            const JxlDecoderStatus s = JxlDecoderProcessInput(dec);
            if (s == JXL_DEC_BASIC_INFO) {
                JxlBasicInfo info;
                JxlDecoderGetBasicInfo(dec, &info);
                pixels.resize(std::size_t(info.xsize) * info.ysize * 3);
            } else if (s == JXL_DEC_NEED_IMAGE_OUT_BUFFER) {
                JxlDecoderSetImageOutBuffer(dec, &format, pixels.data(), pixels.size());
            } else if (s != JXL_DEC_FULL_IMAGE) {
                break;
            }
        }
        benchmark::DoNotOptimize(pixels.data());
        JxlThreadParallelRunnerDestroy(runner);
        JxlDecoderDestroy(dec);
    }
}
void JxlSaveOurs(benchmark::State& state) {
    for (auto _ : state) {
        std::vector<std::uint8_t> bytes = EncodeJxl(Picture(), "bench.jxl", 90);
        benchmark::DoNotOptimize(bytes.data());
    }
}
void JxlSaveCjxl(benchmark::State& state) {
    for (auto _ : state)
        Run({"cjxl", PpmPath, OutPath, "-d", "1", "--quiet"});
}
void JxlSaveLibjxl(benchmark::State& state) {
    for (auto _ : state) {
        const std::vector<std::uint8_t>& rgb = RgbPixels();
        JxlEncoder* enc = JxlEncoderCreate(nullptr);
        void* runner = JxlThreadParallelRunnerCreate(
            nullptr, JxlThreadParallelRunnerDefaultNumWorkerThreads());
        JxlEncoderSetParallelRunner(enc, JxlThreadParallelRunner, runner);
        JxlBasicInfo info;
        JxlEncoderInitBasicInfo(&info);
        info.xsize = W, info.ysize = H, info.bits_per_sample = 8, info.num_color_channels = 3;
        JxlEncoderSetBasicInfo(enc, &info);
        JxlColorEncoding srgb;
        JxlColorEncodingSetToSRGB(&srgb, JXL_FALSE);
        JxlEncoderSetColorEncoding(enc, &srgb);
        JxlEncoderFrameSettings* settings = JxlEncoderFrameSettingsCreate(enc, nullptr);
        JxlEncoderSetFrameDistance(settings, 1.0f);
        const JxlPixelFormat format{3, JXL_TYPE_UINT8, JXL_NATIVE_ENDIAN, 0};
        JxlEncoderAddImageFrame(settings, &format, rgb.data(), rgb.size());
        JxlEncoderCloseInput(enc);
        std::vector<std::uint8_t> out(1 << 24);
        std::size_t used = 0;
        for (;;) {
            std::uint8_t* next = out.data() + used;
            std::size_t room = out.size() - used;
            const JxlEncoderStatus s = JxlEncoderProcessOutput(enc, &next, &room);
            used = std::size_t(next - out.data());
            if (s != JXL_ENC_NEED_MORE_OUTPUT)
                break;
            out.resize(out.size() * 2);
        }
        benchmark::DoNotOptimize(out.data());
        JxlThreadParallelRunnerDestroy(runner);
        JxlEncoderDestroy(enc);
    }
}

// libheif as heif-convert decodes: the file read whole, the primary image to interleaved RGB.
void LibheifOpen(const char* path) {
    const std::vector<std::uint8_t> file = FileContents(path);
    heif_context* ctx = heif_context_alloc();
    heif_context_read_from_memory_without_copy(ctx, file.data(), file.size(), nullptr);
    heif_image_handle* handle = nullptr;
    heif_context_get_primary_image_handle(ctx, &handle);
    heif_image* image = nullptr;
    heif_decode_image(handle, &image, heif_colorspace_RGB, heif_chroma_interleaved_RGB, nullptr);
    int stride = 0;
    benchmark::DoNotOptimize(
        heif_image_get_plane_readonly(image, heif_channel_interleaved, &stride));
    heif_image_release(image);
    heif_image_handle_release(handle);
    heif_context_free(ctx);
}
void HeicOpenOurs(benchmark::State& state) {
    for (auto _ : state)
        Open(HeicPath, "heif");
}
void HeicOpenLibheif(benchmark::State& state) {
    for (auto _ : state)
        LibheifOpen(HeicPath);
}
void AvifOpenOurs(benchmark::State& state) {
    for (auto _ : state)
        Open(AvifPath, "avif");
}
void AvifOpenLibheif(benchmark::State& state) {
    for (auto _ : state)
        LibheifOpen(AvifPath);
}
void AvifSaveOurs(benchmark::State& state) {
    for (auto _ : state) {
        std::vector<std::uint8_t> bytes = EncodeAvif(Picture(), "bench.avif", 90);
        benchmark::DoNotOptimize(bytes.data());
    }
}
void AvifSaveHeifEnc(benchmark::State& state) {
    for (auto _ : state)
        Run({"heif-enc", "-A", "-q", "90", PngPath, "-o", AvifOutPath});
}

class RatioReporter : public benchmark::ConsoleReporter {
  public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& r : runs)
            if (r.run_type == Run::RT_Aggregate && r.aggregate_name == "median")
                medians[r.run_name.function_name] = r.GetAdjustedRealTime();
        ConsoleReporter::ReportRuns(runs);
    }
    void Summary() {
        struct Pair {
            const char *what, *ours, *ref;
        };
        const Pair pairs[] = {
            {"WebP open vs dwebp", "WebpOpenOurs", "WebpOpenDwebp"},
            {"WebP save (q 90) vs cwebp -q 90", "WebpSaveOurs", "WebpSaveCwebp"},
            {"TIFF open (Deflate) vs tiffcp -c none", "TiffOpenOurs", "TiffOpenTiffcp"},
            {"TIFF save (Deflate) vs tiffcp -c zip:2", "TiffSaveOurs", "TiffSaveTiffcp"},
            {"TIFF open (16 bits, Deflate) vs tiffcp -c none", "Tiff16OpenOurs",
             "Tiff16OpenTiffcp"},
            {"JPEG XL open vs djxl", "JxlOpenOurs", "JxlOpenDjxl"},
            {"JPEG XL open vs libjxl in process", "JxlOpenOurs", "JxlOpenLibjxl"},
            {"JPEG XL save (q 90) vs cjxl -d 1", "JxlSaveOurs", "JxlSaveCjxl"},
            {"JPEG XL save (q 90) vs libjxl in process", "JxlSaveOurs", "JxlSaveLibjxl"},
            {"HEIC open vs libheif in process", "HeicOpenOurs", "HeicOpenLibheif"},
            {"AVIF open vs libheif in process", "AvifOpenOurs", "AvifOpenLibheif"},
            {"AVIF save (q 90) vs heif-enc -A -q 90", "AvifSaveOurs", "AvifSaveHeifEnc"},
        };
        std::printf("\n%-48s %12s %12s %8s %8s\n", "comparison (median)", "ours ms", "tool ms",
                    "ratio", "goal");
        for (const Pair& p : pairs) {
            if (!medians.count(p.ours) || !medians.count(p.ref))
                continue;
            double o = medians[p.ours], r = medians[p.ref];
            std::printf("%-48s %12.2f %12.2f %8.3f %8.2f %s\n", p.what, o, r, o / r, 1.1,
                        o / r <= 1.1 ? "ok" : "MISSED");
        }
    }
    std::map<std::string, double> medians;
};

} // namespace

#define PICTAVO_BENCH(fn)                                                                          \
    BENCHMARK(fn)                                                                                  \
        ->Unit(benchmark::kMillisecond)                                                            \
        ->UseRealTime()                                                                            \
        ->Repetitions(5)                                                                           \
        ->Iterations(1)                                                                            \
        ->ReportAggregatesOnly(true)

PICTAVO_BENCH(WebpOpenOurs);
PICTAVO_BENCH(WebpOpenDwebp);
PICTAVO_BENCH(WebpSaveOurs);
PICTAVO_BENCH(WebpSaveCwebp);
PICTAVO_BENCH(TiffOpenOurs);
PICTAVO_BENCH(TiffOpenTiffcp);
PICTAVO_BENCH(Tiff16OpenOurs);
PICTAVO_BENCH(Tiff16OpenTiffcp);
PICTAVO_BENCH(TiffSaveOurs);
PICTAVO_BENCH(TiffSaveTiffcp);
PICTAVO_BENCH(JxlOpenOurs);
PICTAVO_BENCH(JxlOpenDjxl);
PICTAVO_BENCH(JxlOpenLibjxl);
PICTAVO_BENCH(JxlSaveOurs);
PICTAVO_BENCH(JxlSaveCjxl);
PICTAVO_BENCH(JxlSaveLibjxl);
PICTAVO_BENCH(HeicOpenOurs);
PICTAVO_BENCH(HeicOpenLibheif);
PICTAVO_BENCH(AvifOpenOurs);
PICTAVO_BENCH(AvifOpenLibheif);
PICTAVO_BENCH(AvifSaveOurs);
PICTAVO_BENCH(AvifSaveHeifEnc);

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    MakePicture();
    Save(WebpPath, "webp");
    Save(PpmPath, "pnm");
    Save(TiffPath, "tiff");
    Run({"tiffcp", "-c", "none", TiffPath, PlainTiffPath});
    SavePlain16(Plain16Path);
    Run({"tiffcp", "-c", "zip:2", Plain16Path, Tiff16Path});
    Save(JxlPath, "jxl");
    Save(PngPath, "png");
    Save(AvifPath, "avif");
    Run({"heif-enc", "-q", "90", PngPath, "-o", HeicPath});
    std::printf("picture %d x %d pf24bit; WebP, PPM, TIFF, JPEG XL, PNG, HEIC and AVIF files in "
                "/tmp\n",
                W, H);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.Summary();
    benchmark::Shutdown();
    return 0;
}
