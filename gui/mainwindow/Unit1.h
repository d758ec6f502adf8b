#pragma once

#include <QMainWindow>

#include "editing/EditorState.h"
#include "ui_Unit1.h"

class QColorDialog;
class QFileDialog;

// The main window. Its handlers are split over the files of this folder by menu: Unit1File
// (File), Unit1View (the zoom box and View), Unit1Edit (the pointer and the tool buttons),
// Unit1Clipboard (Cut, Copy, Paste) and Unit1ImageOps (Image Processing).
class TForm1 : public QMainWindow, public Ui::TForm1 {
    Q_OBJECT
  public:
    explicit TForm1(QWidget* owner = nullptr);
    ~TForm1() override;

    // Sets the enabled state of every command from the picture, the clipboard and the shape
    // buttons. Runs whenever the application is about to wait for events.
    void UpdateActions();

    // The picture the view shows.
    TBitmap& WorkingBitmap() { return Image1->Picture(); }

    // The editing record (public so that dialogs and tests can read it).
    EditorState Editor;

    // The file dialogs, made on first use and kept, so each remembers its last entry.
    QFileDialog* OpenPictureDialog1 = nullptr;
    QFileDialog* SavePictureDialog1 = nullptr;
    QColorDialog* ColorDialog1 = nullptr;

    void SetPanelText(int panel, const QString& text);
    QString PanelText(int panel) const;

    // Handlers.
    void Open1Click(QObject* Sender);
    void Save1Click(QObject* Sender);
    void Exit1Click(QObject* Sender);
    void Help1Click(QObject* Sender);
    void Image1MouseMove(QObject* Sender, Qt::KeyboardModifiers Shift, int X, int Y);
    void ComboBox1Change(QObject* Sender);
    void Size1Click(QObject* Sender);
    void FlipRotate1Click(QObject* Sender);
    void Image1MouseDown(QObject* Sender, Qt::MouseButton Button, Qt::KeyboardModifiers Shift,
                         int X, int Y);
    void Image1MouseUp(QObject* Sender, Qt::MouseButton Button, Qt::KeyboardModifiers Shift, int X,
                       int Y);
    void Cut1Click(QObject* Sender);
    void Copy1Click(QObject* Sender);
    void Paste1Click(QObject* Sender);
    void ToolButton9Click(QObject* Sender);
    void ToolButton10Click(QObject* Sender);
    void ToolButton6Click(QObject* Sender);
    void ToolButton7Click(QObject* Sender);
    void ToolButton8Click(QObject* Sender);
    void Complement1Click(QObject* Sender);
    void Thresholding1Click(QObject* Sender);
    void LowPassFiltering1Click(QObject* Sender);

  private:
    void BindEvents();
    void FitScrollContent();
    bool eventFilter(QObject* watched, QEvent* event) override;
};

extern TForm1* Form1;
