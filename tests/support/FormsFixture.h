#pragma once

#include <QPoint>
#include <QStringList>

#include <functional>

#include <gtest/gtest.h>

#include "bitmap/PixelConversion.h" // GreyPalette
#include "bitmap/TBitmap.h"
#include "mainwindow/Unit1Probe.h"

class QWidget;

// Fills a bitmap with a deterministic pattern that differs from pixel to pixel.
void FillPattern(TBitmap& b, int w, int h, TPixelFormat pf, unsigned seed = 1);
// True when both bitmaps have the same size, format, palette and pixels.
::testing::AssertionResult SameBitmap(const TBitmap& a, const TBitmap& b);

// Creates the seven windows as the program does, shows the main window, records error
// messages instead of showing message boxes, and destroys the windows afterwards.
class FormsTest : public ::testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;

    // Puts a picture into the view as opening a file does: auto-size on, the picture
    // replaced, committed, the editing state reset to the selection tool at 100 %.
    void LoadPicture(const TBitmap& picture);
    // Lets the event loop run and then does the idle work (command enabling).
    void Idle();

    // Mouse events on the view, in view coordinates, with the left button unless told.
    void Press(int x, int y, Qt::MouseButton b = Qt::LeftButton);
    void Move(int x, int y, Qt::MouseButton held = Qt::LeftButton);
    void Release(int x, int y, Qt::MouseButton b = Qt::LeftButton);
    void Drag(QPoint from, QPoint to); // press, one move, release at the same point

    // The zoom box as a person uses it: a click on its arrow opens the list, a click on the
    // item picks it (also the item whose text the box shows already).
    void PickZoom(int item);
    // Selects the zoom box's whole text and pastes text over it, as one edit.
    void PasteIntoZoom(const QString& text);

    // View > Flip/Rotate as a person uses it: the item (0 flip vertically ... 2 rotate
    // clockwise, 3 counter-clockwise) clicked, then OK.
    void RunFlipRotate(int item);

    // Calls respond with the modal window shown next, once it is up and active; the respond
    // function closes it (clicks OK or Cancel). Use before the call that shows the dialog.
    void WhenModal(std::function<void(QWidget*)> respond);

    TBitmap& Working() { return Form1->WorkingBitmap(); }
    EditorState& State() { return TForm1Probe::Editor(*Form1); }

    QStringList errors;
    QStringList warnings; // shown as warnings (a damaged file opened)
};
