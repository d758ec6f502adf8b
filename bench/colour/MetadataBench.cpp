// Opening and saving a 3000 x 2000 photo JPEG with its metadata (EXIF with a thumbnail, XMP
// and a 560 KB ICC profile in nine segments) beside the same file without any: what keeping
// the metadata adds; and the same metadata with XMP beyond one segment (a 300 KB extension in
// five more), as phone cameras write depth maps and editors their history; and a phone photo's
// usual metadata (the same EXIF and XMP with a matrix profile of a few hundred bytes). The
// table at the end gives each median and its ratio to the file without metadata.

#include <benchmark/benchmark.h>
#include <exiv2/exiv2.hpp>
#include <lcms2.h>

#include <QString>
#include <cmath>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/files/PhotoTestFile.h"
#include "files/JpegCodec.h"
#include "files/JpegMetadata.h"

namespace {

constexpr int W = 3000, H = 2000;

// The files, by the benchmarks' argument.
enum Kind { Plain, WithMeta, WithExtension, Typical, Kinds };

struct Files {
    std::vector<std::uint8_t> file[Kinds];
    TBitmap picture[Kinds]; // each file decoded
    Files() {
        TBitmap pic;
        pic.Allocate(W, H, pf24bit);
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x) {
                std::uint8_t* p = pic.ScanLine(y) + 3 * x;
                p[0] = std::uint8_t(100 + 70 * std::sin(9.0 * x * y / (double(W) * H) + 1));
                p[1] =
                    std::uint8_t(110 + 80 * std::cos(4.0 * y / H - 3.0 * x * y / (double(W) * H)));
                p[2] = std::uint8_t(128 + 90 * std::sin(6.0 * x / W + 2.0 * y / H) +
                                    (x * 7 + y * 3) % 5);
            }
        file[Plain] = phototest::JpegWith(pic, {});
        // A large profile, as cameras' and printers' LUT profiles are: sRGB padded with a
        // private tag's worth of bytes is not needed; the bytes are not looked at on the way.
        std::vector<std::uint8_t> icc = phototest::MakeProfile(true);
        icc.resize(560000, 0x5A);
        std::vector<phototest::Segment> segs = {
            phototest::ExifSegment(phototest::MakeExif(1, W, H, true)),
            phototest::XmpSegment(phototest::MakeXmp(1))};
        for (auto& s : phototest::IccSegments(icc, 65519))
            segs.push_back(std::move(s));
        file[WithMeta] = phototest::JpegWith(pic, segs);
        // A phone photo's metadata: EXIF with a thumbnail, XMP and a matrix profile of a few
        // hundred bytes in one segment.
        std::vector<phototest::Segment> small = {segs[0], segs[1]};
        for (auto& s : phototest::IccSegments(phototest::MakeProfile(true), 65519))
            small.push_back(std::move(s));
        file[Typical] = phototest::JpegWith(pic, small);
        const phototest::ExtendedXmp xmp = phototest::MakeExtendedXmp(300000, 1, false);
        segs[1] = phototest::XmpSegment(xmp.main);
        for (auto& s : phototest::ExtensionSegments(xmp, 65400))
            segs.push_back(std::move(s));
        file[WithExtension] = phototest::JpegWith(pic, segs);
        for (int k = 0; k < Kinds; ++k)
            DecodeJpegMemory(file[k].data(), file[k].size(), "bench.jpg", picture[k]);
    }
};

Files& Data() {
    static Files f;
    return f;
}

void BM_Open(benchmark::State& state) {
    const std::vector<std::uint8_t>& file = Data().file[state.range(0)];
    for (auto _ : state) {
        TBitmap pic;
        DecodeJpegMemory(file.data(), file.size(), "bench.jpg", pic);
        benchmark::DoNotOptimize(pic.Bits());
    }
}
BENCHMARK(BM_Open)
    ->DenseRange(Plain, Typical)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(7)
    ->ReportAggregatesOnly(true);

void BM_Save(benchmark::State& state) {
    const TBitmap& pic = Data().picture[state.range(0)];
    for (auto _ : state) {
        JpegBytes out = EncodeJpeg(pic, "bench.jpg");
        benchmark::DoNotOptimize(out.data.get());
    }
}
BENCHMARK(BM_Save)
    ->DenseRange(Plain, Typical)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(7)
    ->ReportAggregatesOnly(true);

// The metadata's own work in a save, on its own: the segments made from the picture's
// metadata (EXIF edited through exiv2 with a fresh thumbnail, XMP edited, the profile cut
// into segments), which the save then copies into the file.
void BM_SaveMetadataOnly(benchmark::State& state) {
    const TBitmap& pic = Data().picture[state.range(0)];
    for (auto _ : state) {
        std::vector<JpegMarker> markers = MetadataMarkers(pic);
        benchmark::DoNotOptimize(markers.data());
    }
}
BENCHMARK(BM_SaveMetadataOnly)
    ->DenseRange(WithMeta, WithExtension)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(7)
    ->ReportAggregatesOnly(true);

class Table : public benchmark::ConsoleReporter {
  public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& r : runs)
            if (r.aggregate_name == "median")
                medians_[r.run_name.function_name + "/" + r.run_name.args] =
                    r.GetAdjustedRealTime();
    }
    void Finalize() override {
        ConsoleReporter::Finalize();
        std::printf("\n%d x %d JPEG, medians:   without metadata   with metadata   ratio"
                    "   with extended XMP   ratio   a phone's metadata   ratio\n",
                    W, H);
        for (const char* op : {"BM_Open", "BM_Save"}) {
            const std::string name(op);
            const double a = medians_[name + "/0"], b = medians_[name + "/1"],
                         c = medians_[name + "/2"], d = medians_[name + "/3"];
            std::printf("  %-8s            %10.2f ms   %10.2f ms   %.3f   %12.2f ms   %.3f"
                        "   %12.2f ms    %.3f\n",
                        op + 3, a, b, b / a, c, c / a, d, d / a);
        }
        std::printf("  making the saved segments alone:       %7.2f ms                 %7.2f ms\n",
                    medians_["BM_SaveMetadataOnly/1"], medians_["BM_SaveMetadataOnly/2"]);
    }

  private:
    std::map<std::string, double> medians_;
};

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    Table table;
    benchmark::RunSpecifiedBenchmarks(&table);
    benchmark::Shutdown();
    return 0;
}
