// File > Properties: what the picture and its file are.
#include "mainwindow/Unit1.h"

void TForm1::Properties1Click(QObject*) {}
