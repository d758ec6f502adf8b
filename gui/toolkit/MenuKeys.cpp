#include "toolkit/MenuKeys.h"

#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QMenuBar>
#include <QProxyStyle>
#include <QShortcut>

namespace {

// The application's style, except that the menu bar takes Alt released alone; many styles
// (Fusion among them) leave that to the platform, which on X11 and Wayland does nothing.
class TMenuBarStyle : public QProxyStyle {
  public:
    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* data) const override {
        if (hint == SH_MenuBar_AltKeyNavigation)
            return 1;
        return QProxyStyle::styleHint(hint, option, widget, data);
    }
};

// The items shown on the bar that a key may move to.
QList<QAction*> ReachableItems(const QMenuBar& bar) {
    QList<QAction*> items;
    for (QAction* a : bar.actions())
        if (a->isVisible() && a->isEnabled() && !a->isSeparator())
            items << a;
    return items;
}

// A bar item that runs a command itself (no menu under it) gets the keys a menu would: when
// the arrows from an open menu reach it, the menu closes and the item is only marked, with
// the keyboard focus still in the window, so the keys would go to the focused widget (the
// zoom box) and Return would run nothing. While such an item is marked, the keys belong to
// the bar: Return, Enter, Space, Down and Up run it as a click does, Left and Right move on
// (opening the next menu), Escape and Alt leave the bar, and every other key is kept from
// the window. A click anywhere leaves the mark too.
class TCommandItemKeys : public QObject {
  public:
    explicit TCommandItemKeys(QMenuBar* bar) : QObject(bar), bar_(bar) {}

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        const QEvent::Type type = event->type();
        if (type != QEvent::KeyPress && type != QEvent::ShortcutOverride &&
            type != QEvent::MouseButtonPress)
            return QObject::eventFilter(watched, event);
        QAction* item = bar_->activeAction();
        if (!item || item->menu() || QApplication::activePopupWidget() ||
            QApplication::activeWindow() != bar_->window())
            return QObject::eventFilter(watched, event);
        if (type == QEvent::MouseButtonPress) {
            if (watched != bar_)
                bar_->setActiveAction(nullptr);
            return QObject::eventFilter(watched, event);
        }
        auto* key = static_cast<QKeyEvent*>(event);
        const bool runs = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter ||
                          key->key() == Qt::Key_Space || key->key() == Qt::Key_Down ||
                          key->key() == Qt::Key_Up;
        // Marked with Alt, the bar has the focus and its own keys; only running the item is
        // left to do.
        if (bar_->hasFocus()) {
            if (!runs || type != QEvent::KeyPress)
                return QObject::eventFilter(watched, event);
            Leave();
            Run(item);
            return true;
        }
        if (type == QEvent::ShortcutOverride) {
            event->accept(); // no window shortcut acts while the bar holds the keys
            return true;
        }
        if (runs) {
            Leave();
            Run(item);
        } else if (key->key() == Qt::Key_Escape || key->key() == Qt::Key_Alt) {
            Leave();
        } else if (key->key() == Qt::Key_Left || key->key() == Qt::Key_Right) {
            const QList<QAction*> items = ReachableItems(*bar_);
            const qsizetype at = items.indexOf(item);
            if (at >= 0 && items.size() > 1) {
                const qsizetype step = key->key() == Qt::Key_Left ? -1 : 1;
                bar_->setActiveAction(items[(at + step + items.size()) % items.size()]);
            }
        }
        return true;
    }

  private:
    void Leave() {
        if (bar_->hasFocus()) {
            QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
            QCoreApplication::sendEvent(bar_, &escape);
        }
        bar_->setActiveAction(nullptr);
    }
    // Once the key has been handled: the command may show a modal dialog.
    static void Run(QAction* item) {
        QMetaObject::invokeMethod(item, &QAction::trigger, Qt::QueuedConnection);
    }

    QMenuBar* bar_;
};

} // namespace

void EnableMenuKeys(QMenuBar* bar) {
    auto* style = new TMenuBarStyle;
    style->setParent(bar); // a widget does not own the style it is given
    bar->setStyle(style);
    auto* f10 = new QShortcut(QKeySequence(Qt::Key_F10), bar->window());
    QObject::connect(f10, &QShortcut::activated, bar, [bar] {
        const QList<QAction*> items = ReachableItems(*bar);
        if (!items.isEmpty())
            bar->setActiveAction(items.front());
    });
    qApp->installEventFilter(new TCommandItemKeys(bar));
}
