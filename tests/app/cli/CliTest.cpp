// The real pictavo-cli binary: conversions both ways, operations in command-line order, and
// refusals (exit 1, a message, no output file).

#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <algorithm>
#include <csignal>
#include <cstring>
#include <dirent.h>
#include <exiv2/exiv2.hpp>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "bitmap/TBitmap.h"
#include "core/files/PhotoTestFile.h"
#include "files/BmpReader.h"
#include "files/FileName.h"
#include "files/PictureFile.h"
#include "files/PictureFormat.h"
#include "ops/PictureOps.h"

namespace {

// What one run of the program left: its exit code, or -1 after a crash, and both output streams as
// text.
struct CliRun {
    int exitCode;
    std::string out, err;
};

// Runs the program to its end, for at most two minutes. A folder is given when the arguments are
// relative names; otherwise the tests pass full paths and the working directory does not matter.
CliRun Cli(const QStringList& args, const QString& folder = {}) {
    QProcess p;
    if (!folder.isEmpty())
        p.setWorkingDirectory(folder);
    p.start(PICTAVO_CLI, args);
    p.waitForFinished(120000);
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1,
            p.readAllStandardOutput().toStdString(), p.readAllStandardError().toStdString()};
}

// Gives each test its own temporary folder, removed afterwards, with a small 8-bit picture in
// memory and the same picture saved as in.bmp. Tests compare what the program wrote with the copy
// in memory.
class CliTest : public testing::Test {
  protected:
    void SetUp() override {
        input.Allocate(7, 5, pf8bit);
        std::vector<TPaletteEntry> grey;
        // Entry i is the opaque grey of level i, for example 30 gives 0xFF1E1E1E, so a pixel's
        // index is also its brightness.
        for (std::uint32_t i = 0; i < 256; ++i)
            grey.push_back(0xFF000000u | i << 16 | i << 8 | i);
        input.SetPalette(grey);
        // All 35 pixels differ: y * 7 reaches 28 at most and so stays below the step of 30 between
        // columns. A pixel in the wrong place therefore shows up. The largest value is 6 * 30 + 4
        // * 7 = 208, which fits a byte.
        for (int y = 0; y < 5; ++y)
            for (int x = 0; x < 7; ++x)
                input.ScanLine(y)[x] = std::uint8_t(x * 30 + y * 7);
        bmp = dir.filePath("in.bmp");
        // The number is 1 wherever these tests save or load a BMP file and 2 where they save a
        // JPEG.
        SavePicture(bmp, 1, input);
    }
    QString Path(const char* name) const { return dir.filePath(name); }

    QTemporaryDir dir;
    TBitmap input;
    QString bmp;
};

// The first n bytes of a file, enough to tell its format by signature. A file that cannot be
// opened gives an empty array, which then fails the comparison.
QByteArray Head(const QString& path, int n) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.read(n) : QByteArray();
}

// A cut JPEG file converts as far as it could be read: a warning line on standard error names
// the file and the damage, and the exit code is 0.
TEST_F(CliTest, ADamagedJpegConvertsWithAWarning) {
    // A picture of noise, so that most of the file is picture data.
    TBitmap photo;
    photo.Allocate(128, 96, pf24bit);
    // A fixed seed makes the same noise in every run. The unsigned product wraps at 32 bits by
    // design of such generators, and the shift takes bits 16 to 23, as the lowest bits repeat
    // after short periods.
    std::uint32_t seed = 7;
    for (int y = 0; y < 96; ++y)
        for (int x = 0; x < 128 * 3; ++x)
            photo.ScanLine(y)[x] = std::uint8_t((seed = seed * 1103515245u + 12345u) >> 16);
    const QString good = Path("good.jpg");
    SavePicture(good, 2, photo);
    QFile file(good);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    const QString cut = Path("cut.jpg");
    QFile damaged(cut);
    ASSERT_TRUE(damaged.open(QIODevice::WriteOnly));
    // Keeps the first three quarters, so a file of 40000 bytes would be cut to 30000.
    damaged.write(bytes.left(bytes.size() * 3 / 4));
    damaged.close();

    const CliRun run = Cli({"convert", cut, Path("out.bmp")});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(run.err.find("warning"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find(cut.toStdString()), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("damaged"), std::string::npos) << run.err;
    TBitmap out;
    LoadPicture(Path("out.bmp"), 1, out);
    // The full size is expected although the data ends early, because a JPEG states its dimensions
    // ahead of the picture data.
    EXPECT_EQ(out.Width(), 128);
    EXPECT_EQ(out.Height(), 96);
    // The uncut file must convert without a word, which ties the warning above to the cut.
    EXPECT_TRUE(Cli({"convert", good, Path("again.bmp")}).err.empty());
}

TEST_F(CliTest, HelpPrintsUsage) {
    CliRun r = Cli({"--help"});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_NE(r.out.find("Usage: pictavo-cli convert IN OUT"), std::string::npos) << r.out;
}

TEST_F(CliTest, ConvertsBothWaysByExtension) {
    // The extension is in capitals on purpose of the check: case must not matter. ASSERT is used
    // because the next step reads this file.
    ASSERT_EQ(Cli({"convert", bmp, Path("a.JPG")}).exitCode, 0);
    // A JPEG file begins with the bytes FF D8 FF, whatever its name says.
    EXPECT_EQ(Head(Path("a.JPG"), 3), QByteArray("\xFF\xD8\xFF"));
    CliRun r = Cli({"convert", Path("a.JPG"), Path("b.bmp")});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    TBitmap back;
    LoadPicture(Path("b.bmp"), 1, back);
    EXPECT_EQ(back.Width(), 7);
    EXPECT_EQ(back.Height(), 5);
    // The input had 8 bits per pixel, but after the way through JPEG the picture comes back with
    // 24.
    EXPECT_EQ(back.PixelFormat(), pf24bit);
    ASSERT_EQ(Cli({"convert", Path("b.bmp"), Path("c.jpeg")}).exitCode, 0);
    EXPECT_EQ(Head(Path("c.jpeg"), 3), QByteArray("\xFF\xD8\xFF"));
}

TEST_F(CliTest, WritesPngByExtensionOrOptionAndReadsItBack) {
    ASSERT_EQ(Cli({"convert", bmp, Path("a.PNG")}).exitCode, 0);
    // The eight bytes that open every PNG file.
    EXPECT_EQ(Head(Path("a.PNG"), 8), QByteArray("\x89PNG\r\n\x1A\n"));
    // The name says BMP and the option says PNG; the option must win.
    ASSERT_EQ(Cli({"convert", bmp, Path("b.bmp"), "--format", "png"}).exitCode, 0);
    EXPECT_EQ(Head(Path("b.bmp"), 8), QByteArray("\x89PNG\r\n\x1A\n"));
    // The PNG named .bmp opens by its content; the picture comes through unchanged.
    CliRun r = Cli({"convert", Path("b.bmp"), Path("c.bmp")});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    TBitmap back;
    LoadPicture(Path("c.bmp"), 1, back);
    // The palette format has to survive as well; the colours are compared through PixelColor, so a
    // reordered palette would still pass.
    ASSERT_EQ(back.PixelFormat(), pf8bit);
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 7; ++x)
            EXPECT_EQ(back.PixelColor(x, y), input.PixelColor(x, y));
}

TEST_F(CliTest, FormatOptionOverridesTheName) {
    ASSERT_EQ(Cli({"convert", bmp, Path("out.jpg"), "--format", "bmp"}).exitCode, 0);
    EXPECT_EQ(Head(Path("out.jpg"), 2), QByteArray("BM"));
    // Tries the option joined to its value with = and placed before the file names. The extension
    // .data names no picture format, so the option alone decides.
    ASSERT_EQ(Cli({"convert", "--format=jpeg", bmp, Path("out.data")}).exitCode, 0);
    EXPECT_EQ(Head(Path("out.data"), 3), QByteArray("\xFF\xD8\xFF"));
}

TEST_F(CliTest, OperationsApplyInTheOrderGiven) {
    ASSERT_EQ(Cli({"convert", bmp, Path("o.bmp"), "--rotate-cw", "--flip-horizontal",
                   "--complement", "--lowpass", "2", "--threshold", "128"})
                  .exitCode,
              0);
    // The expected picture comes from calling the same operations directly on a copy of the input,
    // in the order of the options above.
    TBitmap want;
    want.Assign(input);
    FlipRotatePicture(want, frQuarterTurnClockwise);
    FlipRotatePicture(want, frFlipHorizontal);
    ComplementPicture(want);
    LowPassPicture(want, 2);
    ThresholdPicture(want, 128);
    TBitmap got;
    LoadPicture(Path("o.bmp"), 1, got);
    // The sizes must agree before the loop reads both pictures at the same coordinates. The
    // quarter turn makes 7 x 5 into 5 x 7.
    ASSERT_EQ(got.Width(), want.Width());
    ASSERT_EQ(got.Height(), want.Height());
    ASSERT_EQ(got.PixelFormat(), want.PixelFormat());
    for (int y = 0; y < got.Height(); ++y)
        for (int x = 0; x < got.Width(); ++x)
            EXPECT_EQ(got.PixelColor(x, y), want.PixelColor(x, y)) << x << "," << y;
    // A different order gives a different picture here: the order is not lost.
    ASSERT_EQ(Cli({"convert", bmp, Path("p.bmp"), "--flip-horizontal", "--rotate-cw"}).exitCode, 0);
    ASSERT_EQ(Cli({"convert", bmp, Path("q.bmp"), "--rotate-cw", "--flip-horizontal"}).exitCode, 0);
    QFile p(Path("p.bmp")), q(Path("q.bmp"));
    ASSERT_TRUE(p.open(QIODevice::ReadOnly) && q.open(QIODevice::ReadOnly));
    EXPECT_NE(p.readAll(), q.readAll());
}

// After --, names that start with - are files; OUT here is a named pipe that the test reads
// (it holds the pipe open for reading and writing, so the small file waits in the pipe).
TEST_F(CliTest, DashDashEndsTheOptionsAndAPipeIsWrittenInto) {
    ASSERT_TRUE(QFile::copy(bmp, Path("-in.bmp")));
    ASSERT_EQ(::mkfifo(QFile::encodeName(Path("-out")).constData(), 0600), 0);
    // O_NONBLOCK keeps the read below from hanging when the program wrote nothing: it then returns
    // -1 and the check on n fails.
    const int pipe = ::open(QFile::encodeName(Path("-out")).constData(), O_RDWR | O_NONBLOCK);
    ASSERT_GE(pipe, 0);
    // The test's folder is the working directory because the names have to begin with a dash,
    // which a full path would not.
    CliRun r = Cli({"convert", "--format", "bmp", "--", "-in.bmp", "-out"}, dir.path());
    EXPECT_EQ(r.exitCode, 0) << r.err;
    std::vector<std::uint8_t> got(65536);
    const ssize_t n = ::read(pipe, got.data(), got.size());
    ::close(pipe);
    // Also guards the conversion to size_t in the next call, where -1 would become a huge length.
    ASSERT_GT(n, 0);
    TBitmap back;
    ReadBmpMemory(got.data(), std::size_t(n), "pipe", back);
    ASSERT_EQ(back.Width(), 7);
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 7; ++x)
            EXPECT_EQ(back.PixelColor(x, y), input.PixelColor(x, y));
    // lstat looks at the name itself: it must still be a pipe, which shows that the program wrote
    // into it and did not put a regular file in its place.
    struct stat st {};
    ASSERT_EQ(::lstat(QFile::encodeName(Path("-out")).constData(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
    // Without --, the same names are unknown options.
    EXPECT_EQ(Cli({"convert", "-in.bmp", "x.bmp"}, dir.path()).exitCode, 1);
}

// Runs pictavo-cli in folder with arguments given as bytes, exactly as a shell passes them
// (QProcess would pass them as UTF-8), and SIGPIPE at its default, as a shell leaves it.
CliRun CliBytes(const std::vector<QByteArray>& args, const QString& folder) {
    int err[2];
    if (::pipe(err) != 0)
        return {-1, "", "no pipe"};
    const pid_t child = ::fork();
    if (child == 0) {
        std::signal(SIGPIPE, SIG_DFL);
        ::dup2(err[1], 2);
        ::close(err[1]);
        ::close(err[0]);
        if (::chdir(QFile::encodeName(folder).constData()) != 0)
            _exit(97);
        std::vector<char*> argv{const_cast<char*>(PICTAVO_CLI)};
        for (const QByteArray& a : args)
            argv.push_back(const_cast<char*>(a.constData()));
        argv.push_back(nullptr);
        ::execv(PICTAVO_CLI, argv.data());
        _exit(96);
    }
    ::close(err[1]);
    std::string text;
    char buf[4096];
    for (ssize_t n; (n = ::read(err[0], buf, sizeof buf)) > 0;)
        text.append(buf, std::size_t(n));
    ::close(err[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status), "", text};
}

std::vector<QByteArray> FolderNames(const QString& folder) {
    std::vector<QByteArray> names;
    DIR* d = ::opendir(QFile::encodeName(folder).constData());
    while (dirent* e = d ? ::readdir(d) : nullptr)
        if (e->d_name[0] != '.')
            names.emplace_back(e->d_name);
    if (d)
        ::closedir(d);
    std::sort(names.begin(), names.end());
    return names;
}

// Names that are not UTF-8 are read and written under exactly their bytes.
TEST_F(CliTest, NamesThatAreNotUtf8KeepTheirBytes) {
    ASSERT_EQ(::rename(QFile::encodeName(bmp).constData(),
                       (QFile::encodeName(dir.path()) + "/latin\xe9.bmp").constData()),
              0);
    CliRun r = CliBytes({"convert", "latin\xe9.bmp", "caf\xe9.png", "--complement"}, dir.path());
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(FolderNames(dir.path()), (std::vector<QByteArray>{"caf\xe9.png", "latin\xe9.bmp"}));
    TBitmap back;
    ::LoadPicture(NameFromBytes(QFile::encodeName(dir.path()) + "/caf\xe9.png"), 1, back);
    EXPECT_EQ(back.Width(), 7);
    // A missing file of such a name is named as missing, not as another name.
    r = CliBytes({"convert", "gone\xe9.bmp", "x.png"}, dir.path());
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("the file does not exist"), std::string::npos) << r.err;
    // (QTemporaryDir cannot remove names that are not UTF-8.)
    for (const QByteArray& name : FolderNames(dir.path()))
        ::unlink((QFile::encodeName(dir.path()) + '/' + name).constData());
}

// A reader of the output pipe that takes 100 bytes and goes away: the program says so and
// exits 1 instead of dying of SIGPIPE.
TEST_F(CliTest, AReaderThatClosesThePipeIsReported) {
    TBitmap noise;
    noise.Allocate(1000, 1000, pf24bit);
    std::uint32_t seed = 3;
    for (int y = 0; y < 1000; ++y)
        for (int x = 0; x < 3000; ++x)
            noise.ScanLine(y)[x] = std::uint8_t((seed = seed * 1103515245u + 12345u) >> 16);
    SavePicture(Path("big.bmp"), 1, noise);
    ASSERT_EQ(::mkfifo(QFile::encodeName(Path("out.bmp")).constData(), 0600), 0);
    const int reader =
        ::open(QFile::encodeName(Path("out.bmp")).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    std::thread head([reader] {
        char first[100];
        for (int i = 0; i < 5000 && ::read(reader, first, sizeof first) <= 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        ::close(reader);
    });
    const CliRun r = CliBytes({"convert", "big.bmp", "out.bmp"}, dir.path());
    head.join();
    EXPECT_EQ(r.exitCode, 1) << "141 is death by SIGPIPE";
    EXPECT_EQ(r.err, "pictavo-cli: Cannot save out.bmp: the reading program closed the pipe.\n");
}

// --threads sets how many threads share the pixel work; the picture (large enough to be split
// into strips) comes out byte for byte the same for every count.
TEST_F(CliTest, ThreadCountDoesNotChangeThePicture) {
    TBitmap photo;
    photo.Allocate(701, 503, pf24bit);
    // A formula fills all three bytes of each pixel with values that vary along rows and columns,
    // so strips joined wrongly are likely to show.
    for (int y = 0; y < photo.Height(); ++y)
        for (int x = 0; x < 3 * photo.Width(); ++x)
            photo.ScanLine(y)[x] = std::uint8_t((x * 37 + y * 101) ^ (x * y));
    const QString in = Path("photo.bmp");
    SavePicture(in, 1, photo);
    // Holds the file from the run with one thread. That round compares it with itself; the rounds
    // with 2 and 7 threads are the real test.
    QByteArray first;
    for (const char* threads : {"1", "2", "7"}) {
        const QString out = Path("out.bmp");
        // The low pass comes first and at its highest setting, 15, so that the point operations
        // and the turns work on its result. All rounds write to the same path, and each file is
        // read before the next run replaces it.
        CliRun r = Cli({"convert", in, out, "--threads", threads, "--lowpass", "15", "--complement",
                        "--threshold", "100", "--rotate-cw", "--flip-horizontal"});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        QFile f(out);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        const QByteArray bytes = f.readAll();
        if (first.isEmpty())
            first = bytes;
        EXPECT_EQ(bytes, first) << threads << " threads";
    }
}

// --quality N saves a format with a quality exactly as the save dialog's row does, a lower one
// a smaller file, and --lossless (or JPEG XL's quality 100) a file whose pixels are the
// input's.
TEST_F(CliTest, QualityAndLosslessSaveAsChosen) {
    TBitmap photo;
    photo.Allocate(48, 32, pf24bit);
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 48 * 3; ++x)
            photo.ScanLine(y)[x] = std::uint8_t(x * 5 + y * 9 + (x * y) % 17);
    const QString in = Path("photo.bmp");
    SavePicture(in, 1, photo);
    // As pictavo-cli reads it, with the resolution the BMP file carries.
    TBitmap opened;
    LoadPicture(in, 1, opened);
    struct Case {
        const char* out;
        QStringList options;
        const char* format;
        TSaveChoice choice;
    };
    for (const Case& c :
         {Case{"q.jpg", {"--quality", "35"}, "jpeg", {35, false}},
          Case{"d.jpg", {}, "jpeg", {90, false}},
          Case{"q.webp", {"--quality=20"}, "webp", {20, false}},
          Case{"l.webp", {"--lossless"}, "webp", {0, true}},
          Case{"q.avif", {"--quality", "30"}, "avif", {30, false}},
          Case{"q.jxl", {"--quality", "40"}, "jxl", {40, false}},
          Case{"d.jxl", {}, "jxl", {90, false}}, Case{"l.jxl", {"--lossless"}, "jxl", {0, true}},
          Case{"h.jxl", {"--quality=100"}, "jxl", {100, false}}}) {
        const QString out = Path(c.out);
        CliRun r = Cli(QStringList{"convert", in, out} + c.options);
        ASSERT_EQ(r.exitCode, 0) << c.out << ": " << r.err;
        const QString expected = Path("expected");
        SavePicture(expected, EntryOfFormat(*FormatNamed(c.format)), opened, c.choice);
        // The AV1 encoder may share its work differently run by run: an AVIF file is only
        // checked to be smaller than at the default quality, and to open at the picture's size.
        if (std::string(c.format) != "avif") {
            QFile a(out), b(expected);
            ASSERT_TRUE(a.open(QIODevice::ReadOnly) && b.open(QIODevice::ReadOnly));
            EXPECT_EQ(a.readAll(), b.readAll()) << c.out;
        }
        if (c.choice.Quality > 0 && c.choice.Quality < 90) {
            const QString q90 = Path("q90");
            SavePicture(q90, EntryOfFormat(*FormatNamed(c.format)), opened, {90, false});
            EXPECT_LT(QFile(out).size(), QFile(q90).size()) << c.out;
        }
        TBitmap read;
        LoadPicture(out, 1, read);
        EXPECT_EQ(read.Width(), 48);
        if (c.choice.Lossless || (std::string(c.format) == "jxl" && c.choice.Quality == 100)) {
            read.SetMeta(nullptr);
            EXPECT_EQ(read.PixelFormat(), pf24bit);
            for (int y = 0; y < 32; ++y)
                EXPECT_EQ(std::memcmp(read.ScanLine(y), photo.ScanLine(y), 48 * 3), 0) << y;
        }
    }
}

// GIF holds at most 256 colours: a picture of more is refused with a message that names the
// option that reduces it, and nothing is written; with that option the file holds exactly the
// reduced picture.
TEST_F(CliTest, AGifOfMoreColoursIsRefusedUntilItIsReduced) {
    TBitmap many;
    many.Allocate(40, 30, pf24bit);
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 40; ++x) {
            std::uint8_t* p = many.ScanLine(y) + 3 * x;
            p[0] = std::uint8_t(x * 6), p[1] = std::uint8_t(y * 8), p[2] = std::uint8_t(x * y);
        }
    const QString in = Path("many.bmp"), out = Path("out.gif");
    SavePicture(in, 1, many);
    CliRun r = Cli({"convert", in, out});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("Cannot save " + out.toStdString() +
                         ": the picture has more than 256 "
                         "colours"),
              std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("--reduce-colours 256:dither"), std::string::npos) << r.err;
    EXPECT_FALSE(QFile::exists(out));

    r = Cli({"convert", in, out, "--reduce-colours", "256:dither"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.err, "");
    TBitmap read, reduced;
    LoadPicture(out, 1, read);
    ReduceColoursPicture(many, reduced, 256, true);
    ASSERT_EQ(read.Width(), 40);
    ASSERT_EQ(read.Height(), 30);
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 40; ++x)
            ASSERT_EQ(read.PixelColor(x, y) | 0xFF000000u, reduced.PixelColor(x, y))
                << x << "," << y;
}

// A command line that must be refused and a piece of text that the message has to contain.
// %MISSING stands for a path where no file exists.
struct BadArgs {
    std::string name;
    QStringList args; // %IN and %OUT stand for an existing input and the output path
    std::string mentions;
};

// Lets GoogleTest print a failing case by its name.
std::ostream& operator<<(std::ostream& os, const BadArgs& c) {
    return os << c.name;
}

// Takes the folder and input picture from CliTest and adds the refused command line as parameter.
class CliRefusalTest : public CliTest, public testing::WithParamInterface<BadArgs> {};

TEST_P(CliRefusalTest, ExitsWithOneAndWritesNothing) {
    QStringList args;
    for (QString a : GetParam().args)
        args << a.replace("%IN", bmp)
                    .replace("%OUT", Path("out.bmp"))
                    .replace("%MISSING", Path("none.bmp"));
    CliRun r = Cli(args);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find(GetParam().mentions), std::string::npos) << r.err;
    EXPECT_FALSE(QFile::exists(Path("out.bmp")));
    EXPECT_FALSE(QFile::exists(Path("out.xyz")));
    EXPECT_FALSE(QFile::exists(Path("out.bmp.jpg")));
    EXPECT_FALSE(QFile::exists(Path("out.bmp.webp")));
}

INSTANTIATE_TEST_SUITE_P(
    Arguments, CliRefusalTest,
    testing::Values(
        BadArgs{"NoArguments", {}, "no command"},
        BadArgs{"UnknownCommand", {"shrink", "%IN", "%OUT"}, "unknown command shrink"},
        BadArgs{"UnknownOption", {"convert", "%IN", "%OUT", "--emboss"}, "unknown option --emboss"},
        BadArgs{"MissingOutput", {"convert", "%IN"}, "needs an input and an output"},
        BadArgs{"ThreeFiles", {"convert", "%IN", "%OUT", "%OUT"}, "one input and one output"},
        BadArgs{"ThresholdTooHigh",
                {"convert", "%IN", "%OUT", "--threshold", "256"},
                "from 0 to 255, not 256"},
        BadArgs{"ThresholdNegative",
                {"convert", "%IN", "%OUT", "--threshold=-1"},
                "from 0 to 255, not -1"},
        BadArgs{
            "ThresholdNotANumber", {"convert", "%IN", "%OUT", "--threshold", "abc"}, "not \"abc\""},
        BadArgs{"ThresholdMissingValue",
                {"convert", "%IN", "%OUT", "--threshold"},
                "--threshold needs a value"},
        BadArgs{"LowPassTooHigh",
                {"convert", "%IN", "%OUT", "--lowpass", "16"},
                "from 0 to 15, not 16"},
        BadArgs{"LowPassFraction", {"convert", "%IN", "%OUT", "--lowpass", "1.5"}, "not \"1.5\""},
        BadArgs{"LowPassHuge",
                {"convert", "%IN", "%OUT", "--lowpass", "99999999999"},
                "not \"99999999999\""},
        BadArgs{"NoThreads", {"convert", "%IN", "%OUT", "--threads", "0"}, "from 1 to 1024"},
        BadArgs{"ThreadsNotANumber", {"convert", "%IN", "%OUT", "--threads=many"}, "not \"many\""},
        BadArgs{"UnknownFormat", {"convert", "%IN", "%OUT", "--format", "xyz"}, "bmp, jpeg, png, "},
        BadArgs{"UnknownExtension", {"convert", "%IN", "%OUT.xyz"}, "extension \".xyz\""},
        BadArgs{
            "MissingInput", {"convert", "%MISSING", "%OUT"}, "none.bmp: the file does not exist"},
        BadArgs{"QualityForBmp",
                {"convert", "%IN", "%OUT", "--quality", "50"},
                "--quality: bmp files have no quality (it is for jpeg, webp, avif or jxl)"},
        BadArgs{"QualityForPngByFormat",
                {"convert", "%IN", "%OUT", "--format", "png", "--quality=80"},
                "--quality: png files have no quality"},
        BadArgs{"QualityZero",
                {"convert", "%IN", "%OUT.jpg", "--quality", "0"},
                "from 1 to 100, not 0"},
        BadArgs{"QualityTooHigh",
                {"convert", "%IN", "%OUT.jpg", "--quality", "101"},
                "from 1 to 100, not 101"},
        BadArgs{"QualityMissingValue",
                {"convert", "%IN", "%OUT.jpg", "--quality"},
                "--quality needs a value"},
        BadArgs{"LosslessForJpeg",
                {"convert", "%IN", "%OUT.jpg", "--lossless"},
                "--lossless: jpeg files have no lossless form (it is for webp or jxl)"},
        BadArgs{"LosslessForPng",
                {"convert", "%IN", "%OUT", "--format=png", "--lossless"},
                "--lossless: png files are always lossless"},
        BadArgs{"LosslessWithQuality",
                {"convert", "%IN", "%OUT.webp", "--lossless", "--quality", "50"},
                "--lossless takes no --quality"}),
    [](const auto& info) { return info.param.name; });

// exiftool's warnings on the file's structure (-validate), one a line, but for those every
// TIFF file the program writes has had (its Deflate compression, no resolution), which are
// about the pixels' storage and not the metadata.
std::vector<std::string> ExiftoolWarnings(const QString& path) {
    std::vector<std::string> warnings;
    const auto out = phototest::Exiftool({"-validate", "-warning", "-a", "-s3", path});
    if (!out)
        return warnings;
    for (const QByteArray& line : out->split('\n')) {
        const std::string w = line.trimmed().toStdString();
        if (w.empty() || w == "OK" || w.find("Warning") != std::string::npos)
            continue;
        if (path.endsWith(".tif") && (w == "Invalid value for IFD0 tag 0x0103 Compression" ||
                                      w == "Missing required TIFF IFD0 tag 0x011a XResolution" ||
                                      w == "Missing required TIFF IFD0 tag 0x011b YResolution"))
            continue;
        warnings.push_back(w);
    }
    return warnings;
}

// One conversion of the photo: extra options, the output name whose extension sets the format, and
// which of the three kinds of data must still be there.
struct MetadataRun {
    std::string name;
    QStringList options;
    const char* output;
    bool exifKept, xmpKept, profileKept;
};

class CliMetadataTest : public CliTest, public testing::WithParamInterface<MetadataRun> {};

// convert keeps a photo's EXIF, XMP (with its extension beyond one segment) and profile as
// far as the output format holds them; --strip drops them all. Read back with exiv2 and,
// apart from the libraries that wrote them, exiftool.
TEST_P(CliMetadataTest, KeepsOrStripsThePhotoData) {
    const MetadataRun& c = GetParam();
    TBitmap pic;
    pic.Allocate(6, 4, pf24bit);
    const std::vector<std::uint8_t> icc = phototest::MakeProfile(true);
    const phototest::ExtendedXmp xmp = phototest::MakeExtendedXmp(100000, 1, false);
    std::vector<phototest::Segment> segs = {
        phototest::ExifSegment(phototest::MakeExif(1, 6, 4, false)),
        phototest::XmpSegment(xmp.main)};
    for (auto& s : phototest::ExtensionSegments(xmp, 60000))
        segs.push_back(std::move(s));
    for (auto& s : phototest::IccSegments(icc, 60000))
        segs.push_back(std::move(s));
    const std::vector<std::uint8_t> file = phototest::JpegWith(pic, segs);
    QFile in(Path("photo.jpg"));
    ASSERT_TRUE(in.open(QIODevice::WriteOnly));
    in.write(reinterpret_cast<const char*>(file.data()), qint64(file.size()));
    in.close();

    CliRun r = Cli(QStringList{"convert", Path("photo.jpg"), Path(c.output)} + c.options);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const QString out = Path(c.output);
    // exiv2 reads no profile from BMP files, nor AVIF files at all
    if (!out.endsWith(".bmp") && !out.endsWith(".avif")) {
        auto image = Exiv2::ImageFactory::open(out.toStdString());
        image->readMetadata();
        EXPECT_EQ(image->exifData().findKey(Exiv2::ExifKey("Exif.Image.Model")) !=
                      image->exifData().end(),
                  c.exifKept);
        EXPECT_EQ(image->xmpData().count() > 0, c.xmpKept);
        EXPECT_EQ(image->iccProfileDefined(), c.profileKept);
        if (c.profileKept) {
            const Exiv2::DataBuf* got = image->iccProfile();
            EXPECT_EQ(std::vector<std::uint8_t>(got->pData_, got->pData_ + got->size_), icc);
        }
    }

    const QJsonObject tags = phototest::ExiftoolTags(out, {"-EXIF:Model", "-XMP:all"});
    if (tags.isEmpty())
        GTEST_SKIP() << "exiftool is not available";
    EXPECT_EQ(ExiftoolWarnings(out), std::vector<std::string>());
    EXPECT_EQ(tags["Model"].toString().toStdString(), c.exifKept ? "Test camera" : "");
    EXPECT_TRUE(tags["Description"].toString().toStdString() == (c.xmpKept ? xmp.note : ""));
    const QByteArray profile = phototest::Exiftool({"-b", "-ICC_Profile", out}).value();
    EXPECT_EQ(std::vector<std::uint8_t>(profile.begin(), profile.end()),
              c.profileKept ? icc : std::vector<std::uint8_t>());
}

// A photo taken turned (EXIF orientation 6, its 6 x 4 pixels shown 4 x 6) converts to every
// format that holds EXIF data upright: the orientation normal, the sizes those of the saved
// pixels (a TIFF file's own tags give them), the camera's tags kept; and the TIFF file carries it
// in its EXIF directory, which the program reads back.
TEST_F(CliTest, EveryFormatWithExifSavesItUpright) {
    TBitmap pic;
    pic.Allocate(6, 4, pf24bit);
    const std::vector<std::uint8_t> file =
        phototest::JpegWith(pic, {phototest::ExifSegment(phototest::MakeExif(6, 6, 4, true))});
    QFile in(Path("turned.jpg"));
    ASSERT_TRUE(in.open(QIODevice::WriteOnly));
    in.write(reinterpret_cast<const char*>(file.data()), qint64(file.size()));
    in.close();
    for (const char* name : {"out.jpg", "out.png", "out.webp", "out.tif", "out.avif"}) {
        const QString out = Path(name);
        CliRun r = Cli({"convert", Path("turned.jpg"), out});
        ASSERT_EQ(r.exitCode, 0) << name << ": " << r.err;
        TBitmap back;
        LoadPicture(out, 1, back);
        ASSERT_EQ(back.Width(), 4) << name;
        ASSERT_TRUE(back.Meta() && !back.Meta()->exif.empty()) << name;
        Exiv2::ExifData exif;
        Exiv2::ExifParser::decode(exif, back.Meta()->exif.data(), long(back.Meta()->exif.size()));
        auto get = [&exif](const char* key) {
            auto it = exif.findKey(Exiv2::ExifKey(key));
            return it == exif.end() ? std::string() : it->toString();
        };
        EXPECT_EQ(get("Exif.Image.Model"), "Test camera") << name;
        EXPECT_EQ(get("Exif.Image.Orientation"), "1") << name;
        // A TIFF file gives its size in its own tags alone.
        const bool tiff = QString(name).endsWith(".tif");
        EXPECT_EQ(get("Exif.Photo.PixelXDimension"), tiff ? "" : "4") << name;
        EXPECT_EQ(get("Exif.Photo.PixelYDimension"), tiff ? "" : "6") << name;
        EXPECT_EQ(get("Exif.Photo.DateTimeOriginal"), "2024:05:06 07:08:09") << name;
        // None of the TIFF file's own storage tags were taken for EXIF data.
        EXPECT_EQ(get("Exif.Image.StripOffsets"), "") << name;
        EXPECT_EQ(get("Exif.Image.BitsPerSample"), "") << name;
        const QJsonObject tags = phototest::ExiftoolTags(
            out, {"-EXIF:Model", "-EXIF:Orientation", "-EXIF:ExifImageWidth",
                  "-EXIF:ExifImageHeight", "-EXIF:DateTimeOriginal"});
        if (tags.isEmpty())
            continue;
        EXPECT_EQ(ExiftoolWarnings(out), std::vector<std::string>()) << name;
        EXPECT_EQ(tags["Model"].toString().toStdString(), "Test camera") << name;
        EXPECT_EQ(tags["Orientation"].toInt(), 1) << name;
        if (!tiff) {
            EXPECT_EQ(tags["ExifImageWidth"].toInt(), 4) << name;
            EXPECT_EQ(tags["ExifImageHeight"].toInt(), 6) << name;
        }
    }
    // The TIFF file's pixels are whole after the EXIF directory went in.
    TBitmap tiff, png;
    LoadPicture(Path("out.tif"), 1, tiff);
    LoadPicture(Path("out.png"), 1, png);
    ASSERT_EQ(tiff.Height(), 6);
    for (int y = 0; y < 6; ++y)
        EXPECT_EQ(std::memcmp(tiff.ScanLine(y), png.ScanLine(y), 4 * 3), 0) << y;
}

INSTANTIATE_TEST_SUITE_P(
    Runs, CliMetadataTest,
    testing::Values(
        MetadataRun{"JpegKeeps", {}, "out.jpg", true, true, true},
        MetadataRun{"PngKeeps", {}, "out.png", true, true, true},
        MetadataRun{"BmpKeepsProfile", {}, "out.bmp", false, false, true},
        MetadataRun{"WebpKeeps", {}, "out.webp", true, true, true},
        MetadataRun{"TiffKeeps", {}, "out.tif", true, true, true},
        MetadataRun{"AvifKeeps", {}, "out.avif", true, true, true},
        MetadataRun{"StripDropsAllFromTiff", {"--strip"}, "out.tif", false, false, false},
        MetadataRun{"StripDropsAllFromJpeg", {"--strip"}, "out.jpg", false, false, false},
        MetadataRun{"StripDropsAllFromPng", {"--strip"}, "out.png", false, false, false},
        MetadataRun{"StripDropsAllFromBmp", {"--strip"}, "out.bmp", false, false, false}),
    [](const auto& info) { return info.param.name; });

} // namespace
