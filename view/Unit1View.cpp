// The zoom box and View > Size.
#include "app/Unit1.h"

void TForm1::ComboBox1Change(QObject*) {}
void TForm1::Size1Click(QObject*) {}
