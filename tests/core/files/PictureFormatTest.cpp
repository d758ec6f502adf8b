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

#include "base/Exception.h"
#include "bitmap/TBitmap.h"
#include "files/ByteSource.h"
#include "files/PictureFile.h"
#include "files/PictureFormat.h"

namespace {

// Both overloads turn null into the same "(none)", so a lookup that finds nothing equals a table
// entry that expects nothing, and a mismatch prints as readable text. The comparison is of
// contents, not of pointers.
std::string NameOf(const TPictureFormat* f) {
    return f ? f->Name : "(none)";
}
std::string NameOf(const char* name) {
    return name ? name : "(none)";
}

TEST(PictureFormatTest, TheFirstEntriesStayInTheirPlaces) {
    const QStringList entries = PictureDialogEntries();
    // Fatal, because the lines below index the first three entries.
    ASSERT_GE(entries.size(), 3);
    EXPECT_EQ(entries[0], "Bitmaps (*.bmp)");
    EXPECT_EQ(entries[1], "JPEG(*.jpg)");
    EXPECT_EQ(entries[2], "PNG (*.png)");
    // Entry numbers count from 1 while the list counts from 0, hence entries[entry - 1]: entry 1
    // is "Bitmaps (*.bmp)" at index 0. Each number must lead to a format and back to itself.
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
    // The numbers just outside the range, 0 and one past the last, give null instead of the
    // nearest format.
    EXPECT_EQ(FormatOfEntry(0), nullptr);
    EXPECT_EQ(FormatOfEntry(int(PictureFormats().size()) + 1), nullptr);
}

TEST(PictureFormatTest, NamesAndExtensionsChooseTheFormat) {
    struct Case {
        const char* text;
        const char* byName;     // FormatNamed
        const char* byFileName; // FormatOfFileName
    };
    // Each text goes through both lookups. A bare name or extension in any case satisfies only
    // FormatNamed ("JPG" gives jpeg); a file name is judged by what follows its last dot
    // ("a.b.jpeg"). ".png" has nothing before the dot and "x.pngx" matches no whole extension, so
    // both lookups give null.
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
    // Compared as one exact string, so a format or extension that is added, or a change of order,
    // has to be entered here too.
    EXPECT_EQ(KnownExtensions(), ".bmp, .jpg, .jpeg, .png, .webp, .tif, .tiff, .gif, .pnm, .pbm, "
                                 ".pgm, .ppm, .pam, .tga, .avif, .jxl");
}

TEST(PictureFormatTest, TheContentDecidesAndAnythingElseIsTheFirstEntry) {
    struct Case {
        std::vector<std::uint8_t> head;
        const char* format;
    };
    // Signatures cut one byte short stand beside whole ones: two bytes of JPEG's three, seven of
    // PNG's eight, and "GIF8" without its version all fall back to bmp, as does empty content.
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
    // The key "MimeType=" is 9 characters long, so mid(9) is the value. A closing ';' would leave
    // an empty last item, which SkipEmptyParts drops.
    for (const QString& line : QString::fromUtf8(file.readAll()).split('\n'))
        if (line.startsWith("MimeType="))
            listed = line.mid(9).split(';', Qt::SkipEmptyParts);
    QStringList declared;
    for (const TPictureFormat* f : PictureFormats())
        for (const std::string& m : f->MimeTypes)
            declared << QString::fromStdString(m);
    // The lists are compared in order and with duplicates, so the desktop entry must follow the
    // order of PictureFormats() and of each format's MimeTypes.
    EXPECT_EQ(listed, declared);
}

// The text of a file of the source tree.
QString SourceText(const char* path) {
    // A file that can't be opened yields an empty string, not a failure.
    QFile file(QStringLiteral(PICTAVO_SOURCE_DIR "/") + path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// The name users know a format by: its dialog entry's, or its own ("Bitmaps" is BMP).
QStringList NamesOf(const TPictureFormat& f) {
    // The text before the first '(' is trimmed, so "JPEG(*.jpg)" gives "JPEG" and "PNG (*.png)"
    // gives "PNG".
    return {QString::fromUtf8(f.DialogEntry).section('(', 0, 0).trimmed(),
            QString::fromUtf8(f.Name)};
}
// Either name is enough, in any case and anywhere in the text, even inside a longer word.
bool NamesFormat(const QString& text, const TPictureFormat& f) {
    for (const QString& n : NamesOf(f))
        if (text.contains(n, Qt::CaseInsensitive))
            return true;
    return false;
}

// The AppStream metainfo offers the same types as the desktop entry, and what software
// centres and manual pages say of the program names every format it opens.
TEST(PictureFormatTest, TheTextsAboutTheProgramNameEveryFormat) {
    const QString metainfo = SourceText("resources/desktop/org.pictavo.Pictavo.metainfo.xml");
    ASSERT_FALSE(metainfo.isEmpty());
    QStringList listed;
    // Each pass drops everything through the first opening tag and takes the text up to the next
    // closing tag. Later tags stay in rest, so the loop ends once none is left.
    for (QString rest = metainfo; rest.contains("<mediatype>");) {
        rest = rest.section("<mediatype>", 1);
        listed << rest.section("</mediatype>", 0, 0);
    }
    QStringList declared;
    for (const TPictureFormat* f : PictureFormats())
        for (const std::string& m : f->MimeTypes)
            declared << QString::fromStdString(m);
    EXPECT_EQ(listed, declared);
    const QString description =
        metainfo.section("<description>", 1).section("</description>", 0, 0);
    const QString desktop = SourceText("resources/desktop/org.pictavo.Pictavo.desktop");
    // The newline and '=' in the separator tie the match to the start of a line and to the plain
    // key; a translated "Comment[de]=" doesn't match.
    const QString comment = desktop.section("\nComment=", 1).section('\n', 0, 0);
    const QString manual = SourceText("docs/man/pictavo.1");
    const QString nameLine = manual.section(".SH NAME\n", 1).section('\n', 0, 0);
    const QString filesPart = manual.section(".SH FILES\n", 1).section(".SH", 0, 0);
    // These two short texts needn't name each format; they only must not give the fixed list of
    // three. The description and the FILES section are held to the full list below.
    for (const QString* text : {&comment, &nameLine})
        EXPECT_FALSE(text->contains("BMP, JPEG and PNG")) << text->toStdString();
    for (const TPictureFormat* f : PictureFormats()) {
        EXPECT_TRUE(NamesFormat(description, *f)) << f->Name << " in the metainfo";
        EXPECT_TRUE(NamesFormat(filesPart, *f)) << f->Name << " in pictavo(1)";
    }
}

// Opening by content, a file whose extension names a format but whose bytes match no
// signature is reported by the reader of that format, not as a file that is not BMP.
TEST(PictureFormatTest, ADamagedFileIsReportedAsTheFormatItsNameSays) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    std::vector<std::uint8_t> junk(300);
    for (std::size_t i = 0; i < junk.size(); ++i)
        junk[i] = std::uint8_t(i * 37 + 11);
    for (const TPictureFormat* f : PictureFormats()) {
        MemorySource src(junk.data(), junk.size());
        // The test rests on this: if the junk matched a signature, the content and not the
        // extension would choose the reader.
        ASSERT_EQ(SniffedFormat(src), nullptr);
        for (const std::string& ext : f->Extensions) {
            const QString path = dir.filePath(QString::fromStdString("damaged" + ext));
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(reinterpret_cast<const char*>(junk.data()), qint64(junk.size()));
            file.close();
            TBitmap pic;
            // Stays in place if nothing is thrown, and then fails the search for the path below.
            std::string message = "opened";
            try {
                LoadPicture(path, 1, pic);
            } catch (const Exception& e) {
                message = e.what();
            }
            EXPECT_NE(message.find(path.toStdString()), std::string::npos) << message;
            // The path ends in the extension, so "damaged.png" would by itself count as naming
            // PNG. It is removed so that only the reader's own words are judged.
            const QString reason = QString::fromStdString(message).remove(path);
            EXPECT_TRUE(NamesFormat(reason, *f)) << ext << ": " << message;
            if (std::string(f->Name) != "bmp") {
                EXPECT_EQ(message.find("BMP"), std::string::npos) << message;
            }
        }
    }
}

// The manual page's --format names every format that is written.
TEST(PictureFormatTest, TheManualPageNamesEveryFormat) {
    QFile file(QStringLiteral(PICTAVO_SOURCE_DIR "/docs/man/pictavo-cli.1"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QString page = QString::fromUtf8(file.readAll());
    std::string names;
    // Formats without a Save function are left out; the others are joined in the order of
    // PictureFormats(), two of them as "a | b".
    for (const TPictureFormat* f : PictureFormats())
        if (f->Save)
            names += (names.empty() ? "" : " | ") + std::string(f->Name);
    // The page must hold this source line exactly, "\-" being roff's escaped hyphen. The newline
    // at the end makes a further name after the last one fail as well as a missing one.
    EXPECT_TRUE(page.contains(QString::fromStdString(".BR \\-\\-format \" \" " + names + "\n")))
        << names;
}

} // namespace
