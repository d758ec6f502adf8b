// File > Open and File > Save.
#include "app/Unit1.h"

void TForm1::Open1Click(QObject*) {}
void TForm1::Save1Click(QObject*) {}
