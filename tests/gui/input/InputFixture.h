#pragma once

#include <QAction>
#include <QWidget>

#include <functional>

#include "support/FormsFixture.h"
#include "support/Input.h"

// The program's windows with a picture open, driven by clicks through the windows and keys
// to the focused widget.
class InputTest : public FormsTest {
  protected:
    void SetUp() override;

  public: // for the command tables of the tests
    // Runs the command that shows a modal dialog; body gets the dialog once it is up and
    // should close it. Whatever body leaves open is cancelled, so a failing check cannot
    // leave the test waiting. Returns whether body was called.
    bool WithDialog(const std::function<void()>& command,
                    const std::function<void(QWidget*)>& body);

    Pointer MainPointer() { return Pointer(Form1); }
    // The centre of the view, and a point offset from the view's top-left corner, in the main
    // window's coordinates.
    QPoint ViewPoint(int x, int y) const;

    // Answers the next file dialog as a person does with the keyboard: the text typed into
    // the focused name field, then Enter. Call before the command that shows the dialog.
    void AnswerFileDialogByKeys(const QString& typed);
};
