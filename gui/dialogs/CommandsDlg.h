#pragma once

#include <QString>
#include <vector>

#include "toolkit/TDialog.h"

class QPushButton;
class QTreeWidget;

// The window that lists every command with its keys, in groups (a menu, the keys of the view):
// what it lists is handed to it by the command that shows it, read from the menus and the tool
// table at that moment, so commands added anywhere show without a word here.
class TCommandsDlg : public TDialog {
    Q_OBJECT
  public:
    struct TEntry {
        QString Group;   // "Edit"
        QString Command; // "Paste as New Picture"
        QString Keys;    // "Ctrl+Alt+V", several parted by ", "; empty for none
    };

    explicit TCommandsDlg(QWidget* owner = nullptr);

    // Replaces the list; the groups keep the order of their first entries.
    void SetEntries(const std::vector<TEntry>& entries);

    QTreeWidget* List = nullptr;
    QPushButton* OKBtn = nullptr;
};
