#pragma once

#include <QSettings>
#include <QString>
#include <QStringList>

// The program's settings: one file of the user's (~/.config/Pictavo/Pictavo.conf, or under
// XDG_CONFIG_HOME), read and written where each setting is used, so that two windows of the
// program see each other's changes.
class TSettings : public QSettings {
  public:
    TSettings();
};

// File > Recent Files: the pictures opened or saved last, newest first, at most Kept, in the
// settings. Names are kept as the system's bytes (files/FileName.h), so a name that is not
// UTF-8 comes back as it was.
namespace RecentFiles {

inline constexpr int Kept = 10;

QStringList Read();
// Puts the file first, once (an earlier entry of the same name goes).
void Add(const QString& path);
void Clear();
// Whether a file of that name exists now (a missing one is shown greyed out).
bool Exists(const QString& path);

} // namespace RecentFiles
