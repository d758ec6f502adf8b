#include <QApplication>

#include "Application.h"
#include "base/Exception.h"
#include "mainwindow/Unit1.h"
#include "toolkit/Guard.h"

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Pictavo"));
    try {
        CreateForms();
        Form1->show();
        app.exec();
    } catch (const Exception& e) {
        ShowException(QString::fromUtf8(e.what()));
    }
    DestroyForms();
    return 0;
}
