/*
 * Works out where a top-level window may go and moves it there. PlaceOnScreen picks the screen,
 * reserves room for the frame, shrinks the window if it must, then lets PlaceInside clamp the
 * position; that order matters because the clamp needs the final size.
 */
#include "toolkit/WindowPlacement.h"

#include <QGuiApplication>
#include <QScreen>
#include <QStyle>
#include <QWidget>

#include <algorithm>

QPoint PlaceInside(QSize outer, QPoint wanted, const QRect& available) {
    // The left edge is applied last, so it wins when the window is too wide: available 0 to 1000,
    // outer 1200 and wanted 50 give min(50, -200) = -200, then max(0, -200) = 0.
    const int x =
        std::max(available.left(),
                 std::min(wanted.x(), available.left() + available.width() - outer.width()));
    const int y =
        std::max(available.top(),
                 std::min(wanted.y(), available.top() + available.height() - outer.height()));
    return {x, y};
}

void PlaceOnScreen(QWidget* window, QPoint wanted) {
    QScreen* screen = QGuiApplication::screenAt(wanted);
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (!screen) {
        window->move(wanted);
        return;
    }
    const QRect available = screen->availableGeometry();
    QSize frame = window->frameGeometry().size() - window->geometry().size();
    if (frame.isEmpty()) {
        // Not yet framed: a title bar's height above, a few pixels of border on each side.
        const int border = 4;
        const int title = window->style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, window);
        frame = QSize(2 * border, title + 2 * border);
    }
    const QSize fits = window->size().boundedTo(available.size() - frame);
    if (fits != window->size())
        window->resize(fits);
    // The size is read again because a minimum size can keep resize from reaching fits.
    window->move(PlaceInside(window->size() + frame, wanted, available));
}
