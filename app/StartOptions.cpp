/*
 * Turns the arguments into one StartOptions value and supplies the texts for help and version.
 * Parsing is a single pass from left to right that returns at the first help, version or unknown
 * option, so later arguments are then not looked at. Nothing is printed here: the caller acts on
 * Action and Message.
 */
#include "StartOptions.h"

#include "base/Version.h"

StartOptions ParseStartOptions(const QStringList& args) {
    StartOptions o;
    QStringList files;
    bool optionsEnded = false;
    for (const QString& a : args) {
        if (!optionsEnded && a == QLatin1String("--")) {
            optionsEnded = true;
        } else if (!optionsEnded && (a == QLatin1String("--help") || a == QLatin1String("-h"))) {
            o.Action = StartOptions::Help;
            return o;
        } else if (!optionsEnded && (a == QLatin1String("--version") || a == QLatin1String("-V"))) {
            o.Action = StartOptions::Version;
            return o;
        } else if (!optionsEnded && a.startsWith(QLatin1Char('-')) && a.size() > 1) {
            o.Action = StartOptions::UsageError;
            o.Message = QStringLiteral("unknown option %1").arg(a);
            return o;
        } else {
            // A lone "-", an empty argument and a second "--" also count as files.
            files << a;
        }
    }
    if (!files.isEmpty())
        o.File = files.front();
    // Action stays Run, so this is a note and not an error. The file name is filled in last, so a
    // "%1" inside it is not taken for a placeholder.
    if (files.size() > 1)
        o.Message = QStringLiteral("%1 files given; Pictavo shows one picture at a time and opens "
                                   "the first, %2")
                        .arg(files.size())
                        .arg(files.front());
    return o;
}

QString StartUsage() {
    return QStringLiteral(
        "Usage: pictavo [FILE]\n"
        "       pictavo --help | --version\n"
        "\n"
        "A picture viewer and editor. Opens FILE (a BMP, JPEG or PNG picture, told apart by\n"
        "its content) at start, as File > Open does.\n"
        "\n"
        "Options:\n"
        "  -h, --help     show this help and exit\n"
        "  -V, --version  show the version and exit\n"
        "  --             end of options: a FILE after it may start with \"-\"\n"
        "\n"
        "Exit status: 0 when the window was closed, 2 for a wrong command line.\n");
}

QString StartVersion() {
    return QStringLiteral("pictavo " PICTAVO_VERSION "\n");
}
