// A save that fails says why, names the file, and leaves an existing file as it was.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <csignal>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "base/Exception.h"
#include "bitmap/TBitmap.h"
#include "files/PictureFile.h"

namespace {

// Each test points SavePicture at a target, then checks the thrown message or the bytes left on
// disk. The picture is one shared bitmap, allocated on first use and afterwards only read. Bad
// paths run as a grid with both file filters, while the write error runs in a forked child that
// reports back through its exit code.
TBitmap& Picture() {
    static TBitmap pic;
    if (pic.Empty())
        pic.Allocate(100, 100, pf24bit); // 30 KB as BMP
    return pic;
}

struct FailingPath {
    std::string name;
    // A function rather than a string, because the temporary folder gets its name only when the
    // test runs.
    std::function<QString(const QTemporaryDir&)> path;
    std::string reason;
};

std::ostream& operator<<(std::ostream& os, const FailingPath& c) {
    return os << c.name;
}

class SaveFailureTest : public testing::TestWithParam<std::tuple<FailingPath, int>> {};

TEST_P(SaveFailureTest, ReportsTheFileAndTheReason) {
    const auto& [c, filter] = GetParam();
    QTemporaryDir dir;
    QDir(dir.path()).mkdir("folder");
    QString path = c.path(dir);
    try {
        SavePicture(path, filter, Picture());
        FAIL() << "saved";
    } catch (const Exception& e) {
        std::string m = e.what();
        // Searching backwards from position 0 can match only at the start, so this is a prefix
        // test.
        EXPECT_EQ(m.rfind("Cannot save " + path.toStdString() + ": ", 0), 0u) << m;
        // An empty reason is found in any text, so the /proc case checks only the prefix.
        EXPECT_NE(m.find(c.reason), std::string::npos) << m;
    }
    // Nothing but the folder made above is left behind.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
              QStringList{"folder"});
}

INSTANTIATE_TEST_SUITE_P(
    Paths, SaveFailureTest,
    testing::Combine(
        testing::Values(
            FailingPath{"NameIsAFolder",
                        [](const QTemporaryDir& d) { return d.filePath("folder"); },
                        "the name is a folder"},
            FailingPath{"FolderMissing",
                        [](const QTemporaryDir& d) { return d.filePath("none/pic.bmp"); },
                        "does not exist"},
            FailingPath{"ProcFileSystem",
                        [](const QTemporaryDir&) { return QString("/proc/pictavo-test.bmp"); },
                        ""}),
        testing::Values(1, 2)),
    [](const auto& info) {
        return std::get<0>(info.param).name + (std::get<1>(info.param) == 1 ? "_Bmp" : "_Jpeg");
    });

QByteArray ReadAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("(unreadable)");
}

// A write that fails part way (here: the file-size limit, as a full disk would) leaves the
// old file byte for byte and no temporary file.
TEST(SaveFailure, WriteErrorKeepsTheOldFile) {
    QTemporaryDir dir;
    QString path = dir.filePath("keep.bmp");
    const QByteArray old(5000, 'x');
    {
        // The inner scope closes the file, so its bytes are on disk before the save starts.
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(old);
    }
    // The limit set below holds for the whole process, so a child takes it and the test runner
    // keeps its own.
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // By default this signal kills the process; ignored, the write returns an error that
        // SavePicture can report.
        std::signal(SIGXFSZ, SIG_IGN);
        // 8192 bytes is less than the 30054 of the BMP, so a write can begin but not finish.
        rlimit lim{8192, 8192};
        setrlimit(RLIMIT_FSIZE, &lim);
        try {
            SavePicture(path, 1, Picture());
        } catch (const Exception& e) {
            std::string m = e.what();
            // _exit skips destructors, so the child's copy of dir does not delete the folder the
            // parent still checks.
            _exit(m.rfind("Cannot save " + path.toStdString() + ": ", 0) == 0 ? 0 : 2);
        }
        _exit(1);
    }
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: saved despite the limit, 2: message without the file";
    EXPECT_EQ(ReadAll(path), old);
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"keep.bmp"});
}

TEST(SaveFailure, JpegErrorKeepsTheOldFile) {
    QTemporaryDir dir;
    QString path = dir.filePath("keep.jpg");
    const QByteArray old("old contents");
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(old);
    }
    TBitmap wide;
    // One more than libjpeg's limit of 65500.
    wide.Allocate(65501, 1, pf8bit); // wider than JPEG allows
    try {
        SavePicture(path, 2, wide);
        FAIL() << "saved";
    } catch (const Exception& e) {
        // Like every failed save: the file first, then libjpeg's number and text.
        EXPECT_EQ(
            std::string(e.what()).rfind("Cannot save " + path.toStdString() + ": JPEG error #", 0),
            0u)
            << e.what();
    }
    EXPECT_EQ(ReadAll(path), old);
}

TEST(SaveFailure, SuccessfulSaveReplacesTheFile) {
    QTemporaryDir dir;
    QString path = dir.filePath("pic.bmp");
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // Longer than the new file, so a leftover tail would show in the size.
        f.write(QByteArray(100000, 'x'));
    }
    SavePicture(path, 1, Picture());
    // Headers take 14 + 40 bytes; a row is 100 * 3 = 300 bytes, already a multiple of 4, so
    // without padding.
    EXPECT_EQ(QFile(path).size(), 54 + 100 * 300);
}

} // namespace
