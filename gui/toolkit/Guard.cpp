/*
 * Sends errors and warnings to a replaceable callback or, when none is set, to a message box that
 * blocks until closed.
 */
#include "toolkit/Guard.h"

#include <QApplication>
#include <QGuiApplication>
#include <QMessageBox>

namespace {
// Built on first call, so it is ready even during static initialisation.
std::function<void(const QString&)>& Reporter() {
    static std::function<void(const QString&)> reporter;
    return reporter;
}
} // namespace

void SetErrorReporter(std::function<void(const QString&)> reporter) {
    // An empty function brings the message box back.
    Reporter() = std::move(reporter);
}

void ShowException(const QString& message) {
    if (Reporter()) {
        Reporter()(message);
        return;
    }
    QMessageBox::critical(QApplication::activeWindow(), QApplication::applicationName(), message);
}

namespace {
std::function<void(const QString&)>& WarningReporter() {
    static std::function<void(const QString&)> reporter;
    return reporter;
}
} // namespace

void SetWarningReporter(std::function<void(const QString&)> reporter) {
    WarningReporter() = std::move(reporter);
}

void ShowWarning(const QString& message) {
    if (WarningReporter()) {
        WarningReporter()(message);
        return;
    }
    QMessageBox::warning(QApplication::activeWindow(), QApplication::applicationName(), message);
}

BusyCursor::BusyCursor() {
    // Qt stacks override cursors, so nested scopes work as long as each push gets its own restore.
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
}
BusyCursor::~BusyCursor() {
    QGuiApplication::restoreOverrideCursor();
}
