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

    // Runs the command that shows a modal dialog; body gets the dialog once it is up and
    // should close it. Whatever body leaves open is cancelled, so a failing check cannot
    // leave the test waiting. Returns whether body was called.
    bool WithDialog(const std::function<void()>& command,
                    const std::function<void(QWidget*)>& body);

    Pointer MainPointer() { return Pointer(Form1); }
};
