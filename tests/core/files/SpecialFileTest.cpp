// Files that are not regular files: reading refuses them before opening them (a pipe would
// wait for a writer); saving writes into a pipe or a device and never replaces it, keeps a
// link a link, refuses a folder or a socket, and writes a file in a folder that cannot hold a
// temporary copy in place. Every special file is made in the test's own temporary folder.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <string>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "base/Exception.h"
#include "base/Work.h"
#include "bitmap/TBitmap.h"
#include "files/BmpReader.h"
#include "files/BmpWriter.h"
#include "files/PictureFile.h"

namespace {

const TBitmap& SmallPicture() {
    static TBitmap pic;
    if (pic.Empty()) {
        pic.Allocate(7, 5, pf24bit);
        for (int y = 0; y < 5; ++y)
            for (int x = 0; x < 21; ++x)
                pic.ScanLine(y)[x] = std::uint8_t(x * 11 + y * 40);
    }
    return pic;
}

QByteArray Encoded(const TBitmap& pic) {
    std::vector<std::uint8_t> v = EncodeBmp(pic);
    return QByteArray(reinterpret_cast<const char*>(v.data()), qsizetype(v.size()));
}

std::string Message(const std::function<void()>& f) {
    try {
        f();
    } catch (const Exception& e) {
        return e.what();
    }
    return "(no error)";
}

QByteArray Enc(const QString& path) {
    return QFile::encodeName(path);
}

bool MakeFifo(const QString& path) {
    return ::mkfifo(Enc(path).constData(), 0600) == 0;
}

// A listening Unix socket bound to path; -1 when the folder's name is too long for one.
int MakeSocket(const QString& path) {
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    const QByteArray p = Enc(path);
    if (std::size_t(p.size()) >= sizeof addr.sun_path)
        return -1;
    std::memcpy(addr.sun_path, p.constData(), std::size_t(p.size()));
    int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    if (fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// A character device node equal to the system's null device, when the test may make one
// (root with the right to make device nodes).
bool MakeNullDevice(const QString& path) {
    return ::mknod(Enc(path).constData(), S_IFCHR | 0600, makedev(1, 3)) == 0;
}

mode_t Kind(const QString& path) {
    struct stat st {};
    return ::lstat(Enc(path).constData(), &st) == 0 ? st.st_mode & S_IFMT : 0;
}

struct SpecialInput {
    std::string name;
    std::function<bool(const QString&)> make; // false: cannot be made here, skip
    std::string why;
};

std::ostream& operator<<(std::ostream& os, const SpecialInput& c) {
    return os << c.name;
}

class SpecialInputTest : public testing::TestWithParam<std::tuple<SpecialInput, int>> {};

TEST_P(SpecialInputTest, RefusedBeforeOpeningAndPictureKept) {
    const auto& [c, entry] = GetParam();
    QTemporaryDir dir;
    const QString path = dir.filePath("special");
    if (!c.make(path))
        GTEST_SKIP() << "cannot make " << c.name << " here";
    TBitmap b;
    b.Assign(SmallPicture());
    const std::string m = Message([&] { LoadPicture(path, entry, b); });
    EXPECT_EQ(m, "Cannot open " + path.toStdString() + ": it is " + c.why + ", not a file.");
    EXPECT_EQ(b.Width(), 7);
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, SpecialInputTest,
    testing::Combine(
        testing::Values(
            SpecialInput{"NamedPipe", MakeFifo, "a named pipe"},
            SpecialInput{"Folder", [](const QString& p) { return QDir().mkdir(p); }, "a folder"},
            SpecialInput{"Socket", [](const QString& p) { return MakeSocket(p) >= 0; }, "a socket"},
            SpecialInput{"Device", MakeNullDevice, "a device"},
            SpecialInput{"LinkToNamedPipe",
                         [](const QString& p) {
                             return MakeFifo(p + ".fifo") &&
                                    QFile::link(QFileInfo(p).fileName() + ".fifo", p);
                         },
                         "a named pipe"}),
        testing::Values(1, 2)),
    [](const auto& info) {
        return std::get<0>(info.param).name + (std::get<1>(info.param) == 1 ? "_Bmp" : "_Jpeg");
    });

TEST(SpecialInput, LinkToAFileOpens) {
    QTemporaryDir dir;
    const QString file = dir.filePath("pic.bmp"), link = dir.filePath("link.bmp");
    SavePicture(file, 1, SmallPicture());
    ASSERT_TRUE(QFile::link("pic.bmp", link));
    TBitmap b;
    LoadPicture(link, 1, b);
    EXPECT_EQ(b.Width(), 7);
}

// The save writes into the pipe that a program reads from (the test holds the reading end;
// the small file fits in the pipe's buffer) and the pipe stays a pipe.
TEST(SpecialSave, NamedPipeWithAReaderIsWrittenInto) {
    QTemporaryDir dir;
    const QString fifo = dir.filePath("out.bmp");
    ASSERT_TRUE(MakeFifo(fifo));
    const int reader = ::open(Enc(fifo).constData(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    const TBitmap& pic = SmallPicture();
    SavePicture(fifo, 1, pic);
    QByteArray got(4096, 0);
    const ssize_t n = ::read(reader, got.data(), std::size_t(got.size()));
    ::close(reader);
    ASSERT_GT(n, 0);
    got.resize(n);
    EXPECT_EQ(got, Encoded(pic));
    EXPECT_EQ(Kind(fifo), S_IFIFO);
    EXPECT_EQ(QDir(dir.path())
                  .entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System),
              QStringList{"out.bmp"});
}

TEST(SpecialSave, NamedPipeWithoutReaderIsRefusedAtOnce) {
    QTemporaryDir dir;
    const QString fifo = dir.filePath("out.jpg");
    ASSERT_TRUE(MakeFifo(fifo));
    for (int entry : {1, 2})
        EXPECT_EQ(Message([&] { SavePicture(fifo, entry, SmallPicture()); }),
                  "Cannot save " + fifo.toStdString() +
                      ": it is a named pipe that no program is reading from.");
    EXPECT_EQ(Kind(fifo), S_IFIFO);
}

// A temporary folder holding a null device node that can be opened for writing, or none. A
// folder on a file system mounted nodev (as /tmp often is) lets root make the node but refuses
// to open it, so the test's working folder is tried after the system's temporary folder.
std::unique_ptr<QTemporaryDir> FolderWithNullDevice(const QString& name) {
    for (const QString& parent : {QDir::tempPath(), QDir::currentPath()}) {
        auto dir = std::make_unique<QTemporaryDir>(parent + "/pictavo-dev-XXXXXX");
        if (!dir->isValid() || !MakeNullDevice(dir->filePath(name)))
            continue;
        const int fd = ::open(Enc(dir->filePath(name)).constData(), O_WRONLY);
        if (fd >= 0) {
            ::close(fd);
            return dir;
        }
    }
    return nullptr;
}

// A picture much larger than a pipe holds, in every format (noise: 3 MB as BMP or PNG, more
// than 1 MB as JPEG).
const TBitmap& LargePicture() {
    static TBitmap pic;
    if (pic.Empty()) {
        pic.Allocate(1000, 1000, pf24bit);
        std::uint32_t seed = 5;
        for (int y = 0; y < 1000; ++y)
            for (int x = 0; x < 3000; ++x)
                pic.ScanLine(y)[x] = std::uint8_t((seed = seed * 1103515245u + 12345u) >> 16);
    }
    return pic;
}

// A reader that takes a few bytes and goes away: the save fails with a message (the program
// ignores SIGPIPE, as both programs do) and the pipe stays.
TEST(SpecialSave, ReaderThatClosesThePipeMakesTheSaveFail) {
    const auto previous = std::signal(SIGPIPE, SIG_IGN);
    QTemporaryDir dir;
    const QString fifo = dir.filePath("out.bmp");
    ASSERT_TRUE(MakeFifo(fifo));
    const int reader = ::open(Enc(fifo).constData(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    std::thread closer([reader] {
        char head[100];
        for (int i = 0; i < 500 && ::read(reader, head, sizeof head) <= 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        ::close(reader);
    });
    const std::string m = Message([&] { SavePicture(fifo, 1, LargePicture()); });
    closer.join();
    std::signal(SIGPIPE, previous);
    EXPECT_EQ(m, "Cannot save " + fifo.toStdString() + ": the reading program closed the pipe.");
    EXPECT_EQ(Kind(fifo), S_IFIFO);
}

// A reader that holds the pipe open and never reads: the writing waits for room where a
// cancel is seen, and stops soon after the cancel.
TEST(SpecialSave, WritingIntoAPipeThatIsNotReadCanBeCancelled) {
    QTemporaryDir dir;
    const QString fifo = dir.filePath("out.bmp");
    ASSERT_TRUE(MakeFifo(fifo));
    const int reader = ::open(Enc(fifo).constData(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    for (int entry : {1, 2, 3}) {
        TWork work;
        std::atomic<int> outcome{0}; // 1 cancelled, 2 other end
        std::thread saver([&] {
            TWorkScope scope(&work);
            try {
                SavePicture(fifo, entry, LargePicture());
                outcome = 2;
            } catch (const TWorkCancelled&) {
                outcome = 1;
            } catch (...) {
                outcome = 2;
            }
        });
        // Wait until the pipe is full and the writing has stopped moving.
        std::int64_t done = -1;
        while (work.Done.load() != done || done <= 0) {
            done = work.Done.load();
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        EXPECT_EQ(outcome.load(), 0) << "the save ended with nobody reading";
        EXPECT_LT(done, work.Total.load());
        work.Cancelled = true;
        for (int i = 0; i < 300 && outcome == 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        EXPECT_EQ(outcome.load(), 1) << "entry " << entry << ": not cancelled within 3 s";
        if (outcome == 0)
            ::close(reader); // lets the writing end, so the thread can be joined
        saver.join();
        // Empty the pipe for the next entry.
        char sink[65536];
        while (::read(reader, sink, sizeof sink) > 0) {
        }
    }
    ::close(reader);
    EXPECT_EQ(Kind(fifo), S_IFIFO);
}

TEST(SpecialSave, DeviceIsWrittenIntoNotReplaced) {
    const auto dir = FolderWithNullDevice("null");
    if (!dir)
        GTEST_SKIP() << "no folder here lets a device node be made and opened (not root, or "
                        "mounted nodev)";
    const QString dev = dir->filePath("null");
    SavePicture(dev, 1, SmallPicture());
    SavePicture(dev, 2, SmallPicture());
    EXPECT_EQ(Kind(dev), S_IFCHR);
}

TEST(SpecialSave, SocketIsRefused) {
    QTemporaryDir dir;
    const QString sock = dir.filePath("s");
    const int fd = MakeSocket(sock);
    if (fd < 0)
        GTEST_SKIP() << "no socket here";
    EXPECT_EQ(Message([&] { SavePicture(sock, 1, SmallPicture()); }),
              "Cannot save " + sock.toStdString() + ": it is a socket, not a file.");
    ::close(fd);
    EXPECT_EQ(Kind(sock), S_IFSOCK);
}

// A link to a file stays a link; the file it points at gets the picture.
TEST(SpecialSave, LinkStaysALink) {
    QTemporaryDir dir;
    QDir(dir.path()).mkdir("real");
    const QString target = dir.filePath("real/pic.bmp"), link = dir.filePath("link.bmp");
    {
        QFile f(target);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("old");
    }
    ASSERT_TRUE(QFile::link("real/pic.bmp", link));
    const TBitmap& pic = SmallPicture();
    SavePicture(link, 1, pic);
    EXPECT_EQ(Kind(link), S_IFLNK);
    QFile f(target);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), Encoded(pic));
}

// Runs f as a user without root's right to write anywhere, in a child process, when the test
// runs as root; f returns the child's exit code.
int AsOrdinaryUser(const std::function<int()>& f) {
    if (::geteuid() != 0)
        return f();
    pid_t child = ::fork();
    if (child == 0) {
        if (::setgid(65534) != 0 || ::setuid(65534) != 0)
            _exit(99);
        _exit(f());
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 98;
}

// The folder cannot hold a temporary file, but the file itself may be written: it is written
// in place, whole, and nothing else appears in the folder.
TEST(SpecialSave, WritableFileInReadOnlyFolderIsWrittenInPlace) {
    QTemporaryDir dir;
    const QString folder = dir.filePath("ro"), path = dir.filePath("ro/pic.bmp");
    QDir(dir.path()).mkdir("ro");
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(10000, 'x')); // longer than the new file
    }
    ::chmod(Enc(dir.path()).constData(), 0755);
    ::chmod(Enc(path).constData(), 0666);
    ::chmod(Enc(folder).constData(), 0555);
    const TBitmap& pic = SmallPicture();
    const int code = AsOrdinaryUser([&] {
        try {
            SavePicture(path, 1, pic);
            return 0;
        } catch (const Exception&) {
            return 1;
        }
    });
    ::chmod(Enc(folder).constData(), 0755);
    ASSERT_NE(code, 99) << "cannot become an ordinary user";
    EXPECT_EQ(code, 0);
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), Encoded(pic));
    EXPECT_EQ(QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
              QStringList{"pic.bmp"});
}

// Written in place, a file whose new contents cannot get their room on the disk (here: the
// file-size limit, as a full disk would) is left as it was, and the message says so.
TEST(SpecialSave, InPlaceWriteWithoutRoomLeavesTheFileAndSaysSo) {
    QTemporaryDir dir;
    const QString folder = dir.filePath("ro"), path = dir.filePath("ro/pic.bmp");
    QDir(dir.path()).mkdir("ro");
    const QByteArray old(100, 'x');
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(old);
    }
    ::chmod(Enc(dir.path()).constData(), 0755);
    ::chmod(Enc(path).constData(), 0666);
    ::chmod(Enc(folder).constData(), 0555);
    TBitmap big;
    big.Allocate(100, 100, pf24bit); // 30 KB as BMP
    const std::string want = "Cannot save " + path.toStdString() + ": " + std::strerror(EFBIG) +
                             "; the file is unchanged.";
    const int code = AsOrdinaryUser([&] {
        std::signal(SIGXFSZ, SIG_IGN);
        rlimit lim{8192, 8192};
        ::setrlimit(RLIMIT_FSIZE, &lim);
        const std::string m = Message([&] { SavePicture(path, 1, big); });
        return m.size() > 20 && m.find("; the file is unchanged.") != std::string::npos ? 0 : 1;
    });
    ::chmod(Enc(folder).constData(), 0755);
    ASSERT_NE(code, 99) << "cannot become an ordinary user";
    EXPECT_EQ(code, 0) << "want a message like: " << want;
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), old);
}

// Neither a new file nor the temporary copy can be made in a read-only folder: the message
// says so and nothing is made.
TEST(SpecialSave, NewFileInReadOnlyFolderIsRefused) {
    QTemporaryDir dir;
    const QString folder = dir.filePath("ro"), path = dir.filePath("ro/new.bmp");
    QDir(dir.path()).mkdir("ro");
    ::chmod(Enc(dir.path()).constData(), 0755);
    ::chmod(Enc(folder).constData(), 0555);
    const std::string want = "Cannot save " + path.toStdString() + ": the folder " +
                             folder.toStdString() + " is not writable.";
    const int code = AsOrdinaryUser(
        [&] { return Message([&] { SavePicture(path, 2, SmallPicture()); }) == want ? 0 : 1; });
    ::chmod(Enc(folder).constData(), 0755);
    ASSERT_NE(code, 99) << "cannot become an ordinary user";
    EXPECT_EQ(code, 0);
    EXPECT_FALSE(QFileInfo::exists(path));
}

} // namespace
