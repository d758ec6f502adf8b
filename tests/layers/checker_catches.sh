#!/bin/bash
# The layer check itself: on small trees of its own it must pass a sound one and fail each
# kind of breach.
#   checker_catches.sh CHECK_LAYERS_SCRIPT QT_WIDGETS_INCLUDE_DIR
set -u
check=${1:?check script}
widgets=${2:?QtWidgets include folder}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The sound tree: every folder including only the ones below it.
make_tree() {
    local t=$1
    mkdir -p "$t"/core/{base,bitmap,ops,files,editing} "$t"/gui/{toolkit,forms,dialogs,mainwindow} \
        "$t"/app/cli
    echo '#pragma once' >"$t/core/base/Exception.h"
    printf '#include "base/Exception.h"\n#include <QImage>\n' >"$t/core/bitmap/TBitmap.h"
    printf '#include "bitmap/TBitmap.h"\n' >"$t/core/ops/Kernels.h"
    printf '#include "ops/Kernels.h"\n' >"$t/core/files/BmpReader.h"
    printf '#include "bitmap/TBitmap.h"\n' >"$t/core/editing/EditorState.h"
    printf '#include <QWidget>\n#include "bitmap/TBitmap.h"\n' >"$t/gui/toolkit/TImage.h"
    printf '<ui><header>toolkit/TImage.h</header></ui>\n' >"$t/gui/forms/Unit2.ui"
    printf '#include "toolkit/TImage.h"\n#include "ui_Unit2.h"\n' >"$t/gui/dialogs/Unit2.h"
    printf '#include "dialogs/Unit2.h"\n' >"$t/gui/mainwindow/Unit1.h"
    printf '#include "Application.h"\n#include "mainwindow/Unit1.h"\n' >"$t/app/main.cpp"
    echo '#pragma once' >"$t/app/Application.h"
    printf '#include "files/BmpReader.h"\n' >"$t/app/cli/Cli.cpp"
}

# name | file to add | its content
cases=(
    'a widget header in the core|core/bitmap/Bad.cpp|#include <QWidget>'
    'a QtWidgets path in the core|core/files/Bad.cpp|#include <QtWidgets/QDialog>'
    'a widget header by file name|core/ops/Bad.h|#include <qapplication.h>'
    'the core including the gui|core/editing/Bad.cpp|#include "toolkit/TImage.h"'
    'the core including a layout|core/bitmap/Bad.h|#include "ui_Unit2.h"'
    'the core including app|core/base/Bad.h|#include "Application.h"'
    'a lower core folder including a higher one|core/bitmap/Bad.cpp|#include "files/BmpReader.h"'
    'siblings including each other|core/files/Bad.cpp|#include "editing/EditorState.h"'
    'the gui including app|gui/mainwindow/Bad.cpp|#include "Application.h"'
    'a dialog including the main window|gui/dialogs/Bad.cpp|#include "mainwindow/Unit1.h"'
    'the toolkit including a dialog|gui/toolkit/Bad.cpp|#include "dialogs/Unit2.h"'
    'a layout using a dialog|gui/forms/Bad.ui|<ui><header>dialogs/Unit2.h</header></ui>'
    'the command line tool including the gui|app/cli/Bad.cpp|#include "toolkit/TImage.h"'
    'a header that is not in the tree|core/ops/Bad.cpp|#include "nowhere/Missing.h"'
    'a folder outside the layers|core/extra/Bad.cpp|#include "base/Exception.h"'
)

failed=0
make_tree "$work/sound"
if ! bash "$check" "$work/sound" "$widgets" >/dev/null; then
    echo "FAIL: the sound tree is refused"
    bash "$check" "$work/sound" "$widgets"
    failed=1
fi
for c in "${cases[@]}"; do
    IFS='|' read -r name file content <<<"$c"
    t="$work/case$RANDOM$RANDOM"
    make_tree "$t"
    mkdir -p "$(dirname "$t/$file")"
    printf '%s\n' "$content" >"$t/$file"
    if out=$(bash "$check" "$t" "$widgets"); then
        echo "FAIL: not caught: $name"
        failed=1
    elif [[ $out != *"$file"* ]]; then
        echo "FAIL: $name: the report does not name $file: $out"
        failed=1
    fi
done
exit $failed
