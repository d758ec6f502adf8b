/*
 * Runs the program's real forms for a test: SetUp builds them from cleared settings, pictures are
 * put straight into the editor state, and input arrives as mouse and key events or triggered
 * actions. Idle stands in for the event loop between steps, delivering queued events and then
 * refreshing the actions. A command that opens a modal dialog needs its answer armed through
 * WhenModal beforehand. Reported errors and warnings collect in lists that tests can check.
 */
#include "support/FormsFixture.h"
#include "support/Input.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QLineEdit>
#include <QMouseEvent>
#include <QTest>
#include <QTimer>

#include <memory>

#include "Application.h"
#include "dialogs/Unit4.h"
#include "editing/EditorState.h"
#include "toolkit/Guard.h"
#include "toolkit/Settings.h"

// The same size, format and seed give the same bytes, so a test can build its expected picture
// again. Only pixel bytes are written, not any padding at a row's end.
void FillPattern(TBitmap& b, int w, int h, TPixelFormat pf, unsigned seed) {
    b.Allocate(w, h, pf);
    if (pf == pf8bit)
        b.SetPalette(GreyPalette());
    unsigned s = seed * 2654435761u + 12345u;
    const int bytes = w * BytesPerPixel(pf);
    for (int y = 0; y < h; ++y) {
        std::uint8_t* row = b.ScanLine(y);
        for (int i = 0; i < bytes; ++i) {
            s = s * 1103515245u + 12345u;
            // Takes bits 16 to 23, since the low bits of such a generator repeat after very few
            // steps.
            row[i] = static_cast<std::uint8_t>(s >> 16);
        }
    }
}

::testing::AssertionResult SameBitmap(const TBitmap& a, const TBitmap& b) {
    if (a.Width() != b.Width() || a.Height() != b.Height())
        return ::testing::AssertionFailure() << "sizes differ: " << a.Width() << "x" << a.Height()
                                             << " vs " << b.Width() << "x" << b.Height();
    if (a.PixelFormat() != b.PixelFormat())
        return ::testing::AssertionFailure() << "pixel formats differ";
    if (a.Palette() != b.Palette())
        return ::testing::AssertionFailure() << "palettes differ";
    // Size and format are equal by now, so one byte count serves both pictures; row padding is not
    // compared.
    const int bytes = a.Width() * BytesPerPixel(a.PixelFormat());
    for (int y = 0; y < a.Height(); ++y)
        for (int i = 0; i < bytes; ++i)
            if (a.ScanLine(y)[i] != b.ScanLine(y)[i])
                return ::testing::AssertionFailure()
                       << "pixels differ at row " << y << ", byte " << i << ": "
                       << int(a.ScanLine(y)[i]) << " vs " << int(b.ScanLine(y)[i]);
    return ::testing::AssertionSuccess();
}

// A failed ASSERT here leaves only this helper, not the calling test, which goes on with the old
// level.
void FormsTest::PickZoom(int item) {
    Idle();
    QComboBox* box = Form1->ComboBox1;
    // Six pixels in from the right edge, to hit the arrow and not the editable text.
    const QPoint arrow = box->mapTo(Form1, QPoint(box->width() - 6, box->height() / 2));
    Pointer onWindow(Form1);
    onWindow.Move(arrow);
    onWindow.Click(arrow);
    QAbstractItemView* list = box->view();
    ASSERT_TRUE(QTest::qWaitFor([list] { return list->isVisible(); }, 2000))
        << "the zoom box's list did not open";
    // The open list is a window of its own, so the item's position is mapped to that window and
    // not to Form1.
    QWidget* popup = list->window();
    const QRect r = list->visualRect(list->model()->index(item, 0));
    // The mouse goes over the item, which the list then marks, and clicks it.
    const QPoint at = list->viewport()->mapTo(popup, r.center());
    Pointer pointer(popup);
    pointer.Move(at);
    pointer.Click(at);
    ASSERT_TRUE(QTest::qWaitFor([list] { return !list->isVisible(); }, 2000))
        << "the zoom box's list did not close";
    Idle();
}

// Selecting all first makes the paste replace the whole text at once, so the box does not see it
// key by key.
void FormsTest::PasteIntoZoom(const QString& text) {
    QLineEdit* edit = Form1->ComboBox1->lineEdit();
    Pointer(Form1).Click(edit->mapTo(Form1, edit->rect().center()));
    QGuiApplication::clipboard()->setText(text);
    TypeKey(Qt::Key_A, Qt::ControlModifier);
    if (text.isEmpty())
        TypeKey(Qt::Key_Delete);
    else
        TypeKey(Qt::Key_Insert, Qt::ShiftModifier); // Ctrl+V belongs to Edit > Paste
    Idle();
}

void FormsTest::RunFlipRotate(int item) {
    Idle(); // the command is enabled at idle time after a picture arrived
    WhenModal([item](QWidget* shown) {
        QAbstractButton* radio = FlipRotateDlg->RadioGroup1->Button(item);
        // Clicks near the left edge, on the button's mark, because a radio button may be wider
        // than the part that takes clicks.
        Pointer(shown).Click(radio->mapTo(shown, QPoint(6, radio->height() / 2)));
        Pointer(shown).Click(
            FlipRotateDlg->OKBtn->mapTo(shown, FlipRotateDlg->OKBtn->rect().center()));
        // If OK did not close the dialog, it is dismissed here so that the trigger below can
        // return.
        if (shown->isVisible())
            static_cast<QDialog*>(shown)->reject();
    });
    Form1->FlipRotate1->trigger();
    Idle();
}

void FormsTest::SetUp() {
    // Each test starts as a first run: no entry used last, nothing kept from another test.
    ProgramSettings()->clear();
    errors.clear();
    // Reporters are set before the forms exist, so that messages from their creation are recorded
    // too.
    SetErrorReporter([this](const QString& m) { errors << m; });
    warnings.clear();
    SetWarningReporter([this](const QString& m) { warnings << m; });
    CreateForms();
    Form1->show();
    Idle();
}

void FormsTest::TearDown() {
    // The forms go first, while the reporters still work; these capture this and must not outlive
    // the fixture.
    DestroyForms();
    SetErrorReporter(nullptr);
    SetWarningReporter(nullptr);
}

// Sets the state directly, without opening a file. The zoom box and the Size dialog are not set
// here, so they keep what they showed before.
void FormsTest::LoadPicture(const TBitmap& picture) {
    Form1->Image1->SetAutoSize(true);
    Working().Assign(picture);
    State().History.Clear();
    Commit(Working(), State().BackupBitmap);
    State().DragMode = DragIdle;
    State().Tool = ToolSelect;
    State().ScaleFactor = 1.0f;
    MarkEdited(State());
    MarkSaved(State());
    Idle();
}

void FormsTest::Idle() {
    QApplication::processEvents();
    Form1->UpdateActions();
}

namespace {
// Delivered synchronously and straight to the widget, so the handler has run on return. p is in
// the widget's own coordinates.
void SendMouse(QWidget* w, QEvent::Type type, QPoint p, Qt::MouseButton button,
               Qt::MouseButtons held) {
    QMouseEvent ev(type, QPointF(p), w->mapToGlobal(QPointF(p)), button, held, Qt::NoModifier);
    QApplication::sendEvent(w, &ev);
}
} // namespace

void FormsTest::Press(int x, int y, Qt::MouseButton b) {
    SendMouse(Form1->Image1, QEvent::MouseButtonPress, QPoint(x, y), b, b);
}

void FormsTest::Move(int x, int y, Qt::MouseButton held) {
    SendMouse(Form1->Image1, QEvent::MouseMove, QPoint(x, y), Qt::NoButton, held);
}

void FormsTest::Release(int x, int y, Qt::MouseButton b) {
    // The held buttons are those left after the event, hence none on release, while a press
    // includes its own button.
    SendMouse(Form1->Image1, QEvent::MouseButtonRelease, QPoint(x, y), b, Qt::NoButton);
}

void FormsTest::Drag(QPoint from, QPoint to) {
    Press(from.x(), from.y());
    Move(to.x(), to.y());
    Release(to.x(), to.y());
}

// Returns at once; respond runs later, at most once, so whatever it captures must live until then.
void FormsTest::WhenModal(std::function<void(QWidget*)> respond) {
    // The timer belongs to the main window, so it goes with the test's windows.
    auto* timer = new QTimer(Form1);
    timer->setInterval(5);
    QObject::connect(timer, &QTimer::timeout, [timer, respond = std::move(respond)] {
        if (QWidget* modal = QApplication::activeModalWidget()) {
            // Stopped before the wait below, which runs the event loop and would let the timer
            // fire again for the same dialog.
            timer->stop();
            // Up means active too: the window system makes a shown window the active one a
            // little later, and until then a click would give the focus to nothing (the main
            // window keeps it), as a person would not click before the dialog has come up.
            (void)QTest::qWaitForWindowActive(modal, 10000);
            respond(modal);
        }
    });
    timer->start();
}
