/*
 * Stores a newest-first list of file names in the user's settings. Nothing is kept in memory
 * between calls: adding a name reads the stored list, edits it and writes it all back, so entries
 * stored by another window are carried along.
 */
#include "toolkit/RecentFiles.h"

#include <QByteArray>

#include <sys/stat.h>

#include "files/FileName.h"

namespace {

const QString RecentKey = QStringLiteral("RecentFiles");
const QString NameKey = QStringLiteral("name");

// An array of names ("RecentFiles/1/name=@ByteArray(/home/...)"), which a person can read.
void Write(const QStringList& paths) {
    TSettings settings;
    // Without this, replacing ten names by three would leave entries 4 to 10 behind in the file.
    settings.remove(RecentKey);
    settings.beginWriteArray(RecentKey, int(paths.size()));
    for (int i = 0; i < paths.size(); ++i) {
        settings.setArrayIndex(i);
        settings.setValue(NameKey, NameBytes(paths[i]));
    }
    settings.endArray();
    settings.sync();
}

} // namespace

TSettings::TSettings()
    : QSettings(QSettings::UserScope, QStringLiteral("Pictavo"), QStringLiteral("Pictavo")) {}

namespace RecentFiles {

QStringList Read() {
    QStringList paths;
    TSettings settings;
    const int count = settings.beginReadArray(RecentKey);
    // The limit counts accepted names, so a skipped entry takes no place.
    for (int i = 0; i < count && paths.size() < Kept; ++i) {
        settings.setArrayIndex(i);
        const QByteArray bytes = settings.value(NameKey).toByteArray();
        // A hand-edited file may hold anything: only absolute names are files of ours.
        if (bytes.startsWith('/') && !bytes.contains('\0') && !paths.contains(NameFromBytes(bytes)))
            paths << NameFromBytes(bytes);
    }
    settings.endArray();
    return paths;
}

void Add(const QString& path) {
    QStringList paths = Read();
    paths.removeAll(path);
    paths.prepend(path);
    // Ten stored names and a new one make eleven, so the oldest goes.
    while (paths.size() > Kept)
        paths.removeLast();
    Write(paths);
}

void Clear() {
    Write({});
}

bool Exists(const QString& path) {
    struct stat info;
    // Follows symbolic links: one whose target is gone counts as missing.
    return ::stat(NameBytes(path).constData(), &info) == 0;
}

} // namespace RecentFiles
