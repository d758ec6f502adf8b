// Decoding and encoding a 6000 x 4000 colour JPEG, its preview for the open dialog, reading and
// writing a 24-bit BMP of it, each beside its reference: TurboJPEG's tjDecompress2 / tjCompress2 on
// the same data, and a plain read() / write() of the same file bytes. At the end a table prints
// each median and the ratio ours / reference.
//
// The picture is synthetic but photo-like (smooth gradients, a few shapes, noise), so the
// JPEG's size and decoding work are those of a real photograph. Its files go to /tmp.

#include <benchmark/benchmark.h>
#include <turbojpeg.h>

#include <QString>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <random>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "bitmap/TBitmap.h"
#include "files/BmpReader.h"
#include "files/BmpWriter.h"
#include "files/JpegCodec.h"
#include "files/PictureFile.h"
#include "files/PicturePreview.h"

namespace {

constexpr int W = 6000, H = 4000;
const char* const JpegPath = "/tmp/pictavo-bench.jpg";
const char* const BmpPath = "/tmp/pictavo-bench.bmp";
const char* const OutPath = "/tmp/pictavo-bench-out.bmp";
const char* const PlainOutPath = "/tmp/pictavo-bench-plain.bmp";

TBitmap& Picture() {
    static TBitmap pic;
    return pic;
}
std::vector<std::uint8_t>& JpegData() {
    static std::vector<std::uint8_t> v;
    return v;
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
                r = 230, g = 200, b = 60; // a bright disc with sharp edges
            if (((x / 300) + (y / 300)) % 7 == 0)
                g *= 0.6f; // some blocks of texture
            float n = noise(rng);
            auto clamp = [](float v) { return std::uint8_t(v < 0 ? 0 : v > 255 ? 255 : v); };
            row[3 * x] = clamp(b + n);
            row[3 * x + 1] = clamp(g + n);
            row[3 * x + 2] = clamp(r + n);
        }
    }
    JpegBytes jpeg = EncodeJpeg(pic, JpegPath);
    JpegData().assign(jpeg.data.get(), jpeg.data.get() + jpeg.size);
    FILE* f = std::fopen(JpegPath, "wb");
    std::fwrite(JpegData().data(), 1, JpegData().size(), f);
    std::fclose(f);
    SavePicture(BmpPath, 1, pic);
}

void JpegDecodeOurs(benchmark::State& state) {
    for (auto _ : state) {
        TBitmap out;
        DecodeJpegMemory(JpegData().data(), JpegData().size(), "bench.jpg", out);
        benchmark::DoNotOptimize(out.Bits());
    }
}

void JpegDecodeTurbo(benchmark::State& state) {
    tjhandle tj = tjInitDecompress();
    const std::size_t stride = std::size_t(W) * 3;
    for (auto _ : state) {
        auto* dst = static_cast<unsigned char*>(
            std::aligned_alloc(4096, (stride * H + 4095) / 4096 * 4096));
        if (tjDecompress2(tj, JpegData().data(), static_cast<unsigned long>(JpegData().size()), dst,
                          W, 0, H, TJPF_BGR, 0) != 0)
            state.SkipWithError(tjGetErrorStr2(tj));
        benchmark::DoNotOptimize(dst);
        std::free(dst);
    }
    tjDestroy(tj);
}

void JpegReadFileOurs(benchmark::State& state) {
    for (auto _ : state) {
        TBitmap out;
        LoadPicture(JpegPath, 2, out);
        benchmark::DoNotOptimize(out.Bits());
    }
}

// The open dialog's preview of the photo for a 200 x 200 box (read from the file, decoded at
// 1/8, reduced), against TurboJPEG's own 1/8 decode of the same data with its fast options.
void JpegPreviewOurs(benchmark::State& state) {
    for (auto _ : state) {
        TPicturePreview p;
        ReadPicturePreview(JpegPath, 200, 200, p);
        benchmark::DoNotOptimize(p.Picture.Bits());
    }
}

void JpegPreviewTurbo(benchmark::State& state) {
    tjhandle tj = tjInitDecompress();
    const int w = (W + 7) / 8, h = (H + 7) / 8;
    std::vector<unsigned char> dst(std::size_t(w) * 3 * std::size_t(h));
    for (auto _ : state) {
        if (tjDecompress2(tj, JpegData().data(), static_cast<unsigned long>(JpegData().size()),
                          dst.data(), w, 0, h, TJPF_BGR, TJFLAG_FASTDCT | TJFLAG_FASTUPSAMPLE) != 0)
            state.SkipWithError(tjGetErrorStr2(tj));
        benchmark::DoNotOptimize(dst.data());
    }
    tjDestroy(tj);
}

void JpegEncodeOurs(benchmark::State& state) {
    for (auto _ : state) {
        JpegBytes bytes = EncodeJpeg(Picture(), "bench.jpg");
        benchmark::DoNotOptimize(bytes.data.get());
    }
}

void JpegEncodeTurbo(benchmark::State& state) {
    tjhandle tj = tjInitCompress();
    for (auto _ : state) {
        unsigned char* out = nullptr;
        unsigned long size = 0;
        if (tjCompress2(tj, Picture().Bits(), W, int(Picture().Stride()), H, TJPF_BGR, &out, &size,
                        TJSAMP_420, 90, 0) != 0)
            state.SkipWithError(tjGetErrorStr2(tj));
        benchmark::DoNotOptimize(out);
        tjFree(out);
    }
    tjDestroy(tj);
}

void BmpReadOurs(benchmark::State& state) {
    for (auto _ : state) {
        TBitmap out;
        ReadBmpFile(BmpPath, out);
        benchmark::DoNotOptimize(out.Bits());
    }
}

void BmpReadPlain(benchmark::State& state) {
    struct stat st {};
    ::stat(BmpPath, &st);
    const std::size_t size = std::size_t(st.st_size);
    for (auto _ : state) {
        int fd = ::open(BmpPath, O_RDONLY | O_CLOEXEC);
        auto* buf =
            static_cast<unsigned char*>(std::aligned_alloc(4096, (size + 4095) / 4096 * 4096));
        std::size_t have = 0;
        while (have < size) {
            ssize_t got = ::read(fd, buf + have, size - have);
            if (got <= 0)
                break;
            have += std::size_t(got);
        }
        ::close(fd);
        benchmark::DoNotOptimize(buf);
        std::free(buf);
    }
}

// The writer itself against a plain write of the same bytes, both into a truncated file.
void BmpWriteOurs(benchmark::State& state) {
    for (auto _ : state) {
        int fd = ::open(OutPath, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (WriteBmpToFd(fd, Picture()) != 0)
            state.SkipWithError("write failed");
        ::close(fd);
    }
}

void BmpWritePlain(benchmark::State& state) {
    static std::vector<std::uint8_t> bytes = EncodeBmp(Picture());
    for (auto _ : state) {
        int fd = ::open(PlainOutPath, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        std::size_t done = 0;
        while (done < bytes.size()) {
            ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
            if (n <= 0)
                break;
            done += std::size_t(n);
        }
        ::close(fd);
    }
}

// The whole save as the program does it (a temporary file, its attributes, fsync, rename)
// against a plain write of the same bytes made as durable (fdatasync) and renamed into place.
void BmpSaveOurs(benchmark::State& state) {
    for (auto _ : state)
        SavePicture(OutPath, 1, Picture());
}

void BmpSavePlainDurable(benchmark::State& state) {
    static std::vector<std::uint8_t> bytes = EncodeBmp(Picture());
    const std::string tmp = std::string(PlainOutPath) + ".tmp";
    for (auto _ : state) {
        int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        std::size_t done = 0;
        while (done < bytes.size()) {
            ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
            if (n <= 0)
                break;
            done += std::size_t(n);
        }
        ::fdatasync(fd);
        ::close(fd);
        ::rename(tmp.c_str(), PlainOutPath);
    }
}

// Collects the medians of the repetitions and prints ours / reference at the end.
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
            double limit;
        };
        const Pair pairs[] = {
            {"JPEG decode vs tjDecompress2", "JpegDecodeOurs", "JpegDecodeTurbo", 1.1},
            {"JPEG encode vs tjCompress2", "JpegEncodeOurs", "JpegEncodeTurbo", 1.1},
            {"JPEG preview vs tjDecompress2 at 1/8", "JpegPreviewOurs", "JpegPreviewTurbo", 1.5},
            {"BMP read vs read()", "BmpReadOurs", "BmpReadPlain", 2.0},
            {"BMP write vs write()", "BmpWriteOurs", "BmpWritePlain", 1.3},
            {"BMP save (temporary file) vs write+fdatasync+rename", "BmpSaveOurs",
             "BmpSavePlainDurable", 1.3},
        };
        std::printf("\n%-48s %12s %12s %8s %8s\n", "comparison (median)", "ours ms", "ref ms",
                    "ratio", "goal");
        for (const Pair& p : pairs) {
            if (!medians.count(p.ours) || !medians.count(p.ref))
                continue;
            double o = medians[p.ours], r = medians[p.ref];
            std::printf("%-48s %12.2f %12.2f %8.3f %8.2f %s\n", p.what, o, r, o / r, p.limit,
                        o / r <= p.limit ? "ok" : "MISSED");
        }
        if (medians.count("JpegReadFileOurs"))
            std::printf("%-48s %12.2f\n", "JPEG open from file (read + decode)",
                        medians["JpegReadFileOurs"]);
        // Entropy decoding is not reduced by scaling, so a noisy photo's preview still costs
        // a good part of opening it; the reference is libjpeg-turbo's own reduced decode.
        if (medians.count("JpegReadFileOurs") && medians.count("JpegPreviewOurs"))
            std::printf("%-48s %12.2f %12.2f %8.3f\n", "JPEG preview vs opening the file",
                        medians["JpegPreviewOurs"], medians["JpegReadFileOurs"],
                        medians["JpegPreviewOurs"] / medians["JpegReadFileOurs"]);
    }
    std::map<std::string, double> medians;
};

} // namespace

#define PICTAVO_BENCH(fn)                                                                          \
    BENCHMARK(fn)                                                                                  \
        ->Unit(benchmark::kMillisecond)                                                            \
        ->UseRealTime()                                                                            \
        ->Repetitions(7)                                                                           \
        ->ReportAggregatesOnly(true)

PICTAVO_BENCH(JpegDecodeOurs);
PICTAVO_BENCH(JpegDecodeTurbo);
PICTAVO_BENCH(JpegReadFileOurs);
PICTAVO_BENCH(JpegPreviewOurs);
PICTAVO_BENCH(JpegPreviewTurbo);
PICTAVO_BENCH(JpegEncodeOurs);
PICTAVO_BENCH(JpegEncodeTurbo);
PICTAVO_BENCH(BmpReadOurs);
PICTAVO_BENCH(BmpReadPlain);
PICTAVO_BENCH(BmpWriteOurs);
PICTAVO_BENCH(BmpWritePlain);
PICTAVO_BENCH(BmpSaveOurs);
PICTAVO_BENCH(BmpSavePlainDurable);

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    MakePicture();
    std::printf("picture %d x %d, JPEG %zu bytes at %s, BMP at %s\n", W, H, JpegData().size(),
                JpegPath, BmpPath);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.Summary();
    benchmark::Shutdown();
    std::remove(OutPath);
    std::remove(PlainOutPath);
    return 0;
}
