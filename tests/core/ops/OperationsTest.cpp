// The operations' declarations: the manual page and the README list exactly the declared
// options, a value is parsed within its range, and the command, its in-place form and the
// dialog's preview give the same pixels.

#include "ops/Operations.h"

#include <QFile>
#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <cstring>
#include <gtest/gtest.h>
#include <random>
#include <string>
#include <vector>

#include "bitmap/TBitmap.h"

namespace {

QString SourceFile(const char* path) {
    QFile file(QString::fromUtf8(PICTAVO_SOURCE_DIR "/") + path);
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromUtf8(file.readAll());
}

// "--threshold T" for each declared option, in the declarations' order.
QStringList DeclaredOptions() {
    QStringList options;
    for (const TOperation& op : Operations())
        for (const TOperationOption& o : op.Options)
            options << (QString::fromUtf8(o.Flag) +
                        (o.ValueName ? " " + QString::fromUtf8(o.ValueName) : QString()));
    return options;
}

// The options pictavo-cli has beside the operations'.
bool IsGeneralOption(const QString& option) {
    static const QStringList general = {"--format", "--quality", "--lossless", "--threads",
                                        "--strip",  "--",        "-h",         "-V"};
    return general.contains(option.section(' ', 0, 0));
}

TEST(OperationsTest, TheManualPageListsEveryDeclaredOption) {
    const QString page = SourceFile("docs/man/pictavo-cli.1");
    ASSERT_FALSE(page.isEmpty());
    // Each option is the line after .TP: ".B \-\-complement" or ".BI \-\-threshold " T"".
    QStringList listed;
    const QStringList lines = page.split('\n');
    for (int i = 0; i + 1 < lines.size(); ++i) {
        if (lines[i] != ".TP")
            continue;
        static const QRegularExpression item(R"re(^\.BI? (\S+)(?: " (\S+)")?$)re");
        const QRegularExpressionMatch m = item.match(lines[i + 1]);
        if (!m.hasMatch())
            continue;
        QString option = m.captured(1).replace("\\-", "-");
        if (!option.startsWith('-') || IsGeneralOption(option))
            continue;
        if (!m.captured(2).isEmpty())
            option += " " + m.captured(2);
        listed << option;
    }
    EXPECT_EQ(listed, DeclaredOptions());
}

TEST(OperationsTest, TheReadmeTableListsEveryDeclaredOption) {
    const QString readme = SourceFile("README.md");
    ASSERT_FALSE(readme.isEmpty());
    QStringList listed;
    static const QRegularExpression row(R"(^\| `(-[^`]+)` \|)");
    for (const QString& line : readme.split('\n')) {
        const QRegularExpressionMatch m = row.match(line);
        if (m.hasMatch() && !IsGeneralOption(m.captured(1)))
            listed << m.captured(1);
    }
    EXPECT_EQ(listed, DeclaredOptions());
}

TEST(OperationsTest, EveryOptionIsDeclaredOnceWithItsHelp) {
    QStringList flags;
    for (const TOperation& op : Operations()) {
        EXPECT_EQ(OperationNamed(op.Name), &op);
        EXPECT_NE(op.Apply, nullptr) << op.Name;
        EXPECT_NE(op.ApplyInPlace, nullptr) << op.Name;
        for (const TOperationOption& o : op.Options) {
            EXPECT_FALSE(flags.contains(o.Flag)) << o.Flag;
            flags << o.Flag;
            const TOperationOption* found = nullptr;
            EXPECT_EQ(OperationOfFlag(o.Flag, &found), &op);
            EXPECT_EQ(found, &o);
            EXPECT_NE(OperationUsage().find(o.Help), std::string::npos) << o.Flag;
        }
    }
    EXPECT_EQ(OperationOfFlag("--no-such-option", nullptr), nullptr);
}

TEST(OperationsTest, AValueIsAWholeNumberWithinItsRange) {
    const TOperationOption* threshold = nullptr;
    ASSERT_NE(OperationOfFlag("--threshold", &threshold), nullptr);
    struct Case {
        const char* text;
        int value;           // when accepted
        const char* message; // when refused
    };
    const std::vector<Case> cases = {
        {"0", 0, nullptr},
        {"255", 255, nullptr},
        {"+7", 7, nullptr},
        {"256", 0, "--threshold needs a whole number from 0 to 255, not 256"},
        {"-1", 0, "--threshold needs a whole number from 0 to 255, not -1"},
        {"1.5", 0, "--threshold needs a whole number from 0 to 255, not \"1.5\""},
        {"", 0, "--threshold needs a whole number from 0 to 255, not \"\""},
        {"-", 0, "--threshold needs a whole number from 0 to 255, not \"-\""},
        {"1234567890", 0, "--threshold needs a whole number from 0 to 255, not \"1234567890\""},
    };
    for (const Case& c : cases) {
        if (!c.message) {
            EXPECT_EQ(ParseOptionValue(*threshold, c.text).Values, std::vector<int>{c.value});
            continue;
        }
        try {
            ParseOptionValue(*threshold, c.text);
            ADD_FAILURE() << c.text << " was accepted";
        } catch (const TOptionError& e) {
            EXPECT_EQ(e.Message, c.message);
        }
    }
}

void FillRandom(TBitmap& pic, int w, int h, TPixelFormat format) {
    pic.Allocate(w, h, format);
    std::mt19937 random(w * 31 + h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w * BytesPerPixel(format); ++x)
            pic.ScanLine(y)[x] = std::uint8_t(random());
}

bool SamePixels(const TBitmap& a, const TBitmap& b) {
    if (a.Width() != b.Width() || a.Height() != b.Height() || a.PixelFormat() != b.PixelFormat())
        return false;
    const std::size_t n = std::size_t(a.Width()) * BytesPerPixel(a.PixelFormat());
    for (int y = 0; y < a.Height(); ++y)
        if (std::memcmp(a.ScanLine(y), b.ScanLine(y), n) != 0)
            return false;
    return true;
}

// The turn's angle in hundredths of a degree with an optional fill, and the sharpening's
// radius in hundredths with its amount and threshold; anything else is refused, naming the
// option.
TEST(OperationsTest, TurnAndSharpenValuesParseToTheirArguments) {
    struct Case {
        const char* flag;
        const char* text;
        std::vector<int> args; // empty: refused
    };
    const std::vector<Case> cases = {
        {"--rotate", "3", {300, 0xFFFFFF}},
        {"--rotate", "-2.5", {-250, 0xFFFFFF}},
        {"--rotate", "-0.05:102030", {-5, 0x102030}},
        {"--rotate", ".5", {50, 0xFFFFFF}},
        {"--rotate", "360", {36000, 0xFFFFFF}},
        {"--rotate", "180", {18000, 0xFFFFFF}},
        {"--rotate", "360.01", {}},
        {"--rotate", "1.234", {}},
        {"--rotate", "5.", {}},
        {"--rotate", "-", {}},
        {"--rotate", "", {}},
        {"--rotate", "10:12345", {}},
        {"--rotate", "ten", {}},
        {"--sharpen", "2,100,0", {200, 100, 0}},
        {"--sharpen", "0.5,0,255", {50, 0, 255}},
        {"--sharpen", "10,500,3", {1000, 500, 3}},
        {"--sharpen", "0.49,100,0", {}},
        {"--sharpen", "10.01,100,0", {}},
        {"--sharpen", "2,501,0", {}},
        {"--sharpen", "2,100,256", {}},
        {"--sharpen", "2,100", {}},
        {"--sharpen", "2,100,0,1", {}},
    };
    for (const Case& c : cases) {
        const TOperationOption* option = nullptr;
        const TOperation* op = OperationOfFlag(c.flag, &option);
        ASSERT_NE(op, nullptr) << c.flag;
        try {
            const TOperationArgs args = OptionArgs(*op, *option, c.text);
            EXPECT_EQ(args.Values, c.args) << c.flag << " " << c.text;
        } catch (const TOptionError& e) {
            EXPECT_TRUE(c.args.empty()) << c.flag << " " << c.text << ": " << e.Message;
            EXPECT_EQ(e.Message.rfind(c.flag, 0), 0u) << e.Message;
        }
    }
}

// A value the option takes: the middle of its range, or for a structured value one that
// exercises the operation (a crop reaching past the picture's left and bottom edges, a turn by
// a few degrees onto a coloured fill, a sharpening with a threshold).
std::string SampleValue(const TOperationOption& o) {
    if (!o.Parse)
        return std::to_string((o.Min + o.Max + 1) / 2);
    const std::string flag = o.Flag;
    if (flag == "--crop")
        return "-3,2,30,25";
    if (flag == "--rotate")
        return "33.25:102030";
    if (flag == "--sharpen")
        return "1.5,150,3";
    if (flag == "--resize")
        return "20x";
    if (flag == "--canvas")
        return "50x10:bottom-right:102030";
    if (flag == "--reduce-colours")
        return "16:dither";
    ADD_FAILURE() << "no sample value for " << flag;
    return "";
}

// The dialogs whose step on a large picture works out only the part on view.
TEST(OperationsTest, SliderPreviewsWorkOutThePartOnView) {
    for (const char* name : {"rotate", "sharpen", "hue-saturation", "brightness-contrast"}) {
        const TOperation* op = OperationNamed(name);
        ASSERT_NE(op, nullptr) << name;
        EXPECT_NE(op->PreviewPart, nullptr) << name;
    }
}

// What the command line runs (in place), what the menu runs (into a new picture, in small
// bands) and what the dialog's preview shows are one result.
TEST(OperationsTest, CommandInPlaceAndPreviewGiveOnePicture) {
    for (const TOperation& op : Operations())
        for (const TOperationOption& o : op.Options)
            for (TPixelFormat format : {pf8bit, pf24bit, pf32bit}) {
                const TOperationArgs args = OptionArgs(op, o, SampleValue(o));
                TBitmap source;
                FillRandom(source, 37, 23, format);
                TBitmap command;
                op.Apply(source, command, args, 5);
                TBitmap inPlace;
                inPlace.Assign(source);
                op.ApplyInPlace(inPlace, args);
                EXPECT_TRUE(SamePixels(command, inPlace)) << o.Flag << " " << format;
                if (op.Preview) {
                    TBitmap preview;
                    preview.Assign(source);
                    op.Preview(source, preview, args);
                    EXPECT_TRUE(SamePixels(command, preview)) << o.Flag << " " << format;
                }
                // A preview of the part on view has the result's shape and, in that part,
                // its pixels; twice, as from one step to the next; from the picture the
                // dialog opened with and from one of another shape; for parts inside, along
                // the edges and the whole. The full preview after it is the result.
                if (op.PreviewPart) {
                    using TPart = TRect (*)(int, int);
                    const TPart parts[] = {
                        [](int w, int h) {
                            return TRect{w / 4, h / 3, w - 2, h * 2 / 3};
                        },
                        [](int w, int h) {
                            return TRect{0, h - 1, w, h};
                        },
                        [](int w, int h) {
                            return TRect{w - 1, 0, w, h};
                        },
                        [](int w, int h) {
                            return TRect{0, 0, w, h};
                        },
                    };
                    for (const TPart visible : parts)
                        for (const bool other : {false, true}) {
                            TBitmap preview;
                            if (other)
                                FillRandom(preview, 5, 3, format == pf32bit ? pf24bit : pf32bit);
                            else
                                preview.Assign(source);
                            TRect part;
                            for (int step = 0; step < 2; ++step)
                                op.PreviewPart(source, preview, args,
                                               [&part, visible](int w, int h) {
                                                   part = visible(w, h);
                                                   return part;
                                               });
                            ASSERT_EQ(preview.Width(), command.Width()) << o.Flag;
                            ASSERT_EQ(preview.Height(), command.Height()) << o.Flag;
                            ASSERT_EQ(preview.PixelFormat(), command.PixelFormat()) << o.Flag;
                            EXPECT_EQ(preview.Palette(), command.Palette()) << o.Flag;
                            const int bpp = BytesPerPixel(command.PixelFormat());
                            for (int y = part.Top; y < part.Bottom; ++y)
                                EXPECT_EQ(std::memcmp(preview.ScanLine(y) + part.Left * bpp,
                                                      command.ScanLine(y) + part.Left * bpp,
                                                      std::size_t(part.Width() * bpp)),
                                          0)
                                    << o.Flag << " " << format << " row " << y;
                            if (op.Preview) {
                                op.Preview(source, preview, args);
                                EXPECT_TRUE(SamePixels(command, preview))
                                    << o.Flag << " " << format << " the full preview after";
                                EXPECT_EQ(preview.Palette(), command.Palette()) << o.Flag;
                            }
                        }
                }
            }
}

} // namespace
