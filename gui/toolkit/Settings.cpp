/*
 * Each call builds a new TSettings, which the caller owns through QSettings.
 */
#include "toolkit/Settings.h"

#include "toolkit/RecentFiles.h"

std::unique_ptr<QSettings> ProgramSettings() {
    return std::make_unique<TSettings>();
}
