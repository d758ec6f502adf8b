// What a save over an existing file keeps of it (mode, owner and group, access control list,
// extended attributes, every hard link's view of it), the names it takes (as long as the
// folder takes, any bytes), and how a file written in place fails. Every file is made in the
// test's own temporary folder.

#include <gtest/gtest.h>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include "base/Exception.h"
#include "bitmap/TBitmap.h"
#include "files/BmpWriter.h"
#include "files/FileError.h"
#include "files/FileName.h"
#include "files/PictureFile.h"

namespace {

TBitmap& Picture() {
    static TBitmap pic;
    if (pic.Empty()) {
        pic.Allocate(100, 100, pf24bit); // 30 KB as BMP
        for (int y = 0; y < 100; ++y)
            for (int x = 0; x < 300; ++x)
                pic.ScanLine(y)[x] = std::uint8_t(x * 7 + y * 3);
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

// A file of old bytes under the name's exact bytes.
void WriteOld(const QByteArray& name, const QByteArray& bytes = QByteArray(500, 'x')) {
    const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0) << std::strerror(errno);
    ASSERT_EQ(::write(fd, bytes.constData(), std::size_t(bytes.size())), bytes.size());
    ::close(fd);
}

QByteArray ReadBytes(const QByteArray& name) {
    QByteArray all;
    const int fd = ::open(name.constData(), O_RDONLY);
    if (fd < 0)
        return "(unreadable)";
    char buf[65536];
    for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) > 0;)
        all.append(buf, n);
    ::close(fd);
    return all;
}

// The names in a folder as the system lists them, hidden ones included.
std::vector<QByteArray> Names(const QString& folder) {
    std::vector<QByteArray> names;
    DIR* d = ::opendir(NameBytes(folder).constData());
    while (dirent* e = d ? ::readdir(d) : nullptr)
        if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0)
            names.emplace_back(e->d_name);
    if (d)
        ::closedir(d);
    std::sort(names.begin(), names.end());
    return names;
}

struct stat Stat(const QByteArray& name) {
    struct stat st {};
    ::lstat(name.constData(), &st);
    return st;
}

// The output of a program run on the file, or "(failed)".
QString Output(const QString& program, const QStringList& args) {
    QProcess p;
    p.start(program, args);
    if (!p.waitForFinished(10000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        return QStringLiteral("(failed)");
    return QString::fromUtf8(p.readAllStandardOutput());
}

// ---- mode, owner and group ----

struct ModeCase {
    const char* name;
    mode_t mode;
    bool otherOwner; // the file belongs to another user and group (root may keep that)
};

void PrintTo(const ModeCase& c, std::ostream* os) {
    *os << c.name;
}

class KeepsModeTest : public testing::TestWithParam<ModeCase> {};

// The saved file has the old one's permissions, whatever the umask and whoever saves, and
// (where the saver may set them) its owner and group.
TEST_P(KeepsModeTest, ModeOwnerAndGroupStay) {
    const ModeCase& c = GetParam();
    QTemporaryDir dir;
    const QString path = dir.filePath("pic.bmp");
    const QByteArray name = NameBytes(path);
    WriteOld(name);
    const bool root = ::geteuid() == 0;
    if (c.otherOwner && !root)
        GTEST_SKIP() << "only root may give a file to another user";
    if (c.otherOwner) {
        ASSERT_EQ(::chown(name.constData(), 65534, 65534), 0);
    }
    ASSERT_EQ(::chmod(name.constData(), c.mode), 0);
    const struct stat before = Stat(name);
    if (!root && !(c.mode & S_IWUSR)) {
        // An ordinary user may not write a file without write permission.
        EXPECT_NE(Message([&] { SavePicture(path, 1, Picture()); }).find("permission denied"),
                  std::string::npos);
        return;
    }
    SavePicture(path, 1, Picture());
    const struct stat after = Stat(name);
    EXPECT_EQ(ReadBytes(name), Encoded(Picture()));
    EXPECT_EQ(after.st_mode & 07777, c.mode) << std::oct << (after.st_mode & 07777);
    EXPECT_EQ(after.st_uid, before.st_uid);
    EXPECT_EQ(after.st_gid, before.st_gid);
    EXPECT_EQ(Names(dir.path()), std::vector<QByteArray>{"pic.bmp"});
}

INSTANTIATE_TEST_SUITE_P(Modes, KeepsModeTest,
                         testing::ValuesIn(std::vector<ModeCase>{
                             {"GroupMayOnlyRead", 0640, false},
                             {"Private", 0600, false},
                             {"OthersMayWrite", 0666, false},
                             {"AnotherUsersPrivateFile", 0640, true},
                             {"ReadOnlyForOwner", 0400, true},
                             {"ReadOnlyForAll", 0444, true},
                             {"ReadAndRunForAll", 0555, true},
                         }),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- access control list and extended attributes ----

TEST(SaveKeeps, AccessControlList) {
    QTemporaryDir dir;
    const QString path = dir.filePath("pic.bmp");
    WriteOld(NameBytes(path));
    ::chmod(NameBytes(path).constData(), 0640);
    if (Output("setfacl", {"-m", "u:65534:rw,g:65534:r", path}) == "(failed)")
        GTEST_SKIP() << "no access control lists here";
    const QString before = Output("getfacl", {"-cn", path});
    ASSERT_TRUE(before.contains("user:65534:rw-")) << before.toStdString();
    SavePicture(path, 1, Picture());
    EXPECT_EQ(Output("getfacl", {"-cn", path}), before);
    EXPECT_EQ(ReadBytes(NameBytes(path)), Encoded(Picture()));
}

// A folder's default list gives a new file its entries, but the file saved over one without a
// list stays without.
TEST(SaveKeeps, NoAccessControlListWhereThereWasNone) {
    QTemporaryDir dir;
    const QString path = dir.filePath("pic.bmp");
    WriteOld(NameBytes(path));
    ::chmod(NameBytes(path).constData(), 0640);
    if (Output("setfacl", {"-d", "-m", "u:65534:rwx", dir.path()}) == "(failed)")
        GTEST_SKIP() << "no access control lists here";
    const QString before = Output("getfacl", {"-cn", path});
    SavePicture(path, 1, Picture());
    EXPECT_EQ(Output("getfacl", {"-cn", path}), before);
    EXPECT_EQ(Stat(NameBytes(path)).st_mode & 07777, 0640u);
}

TEST(SaveKeeps, ExtendedAttributes) {
    QTemporaryDir dir;
    const QByteArray name = NameBytes(dir.filePath("pic.bmp"));
    WriteOld(name);
    const QByteArray value("a note\0with a zero", 18);
    if (::setxattr(name.constData(), "user.pictavo.note", value.constData(),
                   std::size_t(value.size()), 0) != 0)
        GTEST_SKIP() << "no user extended attributes here: " << std::strerror(errno);
    ASSERT_EQ(::setxattr(name.constData(), "user.empty", "", 0, 0), 0);
    SavePicture(NameFromBytes(name), 2, Picture());
    char got[64] = {};
    ASSERT_EQ(::getxattr(name.constData(), "user.pictavo.note", got, sizeof got), value.size());
    EXPECT_EQ(QByteArray(got, value.size()), value);
    EXPECT_EQ(::getxattr(name.constData(), "user.empty", got, sizeof got), 0);
}

// ---- hard links and link loops ----

// Every name of a file with several keeps showing the same file: it is written in place.
TEST(SaveKeeps, HardLinksStayOneFile) {
    QTemporaryDir dir;
    const QByteArray a = NameBytes(dir.filePath("a.bmp")), b = NameBytes(dir.filePath("b.bmp"));
    WriteOld(a, QByteArray(100000, 'x')); // longer than the new file
    ASSERT_EQ(::link(a.constData(), b.constData()), 0);
    const ino_t inode = Stat(a).st_ino;
    SavePicture(NameFromBytes(a), 1, Picture());
    EXPECT_EQ(ReadBytes(a), Encoded(Picture()));
    EXPECT_EQ(ReadBytes(b), Encoded(Picture()));
    EXPECT_EQ(Stat(a).st_ino, inode);
    EXPECT_EQ(Stat(b).st_nlink, 2u);
    EXPECT_EQ(Names(dir.path()), (std::vector<QByteArray>{"a.bmp", "b.bmp"}));
}

TEST(SaveKeeps, LinkLoopIsRefused) {
    QTemporaryDir dir;
    const QString one = dir.filePath("one.bmp");
    ASSERT_TRUE(QFile::link("two.bmp", one));
    ASSERT_TRUE(QFile::link("one.bmp", dir.filePath("two.bmp")));
    ASSERT_TRUE(QFile::link("self.bmp", dir.filePath("self.bmp")));
    for (const QString& path : {one, dir.filePath("self.bmp")})
        EXPECT_EQ(Message([&] { SavePicture(path, 1, Picture()); }),
                  "Cannot save " + path.toStdString() + ": too many levels of symbolic links.");
    EXPECT_EQ(Names(dir.path()), (std::vector<QByteArray>{"one.bmp", "self.bmp", "two.bmp"}));
    EXPECT_TRUE(S_ISLNK(Stat(NameBytes(one)).st_mode));
}

// A link to a link to a file: both links stay, the file gets the picture and keeps its mode.
TEST(SaveKeeps, ChainOfLinksEndsAtTheFile) {
    QTemporaryDir dir;
    QDir(dir.path()).mkdir("deep");
    const QByteArray file = NameBytes(dir.filePath("deep/pic.bmp"));
    WriteOld(file);
    ::chmod(file.constData(), 0604);
    ASSERT_TRUE(QFile::link("deep/pic.bmp", dir.filePath("first.bmp")));
    ASSERT_TRUE(QFile::link("first.bmp", dir.filePath("second.bmp")));
    SavePicture(dir.filePath("second.bmp"), 1, Picture());
    EXPECT_EQ(ReadBytes(file), Encoded(Picture()));
    EXPECT_EQ(Stat(file).st_mode & 07777, 0604u);
    EXPECT_TRUE(S_ISLNK(Stat(NameBytes(dir.filePath("first.bmp"))).st_mode));
    EXPECT_TRUE(S_ISLNK(Stat(NameBytes(dir.filePath("second.bmp"))).st_mode));
    EXPECT_EQ(Names(dir.path() + "/deep"), std::vector<QByteArray>{"pic.bmp"});
}

// ---- names ----

// Any name the folder takes can be saved over, up to the longest; nothing else is left.
TEST(SaveNames, LongestNamesAreSavedOver) {
    QTemporaryDir dir;
    const long longest = ::pathconf(NameBytes(dir.path()).constData(), _PC_NAME_MAX);
    ASSERT_GT(longest, 20);
    for (long length : {longest - 7, longest - 1, longest}) {
        const QByteArray base = QByteArray(length - 4, 'n') + ".bmp";
        const QByteArray name = NameBytes(dir.path()) + '/' + base;
        WriteOld(name);
        SavePicture(NameFromBytes(name), 1, Picture());
        EXPECT_EQ(ReadBytes(name), Encoded(Picture())) << length;
        EXPECT_EQ(Names(dir.path()), std::vector<QByteArray>{base}) << length;
        ::unlink(name.constData());
        // A new file of that length too.
        SavePicture(NameFromBytes(name), 3, Picture());
        EXPECT_EQ(Names(dir.path()), std::vector<QByteArray>{base}) << length;
        ::unlink(name.constData());
    }
}

struct NameCase {
    const char* name;
    QByteArray bytes;
};

void PrintTo(const NameCase& c, std::ostream* os) {
    *os << c.name;
}

class ByteNameTest : public testing::TestWithParam<NameCase> {};

// A name goes to the system with exactly its bytes, and comes back from them unchanged.
TEST_P(ByteNameTest, SavedAndOpenedUnderExactlyItsBytes) {
    const QByteArray& bytes = GetParam().bytes;
    EXPECT_EQ(NameBytes(NameFromBytes(bytes)), bytes);
    QTemporaryDir dir;
    const QByteArray name = NameBytes(dir.path()) + '/' + bytes;
    SavePicture(NameFromBytes(name), 1, Picture());
    EXPECT_EQ(Names(dir.path()), std::vector<QByteArray>{bytes});
    SavePicture(NameFromBytes(name), 1, Picture()); // over the file just made
    EXPECT_EQ(Names(dir.path()), std::vector<QByteArray>{bytes});
    TBitmap read;
    LoadPicture(NameFromBytes(name), 1, read);
    EXPECT_EQ(read.Width(), 100);
    ::unlink(name.constData()); // QTemporaryDir cannot remove names that are not UTF-8
}

INSTANTIATE_TEST_SUITE_P(Names, ByteNameTest,
                         testing::ValuesIn(std::vector<NameCase>{
                             {"Ascii", "plain.bmp"},
                             {"Utf8", "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x96\xbc.bmp"},
                             {"Latin1", "caf\xe9.bmp"},
                             {"LoneContinuationBytes", "\x80\xbf\xff.bmp"},
                             {"CutSequence", "end\xe2\x82"},
                             {"OverlongSlash", "x\xc0\xaf.bmp"},
                             {"EncodedSurrogate", "x\xed\xb2\x80.bmp"},
                             {"ReplacementCharacterItself", "caf\xef\xbf\xbd.bmp"},
                         }),
                         [](const auto& info) { return std::string(info.param.name); });

// Two names that differ only in bytes that are not UTF-8 stay two files.
TEST(SaveNames, NamesThatAreNotUtf8StayApart) {
    QTemporaryDir dir;
    const QByteArray folder = NameBytes(dir.path());
    const QByteArray unrelated = folder + "/caf\xef\xbf\xbd.bmp";
    WriteOld(unrelated, "unrelated");
    SavePicture(NameFromBytes(folder + "/caf\xe9.bmp"), 1, Picture());
    EXPECT_EQ(ReadBytes(unrelated), "unrelated");
    EXPECT_EQ(ReadBytes(folder + "/caf\xe9.bmp"), Encoded(Picture()));
    ::unlink((folder + "/caf\xe9.bmp").constData());
}

TEST(SaveNames, NoMessageSaysUnknownError) {
    for (int e : {0, 4000, EOWNERDEAD, ENAMETOOLONG, ELOOP}) {
        const std::string text = ErrnoText(e);
        EXPECT_EQ(text.find("nknown"), std::string::npos) << e << ": " << text;
        EXPECT_FALSE(text.empty());
    }
}

// ---- in place ----

// Runs f in a child process with the given limits, as a user without root's right to write
// anywhere (so that a folder's permissions bind); f returns the child's exit code.
int InChild(const std::function<int()>& f) {
    pid_t child = ::fork();
    if (child == 0) {
        if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0))
            _exit(99);
        _exit(f());
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 98;
}

struct ReadOnlyFolder {
    QTemporaryDir dir;
    QString folder = dir.filePath("ro"), path = dir.filePath("ro/pic.bmp");
    explicit ReadOnlyFolder(const QByteArray& old) {
        QDir(dir.path()).mkdir("ro");
        WriteOld(NameBytes(path), old);
        ::chmod(NameBytes(dir.path()).constData(), 0755);
        ::chmod(NameBytes(path).constData(), 0666);
        ::chmod(NameBytes(folder).constData(), 0555);
    }
    ~ReadOnlyFolder() { ::chmod(NameBytes(folder).constData(), 0755); }
};

// An in-place write cut short (here by the file-size limit, part way through, as a full disk
// or a kill would) leaves a file that does not open as a picture, and the message says that the
// file was being written in place and why.
TEST(InPlace, AWriteCutShortLeavesNoPictureAndSaysSo) {
    ReadOnlyFolder ro(QByteArray(100000, 'x')); // the room is there: the old file is longer
    const QString path = ro.path;
    const int code = InChild([&] {
        std::signal(SIGXFSZ, SIG_IGN);
        rlimit lim{20000, 20000};
        ::setrlimit(RLIMIT_FSIZE, &lim);
        const std::string m = Message([&] { SavePicture(path, 1, Picture()); });
        const bool named =
            m.rfind("Cannot save " + path.toStdString() + ": writing failed (", 0) == 0;
        const bool inPlace =
            m.find("written in place, as the folder is not writable") != std::string::npos;
        return named && inPlace ? 0 : 1;
    });
    ASSERT_NE(code, 99) << "cannot become an ordinary user";
    EXPECT_EQ(code, 0);
    TBitmap read;
    EXPECT_NE(Message([&] { LoadPicture(path, 1, read); }), "(no error)");
    EXPECT_TRUE(read.Empty());
}

// Only a folder that is not writable makes the save write in place: when the temporary file
// cannot be made for another reason (here: no descriptor left, as no inode left would), the
// save fails and the file is as it was.
TEST(InPlace, NotTakenWhenTheTemporaryFileFailsOtherwise) {
#if defined(__SANITIZE_ADDRESS__)
    // The sanitizers' runtime opens a pipe to check that an object's memory can be read
    // before it checks the object's type; with no descriptor left it reports every virtual
    // call as one on a broken object.
    GTEST_SKIP() << "the sanitizers' runtime needs free file descriptors";
#endif
    QTemporaryDir dir;
    const QString path = dir.filePath("pic.bmp");
    const QByteArray old(5000, 'x');
    WriteOld(NameBytes(path), old);
    ::chmod(NameBytes(dir.path()).constData(), 0777);
    ::chmod(NameBytes(path).constData(), 0666);
    const int code = InChild([&] {
        const int lowest = ::dup(0);
        ::close(lowest);
        rlimit lim{rlim_t(lowest), rlim_t(lowest)};
        ::setrlimit(RLIMIT_NOFILE, &lim);
        const std::string m = Message([&] { SavePicture(path, 1, Picture()); });
        return m == "Cannot save " + path.toStdString() +
                           ": no temporary copy can be made beside it (" + ErrnoText(EMFILE) +
                           "); the file is unchanged."
                   ? 0
                   : 1;
    });
    ASSERT_NE(code, 99) << "cannot become an ordinary user";
    EXPECT_EQ(code, 0);
    EXPECT_EQ(ReadBytes(NameBytes(path)), old);
    EXPECT_EQ(Names(dir.path()), std::vector<QByteArray>{"pic.bmp"});
}

} // namespace
