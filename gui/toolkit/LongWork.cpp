#include "toolkit/LongWork.h"

#include <QAbstractNativeEventFilter>
#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QEventLoop>
#include <QGuiApplication>
#include <QPointer>
#include <QProgressDialog>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include <xcb/xcb.h>

#include "base/Work.h"
#include "toolkit/Guard.h"

namespace {

int& Delay() {
    static int delay = 500;
    return delay;
}

std::function<void()>& Gate() {
    static std::function<void()> gate;
    return gate;
}

// Holds back the user's input to every window but the progress dialog while work runs, so
// nothing can change what the work reads or what the command will put in place. Painting,
// timers and the clipboard's notices go on. A request to close a window is kept, not
// dropped: the window is asked again once the work has ended (and may then ask whether to
// save what the work has changed).
class InputHold : public QObject {
  public:
    InputHold() { qApp->installEventFilter(this); }
    ~InputHold() override {
        qApp->removeEventFilter(this);
        for (const QPointer<QWidget>& w : closeRequests_)
            if (w)
                QTimer::singleShot(0, w, [w] {
                    if (w)
                        w->close();
                });
    }
    QWidget* Dialog = nullptr;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        switch (event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::MouseMove:
        case QEvent::Wheel:
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
        case QEvent::ShortcutOverride:
        case QEvent::Shortcut:
        case QEvent::ContextMenu:
        case QEvent::TouchBegin:
        case QEvent::TouchUpdate:
        case QEvent::TouchEnd:
        case QEvent::DragEnter:
        case QEvent::DragMove:
        case QEvent::Drop:
        case QEvent::Close:
            break;
        default:
            return false;
        }
        // The window system's input comes to a window first, then to the widget in it.
        if (auto* window = qobject_cast<QWindow*>(watched)) {
            if (Dialog && window == Dialog->windowHandle())
                return false;
        } else {
            // The dialog's widgets, and its other parts: Escape reaches the dialog as a
            // Shortcut event to its QShortcut.
            for (QObject* o = watched; Dialog && o; o = o->parent())
                if (o == Dialog)
                    return false;
        }
        if (event->type() == QEvent::Close) {
            event->ignore();
            KeepCloseRequest(watched);
        }
        return true;
    }

  public:
    // The window system asks the window first, the program asks the widget.
    void KeepCloseRequest(QObject* watched) {
        QWidget* target = qobject_cast<QWidget*>(watched);
        if (auto* window = qobject_cast<QWindow*>(watched))
            for (QWidget* w : QApplication::topLevelWidgets())
                if (w->windowHandle() == window)
                    target = w;
        if (!target || !target->isWindow() || target == Dialog)
            return;
        for (const QPointer<QWidget>& w : closeRequests_)
            if (w == target)
                return;
        closeRequests_.push_back(target);
    }

  private:
    std::vector<QPointer<QWidget>> closeRequests_;
};

// Qt drops the window manager's request to close a window that a modal dialog blocks (the
// progress dialog blocks every window) before any event filter sees it. On X11 the request
// is a WM_DELETE_WINDOW client message, taken here from the connection's events and handed to
// the hold; Qt then goes on as before.
class CloseMessageWatch : public QAbstractNativeEventFilter {
  public:
    explicit CloseMessageWatch(InputHold& hold) : hold_(hold) {
        auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
        if (!x11 || !x11->connection())
            return;
        xcb_connection_t* c = x11->connection();
        static const char name[] = "WM_DELETE_WINDOW";
        xcb_intern_atom_reply_t* reply =
            xcb_intern_atom_reply(c, xcb_intern_atom(c, 1, sizeof name - 1, name), nullptr);
        if (!reply)
            return;
        deleteWindow_ = reply->atom;
        std::free(reply);
        qApp->installNativeEventFilter(this);
    }
    ~CloseMessageWatch() override {
        if (deleteWindow_ != XCB_NONE)
            qApp->removeNativeEventFilter(this);
    }

    bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override {
        if (type != "xcb_generic_event_t")
            return false;
        auto* event = static_cast<xcb_generic_event_t*>(message);
        if ((event->response_type & 0x7F) != XCB_CLIENT_MESSAGE)
            return false;
        auto* m = reinterpret_cast<xcb_client_message_event_t*>(event);
        if (m->format != 32 || m->data.data32[0] != deleteWindow_)
            return false;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->internalWinId() == WId(m->window))
                hold_.KeepCloseRequest(w);
        return false;
    }

  private:
    InputHold& hold_;
    xcb_atom_t deleteWindow_ = XCB_NONE;
};

// The ordinary pointer over the progress dialog (above the busy cursor), so that Cancel
// looks clickable.
struct ArrowCursor {
    ArrowCursor() { QGuiApplication::setOverrideCursor(Qt::ArrowCursor); }
    ~ArrowCursor() { QGuiApplication::restoreOverrideCursor(); }
};

// What the worker thread and the window's thread share.
struct Shared {
    TWork work;
    std::mutex lock;
    std::condition_variable ended;
    bool finished = false;
    std::exception_ptr error;
};

} // namespace

int ProgressDelay() {
    return Delay();
}

void SetProgressDelay(int milliseconds) {
    Delay() = milliseconds;
}

void SetWorkGate(std::function<void()> gate) {
    Gate() = std::move(gate);
}

void RunLongWork(QWidget* owner, const QString& label, const std::function<void()>& work) {
    Shared shared;
    BusyCursor busy;
    const std::function<void()> gate = Gate();
    std::thread worker([&shared, &work, &gate] {
        TWorkScope scope(&shared.work);
        std::exception_ptr error;
        try {
            if (gate)
                gate();
            work();
        } catch (...) {
            error = std::current_exception();
        }
        std::lock_guard<std::mutex> guard(shared.lock);
        shared.error = error;
        shared.finished = true;
        shared.ended.notify_all();
    });
    auto finished = [&shared] {
        std::lock_guard<std::mutex> guard(shared.lock);
        return shared.finished;
    };

    // Short work ends before the window would notice: wait for it a moment without running
    // the event loop, as if the command had done it itself. Work that puts part of its result
    // on view (a picture's first rows) ends the wait there, so that it is painted at once.
    const int quietWait = std::min(ProgressDelay(), 50);
    {
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(quietWait);
        std::unique_lock<std::mutex> guard(shared.lock);
        while (!shared.finished && !shared.work.Shown.load(std::memory_order_relaxed) &&
               std::chrono::steady_clock::now() < until)
            shared.ended.wait_for(guard, std::chrono::milliseconds(1));
    }
    bool cancelled = false;
    if (!finished()) {
        InputHold hold;
        CloseMessageWatch closeMessages(hold);
        QEventLoop loop;
        std::unique_ptr<QProgressDialog> dialog;
        std::unique_ptr<ArrowCursor> arrow;
        QElapsedTimer clock;
        clock.start();
        QTimer poll;
        poll.setInterval(20);
        auto look = [&] {
            if (finished()) {
                loop.quit();
                return;
            }
            if (!dialog && clock.elapsed() >= ProgressDelay() - quietWait) {
                dialog = std::make_unique<QProgressDialog>(label, QStringLiteral("Cancel"), 0, 1000,
                                                           owner);
                dialog->setWindowTitle(QApplication::applicationName());
                dialog->setWindowModality(Qt::ApplicationModal);
                dialog->setAutoClose(false);
                dialog->setAutoReset(false);
                dialog->setMinimumDuration(0);
                QObject::connect(dialog.get(), &QProgressDialog::canceled, [&] {
                    cancelled = true;
                    shared.work.Cancelled = true;
                    // The dialog hides itself on Cancel; it stays up, saying so, until the work
                    // has stopped (a step that cannot be cut short, such as encoding a PNG
                    // file, ends first).
                    QProgressDialog* d = dialog.get();
                    QTimer::singleShot(0, d, [d] {
                        d->setLabelText(QStringLiteral("Cancelling..."));
                        d->setRange(0, 0);
                        d->show();
                    });
                });
                hold.Dialog = dialog.get();
                dialog->show();
                arrow = std::make_unique<ArrowCursor>();
            }
            if (dialog && !cancelled) {
                const std::int64_t total = shared.work.Total.load();
                if (total <= 0) {
                    dialog->setRange(0, 0);
                } else {
                    dialog->setRange(0, 1000);
                    const std::int64_t done = std::min(shared.work.Done.load(), total);
                    dialog->setValue(int(done * 1000 / total));
                }
            }
        };
        QObject::connect(&poll, &QTimer::timeout, look);
        poll.start();
        look();
        if (!finished())
            loop.exec();
        poll.stop();
        arrow.reset();
        hold.Dialog = nullptr;
        dialog.reset();
    }
    worker.join();
    if (shared.error)
        std::rethrow_exception(shared.error);
}
