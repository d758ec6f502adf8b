/*
 * Fills and clears the window pointers that the program reaches its forms through. CreateForms
 * needs a running QApplication, as widgets and the event dispatcher depend on it. DestroyForms
 * deletes in the reverse order, the main window last.
 */
#include "Application.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>

#include "dialogs/Unit2.h"
#include "dialogs/Unit3.h"
#include "dialogs/Unit4.h"
#include "dialogs/Unit5.h"
#include "dialogs/Unit6.h"
#include "dialogs/Unit7.h"
#include "mainwindow/Unit1.h"

void CreateForms() {
    Form1 = new TForm1();
    HelpDlg = new THelpDlg();
    SizeDlg = new TSizeDlg();
    FlipRotateDlg = new TFlipRotateDlg();
    LineWidthDlg = new TLineWidthDlg();
    ThresholdDlg = new TThresholdDlg();
    LowPassDlg = new TLowPassDlg();
    // Command enabling runs whenever the event loop is about to wait.
    QObject::connect(QAbstractEventDispatcher::instance(), &QAbstractEventDispatcher::aboutToBlock,
                     Form1, [] {
                         // Form1 is also the context object of the connection, so deleting it ends
                         // the connection before DestroyForms sets the pointer to null.
                         if (Form1->isEnabled())
                             Form1->UpdateActions();
                     });
}

void DestroyForms() {
    delete LowPassDlg;
    delete ThresholdDlg;
    delete LineWidthDlg;
    delete FlipRotateDlg;
    delete SizeDlg;
    delete HelpDlg;
    delete Form1;
    Form1 = nullptr;
    HelpDlg = nullptr;
    SizeDlg = nullptr;
    FlipRotateDlg = nullptr;
    LineWidthDlg = nullptr;
    ThresholdDlg = nullptr;
    LowPassDlg = nullptr;
}
