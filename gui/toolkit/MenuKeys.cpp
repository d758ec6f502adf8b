#include "toolkit/MenuKeys.h"

#include <QAction>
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

} // namespace

void EnableMenuKeys(QMenuBar* bar) {
    auto* style = new TMenuBarStyle;
    style->setParent(bar); // a widget does not own the style it is given
    bar->setStyle(style);
    auto* f10 = new QShortcut(QKeySequence(Qt::Key_F10), bar->window());
    QObject::connect(f10, &QShortcut::activated, bar, [bar] {
        for (QAction* a : bar->actions())
            if (a->isVisible() && a->isEnabled() && !a->isSeparator()) {
                bar->setActiveAction(a);
                return;
            }
    });
}
