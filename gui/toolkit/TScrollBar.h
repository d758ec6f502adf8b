#pragma once

#include <QScrollBar>

// The dialogs' scroll bar: it takes the focus in its tab order and by click, and the keys move
// it as they point: Left and Up towards the minimum, Right and Down towards the maximum, Page
// Up and Page Down by a page, Home and End to the ends. (A plain horizontal QScrollBar runs
// Left and Right backwards, since it inverts its controls for the wheel.)
class TScrollBar : public QScrollBar {
    Q_OBJECT
  public:
    explicit TScrollBar(QWidget* parent = nullptr);

  protected:
    void keyPressEvent(QKeyEvent* event) override;
};
