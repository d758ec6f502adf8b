#pragma once

// The Image menu window tests' common ground: the menu items by name, and whether the window's
// picture is byte for byte what pictavo-cli makes of the same input with the same options.

#include <QAction>
#include <QFile>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>

#include "bitmap/TBitmap.h"
#include "files/PictureFile.h"
#include "mainwindow/Unit1.h"
#include "support/FormsFixture.h"

inline QAction* Item(const char* name) {
    return Form1->findChild<QAction*>(QString::fromUtf8(name));
}

class CliComparingTest : public FormsTest {
  protected:
    // Whether the window's picture, saved as a file, is what pictavo-cli makes of the input with
    // these options.
    ::testing::AssertionResult SameAsCli(const TBitmap& window, const TBitmap& input,
                                         const QStringList& options) {
        const QString in = dir.filePath("in.bmp"), out = dir.filePath("out.bmp");
        const QString saved = dir.filePath("window.bmp");
        QFile::remove(out);
        SavePicture(in, 1, input);
        SavePicture(saved, 1, window);
        QProcess p;
        p.start(PICTAVO_CLI, QStringList{"convert", in, out} + options);
        p.waitForFinished(60000);
        if (p.exitCode() != 0)
            return ::testing::AssertionFailure() << p.readAllStandardError().toStdString();
        TBitmap cli, ours;
        ::LoadPicture(out, 1, cli);
        ::LoadPicture(saved, 1, ours);
        return SameBitmap(ours, cli);
    }
    QTemporaryDir dir;
};
