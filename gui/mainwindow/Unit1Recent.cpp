// File > Recent Files: the pictures opened or saved last, kept in the settings across runs; and
// the File menu's commands after Revert.
#include <QAction>
#include <QFileInfo>
#include <QFont>
#include <QFontMetrics>
#include <QMenu>

#include "mainwindow/Unit1.h"
#include "toolkit/Guard.h"
#include "toolkit/RecentFiles.h"

namespace {

// "&1 photo.jpg" ... "1&0 scan.png": a digit to type for each of the first ten; an ampersand
// of the name shows as itself. Where two entries have the same name, each shows its folder
// too (shortened in the middle when long).
QString EntryCaption(int index, const QString& path, bool sameNameListed, const QFont& font) {
    const QFileInfo file(path);
    QString name = file.fileName();
    if (sameNameListed)
        name += QStringLiteral(" (%1)").arg(QFontMetrics(font).elidedText(
            file.path(), Qt::ElideMiddle, 30 * QFontMetrics(font).averageCharWidth()));
    name.replace(QLatin1Char('&'), QStringLiteral("&&"));
    const QString number = index < 9 ? QStringLiteral("&%1").arg(index + 1) : QStringLiteral("1&0");
    return number + QLatin1Char(' ') + name;
}

} // namespace

void TForm1::BindFileCommands() {
    // After Revert, before the separator above Exit.
    QAction* afterRevert = File1->actions().value(File1->actions().indexOf(Revert1) + 1);
    RecentFiles1 = new QMenu(QStringLiteral("Recent Files"), this);
    RecentFiles1->setObjectName(QStringLiteral("RecentFiles1"));
    // Each entry tells its whole name as a tip.
    RecentFiles1->setToolTipsVisible(true);
    File1->insertMenu(afterRevert, RecentFiles1);
    connect(RecentFiles1, &QMenu::aboutToShow, this, Guarded([this] { FillRecentFiles(); }));

    File1->insertSeparator(afterRevert);
    Print1 = new QAction(QStringLiteral("Print..."), this);
    Print1->setObjectName(QStringLiteral("Print1"));
    Print1->setShortcut(QKeySequence::Print);
    Properties1 = new QAction(QStringLiteral("Properties"), this);
    Properties1->setObjectName(QStringLiteral("Properties1"));
    Properties1->setShortcut(QKeySequence(Qt::ALT | Qt::Key_Return));
    File1->insertActions(afterRevert, {Print1, Properties1});
    connect(Print1, &QAction::triggered, this, Guarded([this](auto&&...) { Print1Click(Print1); }));
    connect(Properties1, &QAction::triggered, this,
            Guarded([this](auto&&...) { Properties1Click(Properties1); }));
}

void TForm1::EnableFileCommands(bool P) {
    Print1->setEnabled(P);
    Properties1->setEnabled(P);
}

// Made afresh each time the menu opens: another window of the program may have opened or
// saved a picture since, and a file may have gone or come back.
void TForm1::FillRecentFiles() {
    RecentFiles1->clear();
    const QStringList paths = RecentFiles::Read();
    QStringList names;
    for (const QString& path : paths)
        names << QFileInfo(path).fileName();
    for (int i = 0; i < paths.size(); ++i) {
        const QString& path = paths[i];
        QAction* entry = RecentFiles1->addAction(
            EntryCaption(i, path, names.count(names[i]) > 1, RecentFiles1->font()));
        entry->setObjectName(QStringLiteral("RecentFile%1").arg(i + 1));
        entry->setToolTip(path);
        entry->setStatusTip(path);
        // A file that is not there any more keeps its place, greyed out.
        entry->setEnabled(RecentFiles::Exists(path));
        // Opened as a file given from outside: after the question about unsaved changes,
        // by its content.
        connect(entry, &QAction::triggered, this, [this, path] { OpenFromOutside(path); });
    }
    if (paths.isEmpty()) {
        QAction* none = RecentFiles1->addAction(QStringLiteral("No Recent Files"));
        none->setEnabled(false);
    }
    RecentFiles1->addSeparator();
    QAction* clear = RecentFiles1->addAction(QStringLiteral("&Clear List"));
    clear->setObjectName(QStringLiteral("ClearRecentFiles1"));
    clear->setEnabled(!paths.isEmpty());
    connect(clear, &QAction::triggered, this, Guarded([](auto&&...) { RecentFiles::Clear(); }));
}
