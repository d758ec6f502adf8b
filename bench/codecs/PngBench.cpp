// Reading and writing a 6000 x 4000 colour PNG, each beside libpng's own classic calls on the
// same picture: png_read_image into rows of a buffer from a FILE*, and png_write_image from the
// picture's rows into a FILE* at the same compression level (zlib 6, libpng's default
// filters). Ours reads through File > Open's path (the file read in pieces, decoded straight
// into the bitmap's rows) and writes as File > Save encodes (into memory, then written out).
// At the end a table prints each median and the ratio ours / libpng.
//
// The picture is synthetic but photo-like (smooth gradients, a few shapes, noise), so the
// compressed size and the work are those of a real photograph. Its files go to /tmp.

#include <benchmark/benchmark.h>
#include <png.h>

#include <QString>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

#include "base/Parallel.h"
#include "bitmap/TBitmap.h"
#include "files/PictureFile.h"
#include "files/PngCodec.h"

namespace {

// One picture is 24,000,000 pixels, or 72,000,000 bytes at three bytes a pixel. The row tables and
// the IHDR calls below use the same two numbers.
constexpr int W = 6000, H = 4000;
// Reaches only the libpng writers and the line main prints. EncodePng is given no level, so a
// change here moves one side of the comparison alone.
constexpr int Level = 6;
const char* const PngPath = "/tmp/pictavo-bench.png";
const char* const OursOutPath = "/tmp/pictavo-bench-ours.png";
const char* const LibpngOutPath = "/tmp/pictavo-bench-libpng.png";

// Built at the first call and shared by the write benchmarks, which only read it. It stays empty
// until MakePicture has run.
TBitmap& Picture() {
    static TBitmap pic;
    return pic;
}

void MakePicture() {
    TBitmap& pic = Picture();
    pic.Allocate(W, H, pf24bit);
    // The fixed seed gives the same noise at each run, so timings and sizes can be compared
    // between runs.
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
            // The distance is in fractions of each side, so the shape in pixels is an ellipse
            // about (3600, 1600), some 1039 pixels wide and 693 high from the centre.
            if (dx * dx + dy * dy < 0.03f)
                r = 230, g = 200, b = 60; // a bright disc with sharp edges
            // Blocks of 300 x 300 whose column and row numbers add up to a multiple of 7, such as
            // column 3, row 4. This comes after the disc, so green there falls from 200 to 120 as
            // well.
            if (((x / 300) + (y / 300)) % 7 == 0)
                g *= 0.6f; // some blocks of texture
            // One draw serves all three channels, so the noise changes brightness, not hue.
            // Clamping must come before the cast: a float outside a byte's range has no defined
            // conversion.
            float n = noise(rng);
            auto clamp = [](float v) { return std::uint8_t(v < 0 ? 0 : v > 255 ? 255 : v); };
            // The rows hold blue, green, red, which is why the libpng writers below call
            // png_set_bgr.
            row[3 * x] = clamp(b + n);
            row[3 * x + 1] = clamp(g + n);
            row[3 * x + 2] = clamp(r + n);
        }
    }
    // Both readers open this one file, so it has to exist before any benchmark runs.
    SavePicture(PngPath, PicturePng, pic);
}

// Returns 0 once all n bytes are written, -1 otherwise. A short write moves p on and the loop goes
// round for the rest; a call interrupted by a signal is simply repeated. A write of zero bytes
// counts as failure, since retrying it could loop for ever.
int WriteAll(int fd, const std::uint8_t* p, std::size_t n) {
    while (n > 0) {
        ssize_t got = ::write(fd, p, n);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return -1;
        p += got;
        n -= std::size_t(got);
    }
    return 0;
}

void PngReadOurs(benchmark::State& state) {
    for (auto _ : state) {
        // Made afresh inside the loop, so the time includes allocating the bitmap, as the libpng
        // side includes its malloc.
        TBitmap out;
        LoadPicture(PngPath, PicturePng, out);
        benchmark::DoNotOptimize(out.Bits());
    }
}

void PngReadLibpng(benchmark::State& state) {
    for (auto _ : state) {
        FILE* f = std::fopen(PngPath, "rb");
        png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
        png_infop info = png_create_info_struct(png);
        std::uint8_t* pixels = nullptr;
        // With no error handlers given, libpng reports an error by jumping back here, where setjmp
        // then returns non-zero. Both branches go on to the same clean-up.
        if (setjmp(png_jmpbuf(png))) {
            state.SkipWithError("libpng failed");
        } else {
            png_init_io(png, f);
            png_read_info(png, info);
            // Has to come before png_get_rowbytes, which then tells the row size of the output.
            // For 8-bit RGB that is 18,000 bytes a row.
            png_read_update_info(png, info);
            const std::size_t rowBytes = png_get_rowbytes(png, info);
            const png_uint_32 h = png_get_image_height(png, info);
            // malloc does not clear the block, so no time goes into zeroing pixels that are about
            // to be overwritten.
            pixels = static_cast<std::uint8_t*>(std::malloc(rowBytes * h));
            std::vector<png_bytep> rows(h);
            for (png_uint_32 y = 0; y < h; ++y)
                rows[y] = pixels + rowBytes * y;
            png_read_image(png, rows.data());
            benchmark::DoNotOptimize(pixels);
        }
        png_destroy_read_struct(&png, &info, nullptr);
        std::free(pixels);
        std::fclose(f);
    }
}

// Times the encoding, the write and the close, with no sync to disk; PngSaveOurs measures the full
// save.
void PngWriteOurs(benchmark::State& state) {
    for (auto _ : state) {
        PngBytes bytes = EncodePng(Picture(), OursOutPath);
        int fd = ::open(OursOutPath, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (WriteAll(fd, bytes.data.get(), bytes.size) != 0)
            state.SkipWithError("write failed");
        ::close(fd);
    }
}

void PngWriteLibpng(benchmark::State& state) {
    const TBitmap& pic = Picture();
    // Pointers straight into the bitmap, set up once outside the timed loop. libpng copies each
    // row into its own buffer before swapping bytes, so the const_cast does not let it alter the
    // picture.
    std::vector<png_bytep> rows(H);
    for (int y = 0; y < H; ++y)
        rows[std::size_t(y)] = const_cast<png_bytep>(pic.ScanLine(y));
    for (auto _ : state) {
        FILE* f = std::fopen(LibpngOutPath, "wb");
        png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
        png_infop info = png_create_info_struct(png);
        if (setjmp(png_jmpbuf(png))) {
            state.SkipWithError("libpng failed");
        } else {
            png_init_io(png, f);
            png_set_compression_level(png, Level);
            png_set_IHDR(png, info, W, H, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                         PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
            png_write_info(png, info);
            // Must be set before the first row is written, or red and blue would change places in
            // the file.
            png_set_bgr(png);
            png_write_image(png, rows.data());
            png_write_end(png, info);
        }
        png_destroy_write_struct(&png, &info);
        std::fclose(f);
    }
}

// The encoding in memory three ways in turn within every iteration, so that they meet the same
// load: libpng's own row writer at the same level (the writer the program had before its image
// data was made in bands), ours on one thread and ours on all. Counters: medians in ms, the
// sizes in bytes and the ratios.
void PngEncodeSideBySide(benchmark::State& state) {
    const TBitmap& pic = Picture();
    std::vector<png_bytep> rows(H);
    for (int y = 0; y < H; ++y)
        rows[std::size_t(y)] = const_cast<png_bytep>(pic.ScanLine(y));
    struct Memory {
        std::vector<std::uint8_t> bytes;
    };
    auto libpng = [&]() {
        Memory m;
        // Room for 36,000,000 bytes, half the raw picture, to spare the vector repeated growth and
        // copying; a larger result still fits, as insert grows it.
        m.bytes.reserve(std::size_t(W) * H * 3 / 2);
        png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
        png_infop info = png_create_info_struct(png);
        if (setjmp(png_jmpbuf(png))) {
            state.SkipWithError("libpng failed");
        } else {
            // Each piece of output is appended to m, reached through the io pointer. The empty
            // flush is needed: given a null one, libpng uses its own, which takes that pointer for
            // a FILE*.
            png_set_write_fn(
                png, &m,
                [](png_structp p, png_bytep data, size_t n) {
                    auto* mem = static_cast<Memory*>(png_get_io_ptr(p));
                    mem->bytes.insert(mem->bytes.end(), data, data + n);
                },
                [](png_structp) {});
            png_set_compression_level(png, Level);
            png_set_IHDR(png, info, W, H, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                         PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
            png_write_info(png, info);
            png_set_bgr(png);
            png_write_image(png, rows.data());
            png_write_end(png, info);
        }
        png_destroy_write_struct(&png, &info);
        return m.bytes.size();
    };
    auto ours = [&](int threads) {
        SetWorkThreads(threads);
        return EncodePng(pic, OursOutPath).size;
    };
    const int all = MachineWorkThreads();
    std::vector<double> tLibpng, t1, tN;
    std::size_t sizeLibpng = 0, size1 = 0, sizeN = 0;
    // The clock stops after f returns, so freeing the encoded bytes is counted for all three ways.
    auto timed = [](auto f, std::vector<double>& into) {
        const auto start = std::chrono::steady_clock::now();
        const std::size_t size = f();
        into.push_back(
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                .count());
        return size;
    };
    for (auto _ : state) {
        sizeLibpng = timed(libpng, tLibpng);
        size1 = timed([&] { return ours(1); }, t1);
        sizeN = timed([&] { return ours(all); }, tN);
        // In seconds, hence the division. The benchmark is registered with UseManualTime, which
        // needs this in each iteration.
        state.SetIterationTime((tLibpng.back() + t1.back() + tN.back()) / 1000);
    }
    // The last call left the count at all threads; this replaces it for whatever runs next.
    SetWorkThreads(0);
    // Takes a copy, so the samples keep their order. Seven samples give the fourth smallest; an
    // even number would give the upper of the middle two.
    auto median = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        return v[v.size() / 2];
    };
    state.counters["libpng_ms"] = median(tLibpng);
    state.counters["ours_t1_ms"] = median(t1);
    state.counters["ours_tN_ms"] = median(tN);
    // Below 1 means ours was faster: 400 ms against 500 ms gives 0.8.
    state.counters["t1/libpng"] = median(t1) / median(tLibpng);
    state.counters["tN/libpng"] = median(tN) / median(tLibpng);
    state.counters["libpng_bytes"] = double(sizeLibpng);
    state.counters["ours_bytes"] = double(sizeN);
    state.counters["size_ratio"] = double(sizeN) / double(sizeLibpng);
    // 1 when one thread and all threads gave equally long output in the last iteration, else 0.
    state.counters["same_bytes_1_N"] = size1 == sizeN ? 1 : 0;
}

// The whole File > Save as the program does it (a temporary file made durable and renamed).
void PngSaveOurs(benchmark::State& state) {
    for (auto _ : state)
        SavePicture(OursOutPath, PicturePng, Picture());
}

// Prints as the console reporter does, and keeps the medians on the way for Summary, which is
// therefore called after the run.
class RatioReporter : public benchmark::ConsoleReporter {
  public:
    void ReportRuns(const std::vector<Run>& runs) override {
        // function_name is the bare name without suffixes for repetitions or timing, so it matches
        // the strings in Summary. The time is in the benchmark's own unit, milliseconds here.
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
            {"PNG read vs libpng png_read_image", "PngReadOurs", "PngReadLibpng"},
            {"PNG write vs libpng png_write_image", "PngWriteOurs", "PngWriteLibpng"},
        };
        std::printf("\n%-44s %12s %12s %8s %8s\n", "comparison (median)", "ours ms", "libpng ms",
                    "ratio", "goal");
        for (const Pair& p : pairs) {
            // A filter on the command line may leave out either side. Without this check
            // operator[] would insert a zero and the ratio would be meaningless.
            if (!medians.count(p.ours) || !medians.count(p.ref))
                continue;
            // With 230 ms against 200 ms the ratio is 1.150 and the line ends in ok; 250 ms gives
            // 1.250 and MISSED.
            double o = medians[p.ours], r = medians[p.ref];
            std::printf("%-44s %12.2f %12.2f %8.3f %8.2f %s\n", p.what, o, r, o / r, 1.2,
                        o / r <= 1.2 ? "ok" : "MISSED");
        }
        if (medians.count("PngSaveOurs"))
            std::printf("%-44s %12.2f\n", "PNG save (durable, atomic)", medians["PngSaveOurs"]);
    }
    std::map<std::string, double> medians;
};

} // namespace

// Five repetitions of one iteration give five separate timings, whose median is the third
// smallest. Real time matters because CPU time is by default that of the main thread, which would
// leave out worker threads and waiting for the disk.
#define PICTAVO_BENCH(fn)                                                                          \
    BENCHMARK(fn)                                                                                  \
        ->Unit(benchmark::kMillisecond)                                                            \
        ->UseRealTime()                                                                            \
        ->Repetitions(5)                                                                           \
        ->Iterations(1)                                                                            \
        ->ReportAggregatesOnly(true)

PICTAVO_BENCH(PngReadOurs);
PICTAVO_BENCH(PngReadLibpng);
PICTAVO_BENCH(PngWriteOurs);
PICTAVO_BENCH(PngWriteLibpng);
PICTAVO_BENCH(PngSaveOurs);
// No repetitions: the function takes its own medians over the seven iterations, so it has no row
// in Summary.
BENCHMARK(PngEncodeSideBySide)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(7);

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    // Fills the shared bitmap and writes the input file, so it must precede the run.
    MakePicture();
    FILE* f = std::fopen(PngPath, "rb");
    std::fseek(f, 0, SEEK_END);
    std::printf("picture %d x %d pf24bit, PNG %ld bytes at %s (zlib level %d)\n", W, H,
                std::ftell(f), PngPath, Level);
    std::fclose(f);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.Summary();
    benchmark::Shutdown();
    // Only the two output files are removed; the input picture stays in /tmp.
    std::remove(OursOutPath);
    std::remove(LibpngOutPath);
    return 0;
}
