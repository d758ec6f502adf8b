// The window of commands and keys: F1 and its menu item open it, Escape and Enter close it, and
// it lists every command of the menus with every key it has (those made by any part of the
// window included) and every tool of the tool table with its key; Help still shows the About
// box.
#include <QApplication>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>

#include <functional>
#include <set>

#include "InputFixture.h"
#include "dialogs/CommandsDlg.h"
#include "dialogs/Unit2.h"
#include "editing/Tools.h"
#include "toolkit/RecentFiles.h"

namespace {

class CommandListTest : public InputTest {
  protected:
    void SetUp() override {
        InputTest::SetUp();
        TBitmap picture;
        FillPattern(picture, 30, 20, pf24bit, 4);
        LoadPicture(picture);
        Form1->activateWindow();
        (void)QTest::qWaitForWindowActive(Form1);
    }

    // Opens the window with the key and reads what it lists: "group|command|keys" lines.
    std::set<QString> ListedByF1() {
        std::set<QString> listed;
        bool shown = false;
        WhenModal([&listed, &shown](QWidget* w) {
            auto* dlg = qobject_cast<TCommandsDlg*>(w);
            ASSERT_NE(dlg, nullptr);
            shown = true;
            QTreeWidget* list = dlg->List;
            for (int g = 0; g < list->topLevelItemCount(); ++g) {
                const QTreeWidgetItem* group = list->topLevelItem(g);
                for (int i = 0; i < group->childCount(); ++i)
                    listed.insert(group->text(0) + '|' + group->child(i)->text(0) + '|' +
                                  group->child(i)->text(1));
            }
            EXPECT_TRUE(w->geometry().intersects(w->screen()->availableGeometry()));
            TypeKey(Qt::Key_Escape);
        });
        TypeKey(Qt::Key_F1);
        Idle();
        EXPECT_TRUE(shown) << "F1 showed no window of commands";
        return listed;
    }
};

QString Keys(const QAction* a) {
    QStringList keys;
    for (const QKeySequence& k : a->shortcuts())
        keys << k.toString(QKeySequence::NativeText);
    return keys.join(QStringLiteral(", "));
}

TEST_F(CommandListTest, EveryMenuCommandWithAKeyAndEveryToolAreListed) {
    // A command another part of the window adds later shows too.
    auto* late = Form1->Edit1->addAction(QStringLiteral("A Late &Command"));
    late->setShortcut(QKeySequence(QStringLiteral("Ctrl+Alt+Shift+L")));
    // Recent Files, filled once with a file, is one entry: its files are not commands.
    RecentFiles::Add(QStringLiteral("/nowhere/listed-file.png"));
    emit Form1->findChild<QMenu*>(QStringLiteral("RecentFiles1"))->aboutToShow();
    const std::set<QString> listed = ListedByF1();
    EXPECT_TRUE(listed.count(QStringLiteral("File|Recent Files|1 ... 0 in the list")));
    EXPECT_TRUE(listed.count(QStringLiteral("File|Print...|Ctrl+P")));
    EXPECT_TRUE(listed.count(QStringLiteral("File|Properties|Alt+Return")));
    for (const QString& line : listed)
        EXPECT_FALSE(line.contains(QStringLiteral("listed-file"))) << line.toStdString();
    RecentFiles::Clear();
    ASSERT_FALSE(listed.empty());
    auto listedAnywhere = [&listed](const QString& command, const QString& keys) {
        for (const QString& line : listed) {
            const QStringList parts = line.split('|');
            if (parts.value(1) == command && parts.value(2) == keys)
                return true;
        }
        return false;
    };
    int withKeys = 0;
    std::function<void(const QMenu*)> walk = [&](const QMenu* menu) {
        for (const QAction* a : menu->actions()) {
            if (a->menu()) {
                walk(a->menu());
            } else if (!a->isSeparator() && !a->shortcuts().isEmpty()) {
                ++withKeys;
                EXPECT_TRUE(listedAnywhere(QString(a->text()).remove('&'), Keys(a)))
                    << menu->title().toStdString() << " > " << a->text().toStdString() << " "
                    << Keys(a).toStdString();
            }
        }
    };
    for (const QAction* a : Form1->MainMenu1->actions())
        if (a->menu())
            walk(a->menu());
    EXPECT_GT(withKeys, 20);
    EXPECT_TRUE(listed.count(QStringLiteral("Edit|A Late Command|Ctrl+Alt+Shift+L")));
    EXPECT_TRUE(listed.count(QStringLiteral("Edit|Paste as New Picture|Ctrl+Alt+V")));
    EXPECT_TRUE(listed.count(QStringLiteral("Tools|Commands and Keys...|F1")));
    EXPECT_TRUE(listed.count(QStringLiteral("Help|Help|")));
    for (const TToolEntry& tool : ToolTable()) {
        if (*tool.Key) {
            EXPECT_TRUE(listed.count(
                QStringLiteral("Tools|") + QLatin1String(tool.Caption) + '|' +
                QKeySequence(QLatin1String(tool.Key)).toString(QKeySequence::NativeText)))
                << tool.Caption;
        }
    }
    delete late;
}

// The menu item opens it as well, and Enter closes it; Help and its tool button still show the
// About box.
TEST_F(CommandListTest, TheMenuItemOpensItAndHelpStillShowsTheAboutBox) {
    QAction* item = Form1->findChild<QAction*>(QStringLiteral("CommandList1"));
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->shortcut(), QKeySequence(Qt::Key_F1));
    auto* tools = Form1->findChild<QMenu*>(QStringLiteral("Tools1"));
    ASSERT_NE(tools, nullptr);
    EXPECT_EQ(tools->actions().last(), item);
    QWidget* shown = nullptr;
    WhenModal([&shown](QWidget* w) {
        shown = w;
        TypeKey(Qt::Key_Return);
    });
    item->trigger();
    Idle();
    EXPECT_NE(qobject_cast<TCommandsDlg*>(shown), nullptr);
    EXPECT_FALSE(shown && shown->isVisible());

    shown = nullptr;
    WhenModal([&shown](QWidget* w) {
        shown = w;
        TypeKey(Qt::Key_Return);
    });
    Form1->Help1->trigger();
    Idle();
    EXPECT_EQ(shown, HelpDlg);
    ASSERT_TRUE(errors.isEmpty()) << errors.join('\n').toStdString();
}

} // namespace
