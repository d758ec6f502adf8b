#include <QApplication>
#include <QStringList>
#include <QTimer>

#include <csignal>
#include <cstdio>

#include "Application.h"
#include "StartOptions.h"
#include "TestStates.h"
#include "base/Exception.h"
#include "base/Version.h"
#include "files/FileName.h"
#include "mainwindow/Unit1.h"
#include "toolkit/Guard.h"

int main(int argc, char* argv[]) {
    // Saving to a pipe whose reader has gone fails with a message; the picture stays open.
    std::signal(SIGPIPE, SIG_IGN);
    QStringList args;
    // A file name keeps its bytes as the system gave them, UTF-8 or not.
    for (int i = 1; i < argc; ++i)
        args << NameFromBytes(QByteArray(argv[i]));
    // The command line is read before any window system is reached, so --help and --version
    // work without a display.
    const StartOptions options = ParseStartOptions(args);
    switch (options.Action) {
    case StartOptions::Help:
        std::fputs(StartUsage().toLocal8Bit().constData(), stdout);
        return 0;
    case StartOptions::Version:
        std::fputs(StartVersion().toLocal8Bit().constData(), stdout);
        return 0;
    case StartOptions::UsageError:
        std::fprintf(stderr, "pictavo: %s\n\n%s", options.Message.toLocal8Bit().constData(),
                     StartUsage().toLocal8Bit().constData());
        return 2;
    case StartOptions::Run:
        break;
    }
    if (!options.Message.isEmpty())
        std::fprintf(stderr, "pictavo: %s\n", options.Message.toLocal8Bit().constData());

    // Without a window system Qt would abort with a message of its own; say what is needed.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY") &&
        qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")) {
        std::fputs(
            "pictavo: needs a graphical session (X11 or Wayland; DISPLAY and WAYLAND_DISPLAY "
            "are unset); to try it under Xvfb: xvfb-run -a pictavo\n",
            stderr);
        return 1;
    }

    // Qt sees only the program name: every argument was read above, and a file name must not
    // be taken for one of Qt's own options.
    int qtArgc = 1;
    char* qtArgv[] = {argv[0], nullptr};
    QApplication app(qtArgc, qtArgv);
    QApplication::setApplicationName(QStringLiteral("Pictavo"));
    QApplication::setApplicationVersion(QStringLiteral(PICTAVO_VERSION));
    QApplication::setDesktopFileName(QStringLiteral("org.pictavo.Pictavo"));
    try {
        CreateForms();
        ReportStatesForTests();
        Form1->show();
        // The file opens once the window is up, as a confirmed File > Open would open it.
        if (!options.File.isEmpty())
            QTimer::singleShot(0, Form1, [file = options.File] { Form1->OpenFromOutside(file); });
        app.exec();
    } catch (const Exception& e) {
        ShowException(QString::fromUtf8(e.what()));
    }
    DestroyForms();
    return 0;
}
