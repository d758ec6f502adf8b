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

QWidget* Pointer::Press(QPoint pos, Qt::MouseButton button, Qt::KeyboardModifiers modifiers) {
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

QWidget* TypeKey(Qt::Key key, Qt::KeyboardModifiers modifiers) {
    QWidget* target = QApplication::focusWidget();
    if (!target)
        target = QApplication::activeModalWidget();
    if (!target)
        target = QApplication::activeWindow();
    if (target)
        QTest::keyClick(target, key, modifiers);
    return target;
}

void TypeText(const QString& text) {
    if (QWidget* target = QApplication::focusWidget())
        QTest::keyClicks(target, text);
}
