/*
 * Reports state changes to standard error by two paths that both end in Report. A filter on the
 * application object sees the events of its widgets, so windows made later need no hookup.
 * Commands are connected once, from the actions found under Form1 at that moment, so Form1 must
 * exist before the call.
 */
#include "TestStates.h"

#include <QAction>
#include <QApplication>
#include <QEvent>
#include <QWidget>

#include <cstdio>

#include "mainwindow/Unit1.h"

namespace {

void Report(const char* what, const QObject& object) {
    const QByteArray name = object.objectName().toUtf8();
    std::fprintf(stderr, "pictavo-state: %s %s %s\n", what, object.metaObject()->className(),
                 name.isEmpty() ? "-" : name.constData());
    std::fflush(stderr);
}

// Watches every window of the program, those made later included (dialogs, menus, the
// completion lists of text fields).
class TStateReporter : public QObject {
  public:
    using QObject::QObject;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        const auto* widget = qobject_cast<QWidget*>(watched);
        // Child widgets get Show and Hide too; only top-level windows are reported.
        if (widget && widget->isWindow()) {
            switch (event->type()) {
            case QEvent::Show:
                Report("shown", *widget);
                break;
            case QEvent::Hide:
                Report("hidden", *widget);
                break;
            case QEvent::WindowActivate:
                Report("active", *widget);
                break;
            case QEvent::WindowDeactivate:
                Report("inactive", *widget);
                break;
            default:
                break;
            }
        }
        // The base returns false, so the event still reaches its target.
        return QObject::eventFilter(watched, event);
    }
};

} // namespace

void ReportStatesForTests() {
    if (qEnvironmentVariableIsEmpty("PICTAVO_TEST_STATES") || !Form1)
        return;
    qApp->installEventFilter(new TStateReporter(qApp));
    for (QAction* action : Form1->findChildren<QAction*>()) {
        if (action->objectName().isEmpty())
            continue;
        // The starting state, since enabledChanged tells only of later changes.
        Report(action->isEnabled() ? "enabled" : "disabled", *action);
        // With action as context, the connection ends before the captured pointer dangles.
        QObject::connect(action, &QAction::enabledChanged, action,
                         [action](bool on) { Report(on ? "enabled" : "disabled", *action); });
    }
}
