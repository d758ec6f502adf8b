// The pointer on the view and the drawing tool buttons.
#include <QColorDialog>
#include <QGridLayout>
#include <QToolBar>
#include <QToolButton>

#include "bitmap/TCanvas.h"
#include "dialogs/Unit3.h"
#include "dialogs/Unit5.h"
#include "editing/EditorState.h"
#include "editing/Tools.h"
#include "mainwindow/Unit1.h"
#include "toolkit/Guard.h"

void TForm1::Image1MouseDown(QObject*, Qt::MouseButton Button, Qt::KeyboardModifiers, int X,
                             int Y) {
    // The keys of the tools go to the view: a press on it takes the focus, also when the
    // press is the one that made the window active.
    if (!Image1->hasFocus())
        Image1->setFocus(Qt::MouseFocusReason);
    TToolContext c{WorkingBitmap(), Editor, Button == Qt::RightButton};
    ToolPress(c, ViewToPicture(X, Editor.ScaleFactor), ViewToPicture(Y, Editor.ScaleFactor));
}

void TForm1::Image1MouseMove(QObject*, Qt::KeyboardModifiers, int X, int Y) {
    if (PicturePresent(WorkingBitmap())) {
        SetPanelText(0, QStringLiteral("X=") + QString::number(X));
        SetPanelText(1, QStringLiteral("Y=") + QString::number(Y));
    }
    TToolContext c{WorkingBitmap(), Editor};
    ToolMove(c, ViewToPicture(X, Editor.ScaleFactor), ViewToPicture(Y, Editor.ScaleFactor));
}

void TForm1::Image1MouseUp(QObject*, Qt::MouseButton, Qt::KeyboardModifiers, int X, int Y) {
    TToolContext c{WorkingBitmap(), Editor};
    const TTool tool = Editor.Tool;
    const std::uint32_t pen = Editor.PenColor;
    ToolRelease(c, ViewToPicture(X, Editor.ScaleFactor), ViewToPicture(Y, Editor.ScaleFactor));
    // The colour picker gives a colour and hands back to the tool used before it.
    if (Editor.PenColor != pen)
        SetPenColor(Editor.PenColor);
    if (tool == ToolColourPicker && Editor.Tool != tool)
        ShowChosenTool();
}

QToolButton* TForm1::ToolButtonOf(const TToolEntry& tool) const {
    return tool.Button ? findChild<QToolButton*>(QLatin1String(tool.Button)) : nullptr;
}

void TForm1::MakeToolBox() {
    ToolBox1 = new QToolBar(QStringLiteral("Tools"), this);
    ToolBox1->setObjectName(QStringLiteral("ToolBox1"));
    ToolBox1->setMovable(false);
    addToolBar(Qt::RightToolBarArea, ToolBox1);
    ToolGrid1 = new QWidget(ToolBox1);
    ToolGrid1->setObjectName(QStringLiteral("ToolGrid1"));
    auto* grid = new QGridLayout(ToolGrid1);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSpacing(1);
    ToolBox1->addWidget(ToolGrid1);
}

// Every tool with a button in the table gets one: the layout's own where it has it, else a
// new one on the tool box, which is made with its first button.
void TForm1::BindToolButtons() {
    for (const TToolEntry& tool : ToolTable()) {
        if (!tool.Button)
            continue;
        QToolButton* button = ToolButtonOf(tool);
        if (!button) {
            if (!ToolBox1)
                MakeToolBox();
            button = new QToolButton(ToolGrid1);
            button->setObjectName(QLatin1String(tool.Button));
            button->setIcon(QIcon(QLatin1String(tool.Icon)));
            button->setToolTip(QLatin1String(tool.Caption));
            button->setCheckable(true);
            button->setAutoRaise(true);
            button->setFocusPolicy(Qt::NoFocus);
            // Two columns, so that the box fits beside the client area.
            auto* grid = static_cast<QGridLayout*>(ToolGrid1->layout());
            const int n = grid->count();
            grid->addWidget(button, n / 2, n % 2);
        }
        const TTool code = tool.Code;
        connect(button, &QToolButton::clicked, this,
                Guarded([this, button, code](auto&&...) { ToolButtonClicked(button, code); }));
    }
}

// A tool's button is enabled while a picture is present and no tool that it excludes is
// chosen by its button.
void TForm1::UpdateToolButtons(bool picturePresent) {
    for (const TToolEntry& tool : ToolTable()) {
        QToolButton* button = ToolButtonOf(tool);
        if (!button)
            continue;
        bool enabled = picturePresent;
        for (TTool other : tool.Excludes) {
            const TToolEntry* entry = FindTool(other);
            if (QToolButton* b = entry ? ToolButtonOf(*entry) : nullptr; b && b->isChecked())
                enabled = false;
        }
        button->setEnabled(enabled);
    }
}

void TForm1::ToolButton9Click(QObject*) {
    if (LineWidthDlg->ShowModal() != mrOk)
        return;
    for (const TPenChoice& choice : PenChoices) {
        if ((LineWidthDlg->*choice.Button)->isChecked()) {
            Editor.PenStyle = choice.Style;
            Editor.PenWidth = choice.Width;
            return;
        }
    }
}

// The colour dialog is made on first use and kept, so it opens on the colour last accepted
// (black at first), which is always PenColor. A cancelled dialog is put back on that colour.
void TForm1::ToolButton10Click(QObject*) {
    if (!ColorDialog1) {
        // Black at first, as the pen; the colour picker and the colour swap keep the dialog on
        // the pen colour too.
        ColorDialog1 =
            new QColorDialog(QColor(int(Editor.PenColor & 0xFF), int(Editor.PenColor >> 8 & 0xFF),
                                    int(Editor.PenColor >> 16 & 0xFF)),
                             this);
        ColorDialog1->setOption(QColorDialog::DontUseNativeDialog);
    }
    const QColor last = ColorDialog1->currentColor();
    if (ColorDialog1->exec() != QDialog::Accepted) {
        ColorDialog1->setCurrentColor(last);
        return;
    }
    const QColor chosen = ColorDialog1->selectedColor();
    Editor.PenColor = std::uint32_t(chosen.red()) | std::uint32_t(chosen.green()) << 8 |
                      std::uint32_t(chosen.blue()) << 16;
}
