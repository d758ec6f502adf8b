#include "toolkit/RecentFiles.h"

#include <QByteArray>
#include <QVariant>
#include <QVariantList>

#include <sys/stat.h>

#include "files/FileName.h"

namespace {

const QString RecentKey = QStringLiteral("RecentFiles");

void Write(const QStringList& paths) {
    QVariantList names;
    for (const QString& path : paths)
        names << QVariant(NameBytes(path));
    TSettings settings;
    if (names.isEmpty())
        settings.remove(RecentKey);
    else
        settings.setValue(RecentKey, names);
    settings.sync();
}

} // namespace

TSettings::TSettings()
    : QSettings(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("Pictavo"),
                QStringLiteral("Pictavo")) {}

namespace RecentFiles {

QStringList Read() {
    QStringList paths;
    const QVariantList names = TSettings().value(RecentKey).toList();
    for (const QVariant& name : names) {
        const QByteArray bytes = name.toByteArray();
        // A hand-edited file may hold anything: only absolute names are files of ours.
        if (bytes.startsWith('/') && !bytes.contains('\0') && !paths.contains(NameFromBytes(bytes)))
            paths << NameFromBytes(bytes);
        if (paths.size() == Kept)
            break;
    }
    return paths;
}

void Add(const QString& path) {
    QStringList paths = Read();
    paths.removeAll(path);
    paths.prepend(path);
    while (paths.size() > Kept)
        paths.removeLast();
    Write(paths);
}

void Clear() {
    Write({});
}

bool Exists(const QString& path) {
    struct stat info;
    return ::stat(NameBytes(path).constData(), &info) == 0;
}

} // namespace RecentFiles
