#pragma once

// A randomized session with the real main window: from a seed, a run of steps as a person
// gives them (pointer presses, moves and releases anywhere, tool buttons, the zoom box, menu
// commands, shortcuts, the clipboard changed by another program, Open and Save through the
// file dialogs), every modal window answered as it comes up, and after each step the checks
// of the editing record. The same seed gives the same steps.

#include <QEvent>
#include <QPoint>
#include <QRect>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <cstdint>
#include <deque>
#include <random>
#include <string>
#include <vector>

#include "bitmap/TBitmap.h"
#include "support/Input.h"

class QTimer;
class QWidget;

struct RandomSessionResult {
    int steps = 0;
    // What the steps did: committed edits, refused commands (an error shown), saved files
    // read back, modal windows answered.
    int commits = 0, refusals = 0, savesChecked = 0, answers = 0;
    bool failed = false;
    std::string failure; // what went wrong, with the seed, the step and the steps before it
};

class RandomSession {
  public:
    // The windows must exist and the main window be shown.
    explicit RandomSession(std::uint64_t seed);
    ~RandomSession();
    RandomSession(const RandomSession&) = delete;
    RandomSession& operator=(const RandomSession&) = delete;

    // Runs up to maxSteps steps, or until the steady clock passes deadline (seconds since
    // its epoch), or until a check fails.
    RandomSessionResult Run(int maxSteps, double deadline);

  private:
    // Steps.
    void Step();
    void PointerStep();
    void ToolButtonStep();
    void ZoomStep();
    void MenuStep();
    void ShortcutStep();
    void ClipboardStep();
    // Parts of steps.
    QWidget* PressAt(QPoint p);
    void MoveTo(QPoint p);
    void ReleaseAt(QPoint p);
    void Send(QWidget* target, QEvent::Type type, QPoint windowPos, Qt::MouseButton button,
              Qt::MouseButtons held);
    QWidget* grab_ = nullptr;
    QPoint ViewPoint();
    QPoint AnyPoint();
    enum class PointerEvent { Press, Move, Release };
    void AfterPointerEvent(PointerEvent event, QPoint windowPos);
    void AfterPaste();
    bool ClickMenuItem(QWidget* menu, class QAction* item);
    void MakeFiles();

    // Answering modal windows.
    void Poll();
    void Answer(QWidget* modal);
    void AnswerFileDialog(class QFileDialog* dlg);
    void AnswerDialog(QWidget* dlg);

    // Checks after each step; false (and failure_ set) when one fails.
    bool Check();
    bool Fail(const std::string& what);

    int Pick(int n) { return int(std::uniform_int_distribution<int>(0, n - 1)(rng_)); }
    bool Chance(double p) { return std::uniform_real_distribution<double>(0, 1)(rng_) < p; }
    void Log(const std::string& s);

    std::uint64_t seed_;
    std::mt19937_64 rng_;
    int step_ = 0;
    std::deque<std::string> recent_; // the last steps, for the failure message
    std::string failure_;
    RandomSessionResult counts_;

    QTemporaryDir dir_;
    QStringList openable_, broken_, targets_;
    bool held_ = false;
    bool onView_ = false;       // the held button was pressed on the view
    std::uint8_t dragMode_ = 3; // the drag mode as the last pointer event left it
    // Where the marks of a drag, a selection frame or a waiting clip may differ from the
    // committed picture, in picture coordinates (empty: nowhere).
    QRect marks_;

    // Before the step.
    TBitmap backupBefore_, workingBefore_;
    std::uint64_t revisionBefore_ = 0;
    qsizetype errorsBefore_ = 0;

    // A save as the file dialog was answered: where, in which entry, and the picture then.
    struct PendingSave {
        QString path;
        std::string stamp; // the file's identity and time before the save
        int entry = 0;
        TBitmap picture;
        bool active = false;
    } save_;

    QTimer* poller_ = nullptr;
    QWidget* answering_ = nullptr;
    int answers_ = 0;
};

// Errors that the windows reported during the session (the error reporter's messages).
QStringList& RandomSessionErrors();
