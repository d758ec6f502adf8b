// The Tools menu, the tools' keys on the view and their pointers, the pen and fill colour
// swatches and the tools' options.
#include <QActionGroup>
#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QFontDialog>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QPushButton>
#include <QSpinBox>
#include <QToolBar>
#include <QToolButton>

#include "editing/Tools.h"
#include "mainwindow/Unit1.h"
#include "toolkit/Guard.h"
#include "toolkit/WindowPlacement.h"

namespace {

// A colour is packed with red in the lowest byte, then green, then blue: 0xFF8000 gives red 0,
// green 128, blue 255. A fourth byte, if set, is ignored.
QColor ToQColor(std::uint32_t c) {
    return QColor(int(c & 0xFF), int(c >> 8 & 0xFF), int(c >> 16 & 0xFF));
}

// The inverse of ToQColor for the lower three bytes. Alpha is dropped and the top byte comes out
// zero.
std::uint32_t FromQColor(const QColor& c) {
    return std::uint32_t(c.red()) | std::uint32_t(c.green()) << 8 | std::uint32_t(c.blue()) << 16;
}

// Draws the swatch at 16 and 32 pixels, so that a high-density screen gets a sharp one instead of
// a scaled one. The outline goes to 16 * scale - 1 because drawRect with a one-pixel pen covers
// one pixel more than the width it is given.
QIcon SwatchIcon(std::uint32_t colour) {
    QIcon icon;
    for (int scale : {1, 2}) {
        QPixmap p(16 * scale, 16 * scale);
        p.fill(Qt::transparent);
        QPainter painter(&p);
        painter.fillRect(QRect(scale, scale, 14 * scale, 14 * scale), ToQColor(colour));
        painter.setPen(QColor(38, 44, 58));
        painter.drawRect(QRect(0, 0, 16 * scale - 1, 16 * scale - 1));
        painter.end();
        icon.addPixmap(p);
    }
    return icon;
}

} // namespace

// Builds the menu, the view's shortcuts, the swatches and the options bar. To be run once, with
// Help1, Image1 and the window's own controls in place: another run would add a second set of
// everything and grow the window again. Check marks, the pointer and the swatch icons are left to
// UpdateTools.
void TForm1::SetupTools() {
    // Wraps a member function without parameters as a slot; the auto&&... swallows whatever the
    // signal sends, such as the checked flag of triggered.
    auto guarded = [this](auto f) { return Guarded([this, f](auto&&...) { (this->*f)(); }); };
    // Keys typed on the view choose tools; the zoom box and dialogs keep their own typing.
    Image1->setFocusPolicy(Qt::ClickFocus);

    Tools1 = new QMenu(QStringLiteral("Tools"), this);
    Tools1->setObjectName(QStringLiteral("Tools1"));
    // After View (and the menus that follow it), before Help.
    menuBar()->insertMenu(Help1, Tools1);
    // The group is exclusive, as is Qt's default, so one tool at a time carries the check mark.
    ToolActions1 = new QActionGroup(this);
    for (const TToolEntry& tool : ToolTable()) {
        // Key is read through without a null test, so a tool without a key needs an empty string
        // there, not a null pointer.
        if (!tool.Button && !*tool.Key)
            continue; // a tool no one chooses (the clip placing after Paste)
        QAction* a = Tools1->addAction(QLatin1String(tool.Caption));
        a->setObjectName(QLatin1String(tool.Caption).toString().remove(QLatin1Char(' ')) +
                         QStringLiteral("Tool1"));
        a->setCheckable(true);
        // UpdateTools reads the code back from here to match each entry with the tool in use.
        a->setData(int(tool.Code));
        ToolActions1->addAction(a);
        if (*tool.Key) {
            a->setShortcut(QKeySequence(QLatin1String(tool.Key)));
            // A widget shortcut works only while a widget holding the action has the focus. Hence
            // the action is added to the view as well as to the menu; without that, the key would
            // do nothing on the view.
            a->setShortcutContext(Qt::WidgetShortcut);
            Image1->addAction(a);
        }
        const TTool code = tool.Code;
        connect(a, &QAction::triggered, this,
                Guarded([this, code](auto&&...) { ChooseTool(code); }));
    }
    Tools1->addSeparator();
    QAction* pen = Tools1->addAction(QStringLiteral("Pen Style and Width..."));
    pen->setObjectName(QStringLiteral("PenStyle1"));
    connect(pen, &QAction::triggered, this,
            Guarded([this](auto&&...) { ToolButton9Click(ToolButton9); }));
    QAction* penColour = Tools1->addAction(QStringLiteral("Pen Colour..."));
    penColour->setObjectName(QStringLiteral("PenColour1"));
    connect(penColour, &QAction::triggered, this,
            Guarded([this](auto&&...) { ToolButton10Click(ToolButton10); }));
    QAction* fillColour = Tools1->addAction(QStringLiteral("Fill Colour..."));
    fillColour->setObjectName(QStringLiteral("FillColour1"));
    connect(fillColour, &QAction::triggered, this, guarded(&TForm1::FillColourClick));
    QAction* swap = Tools1->addAction(QStringLiteral("Swap Pen and Fill Colours"));
    swap->setObjectName(QStringLiteral("SwapColours1"));
    swap->setShortcut(QKeySequence(QStringLiteral("X")));
    swap->setShortcutContext(Qt::WidgetShortcut);
    Image1->addAction(swap);
    connect(swap, &QAction::triggered, this, guarded(&TForm1::SwapColoursClick));

    // Keys on the view for the tool at work: Enter finishes a figure, Backspace takes back its
    // last vertex, Escape drops it or the drag in progress; the picture stays as committed.
    const std::pair<QKeySequence, TToolKey> toolKeys[] = {
        {QKeySequence(Qt::Key_Return), TToolKey::Enter},
        {QKeySequence(Qt::Key_Enter), TToolKey::Enter},
        {QKeySequence(Qt::Key_Escape), TToolKey::Escape},
        {QKeySequence(Qt::Key_Backspace), TToolKey::Backspace},
        {QKeySequence(Qt::CTRL | Qt::Key_Return), TToolKey::CtrlEnter},
        {QKeySequence(Qt::CTRL | Qt::Key_Enter), TToolKey::CtrlEnter},
    };
    // Return and Enter are the main and the keypad key, which Qt tells apart, so both are listed.
    // These actions belong to the view alone and appear in no menu. The context is built at each
    // press, so it refers to the picture of that moment and not to the one present at setup.
    for (const auto& [keys, key] : toolKeys) {
        auto* a = new QAction(keys.toString(), Image1);
        a->setShortcut(keys);
        a->setShortcutContext(Qt::WidgetShortcut);
        Image1->addAction(a);
        connect(a, &QAction::triggered, this, Guarded([this, key = key](auto&&...) {
                    TToolContext c{WorkingBitmap(), Editor};
                    ToolKey(c, key);
                }));
    }

    // The tool box holds the buttons of the tools beyond the main tool bar's (made with their
    // rows) and the two colours: a click on a swatch chooses its colour.
    if (!ToolBox1)
        MakeToolBox();
    ToolBox1->addSeparator();
    // Swatches take no focus: a click on one leaves it with the view, where the tools' keys work.
    auto swatch = [this](const char* name, const char* tip) {
        auto* b = new QToolButton(ToolBox1);
        b->setObjectName(QLatin1String(name));
        b->setToolTip(QLatin1String(tip));
        b->setAutoRaise(true);
        b->setFocusPolicy(Qt::NoFocus);
        return b;
    };
    PenSwatch1 = swatch("PenSwatch1", "Pen Colour (X swaps)");
    FillSwatch1 = swatch("FillSwatch1", "Fill Colour (X swaps)");
    // The two colours side by side, below the tools.
    auto* colours = new QWidget(ToolBox1);
    colours->setObjectName(QStringLiteral("Swatches1"));
    auto* row = new QHBoxLayout(colours);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(1);
    row->addWidget(PenSwatch1);
    row->addWidget(FillSwatch1);
    ToolBox1->addWidget(colours);
    connect(PenSwatch1, &QToolButton::clicked, this,
            Guarded([this](auto&&...) { ToolButton10Click(ToolButton10); }));
    connect(FillSwatch1, &QToolButton::clicked, this, guarded(&TForm1::FillColourClick));

    // The tools' options, on a bar of their own below the window's own controls.
    ToolOptions1 = new QToolBar(QStringLiteral("Tool Options"), this);
    ToolOptions1->setObjectName(QStringLiteral("ToolOptions1"));
    ToolOptions1->setMovable(false);
    addToolBar(Qt::BottomToolBarArea, ToolOptions1);
    ToolOptions1->addWidget(new QLabel(QStringLiteral(" Shapes: "), ToolOptions1));
    FillStyleBox1 = new QComboBox(ToolOptions1);
    FillStyleBox1->setObjectName(QStringLiteral("FillStyleBox1"));
    // The position in this list is the value cast to TFillStyle below, so the order of the items
    // must follow that of the enum.
    FillStyleBox1->addItems({QStringLiteral("Outline"), QStringLiteral("Outline and Fill"),
                             QStringLiteral("Fill Only")});
    FillStyleBox1->setToolTip(QStringLiteral("Fill style of rectangles and ellipses"));
    ToolOptions1->addWidget(FillStyleBox1);
    ToolOptions1->addWidget(new QLabel(QStringLiteral("  Fill tolerance: "), ToolOptions1));
    ToleranceBox1 = new QSpinBox(ToolOptions1);
    ToleranceBox1->setObjectName(QStringLiteral("ToleranceBox1"));
    ToleranceBox1->setRange(0, 255);
    ToleranceBox1->setToolTip(QStringLiteral("How far a colour may be from the clicked one's "
                                             "(per channel) and still be filled"));
    ToolOptions1->addWidget(ToleranceBox1);
    EightConnectedBox1 = new QCheckBox(QStringLiteral("Diagonal neighbours"), ToolOptions1);
    EightConnectedBox1->setObjectName(QStringLiteral("EightConnectedBox1"));
    EightConnectedBox1->setToolTip(QStringLiteral("The fill also spreads across corners"));
    ToolOptions1->addWidget(EightConnectedBox1);
    auto* font = new QPushButton(QStringLiteral("Font..."), ToolOptions1);
    font->setObjectName(QStringLiteral("TextFontButton1"));
    font->setToolTip(QStringLiteral("The text tool's font and size"));
    font->setFocusPolicy(Qt::NoFocus);
    ToolOptions1->addWidget(font);
    connect(font, &QPushButton::clicked, this, guarded(&TForm1::TextFontClick));
    // Connected after the items are added, since the first item moves the index from -1 to 0 and
    // would otherwise write to Editor during setup. The clamp turns an index of -1, no item
    // chosen, into 0.
    connect(FillStyleBox1, &QComboBox::currentIndexChanged, this,
            Guarded([this](int i) { Editor.FillStyle = TFillStyle(std::clamp(i, 0, 2)); }));
    connect(ToleranceBox1, &QSpinBox::valueChanged, this,
            Guarded([this](int v) { Editor.FillTolerance = v; }));
    connect(EightConnectedBox1, &QCheckBox::toggled, this,
            Guarded([this](bool on) { Editor.FillEightConnected = on; }));

    // The bars sit right of and below the client area, which keeps its place and size: the
    // window grows by them.
    ensurePolished();
    // The size hints are taken after polishing, when the style's metrics apply.
    resize(width() + ToolBox1->sizeHint().width(), height() + ToolOptions1->sizeHint().height());
    PlaceOnScreen(this, QPoint(188, 113));
}

// Brings the menu, the pointer and the swatches into line with Editor. It changes nothing in
// Editor, and the pointer and icons are remade only when their tool or colour differs from the one
// remembered, so repeated calls cost little.
void TForm1::UpdateTools(bool picturePresent) {
    for (QAction* a : ToolActions1->actions()) {
        const TTool code = TTool(a->data().toInt());
        a->setEnabled(code == ToolSelect || picturePresent);
        // Placing a clip has no entry of its own, so Select is shown as chosen meanwhile.
        a->setChecked(Editor.Tool == code || (code == ToolSelect && Editor.Tool == ToolPlaceClip));
    }
    if (PointerTool != int(Editor.Tool)) {
        PointerTool = int(Editor.Tool);
        const TToolEntry* tool = FindTool(Editor.Tool);
        // A negative HotX marks a tool with a stock cursor; otherwise the pointer is the tool's
        // icon with its hot spot at HotX, HotY. A tool missing from the table gets the cross.
        if (!tool || tool->HotX < 0)
            Image1->setCursor(tool ? tool->Cursor : Qt::CrossCursor);
        else
            Image1->setCursor(
                QCursor(QIcon(QLatin1String(tool->Icon)).pixmap(QSize(16, 16), devicePixelRatioF()),
                        tool->HotX, tool->HotY));
    }
    const std::uint32_t colours[2] = {Editor.PenColor, Editor.FillColor};
    QToolButton* swatches[2] = {PenSwatch1, FillSwatch1};
    for (int i = 0; i < 2; ++i) {
        if (SwatchColours[i] != colours[i]) {
            SwatchColours[i] = colours[i];
            swatches[i]->setIcon(SwatchIcon(colours[i]));
        }
    }
}

// True means the double click was used to finish a figure; with no vertices set it is left to the
// caller.
bool TForm1::ViewDoubleClicked() {
    if (Editor.Vertices.empty())
        return false;
    // Guarded returns a callable, so the closing parentheses run it at once.
    Guarded([this] {
        TToolContext c{WorkingBitmap(), Editor};
        ToolFinish(c);
    })();
    return true;
}

// The chosen tool finishes its figure or text. What another tool left unfinished when a
// command took the tool away from it (opening a picture, a paste) is dropped.
void TForm1::PutToolDown() {
    TToolContext c{WorkingBitmap(), Editor};
    // Comes before the clearing, which would take away the vertices and text it is to finish.
    // Callers run this while Editor.Tool still names the old tool and set the new one afterwards.
    ToolFinish(c);
    Editor.Vertices.clear();
    Editor.TextOpen = false;
    Editor.TextLines.clear();
}

// The way in from the menu and the keys. Select is handled here by releasing every tool button;
// any other tool goes the way of a click on its button. Without a button or a picture nothing
// changes, and a figure in progress stays open.
void TForm1::ChooseTool(TTool code) {
    if (code == ToolSelect) {
        PutToolDown();
        for (const TToolEntry& t : ToolTable())
            if (QToolButton* b = ToolButtonOf(t))
                b->setChecked(false);
        Editor.Tool = ToolSelect;
        return;
    }
    const TToolEntry* tool = FindTool(code);
    QToolButton* button = tool ? ToolButtonOf(*tool) : nullptr;
    if (!button || !PicturePresent(WorkingBitmap()))
        return;
    // setChecked sends no clicked signal, so the click's handler is called directly. As the button
    // is set and not toggled, pressing the key of the tool already in use keeps that tool, though
    // its unfinished figure is completed.
    button->setChecked(true);
    ToolButtonClicked(button, code);
}

// Expects the button's check state to be the one after the click. A button that is now up was the
// chosen tool's, clicked again, and that leads back to Select.
void TForm1::ToolButtonClicked(QToolButton* button, TTool code) {
    PutToolDown();
    if (!button->isChecked()) {
        Editor.Tool = ToolSelect;
        return;
    }
    for (const TToolEntry& t : ToolTable())
        if (QToolButton* b = ToolButtonOf(t); b && b != button)
            b->setChecked(false);
    // Must run before Editor.Tool is overwritten below. Choosing the picker while it is already in
    // use keeps the tool remembered earlier, so the picker is never its own predecessor; a clip
    // being placed is remembered as Select.
    if (code == ToolColourPicker && Editor.Tool != ToolColourPicker)
        Editor.PreviousTool = Editor.Tool == ToolPlaceClip ? ToolSelect : Editor.Tool;
    Editor.Tool = code;
}

// The opposite direction to ToolButtonClicked: the buttons follow Editor.Tool, and no figure is
// finished. When the tool has no button, chosen is null and every button comes up.
void TForm1::ShowChosenTool() {
    const TToolEntry* tool = FindTool(Editor.Tool);
    QToolButton* chosen = tool ? ToolButtonOf(*tool) : nullptr;
    for (const TToolEntry& t : ToolTable())
        if (QToolButton* b = ToolButtonOf(t))
            b->setChecked(b == chosen);
}

// The pen's dialog may not exist yet; once it does, it is kept on the current colour. The fill
// needs no such step, because FillColourClick sets its dialog before each opening.
void TForm1::SetPenColor(std::uint32_t colour) {
    Editor.PenColor = colour;
    if (ColorDialog1)
        ColorDialog1->setCurrentColor(ToQColor(colour));
}

// The dialog is made at first use, owned by the window and used again later. Cancelling leaves the
// fill colour as it was.
void TForm1::FillColourClick() {
    if (!FillColorDialog1) {
        FillColorDialog1 = new QColorDialog(this);
        FillColorDialog1->setObjectName(QStringLiteral("FillColorDialog1"));
        FillColorDialog1->setOption(QColorDialog::DontUseNativeDialog);
        FillColorDialog1->setWindowTitle(QStringLiteral("Fill Colour"));
    }
    FillColorDialog1->setCurrentColor(ToQColor(Editor.FillColor));
    if (FillColorDialog1->exec() == QDialog::Accepted)
        Editor.FillColor = FromQColor(FillColorDialog1->selectedColor());
}

void TForm1::TextFontClick() {
    QFont current(QString::fromStdString(Editor.TextStyle.Family));
    current.setPixelSize(Editor.TextStyle.PixelSize);
    bool ok = false;
    const QFont chosen = QFontDialog::getFont(&ok, current, this, QStringLiteral("Text Font"),
                                              QFontDialog::DontUseNativeDialog);
    if (!ok)
        return;
    Editor.TextStyle.Family = chosen.family().toStdString();
    // A font chosen in points reports -1 as its own pixelSize, so the size is asked of QFontInfo,
    // which resolves it for the screen: 12 points at 96 dots per inch are 16 pixels. Of the chosen
    // font, only family and size are kept.
    Editor.TextStyle.PixelSize = QFontInfo(chosen).pixelSize();
}

// While the text tool has a box open, letters typed on the view are its text, not the
// tools' keys.
bool TForm1::ViewKeyEvent(QEvent* event) {
    // Qt offers a key first as ShortcutOverride and, if that is accepted, delivers it as a
    // KeyPress instead of running a shortcut. Both steps pass the same test here: the first claims
    // the key, the second types it. With a text box open, "x" is therefore a letter; otherwise it
    // swaps the colours.
    if (event->type() != QEvent::ShortcutOverride && event->type() != QEvent::KeyPress)
        return false;
    const auto* key = static_cast<QKeyEvent*>(event);
    const QString text = key->text();
    // Enter, Backspace and Escape give no printable text, so they still reach the tool through
    // their shortcuts, as do combinations with Ctrl, Alt or Meta. Shift is let through for
    // capitals.
    if (!ToolTakesText(Editor) || text.isEmpty() || !text.at(0).isPrint() ||
        (key->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)))
        return false;
    if (event->type() == QEvent::ShortcutOverride) {
        event->accept();
        return true;
    }
    Guarded([this, &text] {
        TToolContext c{WorkingBitmap(), Editor};
        ToolType(c, text.toStdString());
    })();
    return true;
}

void TForm1::SwapColoursClick() {
    const std::uint32_t fill = Editor.FillColor;
    // The fill takes the pen's colour before SetPenColor overwrites it; the other way round, both
    // would end up the same. Going through SetPenColor keeps the pen's dialog in step.
    Editor.FillColor = Editor.PenColor;
    SetPenColor(fill);
}
