#include "mainwindow/Unit1.h"

#include <QAction>
#include <QEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QScrollBar>
#include <QWheelEvent>

#include "dialogs/Unit2.h"
#include "toolkit/Clipboard.h"
#include "toolkit/Guard.h"
#include "toolkit/MenuKeys.h"
#include "toolkit/WindowPlacement.h"

TForm1* Form1 = nullptr;

TForm1::TForm1(QWidget* owner) : QMainWindow(owner) {
    setupUi(this);
    setWindowIcon(QIcon(QStringLiteral(":/pictavo.png")));
    // The client area is 536 x 329 below the menu bar.
    resize(536, 329 + menuBar()->sizeHint().height());
    // At (188, 113), or nearer the screen's corner where the screen is too small for that
    // (a small screen, a scale factor of 2).
    PlaceOnScreen(this, QPoint(188, 113));
    ComboBox1->setCurrentIndex(-1);
    ComboBox1->setEditText(QStringLiteral(" 100%"));
    // The vertical scroll bar moves the picture while its thumb is dragged, the horizontal
    // one when the thumb is released.
    ScrollBox1->verticalScrollBar()->setTracking(true);
    ScrollBox1->horizontalScrollBar()->setTracking(false);
    Image1->installEventFilter(this);
    ComboBox1->installEventFilter(this);
    ComboBox1->lineEdit()->installEventFilter(this);
    ScrollBox1->viewport()->installEventFilter(this);
    // A picture file dropped anywhere on the window opens.
    setAcceptDrops(true);
    FitScrollContent();
    // Redo answers Ctrl+Shift+Z as well as Ctrl+Y.
    Redo1->setShortcuts(
        {QKeySequence(Qt::CTRL | Qt::Key_Y), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z)});
    BindEvents();
    SetupTools();
    BindCommandList();
    EnableMenuKeys(MainMenu1);
    Editor.Tool = ToolSelect;
    Editor.DragMode = DragIdle;
    Editor.ScaleFactor = 1.0f;
}

// The zoom box's line edit gives up the focus while the window is being taken apart, and
// the combo box then reports its text as picked; no handler may run on a half-destroyed
// window.
TForm1::~TForm1() {
    ComboBox1->lineEdit()->disconnect(this);
    ComboBox1->disconnect(this);
}

void TForm1::BindEvents() {
    auto click = [this](void (TForm1::*handler)(QObject*), QObject* sender) {
        return Guarded([this, handler, sender](auto&&...) { (this->*handler)(sender); });
    };
    connect(Open1, &QAction::triggered, this, click(&TForm1::Open1Click, Open1));
    connect(ToolButton1, &QToolButton::clicked, this, click(&TForm1::Open1Click, ToolButton1));
    connect(Save1, &QAction::triggered, this, click(&TForm1::Save1Click, Save1));
    connect(ToolButton2, &QToolButton::clicked, this, click(&TForm1::Save1Click, ToolButton2));
    connect(Exit1, &QAction::triggered, this, click(&TForm1::Exit1Click, Exit1));
    connect(Help1, &QAction::triggered, this, click(&TForm1::Help1Click, Help1));
    connect(ToolButton4, &QToolButton::clicked, this, click(&TForm1::Help1Click, ToolButton4));
    connect(Cut1, &QAction::triggered, this, click(&TForm1::Cut1Click, Cut1));
    connect(Copy1, &QAction::triggered, this, click(&TForm1::Copy1Click, Copy1));
    connect(Paste1, &QAction::triggered, this, click(&TForm1::Paste1Click, Paste1));
    connect(Undo1, &QAction::triggered, this, click(&TForm1::Undo1Click, Undo1));
    connect(Redo1, &QAction::triggered, this, click(&TForm1::Redo1Click, Redo1));
    connect(Size1, &QAction::triggered, this, click(&TForm1::Size1Click, Size1));
    BindOperations();
    BindCommands();
    BindFileCommands();
    BindHistory();
    BindPasteAsNew();
    BindToolButtons();
    connect(ToolButton9, &QToolButton::clicked, this,
            click(&TForm1::ToolButton9Click, ToolButton9));
    connect(ToolButton10, &QToolButton::clicked, this,
            click(&TForm1::ToolButton10Click, ToolButton10));
    // The zoom box changes whenever the user picks a list item, also the one whose text it
    // shows already (after a picture was turned, that resizes the view), and at every edit
    // of its text. Text that the program itself puts into the box is no change.
    connect(ComboBox1, &QComboBox::activated, this, click(&TForm1::ComboBox1Change, ComboBox1));
    connect(ComboBox1->lineEdit(), &QLineEdit::textEdited, this,
            click(&TForm1::ComboBox1Change, ComboBox1));
    connect(Image1, &TImage::MouseDown, this,
            Guarded([this](Qt::MouseButton b, Qt::KeyboardModifiers s, int x, int y) {
                Image1MouseDown(Image1, b, s, x, y);
            }));
    connect(Image1, &TImage::MouseMove, this,
            Guarded([this](Qt::KeyboardModifiers s, int x, int y) {
                Image1MouseMove(Image1, s, x, y);
            }));
    connect(Image1, &TImage::MouseUp, this,
            Guarded([this](Qt::MouseButton b, Qt::KeyboardModifiers s, int x, int y) {
                Image1MouseUp(Image1, b, s, x, y);
            }));
    connect(Image1, &TImage::PictureResized, this,
            Guarded([this](auto&&...) { FollowPictureSize(); }));
    // A colour profile the view cannot use is worth a word, never an error.
    connect(Image1, &TImage::ColourNote, ColourNote1, &QLabel::setText);
}

void TForm1::UpdateActions() {
    const bool P = PicturePresent(WorkingBitmap());
    const bool C = TClipboard::Instance().HasFormat(CF_BITMAP);
    Save1->setEnabled(P);
    Cut1->setEnabled(P);
    Copy1->setEnabled(P);
    Paste1->setEnabled(C);
    PasteAsNew1->setEnabled(C);
    Undo1->setEnabled(Editor.History.CanUndo());
    Redo1->setEnabled(Editor.History.CanRedo());
    Size1->setEnabled(P);
    EnableOperations(P);
    EnableCommands(P);
    EnableFileCommands(P);
    ComboBox1->setEnabled(P);
    ToolButton2->setEnabled(P);
    UpdateToolButtons(P);
    UpdateTools(P);
    NoteHistory();
}

void TForm1::Exit1Click(QObject*) {
    close();
}

void TForm1::Help1Click(QObject*) {
    HelpDlg->ShowModal();
}

void TForm1::SetPanelText(int panel, const QString& text) {
    (panel == 0 ? StatusPanel0 : StatusPanel1)->setText(text);
}

QString TForm1::PanelText(int panel) const {
    return (panel == 0 ? StatusPanel0 : StatusPanel1)->text();
}

// The scrolling area holds the view at (80, 39), which is (80, 72) in the client area whose
// top 33 rows the tool bar takes, and grows with it.
void TForm1::FitScrollContent() {
    ScrollContent->setMinimumSize(Image1->x() + Image1->width(), Image1->y() + Image1->height());
}

namespace {

// Whether the key is the shortcut of one of the window's commands (enabled or not). Shortcuts
// that belong to one widget only (a tool's letter on the view) are left to that widget.
bool IsCommandKey(const QWidget& window, QEvent* event) {
    const auto* key = static_cast<QKeyEvent*>(event);
    const QKeySequence pressed(key->keyCombination());
    for (const QAction* action : window.findChildren<QAction*>()) {
        if (action->shortcutContext() == Qt::WidgetShortcut ||
            action->shortcutContext() == Qt::WidgetWithChildrenShortcut)
            continue;
        for (const QKeySequence& shortcut : action->shortcuts())
            if (shortcut == pressed)
                return true;
    }
    return false;
}

} // namespace

bool TForm1::eventFilter(QObject* watched, QEvent* event) {
    if (watched == Image1 && (event->type() == QEvent::Resize || event->type() == QEvent::Move))
        FitScrollContent();
    if (watched == Image1 && event->type() == QEvent::MouseButtonDblClick && ViewDoubleClicked())
        return true;
    if (watched == Image1 && ViewKeyEvent(event))
        return true;
    // Delete and Ctrl+A are the text field's own editing keys: while the zoom box has the
    // focus they edit its text, not the picture as Edit > Delete and Select All do.
    if ((watched == ComboBox1 || watched == ComboBox1->lineEdit()) &&
        (event->type() == QEvent::ShortcutOverride || event->type() == QEvent::KeyPress)) {
        const QKeySequence pressed(static_cast<QKeyEvent*>(event)->keyCombination());
        if (pressed == QKeySequence(Qt::Key_Delete) ||
            pressed == QKeySequence(Qt::CTRL | Qt::Key_A)) {
            if (event->type() == QEvent::ShortcutOverride)
                event->accept();
            return QMainWindow::eventFilter(watched, event);
        }
    }
    // The zoom box keeps the focus after a level is picked. Its text field would take the
    // commands' shortcuts for its own text (Undo, Cut, Copy, Paste, and so change the zoom);
    // they belong to the window's commands instead, which act while they are enabled. A
    // command that is disabled takes its key as well: it never edits the box's text.
    if ((watched == ComboBox1 || watched == ComboBox1->lineEdit()) &&
        (event->type() == QEvent::ShortcutOverride || event->type() == QEvent::KeyPress) &&
        IsCommandKey(*this, event)) {
        event->ignore();
        return true;
    }
    // Ctrl and the wheel over the view or the area around it step the zoom about the
    // pointer, a level for each notch (a touchpad's small steps add up to notches).
    if ((watched == Image1 || watched == ScrollBox1->viewport()) &&
        event->type() == QEvent::Wheel) {
        auto* wheel = static_cast<QWheelEvent*>(event);
        if (wheel->modifiers() & Qt::ControlModifier) {
            if (PicturePresent(WorkingBitmap())) {
                wheelRest_ += wheel->angleDelta().y();
                const QPoint at = static_cast<QWidget*>(watched)->mapTo(
                    ScrollBox1->viewport(), wheel->position().toPoint());
                Guarded([this, at] {
                    for (; wheelRest_ >= 120; wheelRest_ -= 120)
                        StepZoomAbout(+1, at);
                    for (; wheelRest_ <= -120; wheelRest_ += 120)
                        StepZoomAbout(-1, at);
                })();
            }
            return true;
        }
    }
    return QMainWindow::eventFilter(watched, event);
}
