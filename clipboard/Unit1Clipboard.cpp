// Edit > Cut, Copy and Paste.
#include "app/Unit1.h"

void TForm1::Cut1Click(QObject*) {}
void TForm1::Copy1Click(QObject*) {}
void TForm1::Paste1Click(QObject*) {}
