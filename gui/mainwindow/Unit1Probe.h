#pragma once

#include "mainwindow/Unit1.h"

// The way into the main window's state for tests and benchmarks, which check and set up what
// the window keeps to itself. The program does not include this header.
struct TForm1Probe {
    static EditorState& Editor(TForm1& f) { return f.Editor; }
    static const QString& PictureFileName(const TForm1& f) { return f.PictureFileName; }
    static void SetLastFolder(TForm1& f, const QString& folder) { f.LastFolder = folder; }
    static QPrinter& Printer(TForm1& f) { return f.ThePrinter(); }
};
