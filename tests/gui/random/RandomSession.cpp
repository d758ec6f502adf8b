/*
 * Plays random input on the main window and checks the editor's state after every step. The
 * constructor makes the files and opens the first picture; Run then records the state, takes one
 * Step, lets events settle and calls Check, stopping at the first broken rule. Windows opened by a
 * step hold it up, so a timer answers them from inside their event loop. marks_ carries the area
 * where the shown picture may differ from the committed one, and save_ carries a chosen save from
 * the file dialog to Check. Both must follow the program's own behaviour closely, or Check reports
 * errors that are not there.
 */
#include "gui/random/RandomSession.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QColorDialog>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QImage>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QMimeData>
#include <QMouseEvent>
#include <QProgressDialog>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QtTest/qtestspontaneevent.h>

#include <chrono>
#include <sstream>
#include <sys/stat.h>

#include "base/Exception.h"
#include "editing/EditorState.h"
#include "editing/Zoom.h"
#include "files/PictureFile.h"
#include "files/PictureFormat.h"
#include "mainwindow/Unit1Probe.h"
#include "support/FormsFixture.h"
#include "toolkit/LongWork.h"

// One list for the whole process, built on first use. The session never empties it: Run notes its
// length before a step and Check reads only what was added since.
QStringList& RandomSessionErrors() {
    static QStringList errors;
    return errors;
}

namespace {

// A steady clock cannot jump when the system time is set. The deadline given to Run must be in
// seconds of this same clock.
double Now() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// The order is that of the entry numbers used with SavePicture: entry 1 is BMP, 2 JPEG and 3 PNG,
// so entry n stands at index n - 1. The texts have to equal the dialog's filters, as they are
// selected by text.
const QStringList TypeEntries = {QStringLiteral("Bitmaps (*.bmp)"), QStringLiteral("JPEG(*.jpg)"),
                                 QStringLiteral("PNG (*.png)")};

EditorState& State() {
    return TForm1Probe::Editor(*Form1);
}

// The picture as shown, with any drag marks or frames drawn on it; the committed one is
// State().BackupBitmap.
TBitmap& Working() {
    return Form1->WorkingBitmap();
}

// A random picture of the given format: an 8-bit one with a grey or a short colour palette.
void RandomPicture(std::mt19937_64& rng, TBitmap& b, int w, int h, TPixelFormat pf) {
    FillPattern(b, w, h, pf, unsigned(rng()));
    if (pf == pf8bit && rng() % 2) {
        // Gives 2 to 201 colours. The indices are folded below into that range, since one past the
        // palette's end would name no colour: with 50 entries, index 120 becomes 20.
        std::vector<TPaletteEntry> pal(std::size_t(2 + rng() % 200));
        for (auto& c : pal)
            c = 0xFF000000u | std::uint32_t(rng() & 0xFFFFFF);
        b.SetPalette(pal);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                b.ScanLine(y)[x] = std::uint8_t(b.ScanLine(y)[x] % pal.size());
    }
}

// Where working and backup differ, as a rectangle (empty when they are equal); sizes and
// formats must match.
QRect Differences(const TBitmap& a, const TBitmap& b) {
    const int bpp = BytesPerPixel(a.PixelFormat());
    // Starts inside out, so the first differing pixel sets all four edges and right stays at -1
    // when there is none.
    int left = a.Width(), top = a.Height(), right = -1, bottom = -1;
    for (int y = 0; y < a.Height(); ++y) {
        const std::uint8_t* p = a.ScanLine(y);
        const std::uint8_t* q = b.ScanLine(y);
        // Equal rows are skipped whole. Only Width times bpp bytes are compared, so padding at the
        // end of a row does not count.
        if (std::memcmp(p, q, std::size_t(a.Width() * bpp)) == 0)
            continue;
        top = std::min(top, y);
        bottom = y;
        for (int x = 0; x < a.Width(); ++x)
            if (std::memcmp(p + x * bpp, q + x * bpp, std::size_t(bpp)) != 0) {
                left = std::min(left, x);
                right = std::max(right, x);
            }
    }
    // Both corners belong to the rectangle: one differing pixel at 5,7 gives 5,7 with size 1 x 1.
    return right < 0 ? QRect() : QRect(QPoint(left, top), QPoint(right, bottom));
}

// The pixels from a to b, both included, and margin more on every side.
// Which file a name is now, and when it was last written.
std::string FileStamp(const QString& path) {
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return "none";
    // Inode, time in nanoseconds and size together: a file replaced by a new one changes the
    // first, a file written in place the second. Stamps are only compared for equality, so "none"
    // serves as one too.
    return std::to_string(st.st_ino) + ":" + std::to_string(st.st_mtim.tv_sec) + "." +
           std::to_string(st.st_mtim.tv_nsec) + ":" + std::to_string(st.st_size);
}

// Takes the two points in any order and may reach outside the picture. With a = 10,4, b = 2,9 and
// margin 3 the corners are -1,1 and 13,12, a size of 15 x 12.
QRect Spanned(QPoint a, QPoint b, int margin) {
    return QRect(QPoint(std::min(a.x(), b.x()) - margin, std::min(a.y(), b.y()) - margin),
                 QPoint(std::max(a.x(), b.x()) + margin, std::max(a.y(), b.y()) + margin));
}

} // namespace

namespace {
// For PICTAVO_RANDOM_DEBUG: every mouse event the view gets, into the step log.
class MouseSpy : public QObject {
  public:
    explicit MouseSpy(std::function<void(const std::string&)> log) : log_(std::move(log)) {}
    bool eventFilter(QObject*, QEvent* ev) override {
        if (ev->type() == QEvent::MouseMove || ev->type() == QEvent::MouseButtonPress ||
            ev->type() == QEvent::MouseButtonRelease || ev->type() == QEvent::MouseButtonDblClick) {
            auto* m = static_cast<QMouseEvent*>(ev);
            log_("      view event " + std::to_string(int(ev->type())) + " at " +
                 std::to_string(m->position().toPoint().x()) + "," +
                 std::to_string(m->position().toPoint().y()) + " buttons " +
                 std::to_string(int(m->buttons())) + (ev->spontaneous() ? " spontaneous" : ""));
        }
        return false;
    }

  private:
    std::function<void(const std::string&)> log_;
};
} // namespace

// The order counts: the files must exist before the first is opened, and the timer runs before
// that so that a window raised by opening would be answered.
RandomSession::RandomSession(std::uint64_t seed) : seed_(seed), rng_(seed) {
    if (qEnvironmentVariableIsSet("PICTAVO_RANDOM_DEBUG"))
        Form1->Image1->installEventFilter(new MouseSpy([this](const std::string& s) { Log(s); }));
    MakeFiles();
    poller_ = new QTimer(Form1);
    poller_->setInterval(2);
    QObject::connect(poller_, &QTimer::timeout, [this] { Poll(); });
    poller_->start();
    // A delay too long to be reached keeps progress dialogs away; MenuStep sets 0 for single
    // commands.
    SetProgressDelay(1 << 30);
    QGuiApplication::clipboard()->clear();
    Form1->OpenPictureFile(openable_.front(), 1);
    QApplication::processEvents();
    Form1->UpdateActions();
}

RandomSession::~RandomSession() {
    // The timer's parent is Form1, which may live longer than the session, while its slot uses
    // this. Leaving it to Form1 would let Poll run on a dead session.
    delete poller_;
    SetProgressDelay(500);
}

void RandomSession::MakeFiles() {
    const QString d = dir_.path();
    // Pictures of every pixel format and of random sizes, 1 x 1 first.
    struct Kind {
        TPixelFormat pf;
        int entry; // 1 BMP, 2 JPEG, 3 PNG
    };
    // Two files for each kind give 16, in this order, and the code below relies on it:
    // openable_[1] is the second 8-bit BMP, openable_[2] the first 24-bit BMP and openable_[7] the
    // second 8-bit JPEG.
    const Kind kinds[] = {{pf8bit, 1},  {pf24bit, 1}, {pf32bit, 1}, {pf8bit, 2},
                          {pf24bit, 2}, {pf8bit, 3},  {pf24bit, 3}, {pf32bit, 3}};
    int n = 0;
    for (const Kind& k : kinds) {
        for (int i = 0; i < 2; ++i, ++n) {
            // The first file of a kind is at most 40 x 30, the second at most 160 x 120, and the
            // very first is 1 x 1.
            const int w = n == 0 ? 1 : 1 + Pick(i ? 160 : 40);
            const int h = n == 0 ? 1 : 1 + Pick(i ? 120 : 30);
            TBitmap b;
            RandomPicture(rng_, b, w, h, k.pf);
            const QString ext = k.entry == 1 ? "bmp" : k.entry == 2 ? "jpg" : "png";
            const QString path = QStringLiteral("%1/pic%2.%3").arg(d).arg(n).arg(ext);
            SavePicture(path, k.entry, b);
            openable_ << path;
        }
    }
    // Files that cannot be opened.
    auto write = [&](const QString& name, const QByteArray& bytes) {
        QFile f(d + "/" + name);
        f.open(QIODevice::WriteOnly);
        f.write(bytes);
        broken_ << f.fileName();
    };
    // Real pictures cut short, this one to half and the JPEG below to a third, so the damage comes
    // after a believable start.
    QFile good(openable_[2]);
    good.open(QIODevice::ReadOnly);
    write("cut.bmp", good.read(good.size() / 2));
    write("empty.bmp", QByteArray());
    write("text.jpg", QByteArray("not a picture at all"));
    QFile jpeg(openable_[7]);
    jpeg.open(QIODevice::ReadOnly);
    QByteArray damaged = jpeg.readAll();
    damaged.truncate(damaged.size() / 3);
    write("damaged.jpg", damaged);
    QDir(d).mkdir("folder.bmp");
    broken_ << d + "/folder.bmp" << d + "/none.bmp";
    ::mkfifo(QFile::encodeName(d + "/pipe.bmp").constData(), 0600);
    // Opening a pipe for reading waits until somebody writes to it, so a loader that does not look
    // at the file type first would hang the session here.
    broken_ << d + "/pipe.bmp";
    // Save targets: new files, an existing one, and impossible ones.
    targets_ << d + "/out.bmp" << d + "/out.jpg" << d + "/out.png" << d + "/out" << openable_[1]
             << d + "/missing/out.bmp" << d + "/pipe.bmp" << d + "/folder.bmp/";
}

// Plays up to maxSteps steps, or until the deadline, which is looked at only between steps. After
// a failure in step 7 step_ stays 7 and the result reports 6 steps; after 100 steps without one it
// ends at 101 and reports 100.
RandomSessionResult RandomSession::Run(int maxSteps, double deadline) {
    RandomSessionResult r;
    for (step_ = 1; step_ <= maxSteps && Now() < deadline; ++step_) {
        // What Check and Fail compare with afterwards, so it must be taken before the step touches
        // anything.
        backupBefore_.Assign(State().BackupBitmap);
        workingBefore_.Assign(Working());
        revisionBefore_ = State().Revision;
        errorsBefore_ = RandomSessionErrors().size();
        // A save belongs to the step that chose it; left active, it would be looked at again in
        // later steps.
        save_.active = false;
        Step();
        // No modal loop is running now, so queued events and the state of the actions have to be
        // brought up to date by hand before the check.
        QApplication::processEvents();
        Form1->UpdateActions();
        if (!Check()) {
            r.failed = true;
            break;
        }
    }
    // A button still held at the end is let go, as the person would.
    if (!r.failed && held_) {
        const QPoint p = ViewPoint();
        ReleaseAt(p);
        held_ = false;
        if (onView_)
            AfterPointerEvent(PointerEvent::Release, p);
    }
    r.commits = counts_.commits;
    r.refusals = counts_.refusals;
    r.savesChecked = counts_.savesChecked;
    r.answers = answers_;
    r.steps = step_ - 1;
    r.failure = failure_;
    return r;
}

void RandomSession::Log(const std::string& s) {
    std::ostringstream line;
    line << "step " << step_ << ": " << s;
    recent_.push_back(line.str());
    if (recent_.size() > 25)
        recent_.pop_front();
}

// Always returns false, so that Check can hand back the result directly. It puts the state and the
// recent steps into failure_ for Run to pass on.
bool RandomSession::Fail(const std::string& what) {
    const EditorState& e = State();
    std::ostringstream m;
    m << "seed " << seed_ << ", step " << step_ << ": " << what << "\n(picture "
      << Working().Width() << " x " << Working().Height() << ", format "
      << int(Working().PixelFormat()) << ", tool " << int(e.Tool) << ", drag mode "
      << int(e.DragMode) << ", pen width " << e.PenWidth << " style " << int(e.PenStyle)
      << ", scale " << e.ScaleFactor << ", points " << e.StartX << "," << e.StartY << " " << e.EndX
      << "," << e.EndY << ")"
      << "\n(replay with PICTAVO_RANDOM_SEED=" << seed_ << " PICTAVO_RANDOM_SESSIONS=1)"
      << "\nthe steps before it:";
    for (const std::string& s : recent_)
        m << "\n  " << s;
    failure_ = m.str();
    // The pictures as they were, for a look at what went wrong.
    const QByteArray dump = qgetenv("PICTAVO_RANDOM_DUMP");
    // The variable names a directory that should exist already. An error while writing is
    // swallowed, or it would replace the failure being reported.
    if (!dump.isEmpty()) {
        const QString d = QString::fromLocal8Bit(dump);
        try {
            SavePicture(d + "/working.bmp", 1, Working());
            SavePicture(d + "/backup.bmp", 1, e.BackupBitmap);
            SavePicture(d + "/before-working.bmp", 1, workingBefore_);
            SavePicture(d + "/before-backup.bmp", 1, backupBefore_);
            if (!e.ClipBitmap.Empty())
                SavePicture(d + "/clip.bmp", 1, e.ClipBitmap);
        } catch (const Exception&) {
        }
    }
    return false;
}

// ---- steps ----

// The pointer's events on the main window: a press goes to the widget found at its position
// through the widget tree, moves and the release to the widget that took the press (as the
// windowing system's grab does), or with no button held to the widget under the pointer.
// They are sent as the platform's own events are, one by one, so that each arrives at
// exactly the position given (QTest moves without a button held go through the system's
// cursor, which lands them elsewhere on the offscreen platform).
void RandomSession::Send(QWidget* target, QEvent::Type type, QPoint windowPos,
                         Qt::MouseButton button, Qt::MouseButtons held) {
    // target must be Form1 or lie inside it, as mapFrom asks for an ancestor.
    const QPoint local = target->mapFrom(Form1, windowPos);
    QMouseEvent ev(type, QPointF(local), QPointF(target->mapToGlobal(local)), button, held,
                   Qt::NoModifier);
    // Marks the event as coming from the window system; handlers and filters can tell by
    // spontaneous(). The call to notify then returns once the event has been handled.
    QSpontaneKeyEvent::setSpontaneous(&ev);
    QApplication::instance()->notify(target, &ev);
}

// Remembers the widget for the moves and the release to come and returns it, so the caller can
// tell whether the view was hit.
QWidget* RandomSession::PressAt(QPoint p) {
    grab_ = WidgetAt(Form1, p);
    Send(grab_, QEvent::MouseButtonPress, p, Qt::LeftButton, Qt::LeftButton);
    return grab_;
}

void RandomSession::MoveTo(QPoint p) {
    // With a grab the point may lie anywhere, even outside the window; without one a point outside
    // hits no widget and the move is dropped.
    if (grab_) {
        Send(grab_, QEvent::MouseMove, p, Qt::NoButton, Qt::LeftButton);
    } else if (QRect(QPoint(0, 0), Form1->size()).contains(p)) {
        Send(WidgetAt(Form1, p), QEvent::MouseMove, p, Qt::NoButton, Qt::NoButton);
    }
}

void RandomSession::ReleaseAt(QPoint p) {
    QWidget* target = grab_ ? grab_ : WidgetAt(Form1, p);
    // Cleared before the event is sent, so code running during the release already finds no grab;
    // target keeps the widget for this last event.
    grab_ = nullptr;
    Send(target, QEvent::MouseButtonRelease, p, Qt::LeftButton, Qt::NoButton);
}

void RandomSession::Step() {
    if (held_) {
        // With a button held, a person moves, lets go or presses a shortcut.
        const int what = Pick(10);
        // Of ten, six are moves, three releases and one a shortcut, so a press usually lasts a few
        // steps.
        if (what < 6) {
            const QPoint p = AnyPoint();
            Log("move to " + std::to_string(p.x()) + "," + std::to_string(p.y()));
            MoveTo(p);
            if (onView_)
                AfterPointerEvent(PointerEvent::Move, p);
        } else if (what < 9) {
            const QPoint p = AnyPoint();
            Log("release at " + std::to_string(p.x()) + "," + std::to_string(p.y()));
            ReleaseAt(p);
            held_ = false;
            if (onView_)
                AfterPointerEvent(PointerEvent::Release, p);
        } else {
            ShortcutStep();
        }
        return;
    }
    // Out of 100 there are 40 pointer, 10 tool button, 8 zoom, 27 menu, 8 shortcut and 7 clipboard
    // steps.
    const int what = Pick(100);
    if (what < 40)
        PointerStep();
    else if (what < 50)
        ToolButtonStep();
    else if (what < 58)
        ZoomStep();
    else if (what < 85)
        MenuStep();
    else if (what < 93)
        ShortcutStep();
    else
        ClipboardStep();
}

// Somewhere over the view (the picture or the empty room beside it).
QPoint RandomSession::ViewPoint() {
    QWidget* viewport = Form1->ScrollBox1->viewport();
    const QPoint origin = viewport->mapTo(Form1, QPoint(0, 0));
    QRect area(origin, viewport->size());
    // Most often on the picture itself, where it shows.
    const QRect picture(Form1->Image1->mapTo(Form1, QPoint(0, 0)), Form1->Image1->size());
    if (Chance(0.8) && area.intersects(picture))
        area = area.intersected(picture);
    // The lower limit of 1 keeps Pick from being asked for a number out of none when the area is
    // empty.
    return QPoint(area.left() + Pick(std::max(1, area.width())),
                  area.top() + Pick(std::max(1, area.height())));
}

// Anywhere, the window's outside included (a held button sends moves there too).
QPoint RandomSession::AnyPoint() {
    if (Chance(0.6))
        return ViewPoint();
    if (Chance(0.6))
        return QPoint(Pick(Form1->width()), Pick(Form1->height()));
    // Reaches 200 pixels past each edge: for a width of 800 the x runs from -200 to 999.
    return QPoint(Pick(Form1->width() + 400) - 200, Pick(Form1->height() + 400) - 200);
}

void RandomSession::PointerStep() {
    const QPoint from = ViewPoint();
    // 0 is a press left held, 1 a hover, 2 a click and 3 a drag of one to four moves.
    const int kind = Pick(4);
    if (kind == 0) { // a press alone: the next steps move, release or press a shortcut
        Log("press at " + std::to_string(from.x()) + "," + std::to_string(from.y()));
        // Kept in a member, because the moves and the release of this press come in later steps.
        onView_ = PressAt(from) == Form1->Image1;
        held_ = true;
        if (onView_)
            AfterPointerEvent(PointerEvent::Press, from);
        return;
    }
    if (kind == 1) { // a move without a button
        const QPoint p = AnyPoint();
        Log("hover at " + std::to_string(p.x()) + "," + std::to_string(p.y()));
        if (p.x() >= 0 && p.y() >= 0 && p.x() < Form1->width() && p.y() < Form1->height())
            MoveTo(p);
        return;
    }
    // A whole drag, or a click.
    const int moves = kind == 2 ? 0 : 1 + Pick(4);
    std::string log = "drag from " + std::to_string(from.x()) + "," + std::to_string(from.y());
    const bool onView = PressAt(from) == Form1->Image1;
    if (onView)
        AfterPointerEvent(PointerEvent::Press, from);
    QPoint at = from;
    for (int i = 0; i < moves; ++i) {
        at = AnyPoint();
        log += " to " + std::to_string(at.x()) + "," + std::to_string(at.y());
        MoveTo(at);
        if (onView)
            AfterPointerEvent(PointerEvent::Move, at);
    }
    Log(log);
    ReleaseAt(at);
    if (onView)
        AfterPointerEvent(PointerEvent::Release, at);
}

// Follows the marks a pointer event on the view leaves on the working picture: a press with
// the selection tool wipes them, each move during a drag draws the drag's own mark in place of
// the marks before, a release that commits leaves none, one that ends a selection leaves its
// frame as the last move drew it.
void RandomSession::AfterPointerEvent(PointerEvent event, QPoint windowPos) {
    const EditorState& e = State();
    if (qEnvironmentVariableIsSet("PICTAVO_RANDOM_DEBUG")) {
        const QRect d = Differences(Working(), e.BackupBitmap);
        Log("    event " + std::to_string(int(event)) + " mode " + std::to_string(e.DragMode) +
            " tool " + std::to_string(e.Tool) + " diff " + std::to_string(d.x()) + "," +
            std::to_string(d.y()) + " " + std::to_string(d.width()) + "x" +
            std::to_string(d.height()) + " rev " + std::to_string(e.Revision) + " picture " +
            std::to_string(Working().Width()) + "x" + std::to_string(Working().Height()) + " pf " +
            std::to_string(int(Working().PixelFormat())) + " view at " +
            std::to_string(Form1->Image1->mapTo(Form1, QPoint(0, 0)).x()) + "," +
            std::to_string(Form1->Image1->mapTo(Form1, QPoint(0, 0)).y()) + " window " +
            std::to_string(windowPos.x()) + "," + std::to_string(windowPos.y()) + " clip " +
            std::to_string(e.ClipBitmap.Width()) + "x" + std::to_string(e.ClipBitmap.Height()));
    }
    if (event == PointerEvent::Press) {
        if (e.DragMode == DragSelect)
            marks_ = QRect();
        // Remembered, because by the time of the release the editor has already gone back to idle
        // and no longer tells which drag it was.
        dragMode_ = e.DragMode;
        return;
    }
    if (event == PointerEvent::Release) {
        // A selection is not listed here: its frame stays on the picture, so marks_ must stay too.
        if (dragMode_ == DragMoveClip || dragMode_ == DragShape)
            marks_ = QRect();
        dragMode_ = DragIdle;
        return;
    }
    dragMode_ = e.DragMode;
    if (e.DragMode == DragIdle)
        return;
    const QPoint local = Form1->Image1->mapFrom(Form1, windowPos);
    // From window to view to picture pixels; e.StartX and e.StartY are already in picture pixels,
    // so both ends must be on the same scale.
    const QPoint at(ViewToPicture(local.x(), e.ScaleFactor),
                    ViewToPicture(local.y(), e.ScaleFactor));
    const QPoint start(e.StartX, e.StartY);
    if (qEnvironmentVariableIsSet("PICTAVO_RANDOM_DEBUG"))
        Log("    at " + std::to_string(at.x()) + "," + std::to_string(at.y()) + " start " +
            std::to_string(start.x()) + "," + std::to_string(start.y()) + " scale " +
            std::to_string(e.ScaleFactor));
    if (e.DragMode == DragSelect) {
        marks_ = Spanned(start, at, 3);
    } else if (e.DragMode == DragMoveClip) {
        // The clip moves by the pointer's way from the start. From 10,10 to 25,14 the offset is
        // 15,4, and a 40 x 30 clip with 3 pixels round it allows 46 x 36 from 12,1.
        const QPoint offset = at - start;
        marks_ =
            QRect(offset, e.ClipBitmap.Empty() ? QSize(1, 1)
                                               : QSize(e.ClipBitmap.Width(), e.ClipBitmap.Height()))
                .adjusted(-3, -3, 3, 3);
    } else {
        // A stroke may reach out from the pointer's path by its width, so a pen of 5 allows 8
        // pixels on every side.
        marks_ = Spanned(start, at, e.PenWidth + 3);
    }
}

// A paste puts the clip at the top left corner with its frame, over the marks there were.
void RandomSession::AfterPaste() {
    const EditorState& e = State();
    // Joined to the old marks, not put in their place, since a selection frame may still show. The
    // area is an upper limit for Check, so one that is too wide causes no false report.
    if (e.Tool == ToolPlaceClip && !e.ClipBitmap.Empty())
        marks_ = marks_.united(QRect(-3, -3, e.ClipBitmap.Width() + 6, e.ClipBitmap.Height() + 6));
}

void RandomSession::ToolButtonStep() {
    // The split by index matters: 0 to 2 are Open, Save and About, 3 to 7 the tools and pens,
    // which get four clicks in five.
    QToolButton* buttons[] = {Form1->ToolButton1, Form1->ToolButton2, Form1->ToolButton4,
                              Form1->ToolButton6, Form1->ToolButton7, Form1->ToolButton8,
                              Form1->ToolButton9, Form1->ToolButton10};
    // Open, Save and About come more often from the menus; the tools and pens from here.
    QToolButton* b = buttons[Chance(0.8) ? 3 + Pick(5) : Pick(3)];
    Log("tool button " + b->objectName().toStdString());
    Pointer::ClickCentre(b);
}

void RandomSession::ZoomStep() {
    QComboBox* box = Form1->ComboBox1;
    if (Chance(0.7)) {
        const int item = Pick(box->count());
        Log("zoom box item " + std::to_string(item));
        // Six pixels from the right edge is the arrow; the rest of an editable box is its line
        // edit, which would not open the list.
        Pointer(Form1).Click(box->mapTo(Form1, QPoint(box->width() - 6, box->height() / 2)));
        QAbstractItemView* list = box->view();
        if (!QTest::qWaitFor([list] { return list->isVisible(); }, 1000))
            return;
        // The list drops down in a window of its own, so the click needs positions in that window
        // and not in Form1.
        QWidget* popup = list->window();
        const QRect r = list->visualRect(list->model()->index(item, 0));
        Pointer(popup).Click(list->viewport()->mapTo(popup, r.center()));
        // A list left open would swallow the input of the steps that follow, so Escape closes it
        // if the click did not.
        if (!QTest::qWaitFor([list] { return !list->isVisible(); }, 1000))
            QTest::keyClick(list, Qt::Key_Escape);
        return;
    }
    const QStringList texts = {"200%", "25%", "abc", "", "100", "400%", "12.5%", "300%"};
    const QString text = texts[Pick(int(texts.size()))];
    Log("zoom box typed \"" + text.toStdString() + "\"");
    QLineEdit* edit = box->lineEdit();
    Pointer::ClickCentre(edit);
    TypeKey(Qt::Key_A, Qt::ControlModifier);
    TypeKey(Qt::Key_Delete);
    TypeText(text);
}

bool RandomSession::ClickMenuItem(QWidget* menuWidget, QAction* item) {
    auto* menu = static_cast<QMenu*>(menuWidget);
    QMenuBar* bar = Form1->menuBar();
    Pointer(Form1).Click(bar->mapTo(Form1, bar->actionGeometry(menu->menuAction()).center()));
    if (!QTest::qWaitFor([menu] { return menu->isVisible(); }, 1000))
        return false;
    Pointer(menu).Click(menu->actionGeometry(item).center());
    // A disabled item leaves the menu open: the person gives up with Escape.
    if (menu->isVisible())
        QTest::keyClick(menu, Qt::Key_Escape);
    return true;
}

void RandomSession::MenuStep() {
    struct Item {
        QMenu* menu;
        QAction* action;
        int weight;
    };
    const Item items[] = {
        {Form1->File1, Form1->Open1, 6},
        {Form1->File1, Form1->Save1, 6},
        {Form1->Edit1, Form1->Cut1, 5},
        {Form1->Edit1, Form1->Copy1, 5},
        {Form1->Edit1, Form1->Paste1, 8},
        {Form1->Edit1, Form1->Undo1, 5},
        {Form1->Edit1, Form1->Redo1, 3},
        {Form1->ImageProcessing1, Form1->Complement1, 3},
        {Form1->ImageProcessing1, Form1->Thresholding1, 4},
        {Form1->ImageProcessing1, Form1->LowPassFiltering1, 4},
        {Form1->View1, Form1->Size1, 4},
        {Form1->View1, Form1->FlipRotate1, 4},
        {Form1->View1, Form1->Help1, 1},
    };
    int total = 0;
    for (const Item& i : items)
        total += i.weight;
    // The weights add up to 58. A pick of 13 passes Open1 (13 - 6 = 7) and Save1 (7 - 6 = 1) and
    // stops at Cut1, as 1 is below 5.
    int pick = Pick(total);
    const Item* chosen = &items[0];
    for (const Item& i : items) {
        if (pick < i.weight) {
            chosen = &i;
            break;
        }
        pick -= i.weight;
    }
    // Now and then the long work shows its progress dialog at once.
    SetProgressDelay(Chance(0.1) ? 0 : 1 << 30);
    Log("menu " + chosen->menu->objectName().toStdString() + " > " +
        chosen->action->objectName().toStdString() +
        (chosen->action->isEnabled() ? "" : " (disabled)"));
    ClickMenuItem(chosen->menu, chosen->action);
    SetProgressDelay(1 << 30);
    if (chosen->action == Form1->Paste1)
        AfterPaste();
}

void RandomSession::ShortcutStep() {
    struct Key {
        Qt::Key key;
        Qt::KeyboardModifiers mods;
        const char* name;
    };
    const Key keys[] = {{Qt::Key_X, Qt::ControlModifier, "Ctrl+X"},
                        {Qt::Key_C, Qt::ControlModifier, "Ctrl+C"},
                        {Qt::Key_V, Qt::ControlModifier, "Ctrl+V"},
                        {Qt::Key_Z, Qt::ControlModifier, "Ctrl+Z"},
                        {Qt::Key_Y, Qt::ControlModifier, "Ctrl+Y"},
                        {Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier, "Ctrl+Shift+Z"}};
    const Key& k = keys[Pick(6)];
    Log(std::string("key ") + k.name);
    // Shortcuts reach the window wherever the focus is in it.
    QWidget* target = QApplication::focusWidget();
    // The focus can be nowhere or in another window; the key then goes to Form1 itself.
    QTest::keyClick(target && target->window() == Form1 ? target : Form1, k.key, k.mods);
    if (k.key == Qt::Key_V)
        AfterPaste();
}

void RandomSession::ClipboardStep() {
    QClipboard* clipboard = QGuiApplication::clipboard();
    // Of four, one empties the clipboard, one sets text and two set a picture. All of it is done
    // by this process, which plays the other program.
    const int what = Pick(4);
    if (what == 0) {
        Log("another program empties the clipboard");
        clipboard->clear();
    } else if (what == 1) {
        Log("another program puts text on the clipboard");
        clipboard->setText(QStringLiteral("some text"));
    } else {
        const QImage::Format formats[] = {QImage::Format_RGB32, QImage::Format_ARGB32,
                                          QImage::Format_Indexed8, QImage::Format_Grayscale8,
                                          QImage::Format_RGB888};
        const int w = Chance(0.2) ? 1 : 1 + Pick(80), h = Chance(0.2) ? 1 : 1 + Pick(60);
        QImage img(w, h, formats[Pick(5)]);
        // An indexed image needs a colour table, and with 16 colours in it the bytes below are
        // kept under 16.
        if (img.format() == QImage::Format_Indexed8) {
            QVector<QRgb> table;
            for (int i = 0; i < 16; ++i)
                table << qRgb(int(rng_() & 255), int(rng_() & 255), int(rng_() & 255));
            img.setColorTable(table);
        }
        // Goes over bytes and not pixels, padding included: 5 pixels in RGB888 take 15 bytes in a
        // row of 16.
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < img.bytesPerLine(); ++x)
                img.scanLine(y)[x] = std::uint8_t(
                    img.format() == QImage::Format_Indexed8 ? rng_() % 16 : rng_() & 255);
        Log("another program puts a " + std::to_string(w) + " x " + std::to_string(h) +
            " picture on the clipboard");
        clipboard->setImage(img);
    }
}

// ---- modal windows ----

void RandomSession::Poll() {
    // The timer also fires inside the event loop of a modal window, which is how a step that is
    // held up by one gets on.
    QWidget* modal = QApplication::activeModalWidget();
    // answering_ is the window whose answer is already on its way; without the test the next tick,
    // 2 ms later, could order a second one.
    if (!modal || modal == answering_)
        return;
    // Answered from a timer of its own, so that a window the answer opens in turn (a
    // question from the file dialog, the file dialog from a question) is answered too.
    answering_ = modal;
    QTimer::singleShot(0, Form1, [this, modal] {
        // Cleared before answering, so a window that stays open afterwards, or one opened by the
        // answer, is picked up by Poll.
        answering_ = nullptr;
        // The window may have gone since the answer was ordered; until this comparison holds the
        // pointer must not be used.
        if (QApplication::activeModalWidget() == modal)
            Answer(modal);
    });
}

void RandomSession::Answer(QWidget* modal) {
    if (++answers_ > 20000) { // a window that never closes: give up on it
        static_cast<QDialog*>(modal)->reject();
        return;
    }
    if (auto* dlg = qobject_cast<QFileDialog*>(modal)) {
        AnswerFileDialog(dlg);
    } else if (auto* box = qobject_cast<QMessageBox*>(modal)) {
        const QList<QAbstractButton*> buttons = box->buttons();
        QAbstractButton* b = buttons.value(Pick(int(buttons.size())));
        // Replacing a file is mostly wanted.
        if (QAbstractButton* yes = box->button(QMessageBox::Yes); yes && Chance(0.6))
            b = yes;
        Log("  question \"" + box->text().left(40).toStdString() +
            "\": " + (b ? b->text().toStdString() : "none"));
        if (b)
            Pointer::ClickCentre(b);
        else
            box->reject();
    } else if (auto* progress = qobject_cast<QProgressDialog*>(modal)) {
        // Doing nothing is no final choice: while the dialog is up, Poll comes back and throws
        // again, until Cancel falls or the work ends.
        if (Chance(0.5)) {
            Log("  progress: Cancel");
            if (auto* cancel = progress->findChild<QPushButton*>())
                Pointer::ClickCentre(cancel);
        }
    } else if (auto* colours = qobject_cast<QColorDialog*>(modal)) {
        // A click in the grid of basic colours, then OK or Cancel.
        for (QWidget* w : colours->findChildren<QWidget*>())
            if (QByteArray(w->metaObject()->className()).contains("WellArray") && w->isVisible()) {
                // The colour grid is a private class of Qt, so it is known only by its class name.
                // The first visible one is taken.
                Pointer(colours).Click(
                    w->mapTo(colours, QPoint(Pick(w->width()), Pick(w->height()))));
                break;
            }
        auto* box = colours->findChild<QDialogButtonBox*>();
        const bool ok = Chance(0.8);
        Log(std::string("  colour dialog: ") + (ok ? "OK" : "Cancel"));
        if (box)
            Pointer::ClickCentre(box->button(ok ? QDialogButtonBox::Ok : QDialogButtonBox::Cancel));
        else
            colours->reject();
    } else {
        AnswerDialog(modal);
    }
}

void RandomSession::AnswerFileDialog(QFileDialog* dlg) {
    const bool opening = dlg->acceptMode() == QFileDialog::AcceptOpen;
    if (Chance(0.1)) {
        Log(std::string("  ") + (opening ? "open" : "save") + " dialog: Cancel");
        dlg->reject();
        return;
    }
    QString name;
    if (opening)
        name = Chance(0.75) ? openable_[Pick(int(openable_.size()))]
                            : broken_[Pick(int(broken_.size()))];
    else
        name = targets_[Pick(int(targets_.size()))];
    const int entry = Chance(0.8) ? 1 + Pick(3) : 0;
    Log(std::string("  ") + (opening ? "open" : "save") + " dialog: " +
        QFileInfo(name).fileName().toStdString() + " as entry " + std::to_string(entry));
    if (entry > 0)
        dlg->selectNameFilter(TypeEntries[entry - 1]);
    auto* edit = dlg->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    Pointer::ClickCentre(edit);
    edit->setText(name);
    save_.active = false; // a dialog answered again: what was chosen before did not happen
    if (!opening) {
        save_.path = QFileInfo(name).absoluteFilePath();
        // Taken before the save, so Check can see whether the file was really written; for a new
        // name it is "none".
        save_.stamp = FileStamp(save_.path);
        // A name whose extension names a format is saved in that format, else by the entry.
        const TPictureFormat* format = FormatOfFileName(name.toStdString());
        // The name goes before the filter: out.png saved with entry 1 counts as PNG, while out
        // with entry 2 counts as JPEG.
        const int named = format && format->Save ? EntryOfFormat(*format) : 0;
        save_.entry = named > 0   ? named
                      : entry > 0 ? entry
                                  : int(TypeEntries.indexOf(dlg->selectedNameFilter())) + 1;
        save_.picture.Assign(State().BackupBitmap); // what Save writes: the committed picture
        // Only a candidate still: the program may ask about replacing or refuse, and Check looks
        // at name, revision and stamp before it reads the file.
        save_.active = true;
    }
    auto* box = dlg->findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"));
    QPushButton* accept = box->button(opening ? QDialogButtonBox::Open : QDialogButtonBox::Save);
    if (accept && accept->isEnabled())
        Pointer::ClickCentre(accept);
    else
        dlg->reject();
}

// The program's own dialogs: radio items and scroll bars clicked at random, then OK, Cancel
// or a key.
void RandomSession::AnswerDialog(QWidget* dlg) {
    std::string log = "  " + dlg->objectName().toStdString() + ":";
    QList<QRadioButton*> radios;
    for (QRadioButton* r : dlg->findChildren<QRadioButton*>())
        if (r->isVisible() && r->isEnabled())
            radios << r;
    QList<QScrollBar*> bars;
    for (QScrollBar* s : dlg->findChildren<QScrollBar*>())
        if (s->isVisible() && s->isEnabled())
            bars << s;
    Pointer inside(dlg);
    for (int i = Pick(3); i > 0 && !radios.isEmpty(); --i) {
        QRadioButton* r = radios[Pick(int(radios.size()))];
        log += " radio " + r->text().toStdString();
        // Six pixels in from the left is on the round mark; the middle of a wide button could miss
        // its text.
        inside.Click(r->mapTo(dlg, QPoint(6, r->height() / 2)));
    }
    for (int i = Pick(4); i > 0 && !bars.isEmpty(); --i) {
        QScrollBar* s = bars[Pick(int(bars.size()))];
        const QPoint at(Pick(s->width()), Pick(s->height()));
        inside.Click(s->mapTo(dlg, at));
        log += " bar to " + std::to_string(s->value());
    }
    // 0 to 13 is OK, 14 to 17 Cancel, 18 Escape and 19 Enter. A dialog without the button in
    // question falls through to a key: without CancelBtn a 15 presses Enter.
    const int how = Pick(20);
    auto* ok = dlg->findChild<QPushButton*>(QStringLiteral("OKBtn"));
    auto* cancel = dlg->findChild<QPushButton*>(QStringLiteral("CancelBtn"));
    if (how < 14 && ok) {
        log += " OK";
        Pointer::ClickCentre(ok);
    } else if (how < 18 && cancel) {
        log += " Cancel";
        Pointer::ClickCentre(cancel);
    } else {
        log += how == 18 ? " Escape" : " Enter";
        QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : dlg,
                        how == 18 ? Qt::Key_Escape : Qt::Key_Return);
    }
    Log(log);
}

// ---- checks ----

bool RandomSession::Check() {
    // The order of the checks counts: Differences below needs equal sizes and formats, and a
    // failed step is judged before the marks.
    const EditorState& e = State();
    const TBitmap& working = Working();
    const TBitmap& backup = e.BackupBitmap;
    if (QWidget* modal = QApplication::activeModalWidget())
        return Fail("a modal window is still open: " + modal->objectName().toStdString());
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w != Form1 && w->isVisible() && (qobject_cast<QDialog*>(w) || qobject_cast<QMenu*>(w)))
            return Fail("a window is still open: " + w->objectName().toStdString() + " (" +
                        w->metaObject()->className() + ")");
    if (!Form1->isVisible())
        return Fail("the main window closed");
    if (QGuiApplication::overrideCursor())
        return Fail("the busy cursor is still on");
    // While a button is held a drag may rightly last from one step to the next.
    if (!held_ && e.DragMode != DragIdle)
        return Fail("no button is held, yet a drag is in progress (mode " +
                    std::to_string(e.DragMode) + ")");

    // The committed picture and the shown one have the same size, format and palette.
    if (working.Width() != backup.Width() || working.Height() != backup.Height() ||
        working.PixelFormat() != backup.PixelFormat() || working.Palette() != backup.Palette())
        return Fail("the shown picture (" + std::to_string(working.Width()) + " x " +
                    std::to_string(working.Height()) + ") and the committed one (" +
                    std::to_string(backup.Width()) + " x " + std::to_string(backup.Height()) +
                    ") differ in size, format or palette");
    // Possible only now that the sizes and formats are known to match, because it reads both
    // pictures by the measures of the first.
    const QRect diff = Differences(working, backup);

    // A command that failed changed nothing but, at most, wiping the marks.
    const QStringList& errors = RandomSessionErrors();
    const bool failed = errors.size() > errorsBefore_;
    counts_.refusals += failed ? 1 : 0;
    counts_.commits += e.Revision != revisionBefore_ ? 1 : 0;
    if (failed) {
        for (qsizetype i = errorsBefore_; i < errors.size(); ++i) {
            Log("  error: " + errors[i].toStdString());
            if (errors[i].isEmpty())
                return Fail("an empty error message");
        }
        if (e.Revision != revisionBefore_)
            return Fail("a failed command gave the picture a new revision");
        if (!SameBitmap(backup, backupBefore_))
            return Fail("a failed command changed the committed picture");
        // Two outcomes pass: the shown picture equals the committed one, its marks wiped, or it is
        // just as it was before the step.
        if (!diff.isNull() && !SameBitmap(working, workingBefore_))
            return Fail("a failed command changed the shown picture");
    }

    // Marks: a committing step leaves none; otherwise they may only lie where a drag, a
    // selection frame or a waiting clip draws.
    if (e.Revision != revisionBefore_ && !diff.isNull())
        return Fail("after a committing command the shown picture differs from the committed "
                    "one");
    // Nothing differs, so the allowance ends here; kept, it would excuse stray pixels in a later
    // step.
    if (diff.isNull())
        marks_ = QRect();
    else if (!marks_.contains(diff))
        return Fail("the shown picture differs from the committed one outside the marks (" +
                    std::to_string(diff.x()) + "," + std::to_string(diff.y()) + " " +
                    std::to_string(diff.width()) + " x " + std::to_string(diff.height()) +
                    " against " + std::to_string(marks_.x()) + "," + std::to_string(marks_.y()) +
                    " " + std::to_string(marks_.width()) + " x " + std::to_string(marks_.height()) +
                    ")");

    // What a save wrote (the committed picture) opens again with the same pixels (JPEG: the
    // same size).
    if (save_.active && !failed && TForm1Probe::PictureFileName(*Form1) == save_.path &&
        e.SavedRevision == e.Revision && QFileInfo(save_.path).isFile() &&
        FileStamp(save_.path) != save_.stamp) {
        // Reached only when the program took over the chosen name, counts this revision as saved
        // and the stamp has changed, so the file comes from this step.
        TBitmap back;
        try {
            LoadPicture(save_.path, save_.entry, back);
        } catch (const Exception& ex) {
            return Fail(std::string("the saved file does not open: ") + ex.what());
        }
        const TBitmap& p = save_.picture;
        if (back.Width() != p.Width() || back.Height() != p.Height())
            return Fail("the saved file has another size");
        if (save_.entry != PictureJpeg)
            for (int y = 0; y < p.Height(); ++y)
                for (int x = 0; x < p.Width(); ++x)
                    if (back.PixelColor(x, y) != p.PixelColor(x, y))
                        return Fail("the saved file has other pixels, first at " +
                                    std::to_string(x) + "," + std::to_string(y));
        Log("  saved file checked");
        ++counts_.savesChecked;
    }
    return true;
}
