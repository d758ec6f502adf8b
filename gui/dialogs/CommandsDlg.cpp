/*
 * Shows commands and their keys as a two-column tree with one bold heading for each group. The
 * constructor builds an empty list and a Close button; SetEntries then fills the list and sizes it
 * to its contents and the screen. It can be called again, as it clears the old rows first.
 */
#include "dialogs/CommandsDlg.h"

#include <QDialogButtonBox>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QTreeWidget>
#include <QVBoxLayout>

TCommandsDlg::TCommandsDlg(QWidget* owner) : TDialog(owner) {
    setObjectName(QStringLiteral("CommandsDlg"));
    setWindowTitle(QStringLiteral("Commands and Keys"));
    auto* note = new QLabel(
        QStringLiteral("Tool keys work while the picture has the focus (click it first)."), this);
    note->setWordWrap(true);
    List = new QTreeWidget(this);
    List->setObjectName(QStringLiteral("CommandList"));
    List->setColumnCount(2);
    List->setHeaderLabels({QStringLiteral("Command"), QStringLiteral("Keys")});
    List->setRootIsDecorated(false);
    // The user cannot fold or unfold groups, so SetEntries has to expand them itself.
    List->setItemsExpandable(false);
    List->setUniformRowHeights(true);
    List->header()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    List->header()->setStretchLastSection(true);

    auto* buttons = new QDialogButtonBox(this);
    OKBtn = buttons->addButton(QStringLiteral("Close"), QDialogButtonBox::AcceptRole);
    OKBtn->setObjectName(QStringLiteral("OKBtn"));

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(note);
    layout->addWidget(List, 1);
    layout->addWidget(buttons);
    BindButtons();
    OKBtn->setDefault(true);
}

void TCommandsDlg::SetEntries(const std::vector<TEntry>& entries) {
    List->clear();
    // A vector searched by name, not a sorted map, keeps the groups in the order they first
    // appear. Entries of one group need not be adjacent.
    std::vector<std::pair<QString, QTreeWidgetItem*>> groups;
    for (const TEntry& e : entries) {
        QTreeWidgetItem* group = nullptr;
        for (const auto& [name, item] : groups)
            if (name == e.Group)
                group = item;
        if (!group) {
            // Passing List as the parent appends the item and gives the tree its ownership;
            // clear() deletes it later.
            group = new QTreeWidgetItem(List, {e.Group});
            QFont bold = group->font(0);
            bold.setBold(true);
            group->setFont(0, bold);
            // Enabled but not selectable, so a heading cannot be picked like a command.
            group->setFlags(Qt::ItemIsEnabled);
            groups.emplace_back(e.Group, group);
        }
        new QTreeWidgetItem(group, {e.Command, e.Keys});
    }
    List->expandAll();
    // Tall enough for many rows, never beyond the screen (at any scale); the layout gives the
    // window the list's size.
    const QScreen* screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
    const QRect room = screen ? screen->availableGeometry() : QRect(0, 0, 1024, 768);
    // Headings take a row too: 5 groups with 60 entries make 65 rows, and the height below adds 2
    // spare ones.
    const int rows = List->topLevelItemCount() + int(entries.size());
    const int rowHeight = List->fontMetrics().height() + 2;
    List->resizeColumnToContents(0);
    const int width = List->columnWidth(0) + List->fontMetrics().horizontalAdvance(
                                                 QStringLiteral("Ctrl+Shift+Alt+W, Ctrl+Shift+Z"));
    // The margins leave room for the frame, note and button: on a 1024 x 768 area the list asks
    // for at most 944 x 568.
    List->setMinimumSize(std::min(room.width() - 80, width),
                         std::min(room.height() - 200, rowHeight * (rows + 2)));
}
