#include "support/Input.h"

#include <QApplication>
#include <QString>
#include <QTest>
#include <QWidget>

QWidget* WidgetAt(QWidget* window, QPoint pos) {
    QWidget* hit = window->childAt(pos);
    return hit ? hit : window;
}

QPoint CentreInWindow(const QWidget* w) {
    return w->mapTo(w->window(), w->rect().center());
}

namespace {
void Activate(QWidget* w);
}

QWidget* Pointer::Press(QPoint pos, Qt::MouseButton button, Qt::KeyboardModifiers modifiers) {
    // A press on a window that is not the active one makes it active first, as the window
    // manager does; a control clicked in an inactive window would take no focus.
    if (!window_->isActiveWindow())
        Activate(window_);
    grab_ = WidgetAt(window_, pos);
    held_ = button;
    QTest::mousePress(grab_, button, modifiers, grab_->mapFrom(window_, pos));
    return grab_;
}

QWidget* Pointer::Move(QPoint pos) {
    QWidget* target = grab_ ? grab_ : WidgetAt(window_, pos);
    QTest::mouseMove(target, target->mapFrom(window_, pos));
    return target;
}

QWidget* Pointer::Release(QPoint pos) {
    QWidget* target = grab_ ? grab_ : WidgetAt(window_, pos);
    QTest::mouseRelease(target, held_ == Qt::NoButton ? Qt::LeftButton : held_, Qt::NoModifier,
                        target->mapFrom(window_, pos));
    grab_ = nullptr;
    held_ = Qt::NoButton;
    return target;
}

QWidget* Pointer::Click(QPoint pos, Qt::MouseButton button, Qt::KeyboardModifiers modifiers) {
    QWidget* hit = Press(pos, button, modifiers);
    Release(pos);
    return hit;
}

QWidget* Pointer::Drag(QPoint from, QPoint to) {
    QWidget* hit = Press(from);
    Move((from + to) / 2);
    Move(to);
    Release(to);
    return hit;
}

QWidget* Pointer::ClickCentre(QWidget* w) {
    Pointer p(w->window());
    return p.Click(CentreInWindow(w));
}

namespace {

// A person types into a window once it has come up and taken the keyboard, as the window
// manager gives it to a dialog that opens, and back to the main window when the dialog goes
// (the offscreen platform has no window manager to do either).
void Activate(QWidget* w) {
    w->activateWindow();
    (void)QTest::qWaitForWindowActive(w, 2000);
    if (QApplication::activeWindow() != w)
        QApplication::setActiveWindow(w);
}

void WaitForModalFocus() {
    if (QApplication::activePopupWidget())
        return; // it holds the keyboard
    if (QWidget* modal = QApplication::activeModalWidget()) {
        if (QApplication::activeWindow() != modal)
            Activate(modal);
        return;
    }
    QWidget* active = QApplication::activeWindow();
    if (active && active->isVisible())
        return;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible() && !w->windowFlags().testFlag(Qt::Popup)) {
            Activate(w);
            return;
        }
}

} // namespace

// Where the keyboard goes: an open popup (a menu, a completion list) holds it, as the
// windowing system's grab does; else the focused widget.
static QWidget* KeyTarget() {
    if (QWidget* popup = QApplication::activePopupWidget())
        return popup->focusWidget() ? popup->focusWidget() : popup;
    return QApplication::focusWidget();
}

QWidget* TypeKey(Qt::Key key, Qt::KeyboardModifiers modifiers) {
    WaitForModalFocus();
    QWidget* target = KeyTarget();
    if (!target)
        target = QApplication::activeModalWidget();
    if (!target)
        target = QApplication::activeWindow();
    if (target)
        QTest::keyClick(target, key, modifiers);
    return target;
}

void TypeText(const QString& text) {
    WaitForModalFocus();
    for (QChar c : text)
        if (QWidget* target = KeyTarget())
            QTest::keyClicks(target, QString(c));
}
