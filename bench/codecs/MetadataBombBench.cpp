// What files whose metadata is hostile cost to open: the peak memory of a process that opens
// each (measured in a child process of its own, so that each figure is that file's alone)
// and the time. The files:
//   PngChunkLength  43 bytes: a tEXt chunk whose length says 2^31 - 1 bytes
//   PngTextBomb     a 1 x 1 picture behind 400 zTXt "Comment" chunks, each inflating to
//                   16 MiB (6.5 MB in all)
//   JpegMarkers     a 1 x 1 JPEG picture behind 65,535 APP1 markers of 65,533 bytes each
//                   (4 GiB, sparse, in a temporary folder)
// The reference is a 1 x 1 picture of each kind: its peak is the program's own base.

#include <benchmark/benchmark.h>

#include <QTemporaryDir>
#include <fcntl.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>
#include <zlib.h>

#include "bitmap/TBitmap.h"
#include "core/files/JpegTestFile.h"
#include "core/files/PngTestFile.h"
#include "files/PictureFile.h"

namespace {

std::vector<std::uint8_t> OnePixelPng(const std::vector<std::uint8_t>& beforeData) {
    pngtest::PngLayout layout;
    layout.width = layout.height = 1;
    layout.color = pngtest::Grey;
    layout.sample = [](int, int, int) { return 128u; };
    std::vector<std::uint8_t> file = pngtest::MakePng(layout);
    file.insert(file.begin() + 33, beforeData.begin(), beforeData.end());
    return file;
}

std::vector<std::uint8_t> OnePixelJpeg() {
    jpegtest::JpegRecipe s;
    s.width = s.height = 1;
    s.pixel = [](int, int, std::uint8_t* p) { p[0] = p[1] = p[2] = 128; };
    return jpegtest::MakeJpeg(s);
}

struct Files {
    QTemporaryDir dir;
    std::string Path(const char* name) const { return (dir.path() + "/" + name).toStdString(); }
    void Write(const char* name, const std::vector<std::uint8_t>& bytes) const {
        FILE* f = std::fopen(Path(name).c_str(), "wb");
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
    }
    Files() {
        Write("small.png", OnePixelPng({}));
        Write("small.jpg", OnePixelJpeg());
        // The chunk's header alone, with a few bytes of its data: 2^31 - 1 bytes declared.
        std::vector<std::uint8_t> head = {0x7F, 0xFF, 0xFF, 0xFF, 't', 'E', 'X', 't', 'C', 'o'};
        std::vector<std::uint8_t> cut = OnePixelPng({});
        cut.resize(33);
        cut.insert(cut.end(), head.begin(), head.end());
        Write("length.png", cut);
        const std::string zeros(std::size_t{16} << 20, '\0');
        uLongf size = compressBound(uLong(zeros.size()));
        std::vector<std::uint8_t> z(size);
        compress2(z.data(), &size, reinterpret_cast<const Bytef*>(zeros.data()),
                  uLong(zeros.size()), 9);
        z.resize(size);
        std::vector<std::uint8_t> data = {'C', 'o', 'm', 'm', 'e', 'n', 't', 0, 0};
        data.insert(data.end(), z.begin(), z.end());
        std::vector<std::uint8_t> chunks;
        for (int i = 0; i < 400; ++i)
            pngtest::Chunk(chunks, "zTXt", data);
        Write("text.png", OnePixelPng(chunks));
        // Sparse: only the marker heads are written.
        const std::vector<std::uint8_t> jpeg = OnePixelJpeg();
        const int fd = ::open(Path("markers.jpg").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const std::uint8_t soi[2] = {0xFF, 0xD8}, app1[4] = {0xFF, 0xE1, 0xFF, 0xFF};
        ::pwrite(fd, soi, 2, 0);
        off_t at = 2;
        for (int i = 0; i < 65535; ++i, at += 2 + 0xFFFF)
            ::pwrite(fd, app1, 4, at);
        ::pwrite(fd, jpeg.data() + 2, jpeg.size() - 2, at);
        ::close(fd);
    }
};

const Files& TheFiles() {
    static const Files files;
    return files;
}

// Opens the file in a child process: its peak memory in MB, and whether it opened.
double OpenInChild(const std::string& path, bool& opened) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        int code = 0;
        try {
            TBitmap pic;
            LoadPicture(QString::fromStdString(path), PictureBmp, pic);
        } catch (...) {
            code = 1;
        }
        ::_exit(code);
    }
    int status = 0;
    rusage use{};
    ::wait4(pid, &status, 0, &use);
    opened = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return double(use.ru_maxrss) / 1024.0;
}

void Open(benchmark::State& state, const char* name) {
    const std::string path = TheFiles().Path(name);
    double peak = 0;
    bool opened = false;
    for (auto _ : state)
        peak = OpenInChild(path, opened);
    state.counters["peak_MB"] = peak;
    state.counters["opened"] = opened ? 1 : 0;
}

} // namespace

BENCHMARK_CAPTURE(Open, SmallPng, "small.png")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(5);
BENCHMARK_CAPTURE(Open, PngChunkLength, "length.png")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(5);
BENCHMARK_CAPTURE(Open, PngTextBomb, "text.png")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(5);
BENCHMARK_CAPTURE(Open, SmallJpeg, "small.jpg")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(5);
BENCHMARK_CAPTURE(Open, JpegMarkers, "markers.jpg")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(5);

BENCHMARK_MAIN();
