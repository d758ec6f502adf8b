#pragma once

#include <QString>
#include <QStringList>

// The command line of `pictavo [FILE]`.
struct StartOptions {
    enum TAction { Run, Help, Version, UsageError } Action = Run;
    QString File;    // the picture to open at start, empty for none
    QString Message; // for UsageError: what is wrong; for Run: a note for standard error
};

// Reads the arguments after the program name. Options: --help (-h), --version (-V); "--"
// ends the options, so a file whose name starts with "-" can be given after it. Of several
// files the first is opened and Message says so.
StartOptions ParseStartOptions(const QStringList& args);

// The text of --help, and the one line of --version.
QString StartUsage();
QString StartVersion();
