#pragma once

#include <QPoint>
#include <Qt>

class QWidget;

// Input as a person gives it. Mouse positions are in a top-level window's coordinates: a press
// goes to the widget found there through the widget tree (QWidget::childAt, which passes over
// hidden widgets and those transparent for the mouse), at the point it has in that widget; while
// a button is held, moves and the release go to the widget that took the press, as the
// windowing system's grab does. Keys go to the widget that has the keyboard focus. Events are
// delivered through the application, spontaneous as the platform's own, so they propagate
// to parents and give focus on click.

// The widget a click at pos in window would reach (the window itself where no child is).
QWidget* WidgetAt(QWidget* window, QPoint pos);
// The centre of w in its top-level window's coordinates.
QPoint CentreInWindow(const QWidget* w);

class Pointer {
  public:
    explicit Pointer(QWidget* window) : window_(window) {}

    // Each returns the widget that received the event.
    QWidget* Press(QPoint pos, Qt::MouseButton button = Qt::LeftButton,
                   Qt::KeyboardModifiers modifiers = Qt::NoModifier);
    QWidget* Move(QPoint pos);
    QWidget* Release(QPoint pos);
    QWidget* Click(QPoint pos, Qt::MouseButton button = Qt::LeftButton,
                   Qt::KeyboardModifiers modifiers = Qt::NoModifier);
    QWidget* Drag(QPoint from, QPoint to); // press, a move half-way, a move to `to`, release
    // A click at the centre of w, through its window; gives the widget that took it.
    static QWidget* ClickCentre(QWidget* w);

  private:
    QWidget* window_;
    QWidget* grab_ = nullptr;
    Qt::MouseButton held_ = Qt::NoButton;
};

// A key press and release sent to the widget with the keyboard focus (or, with none, to the
// active window). Returns the widget that received it.
QWidget* TypeKey(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier);
// Text typed into the focused widget, one key per character.
void TypeText(const QString& text);
