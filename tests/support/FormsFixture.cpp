#include "support/FormsFixture.h"

#include <QApplication>
#include <QMouseEvent>
#include <QTimer>

#include <memory>

#include "Application.h"
#include "editing/EditorState.h"
#include "toolkit/Guard.h"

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
            row[i] = static_cast<std::uint8_t>(s >> 16);
        }
    }
}

std::vector<TPaletteEntry> GreyPalette() {
    std::vector<TPaletteEntry> p(256);
    for (int i = 0; i < 256; ++i)
        p[i] = 0xFF000000u | (std::uint32_t(i) << 16) | (std::uint32_t(i) << 8) | i;
    return p;
}

::testing::AssertionResult SameBitmap(const TBitmap& a, const TBitmap& b) {
    if (a.Width() != b.Width() || a.Height() != b.Height())
        return ::testing::AssertionFailure() << "sizes differ: " << a.Width() << "x" << a.Height()
                                             << " vs " << b.Width() << "x" << b.Height();
    if (a.PixelFormat() != b.PixelFormat())
        return ::testing::AssertionFailure() << "pixel formats differ";
    if (a.Palette() != b.Palette())
        return ::testing::AssertionFailure() << "palettes differ";
    const int bytes = a.Width() * BytesPerPixel(a.PixelFormat());
    for (int y = 0; y < a.Height(); ++y)
        for (int i = 0; i < bytes; ++i)
            if (a.ScanLine(y)[i] != b.ScanLine(y)[i])
                return ::testing::AssertionFailure()
                       << "pixels differ at row " << y << ", byte " << i << ": "
                       << int(a.ScanLine(y)[i]) << " vs " << int(b.ScanLine(y)[i]);
    return ::testing::AssertionSuccess();
}

void FormsTest::SetUp() {
    errors.clear();
    SetErrorReporter([this](const QString& m) { errors << m; });
    CreateForms();
    Form1->show();
    Idle();
}

void FormsTest::TearDown() {
    DestroyForms();
    SetErrorReporter(nullptr);
}

void FormsTest::LoadPicture(const TBitmap& picture) {
    Form1->Image1->SetAutoSize(true);
    Working().Assign(picture);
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
    SendMouse(Form1->Image1, QEvent::MouseButtonRelease, QPoint(x, y), b, Qt::NoButton);
}

void FormsTest::Drag(QPoint from, QPoint to) {
    Press(from.x(), from.y());
    Move(to.x(), to.y());
    Release(to.x(), to.y());
}

void FormsTest::WhenModal(std::function<void(QWidget*)> respond) {
    // The timer belongs to the main window, so it goes with the test's windows.
    auto* timer = new QTimer(Form1);
    timer->setInterval(5);
    QObject::connect(timer, &QTimer::timeout, [timer, respond = std::move(respond)] {
        if (QWidget* modal = QApplication::activeModalWidget()) {
            timer->stop();
            respond(modal);
        }
    });
    timer->start();
}
