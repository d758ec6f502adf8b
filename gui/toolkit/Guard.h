#pragma once

#include <QString>

#include <exception>
#include <functional>
#include <new>

#include "base/Work.h"

class QWidget;

// Shows an error the way every handler's errors are shown: a message box with the text.
// Tests replace the box with a recorder through SetErrorReporter.
void ShowException(const QString& message);
void SetErrorReporter(std::function<void(const QString&)> reporter);
// Shows a warning: something went wrong, but the command did what it could (a damaged file
// opened as far as it could be read). Tests replace the box through SetWarningReporter.
void ShowWarning(const QString& message);
void SetWarningReporter(std::function<void(const QString&)> reporter);

// Wraps an event handler so that no exception escapes into Qt's event loop: the program's
// own errors, running out of memory and anything else are shown, and the program goes on
// with the state the handler had reached. Work the user cancelled ends the handler quietly.
template <class F> auto Guarded(F f) {
    return [f = std::move(f)](auto&&... args) {
        try {
            f(std::forward<decltype(args)>(args)...);
        } catch (const TWorkCancelled&) {
        } catch (const std::bad_alloc&) {
            ShowException(QStringLiteral("Out of memory: the operation could not be completed."));
        } catch (const std::exception& e) {
            ShowException(QString::fromUtf8(e.what()));
        } catch (...) {
            ShowException(QStringLiteral("An unexpected error occurred."));
        }
    };
}

// Shows the busy cursor while a long piece of work runs.
class BusyCursor {
  public:
    BusyCursor();
    ~BusyCursor();
    BusyCursor(const BusyCursor&) = delete;
    BusyCursor& operator=(const BusyCursor&) = delete;
};
