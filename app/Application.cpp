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
#include "toolkit/Clipboard.h"

void CreateForms() {
    Form1 = new TForm1();
    HelpDlg = new THelpDlg();
    SizeDlg = new TSizeDlg();
    FlipRotateDlg = new TFlipRotateDlg();
    LineWidthDlg = new TLineWidthDlg();
    ThresholdDlg = new TThresholdDlg();
    LowPassDlg = new TLowPassDlg();
    // Command enabling runs whenever the event loop is about to wait, and as soon as the
    // clipboard's offer changes: a key that arrives in the same batch of events as another
    // program's new offer (Ctrl+V right after copying there, while this program is busy)
    // finds Paste already as the offer says.
    const auto update = [] {
        if (Form1->isEnabled())
            Form1->UpdateActions();
    };
    QObject::connect(QAbstractEventDispatcher::instance(), &QAbstractEventDispatcher::aboutToBlock,
                     Form1, update);
    QObject::connect(&TClipboard::Instance(), &TClipboard::Refreshed, Form1, update);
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
