// The command lines of both programs: pictavo [FILE], --help, --version and refusals, read
// by the parser and by the real binaries (which answer without a display).

#include <gtest/gtest.h>

#include <QProcess>
#include <QProcessEnvironment>

#include <ostream>
#include <string>

#include "StartOptions.h"
#include "base/Version.h"

namespace {

// One command line and what parsing it must give. args starts after the program's own name; name
// becomes the end of the test's name, so it must be unique in the table and usable in an
// identifier.
struct ParseCase {
    const char* name;
    QStringList args;
    StartOptions::TAction action;
    const char* file;
    const char* message;
};

// GoogleTest finds this overload by the argument's type and prints the case's name on a failure
// instead of the struct's raw bytes.
void PrintTo(const ParseCase& c, std::ostream* os) {
    *os << c.name;
}

class StartOptionsTest : public ::testing::TestWithParam<ParseCase> {};

// All three results are compared for each line, so leftovers count too: "a.bmp --help" must give
// Help and also no file.
TEST_P(StartOptionsTest, ReadsTheCommandLine) {
    const ParseCase& p = GetParam();
    const StartOptions o = ParseStartOptions(p.args);
    EXPECT_EQ(o.Action, p.action);
    EXPECT_EQ(o.File, QString::fromUtf8(p.file));
    EXPECT_EQ(o.Message, QString::fromUtf8(p.message));
}

// The cases around -- show that its place decides: --help is an option until -- precedes it, and
// then a file name. A second file is no usage error: the action stays Run with the first file, and
// Message carries the remark.
INSTANTIATE_TEST_SUITE_P(
    Lines, StartOptionsTest,
    ::testing::ValuesIn(std::vector<ParseCase>{
        {"Nothing", {}, StartOptions::Run, "", ""},
        {"File", {"a.bmp"}, StartOptions::Run, "a.bmp", ""},
        {"Help", {"--help"}, StartOptions::Help, "", ""},
        {"ShortHelp", {"-h"}, StartOptions::Help, "", ""},
        {"HelpAfterFile", {"a.bmp", "--help"}, StartOptions::Help, "", ""},
        {"Version", {"--version"}, StartOptions::Version, "", ""},
        {"ShortVersion", {"-V"}, StartOptions::Version, "", ""},
        {"Unknown", {"--zoom"}, StartOptions::UsageError, "", "unknown option --zoom"},
        {"UnknownShort", {"a.bmp", "-x"}, StartOptions::UsageError, "", "unknown option -x"},
        {"DashFileAfterEnd", {"--", "-odd.bmp"}, StartOptions::Run, "-odd.bmp", ""},
        {"HelpAfterEndIsAFile", {"--", "--help"}, StartOptions::Run, "--help", ""},
        {"LoneDashIsAFile", {"-"}, StartOptions::Run, "-", ""},
        {"SeveralFiles",
         {"a.bmp", "b.jpg"},
         StartOptions::Run,
         "a.bmp",
         "2 files given; Pictavo shows one picture at a time and opens the first, a.bmp"},
    }),
    [](const auto& info) { return std::string(info.param.name); });

struct ProgramRun {
    int exitCode;
    QString out, err;
};

// Runs a binary with no display at all: what it answers must not need one.
ProgramRun Start(const QString& program, const QStringList& args) {
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The rest of the environment is passed on. QT_QPA_PLATFORM has to go as well: a value such as
    // offscreen would let Qt start without a display, and the cases that expect a refusal would
    // not get it.
    env.remove(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    env.remove(QStringLiteral("QT_QPA_PLATFORM"));
    p.setProcessEnvironment(env);
    p.start(program, args);
    p.waitForFinished(60000);
    // After a crash exitCode() means nothing, so -1 stands in for it, a code that no case expects.
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1,
            QString::fromLocal8Bit(p.readAllStandardOutput()),
            QString::fromLocal8Bit(p.readAllStandardError())};
}

// One run of a real binary. The two streams have separate expectations, so the right text on the
// wrong stream fails.
struct BinaryCase {
    const char* name;
    const char* program;
    QStringList args;
    int exitCode;
    const char* outStarts; // standard output starts with this ("": is empty)
    const char* errStarts; // standard error starts with this ("": is empty)
};

void PrintTo(const BinaryCase& c, std::ostream* os) {
    *os << c.name;
}

class BinaryTest : public ::testing::TestWithParam<BinaryCase> {};

TEST_P(BinaryTest, AnswersAndExitsWithTheDocumentedCode) {
    const BinaryCase& p = GetParam();
    const ProgramRun r = Start(QString::fromUtf8(p.program), p.args);
    EXPECT_EQ(r.exitCode, p.exitCode) << r.err.toStdString();
    // An empty start needs its own branch, because startsWith accepts every text for it. With it,
    // a stray line on standard error fails the help and version cases.
    auto begins = [](const QString& text, const char* start) {
        return *start ? text.startsWith(QString::fromUtf8(start)) : text.isEmpty();
    };
    EXPECT_TRUE(begins(r.out, p.outStarts)) << r.out.toStdString();
    EXPECT_TRUE(begins(r.err, p.errStarts)) << r.err.toStdString();
}

// An unknown option ends pictavo with 2; a missing display ends it with 1, as an unknown command
// does pictavo-cli. Expected texts are only beginnings, but one that ends in a newline pins its
// last line whole, so a longer version number would fail. PICTAVO_VERSION must be a string literal
// to join its neighbours.
INSTANTIATE_TEST_SUITE_P(
    Programs, BinaryTest,
    ::testing::ValuesIn(std::vector<BinaryCase>{
        {"PictavoHelp", PICTAVO_BIN, {"--help"}, 0, "Usage: pictavo [FILE]\n", ""},
        {"PictavoVersion", PICTAVO_BIN, {"--version"}, 0, "pictavo " PICTAVO_VERSION "\n", ""},
        {"PictavoUnknownOption",
         PICTAVO_BIN,
         {"--bogus"},
         2,
         "",
         "pictavo: unknown option --bogus\n\nUsage: pictavo [FILE]\n"},
        // Without a window system: one line that says what is needed and how to try it.
        {"PictavoWithoutDisplay",
         PICTAVO_BIN,
         {},
         1,
         "",
         "pictavo: needs a graphical session (X11 or Wayland; DISPLAY and WAYLAND_DISPLAY are "
         "unset); to try it under Xvfb: xvfb-run -a pictavo\n"},
        {"PictavoWithoutDisplayGivenAFile",
         PICTAVO_BIN,
         {"picture.bmp"},
         1,
         "",
         "pictavo: needs a graphical session"},
        {"CliHelp", PICTAVO_CLI, {"--help"}, 0, "Usage: pictavo-cli convert IN OUT", ""},
        {"CliVersion", PICTAVO_CLI, {"--version"}, 0, "pictavo-cli " PICTAVO_VERSION "\n", ""},
        {"CliUnknownCommand", PICTAVO_CLI, {"paint"}, 1, "", "pictavo-cli: unknown command paint"},
    }),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
