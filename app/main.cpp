#include <QApplication>

#include "app/Application.h"
#include "app/Unit1.h"
#include "platform/Exception.h"
#include "platform/Guard.h"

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
