// The window of commands and keys (F1), read from the menus and the tool table each time it is
// shown, so that every command made anywhere shows in it with the keys it has.
#include <QAction>
#include <QActionGroup>
#include <QKeySequence>
#include <QMenu>
#include <QMenuBar>
#include <functional>

#include "dialogs/CommandsDlg.h"
#include "editing/Tools.h"
#include "mainwindow/Unit1.h"
#include "toolkit/Guard.h"

namespace {

QString Plain(QString text) {
    return text.remove(QLatin1Char('&'));
}

QString KeysOf(const QAction* action) {
    QStringList keys;
    for (const QKeySequence& k : action->shortcuts())
        keys << k.toString(QKeySequence::NativeText);
    return keys.join(QStringLiteral(", "));
}

} // namespace

// At the end of the Tools menu, whose tools and keys it lists among the others.
void TForm1::BindCommandList() {
    CommandList1 = new QAction(QStringLiteral("Commands and Keys..."), this);
    CommandList1->setObjectName(QStringLiteral("CommandList1"));
    CommandList1->setShortcut(QKeySequence(Qt::Key_F1));
    Tools1->addSeparator();
    Tools1->addAction(CommandList1);
    connect(CommandList1, &QAction::triggered, this,
            Guarded([this](auto&&...) { CommandList1Click(CommandList1); }));
}

std::vector<TCommandsDlg::TEntry> TForm1::CommandEntries() const {
    std::vector<TCommandsDlg::TEntry> entries;
    // The tools come from their table, with their keys on the view; the Tools menu's other
    // items follow them.
    auto tools = [&entries](const QString& group) {
        for (const TToolEntry& tool : ToolTable())
            if (tool.Button || *tool.Key)
                entries.push_back(
                    {group, QLatin1String(tool.Caption),
                     QKeySequence(QLatin1String(tool.Key)).toString(QKeySequence::NativeText)});
    };
    std::function<void(const QMenu*, const QString&)> walk = [&](const QMenu* menu,
                                                                 const QString& group) {
        if (menu == Tools1)
            tools(group);
        for (const QAction* a : menu->actions()) {
            if (a->isSeparator() || !a->isVisible() ||
                (menu == Tools1 && a->actionGroup() == ToolActions1))
                continue;
            // Recent Files holds the files opened last, not commands: it is one entry, whose
            // items are chosen by their digits.
            if (a->menu() && a->menu() == RecentFiles1)
                entries.push_back({group, Plain(a->text()), QStringLiteral("1 ... 0 in the list")});
            else if (a->menu())
                walk(a->menu(), group + QStringLiteral(" > ") + Plain(a->menu()->title()));
            else
                entries.push_back({group, Plain(a->text()), KeysOf(a)});
        }
    };
    for (const QAction* a : MainMenu1->actions()) {
        if (a->isSeparator() || !a->isVisible())
            continue;
        if (a->menu())
            walk(a->menu(), Plain(a->menu()->title()));
        else // a menu-bar item that is itself a command (Help shows the About box)
            entries.push_back({Plain(a->text()), Plain(a->text()), KeysOf(a)});
    }
    return entries;
}

void TForm1::CommandList1Click(QObject*) {
    if (!CommandsDlg1)
        CommandsDlg1 = new TCommandsDlg(this);
    CommandsDlg1->SetEntries(CommandEntries());
    CommandsDlg1->ShowModal();
}
