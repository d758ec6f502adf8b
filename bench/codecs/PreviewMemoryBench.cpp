// The open dialog's preview of large files: its time and the peak memory it takes (peak_MB,
// the process's peak resident size while the preview is read, less what it held before).
// The files are made once in a temporary folder, the large ones as holes on disk:
//   Bmp24Huge    an uncompressed 18000 x 18000 24-bit BMP (972 MB of pixels)
//   Rle8Large    an 8000 x 8000 RLE8 BMP (64 MB of pixels, beyond the preview's memory)
//   JpegBaseline a 12000 x 8000 colour JPEG
// The preview should hold no more than a few tens of megabytes for any of them.

#include <benchmark/benchmark.h>

#include <QFile>
#include <QTemporaryDir>

#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "core/files/BmpTestFile.h"
#include "core/files/JpegTestFile.h"
#include "files/PicturePreview.h"

namespace {

std::int64_t StatusBytes(const char* field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind(field, 0) == 0)
            return std::stoll(line.substr(6)) * 1024;
    return -1;
}

QTemporaryDir& Dir() {
    static QTemporaryDir dir;
    return dir;
}

void Write(const QString& path, const std::vector<std::uint8_t>& bytes, qint64 size) {
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return;
    f.write(reinterpret_cast<const char*>(bytes.data()), qint64(bytes.size()));
    if (size > qint64(bytes.size()))
        f.resize(size);
}

QString File(const std::string& name) {
    static std::map<std::string, QString> made;
    if (auto it = made.find(name); it != made.end())
        return it->second;
    const QString path = Dir().filePath(QString::fromStdString(name));
    if (name == "Bmp24Huge") {
        bmptest::BmpFile f;
        f.width = f.height = 18000;
        f.bitCount = 24;
        Write(path, f.Build(), 54 + qint64(18000) * 18000 * 3);
    } else if (name == "Rle8Large") {
        bmptest::BmpFile f;
        f.width = f.height = 8000;
        f.compression = 1;
        f.palette = {0, 0xFFFFFF};
        f.pixels = {0, 1};
        Write(path, f.Build(), qint64(2) << 30);
    } else {
        jpegtest::JpegRecipe s;
        s.width = 12000;
        s.height = 8000;
        s.quality = 85;
        s.pixel = [](int x, int y, std::uint8_t* p) {
            p[0] = std::uint8_t(x / 40);
            p[1] = std::uint8_t(y / 30);
            p[2] = std::uint8_t((x ^ y) / 64);
        };
        Write(path, jpegtest::MakeJpeg(s), 0);
    }
    return made[name] = path;
}

void Preview(benchmark::State& state, const std::string& name) {
    const QString path = File(name);
    std::int64_t peak = 0;
    for (auto _ : state) {
        { std::ofstream("/proc/self/clear_refs") << "5"; }
        const std::int64_t before = StatusBytes("VmRSS:");
        TPicturePreview p;
        ReadPicturePreview(path, 200, 200, p);
        benchmark::DoNotOptimize(p.Picture.Width());
        peak = std::max(peak, StatusBytes("VmHWM:") - before);
    }
    state.counters["peak_MB"] = double(peak) / 1e6;
}

void BM_Bmp24Huge(benchmark::State& s) {
    Preview(s, "Bmp24Huge");
}
void BM_Rle8Large(benchmark::State& s) {
    Preview(s, "Rle8Large");
}
void BM_JpegBaseline(benchmark::State& s) {
    Preview(s, "JpegBaseline");
}
BENCHMARK(BM_Bmp24Huge)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(5);
BENCHMARK(BM_Rle8Large)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(5);
BENCHMARK(BM_JpegBaseline)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(5);

} // namespace

BENCHMARK_MAIN();
