/*
 * Turns the arrow keys into single slider steps itself and leaves other keys to QScrollBar.
 */
#include "toolkit/TScrollBar.h"

#include <QKeyEvent>

TScrollBar::TScrollBar(QWidget* parent) : QScrollBar(parent) {
    setFocusPolicy(Qt::StrongFocus);
}

void TScrollBar::keyPressEvent(QKeyEvent* event) {
    // A right-to-left horizontal bar has its minimum at the right, so Left must add: from 5, a
    // step of 1 gives 6.
    const bool backwards = isRightToLeft() && orientation() == Qt::Horizontal;
    switch (event->key()) {
    case Qt::Key_Left:
        triggerAction(backwards ? SliderSingleStepAdd : SliderSingleStepSub);
        break;
    case Qt::Key_Right:
        triggerAction(backwards ? SliderSingleStepSub : SliderSingleStepAdd);
        break;
    case Qt::Key_Up:
        triggerAction(SliderSingleStepSub);
        break;
    case Qt::Key_Down:
        triggerAction(SliderSingleStepAdd);
        break;
    default:
        QScrollBar::keyPressEvent(event);
        return;
    }
    event->accept();
}
