// The formats' declarations: the dialogs' entries, choosing a format by name, extension and
// content, and the desktop entry's MIME types, which must offer Pictavo for every format.

#include <QFile>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "files/ByteSource.h"
#include "files/PictureFormat.h"

namespace {

std::string NameOf(const TPictureFormat* f) {
    return f ? f->Name : "(none)";
}
std::string NameOf(const char* name) {
    return name ? name : "(none)";
}

TEST(PictureFormatTest, TheFirstEntriesStayInTheirPlaces) {
    const QStringList entries = PictureDialogEntries();
    ASSERT_GE(entries.size(), 3);
    EXPECT_EQ(entries[0], "Bitmaps (*.bmp)");
    EXPECT_EQ(entries[1], "JPEG(*.jpg)");
    EXPECT_EQ(entries[2], "PNG (*.png)");
    for (int entry = 1; entry <= int(PictureFormats().size()); ++entry) {
        const TPictureFormat* f = FormatOfEntry(entry);
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(EntryOfFormat(*f), entry);
        EXPECT_EQ(QString::fromUtf8(f->DialogEntry), entries[entry - 1]);
        EXPECT_FALSE(f->Extensions.empty()) << f->Name;
        EXPECT_FALSE(f->MimeTypes.empty()) << f->Name;
        EXPECT_NE(f->Load, nullptr) << f->Name;
        EXPECT_NE(f->LoadMemory, nullptr) << f->Name;
    }
    EXPECT_EQ(FormatOfEntry(0), nullptr);
    EXPECT_EQ(FormatOfEntry(int(PictureFormats().size()) + 1), nullptr);
}

TEST(PictureFormatTest, NamesAndExtensionsChooseTheFormat) {
    struct Case {
        const char* text;
        const char* byName;     // FormatNamed
        const char* byFileName; // FormatOfFileName
    };
    const std::vector<Case> cases = {
        {"bmp", "bmp", nullptr},       {"JPG", "jpeg", nullptr},   {"jpeg", "jpeg", nullptr},
        {"PNG", "png", nullptr},       {"gif", "gif", nullptr},    {"a.BMP", nullptr, "bmp"},
        {"a.b.jpeg", nullptr, "jpeg"}, {"x.Jpg", nullptr, "jpeg"}, {"x.png", nullptr, "png"},
        {".png", nullptr, nullptr},    {"png", "png", nullptr},    {"x.pngx", nullptr, nullptr},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(NameOf(FormatNamed(c.text)), NameOf(c.byName)) << c.text;
        EXPECT_EQ(NameOf(FormatOfFileName(c.text)), NameOf(c.byFileName)) << c.text;
    }
    EXPECT_EQ(KnownExtensions(), ".bmp, .jpg, .jpeg, .png, .webp, .tif, .tiff, .gif, .pnm, .pbm, "
                                 ".pgm, .ppm, .pam, .tga, .avif, .jxl");
}

TEST(PictureFormatTest, TheContentDecidesAndAnythingElseIsTheFirstEntry) {
    struct Case {
        std::vector<std::uint8_t> head;
        const char* format;
    };
    const std::vector<Case> cases = {
        {{0xFF, 0xD8, 0xFF}, "jpeg"},
        {{0xFF, 0xD8, 0xFF, 0xE0, 0, 0x10}, "jpeg"},
        {{0xFF, 0xD8}, "bmp"},
        {{0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0, 0, 0, 13}, "png"},
        {{0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A}, "bmp"},
        {{'B', 'M', 0, 0}, "bmp"},
        {{}, "bmp"},
        {{'G', 'I', 'F', '8', '9', 'a'}, "gif"},
        {{'G', 'I', 'F', '8'}, "bmp"},
    };
    for (const Case& c : cases) {
        MemorySource src(c.head.data(), c.head.size());
        EXPECT_STREQ(SniffFormat(src).Name, c.format) << c.head.size() << " bytes";
    }
}

// File managers offer the program for exactly the types it opens.
TEST(PictureFormatTest, TheDesktopEntryNamesEveryFormatsMimeTypes) {
    QFile file(QStringLiteral(PICTAVO_SOURCE_DIR "/resources/desktop/org.pictavo.Pictavo.desktop"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    QStringList listed;
    for (const QString& line : QString::fromUtf8(file.readAll()).split('\n'))
        if (line.startsWith("MimeType="))
            listed = line.mid(9).split(';', Qt::SkipEmptyParts);
    QStringList declared;
    for (const TPictureFormat* f : PictureFormats())
        for (const std::string& m : f->MimeTypes)
            declared << QString::fromStdString(m);
    EXPECT_EQ(listed, declared);
}

// The manual page's --format names every format that is written.
TEST(PictureFormatTest, TheManualPageNamesEveryFormat) {
    QFile file(QStringLiteral(PICTAVO_SOURCE_DIR "/docs/man/pictavo-cli.1"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QString page = QString::fromUtf8(file.readAll());
    std::string names;
    for (const TPictureFormat* f : PictureFormats())
        if (f->Save)
            names += (names.empty() ? "" : " | ") + std::string(f->Name);
    EXPECT_TRUE(page.contains(QString::fromStdString(".BR \\-\\-format \" \" " + names + "\n")))
        << names;
}

} // namespace
