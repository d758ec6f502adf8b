#pragma once

#include <QMainWindow>
#include <memory>
#include <vector>

#include "dialogs/CommandsDlg.h"
#include "editing/EditorState.h"
#include "ui_Unit1.h"

class QAction;
class QActionGroup;
class QCheckBox;
class QColorDialog;
class QLabel;
class QComboBox;
class QMenu;
class QPrinter;
class QSpinBox;
class QFileDialog;
class QMenu;
class QToolBar;
class QToolButton;
struct TPictureFormat;
class TNewPictureDlg;
class TPropertiesDlg;
struct TOperation;
struct TOperationArgs;
struct TToolEntry;

// The main window. Its handlers are split over the files of this folder by menu: Unit1File
// (File), Unit1View (the zoom box and View), Unit1Edit (the pointer and the tool buttons),
// Unit1Clipboard (Cut, Copy, Paste), Unit1Undo (Undo, Redo) and Unit1ImageOps (the picture
// operations of Image Processing and View).
class TForm1 : public QMainWindow, public Ui::TForm1 {
    Q_OBJECT
  public:
    explicit TForm1(QWidget* owner = nullptr);
    ~TForm1() override;

    // Sets the enabled state of every command from the picture, the clipboard and the tool
    // buttons. Runs whenever the application is about to wait for events.
    void UpdateActions();

    // The picture the view shows.
    TBitmap& WorkingBitmap() { return Image1->Picture(); }

    // Opens a file as a confirmed File > Open with the given type entry does. Errors go to the
    // caller as Exception; the picture and the editing record are then as they were.
    void OpenPictureFile(const QString& path, int filterIndex);
    // Opens a file given from outside (the command line, a drop) as File > Open with the first
    // entry would, after asking about unsaved changes; errors are shown as a handler's are.
    // False when the user cancelled the question, so nothing was tried.
    bool OpenFromOutside(const QString& path);
    // When the picture changed since it was opened or saved, asks "Save changes to NAME?".
    // True when the caller may go on: nothing to save, Discard, or Save and the save
    // succeeded. False for Cancel and for a save that was cancelled or failed.
    bool MaySetPictureAside();
    // File > Save's dialog and save; true when the picture was written.
    bool SaveWithDialog();
    // Asks whether to reduce the picture to the format's colours to save it in path.
    bool MayReduceForFormat(const TPictureFormat& format, const QString& path);

    void SetPanelText(int panel, const QString& text);
    QString PanelText(int panel) const;

    // Handlers.
    void New1Click(QObject* Sender);
    void Revert1Click(QObject* Sender);
    void Open1Click(QObject* Sender);
    void Save1Click(QObject* Sender);
    void Exit1Click(QObject* Sender);
    void Help1Click(QObject* Sender);
    void Image1MouseMove(QObject* Sender, Qt::KeyboardModifiers Shift, int X, int Y);
    void ComboBox1Change(QObject* Sender);
    void Size1Click(QObject* Sender);
    void Image1MouseDown(QObject* Sender, Qt::MouseButton Button, Qt::KeyboardModifiers Shift,
                         int X, int Y);
    void Image1MouseUp(QObject* Sender, Qt::MouseButton Button, Qt::KeyboardModifiers Shift, int X,
                       int Y);
    void Cut1Click(QObject* Sender);
    void Copy1Click(QObject* Sender);
    void Paste1Click(QObject* Sender);
    void Undo1Click(QObject* Sender);
    void Redo1Click(QObject* Sender);
    // Edit > Select All, Deselect and Delete.
    void SelectAll1Click(QObject* Sender);
    void Deselect1Click(QObject* Sender);
    void Delete1Click(QObject* Sender);
    // View > Zoom In, Zoom Out (Ctrl++, Ctrl+-, Ctrl+wheel), Actual Size (Ctrl+0) and Fit to
    // Window (Ctrl+B).
    void ZoomIn1Click(QObject* Sender);
    void ZoomOut1Click(QObject* Sender);
    void ActualSize1Click(QObject* Sender);
    void FitToWindow1Click(QObject* Sender);
    void ToolButton9Click(QObject* Sender);
    void ToolButton10Click(QObject* Sender);
    // The menu command of an operation (ops/Operations.h): asks its dialog for the arguments,
    // when it has one, runs it on the committed picture and commits the result.
    void RunOperation(const TOperation& operation);
    // Runs the operation with those arguments on the committed picture and commits the result
    // as one step.
    void ApplyOperation(const TOperation& operation, const TOperationArgs& args);

  private:
    // Tests and benchmarks look inside through TForm1Probe (Unit1Probe.h); the program
    // itself never reaches past the window's commands.
    friend struct TForm1Probe;

    // The editing record.
    EditorState Editor;

    // The file dialogs, made on first use and kept, so each remembers its last entry.
    QFileDialog* OpenPictureDialog1 = nullptr;
    QFileDialog* SavePictureDialog1 = nullptr;
    QColorDialog* ColorDialog1 = nullptr;
    TNewPictureDlg* NewPictureDlg1 = nullptr;

    // The file the picture was last opened from or saved to (empty when it has none), and the
    // folder the file dialogs open in: the one used last in this run.
    QString PictureFileName;
    QString LastFolder;
    // The type entry of the format the picture was opened or last saved in (0: none yet),
    // which the save dialog preselects.
    int PictureType = 0;

    // The tool box for tools whose buttons the layout does not hold; made with its first
    // button.
    QToolBar* ToolBox1 = nullptr;
    QWidget* ToolGrid1 = nullptr; // the tool box's buttons, in two columns
    void MakeToolBox();

    // The Tools menu (Unit1Tools): every tool with its key, the pen and fill colours, the
    // colour swatches and the tools' options.
    QMenu* Tools1 = nullptr;
    QActionGroup* ToolActions1 = nullptr;
    QColorDialog* FillColorDialog1 = nullptr;
    QToolButton* PenSwatch1 = nullptr;
    QToolButton* FillSwatch1 = nullptr;
    QToolBar* ToolOptions1 = nullptr;
    QComboBox* FillStyleBox1 = nullptr;
    QSpinBox* ToleranceBox1 = nullptr;
    QCheckBox* EightConnectedBox1 = nullptr;
    // What the view's pointer and the swatches show now, so idle time changes them only when
    // the tool or a colour changed.
    int PointerTool = -1;
    std::uint32_t SwatchColours[2] = {~0u, ~0u};

    void SetupTools();
    void UpdateTools(bool picturePresent);
    // Chooses a tool as its button would be pressed (the selection: every button up); the
    // other tool buttons go up.
    void ChooseTool(TTool code);
    // A tool's button was clicked and is now down or up.
    void ToolButtonClicked(QToolButton* button, TTool code);
    // The buttons follow the tool the record names (after the colour picker handed back).
    void ShowChosenTool();
    void PutToolDown();
    // A double click on the view finishes a polyline or polygon; true when it did.
    bool ViewDoubleClicked();
    // Keys typed on the view that the tool at work takes as text; true when it took them.
    bool ViewKeyEvent(QEvent* event);
    void TextFontClick();
    void SetPenColor(std::uint32_t colour);
    void FillColourClick();
    void SwapColoursClick();

    void BindEvents();
    // The tool buttons from the tool table: each chooses its tool while it is down.
    void BindToolButtons();
    void UpdateToolButtons(bool picturePresent);
    QToolButton* ToolButtonOf(const TToolEntry& tool) const;
    // The menu items of the operations, made from their declarations where the layout has
    // none.
    void BindOperations();
    void EnableOperations(bool enabled);
    QMenu* MenuOfOperations(const char* name);
    void FitScrollContent();
    bool eventFilter(QObject* watched, QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

    std::vector<QAction*> operationActions_;

    // The commands the layout does not hold, made in code after the layout's own items of
    // their menus (Unit1Commands.cpp).
    QLabel* PicturePanel1 = nullptr;
    QAction* New1 = nullptr;
    QAction* Revert1 = nullptr;
    QAction* SelectAll1 = nullptr;
    QAction* Deselect1 = nullptr;
    QAction* Delete1 = nullptr;
    QAction* ZoomIn1 = nullptr;
    QAction* ZoomOut1 = nullptr;
    QAction* ActualSize1 = nullptr;
    QAction* FitToWindow1 = nullptr;
    // File > Recent Files (Unit1Recent.cpp), filled from the settings each time it opens,
    // Print... (Unit1Print.cpp) and Properties (Unit1Properties.cpp).
    QMenu* RecentFiles1 = nullptr;
    QAction* Print1 = nullptr;
    QAction* Properties1 = nullptr;
    void BindFileCommands();
    void EnableFileCommands(bool picturePresent);
    void FillRecentFiles();
    void Print1Click(QObject* Sender);
    void Properties1Click(QObject* Sender);
    // The printer and its settings, kept from one print to the next; the placement chosen
    // last (toolkit/PrintPicture.h).
    std::shared_ptr<QPrinter> Printer1;
    int PrintPlacement = 0;
    TPropertiesDlg* PropertiesDlg1 = nullptr;
    QPrinter& ThePrinter();
    // The picture a command made or read becomes the picture, with a history of its own, at
    // 100 %, counted as saved under fileName (empty: none) as a picture of that type entry
    // (0: none).
    void TakePicture(TBitmap& picture, const QString& fileName, int type);
    void BindCommands();
    void EnableCommands(bool picturePresent);
    // The status bar's panel names the picture on view and its scale.
    void ShowPictureSummary();
    // Picks the zoom box's item as a person does; steps one item up or down from the scale
    // shown (a fitted scale included); the scale of a zoom from the pointer keeps the
    // picture's point under it in place (at: in the scroll area's view port).
    void PickZoomLevel(int level);
    bool StepZoom(int direction);
    void StepZoomAbout(int direction, QPoint at);
    int wheelRest_ = 0;
    // Fit to Window's scale for the picture as it is now; false when there is no picture or
    // no room to fit it into. fitted_: the scale shown is a fit, which a picture of another
    // size is fitted again by, until a zoom level is chosen or a new picture comes.
    bool FitView();
    bool fitted_ = false;
    // The picture on view took another size: the view takes it at the scale shown (a fit
    // fits it again), and the status bar names it.
    void FollowPictureSize();

    // Edit > Paste as New Picture (Unit1Clipboard.cpp), and what it shares with Paste.
    QAction* PasteAsNew1 = nullptr;
    void BindPasteAsNew();
    void PasteAsNew1Click(QObject* Sender);
    bool ClipboardPicture(TBitmap& clip);

    // The window of commands and keys, F1 (Unit1Help.cpp).
    QAction* CommandList1 = nullptr;
    TCommandsDlg* CommandsDlg1 = nullptr;
    void BindCommandList();
    void CommandList1Click(QObject* Sender);
    std::vector<TCommandsDlg::TEntry> CommandEntries() const;

    // The status bar's word that the undo history dropped its oldest steps (Unit1Undo.cpp).
    QLabel* HistoryNote1 = nullptr;
    void BindHistory();
    void NoteHistory();
};

// Whether the window knows the dialog of that key, which an operation's declaration names.
bool HasOperationDialog(const char* key);

extern TForm1* Form1;
