#pragma once

#include <QSettings>

#include <memory>

// The program's own settings (TSettings, toolkit/RecentFiles.h), kept across runs in the
// user's configuration folder (~/.config/Pictavo/Pictavo.conf). Tests point QSettings at a
// temporary folder of their own (QSettings::setPath) before any is made.
std::unique_ptr<QSettings> ProgramSettings();
