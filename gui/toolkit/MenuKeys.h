#pragma once

class QMenuBar;

// Makes the menu bar reachable from the keyboard as on other desktops: Alt pressed and released
// alone marks its first menu for the arrow keys (Left and Right move along the bar, Down or
// Enter opens, Escape leaves), and F10 in its window opens the first menu. An item without a
// menu (Help) runs on Return or Down once the keys reach it. Captions stay as they are: no
// mnemonics are added.
void EnableMenuKeys(QMenuBar* bar);
