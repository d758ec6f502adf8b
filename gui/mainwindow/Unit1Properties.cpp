// File > Properties: what the picture and its file are.
#include <QDir>
#include <QFileInfo>
#include <QLocale>
#include <QStringList>

#include <sys/stat.h>

#include "bitmap/PictureMeta.h"
#include "dialogs/PropertiesDlg.h"
#include "files/ByteSource.h"
#include "files/ColourProfiles.h"
#include "files/FileName.h"
#include "files/PictureFormat.h"
#include "mainwindow/Unit1.h"

namespace {

QString Number(double value) {
    return QLocale().toString(value, 'g', 4);
}

// Asks the file system each time the window is opened, so the size is that of the file as it now
// stands, not of the picture in memory.
QString SizeOnDisk(const QString& path) {
    struct stat info;
    if (::stat(NameBytes(path).constData(), &info) != 0)
        return QStringLiteral("the file is not there any more");
    const auto bytes = qint64(info.st_size);
    // Below 1024 the scaled size would only repeat the exact one, so 1023 gives the count alone;
    // 1536 gives both, the scaled size and then the 1536 bytes grouped as the locale does.
    if (bytes < 1024)
        return QStringLiteral("%1 bytes").arg(bytes);
    return QStringLiteral("%1 (%2 bytes)")
        .arg(QLocale().formattedDataSize(bytes))
        .arg(QLocale().toString(bytes));
}

// The format's name, and how the file stores its picture where the format tells that.
QString FormatText(const QString& path, int type) {
    const TPictureFormat* format = FormatOfEntry(type);
    if (!format)
        return QStringLiteral("unknown");
    // Describe is optional in a format's entry. It reads the file anew, so opening or reading may
    // throw; either way control falls through to the plain name below.
    if (format->Describe && !path.isEmpty()) {
        try {
            FileSource source(path);
            return format->Describe(source);
        } catch (...) {
            // The file went or changed: its format's name says enough.
        }
    }
    return QString::fromUtf8(format->Name).toUpper();
}

// The order of the tests matters: the cases without a real unit must be gone before the size in
// print is worked out. A picture of 3000 x 1500 at 300 per inch gives "300 pixels per inch
// (printed 10 x 5 in)".
QString ResolutionText(const TResolution& r, int width, int height) {
    if (!r.Known())
        return QStringLiteral("not given");
    // A file that gives only square pixels says nothing worth telling.
    if (r.unit == TResolution::None && r.x == r.y)
        return QStringLiteral("not given");
    if (r.unit == TResolution::None)
        return QStringLiteral("not given (pixels of aspect %1 : %2)").arg(Number(r.x), Number(r.y));
    const QString unit =
        r.unit == TResolution::Inch ? QStringLiteral("inch") : QStringLiteral("centimetre");
    // None has been dealt with above, so whatever is not Inch is taken as centimetres, here and in
    // the long name.
    const QString shortUnit =
        r.unit == TResolution::Inch ? QStringLiteral("in") : QStringLiteral("cm");
    const QString density =
        r.x == r.y ? Number(r.x) : Number(r.x) + QStringLiteral(" x ") + Number(r.y);
    return QStringLiteral("%1 pixels per %2 (printed %3 x %4 %5)")
        .arg(density, unit, Number(width / r.x), Number(height / r.y), shortUnit);
}

QString ProfileText(const TPictureMeta* meta) {
    // Must come before the next test, which also holds for an empty profile and would hide what
    // the chunks tell.
    if (meta && meta->Profile().empty() && !meta->colourChunks.empty())
        return QStringLiteral("none (its colour chunks say sRGB)");
    if (!meta || meta->Profile().empty())
        return QStringLiteral("none (taken as sRGB)");
    const std::string name = ProfileDescription(meta->Profile());
    // An empty description still means that a profile is there, so it must not read as "none".
    return name.empty() ? QStringLiteral("unnamed") : QString::fromStdString(name);
}

// The kinds of description the file carried, as the program keeps them with the picture.
QString MetadataText(const TPictureMeta* meta) {
    if (!meta)
        return QStringLiteral("none");
    QStringList kinds;
    if (!meta->exif.empty())
        kinds << QStringLiteral("EXIF");
    if (!meta->xmp.empty())
        kinds << QStringLiteral("XMP");
    if (!meta->iccProfile.empty())
        kinds << QStringLiteral("ICC profile");
    if (!meta->photoshop.empty())
        kinds << QStringLiteral("IPTC (Photoshop resources)");
    QStringList chunks;
    // The type is taken as exactly four characters, so no terminating zero is counted on.
    for (const TColourChunk& chunk : meta->colourChunks)
        chunks << QString::fromLatin1(chunk.type, 4);
    if (!chunks.isEmpty())
        kinds << QStringLiteral("PNG colour chunks (%1)").arg(chunks.join(QStringLiteral(", ")));
    // Only the keywords are listed, each once and in the order first met: Title, Comment, Comment
    // gives "Title, Comment".
    QStringList texts;
    for (const TPictureText& text : meta->texts)
        if (!texts.contains(QString::fromStdString(text.keyword)))
            texts << QString::fromStdString(text.keyword);
    if (!texts.isEmpty())
        kinds << QStringLiteral("texts (%1)").arg(texts.join(QStringLiteral(", ")));
    return kinds.isEmpty() ? QStringLiteral("none") : kinds.join(QStringLiteral(", "));
}

} // namespace

// Without a file the folder, size and format rows are left out, which leaves five rows of the
// eight.
void TForm1::Properties1Click(QObject*) {
    const TBitmap& picture = Editor.BackupBitmap;
    // Borrowed from the picture, and null when it carries no metadata; each use below allows for
    // that.
    const TPictureMeta* meta = picture.Meta().get();
    const bool hasFile = !PictureFileName.isEmpty();
    const QFileInfo file(PictureFileName);
    QList<QPair<QString, QString>> rows;
    rows << qMakePair(QStringLiteral("Name"),
                      hasFile ? file.fileName() : QStringLiteral("Untitled (not saved)"));
    if (hasFile) {
        rows << qMakePair(QStringLiteral("Folder"), QDir::toNativeSeparators(file.path()));
        rows << qMakePair(QStringLiteral("Size on disk"), SizeOnDisk(PictureFileName));
        rows << qMakePair(QStringLiteral("Format"), FormatText(PictureFileName, PictureType));
    }
    QString dimensions = QStringLiteral("%1 x %2 pixels, %3 bits per pixel")
                             .arg(picture.Width())
                             .arg(picture.Height())
                             .arg(8 * BytesPerPixel(picture.PixelFormat()));
    // The file's rows describe what is on disk, while this one describes the picture in memory;
    // the note tells the user why they may disagree.
    if (PictureChanged(Editor))
        dimensions += QStringLiteral(" (changed, not saved)");
    rows << qMakePair(QStringLiteral("Picture"), dimensions);
    rows << qMakePair(
        QStringLiteral("Resolution"),
        ResolutionText(meta ? meta->resolution : TResolution{}, picture.Width(), picture.Height()));
    rows << qMakePair(QStringLiteral("Colour profile"), ProfileText(meta));
    rows << qMakePair(QStringLiteral("Metadata"), MetadataText(meta));

    // Made on first use and then kept, with the form as its parent, so the rows have to be set
    // anew before each showing.
    if (!PropertiesDlg1)
        PropertiesDlg1 = new TPropertiesDlg(this);
    PropertiesDlg1->SetRows(rows);
    PropertiesDlg1->ShowModal();
}
