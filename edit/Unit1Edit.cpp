// The pointer on the view and the drawing tool buttons.
#include "app/Unit1.h"

void TForm1::Image1MouseDown(QObject*, Qt::MouseButton, Qt::KeyboardModifiers, int, int) {}
void TForm1::Image1MouseMove(QObject*, Qt::KeyboardModifiers, int, int) {}
void TForm1::Image1MouseUp(QObject*, Qt::MouseButton, Qt::KeyboardModifiers, int, int) {}
void TForm1::ToolButton6Click(QObject*) {}
void TForm1::ToolButton7Click(QObject*) {}
void TForm1::ToolButton8Click(QObject*) {}
void TForm1::ToolButton9Click(QObject*) {}
void TForm1::ToolButton10Click(QObject*) {}
