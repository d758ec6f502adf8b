#include "toolkit/Settings.h"

std::unique_ptr<QSettings> ProgramSettings() {
    return std::make_unique<QSettings>(QSettings::NativeFormat, QSettings::UserScope,
                                       QStringLiteral("Pictavo"), QStringLiteral("Pictavo"));
}
