// Image Processing > Complement, Thresholding, LowPass Filtering and View > Flip/Rotate.
#include "app/Unit1.h"

void TForm1::Complement1Click(QObject*) {}
void TForm1::Thresholding1Click(QObject*) {}
void TForm1::LowPassFiltering1Click(QObject*) {}
void TForm1::FlipRotate1Click(QObject*) {}
