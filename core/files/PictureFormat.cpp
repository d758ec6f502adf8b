/*
 * Answers lookups over one fixed list of formats: by dialog entry number, by name or alias, by
 * file name ending and by first bytes. Each lookup walks the list from PictureFormats in order and
 * takes the first match, so the list's order settles both the entry numbers and ties. The dialog
 * texts are built from the same list.
 */
#include "files/PictureFormat.h"

#include <algorithm>
#include <cctype>

#include "files/ByteSource.h"

#include "files/PictureFormatList.inc"

namespace {

std::string Lower(std::string_view s) {
    std::string out(s);
    // tolower is undefined for negative values, which bytes above 0x7F are where char is signed;
    // hence the cast.
    for (char& c : out)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

} // namespace

const std::vector<const TPictureFormat*>& PictureFormats() {
    static const std::vector<const TPictureFormat*> formats(std::begin(FormatList),
                                                            std::end(FormatList));
    return formats;
}

const TPictureFormat* FormatOfEntry(int entry) {
    const auto& formats = PictureFormats();
    if (entry < 1 || entry > int(formats.size()))
        return nullptr;
    return formats[std::size_t(entry - 1)];
}

int EntryOfFormat(const TPictureFormat& format) {
    const auto& formats = PictureFormats();
    // Compared by address, so format must be the listed object itself, not a copy.
    return int(std::find(formats.begin(), formats.end(), &format) - formats.begin()) + 1;
}

const TPictureFormat* FormatNamed(std::string_view name) {
    const std::string lower = Lower(name);
    for (const TPictureFormat* f : PictureFormats())
        if (lower == f->Name ||
            std::find(f->Aliases.begin(), f->Aliases.end(), lower) != f->Aliases.end())
            return f;
    return nullptr;
}

const TPictureFormat* FormatOfFileName(const std::string& fileName) {
    const std::string lower = Lower(fileName);
    // For "a.jpg" and ".jpg", 5 > 4 and the comparison starts at 1. A name that is only the
    // extension matches nothing.
    for (const TPictureFormat* f : PictureFormats())
        for (const std::string& ext : f->Extensions)
            if (lower.size() > ext.size() &&
                lower.compare(lower.size() - ext.size(), ext.size(), ext) == 0)
                return f;
    return nullptr;
}

const TPictureFormat* SniffedFormat(ByteSource& src) {
    std::uint8_t head[SniffBytes] = {};
    // A negative result counts as no bytes; cast to size_t unclamped, it would become a huge
    // length.
    const std::int64_t got = std::max<std::int64_t>(0, src.ReadSome(0, head, sizeof head));
    for (const TPictureFormat* f : PictureFormats())
        if (f->Sniff && f->Sniff(head, std::size_t(got)))
            return f;
    return nullptr;
}

const TPictureFormat& SniffFormat(ByteSource& src) {
    const TPictureFormat* f = SniffedFormat(src);
    // front() needs a list with at least one format.
    return f ? *f : *PictureFormats().front();
}

QStringList PictureDialogEntries(bool writtenOnly) {
    QStringList entries;
    for (const TPictureFormat* f : PictureFormats())
        if (!writtenOnly || f->Save)
            entries << QString::fromUtf8(f->DialogEntry);
    return entries;
}

QString AllPicturesDialogEntry() {
    QStringList patterns;
    for (const TPictureFormat* f : PictureFormats())
        for (const std::string& ext : f->Extensions)
            patterns << QStringLiteral("*") + QString::fromStdString(ext);
    patterns.removeDuplicates();
    return QStringLiteral("All pictures (%1)").arg(patterns.join(' '));
}

int AllPicturesEntry() {
    return int(PictureFormats().size()) + 1;
}

std::string KnownExtensions() {
    std::string s;
    for (const TPictureFormat* f : PictureFormats())
        for (const std::string& ext : f->Extensions) {
            // Leaves only the inner loop: the next format is still looked at.
            if (!f->Save)
                break;
            if (!s.empty())
                s += ", ";
            s += ext;
        }
    return s;
}
