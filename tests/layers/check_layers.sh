#!/bin/bash
# Checks the include structure of the source tree: every file under core/, gui/ and app/ may
# include only the folders its layer sits on (the table below, which has no cycle), core/
# includes no Qt Widgets header, and no file includes a header that is not in the tree
# under the name it uses.
#
#   check_layers.sh SOURCE_ROOT QT_WIDGETS_INCLUDE_DIR
#
# Prints every offending include as FILE:LINE: what is wrong, and fails when there is one.
set -u
root=${1:?source root}
widgets_dir=${2:?the QtWidgets include folder}
cd "$root" || exit 2

# The folders each folder may include, besides itself. Layers: core (base, bitmap, ops, then
# files and editing), then gui (toolkit, the layouts in forms, the dialogs, the main window),
# then app. pictavo-cli in app/cli is built on the core alone.
declare -A allowed=(
    [core/base]=""
    [core/bitmap]="core/base"
    [core/ops]="core/base core/bitmap"
    [core/files]="core/base core/bitmap core/ops"
    [core/editing]="core/base core/bitmap core/ops"
    [gui/toolkit]="core/base core/bitmap core/ops core/files core/editing"
    [gui/forms]="gui/toolkit"
    [gui/dialogs]="core/base core/bitmap core/ops core/files core/editing gui/toolkit gui/forms"
    [gui/mainwindow]="core/base core/bitmap core/ops core/files core/editing gui/toolkit gui/forms gui/dialogs"
    [app]="core/base core/bitmap core/ops core/files core/editing gui/toolkit gui/forms gui/dialogs gui/mainwindow"
    [app/cli]="core/base core/bitmap core/ops core/files core/editing"
)

# Qt's Widgets headers by name (<QWidget>, <QtWidgets/QWidget>, <qwidget.h>), leaving out the
# few names that Qt Core or Gui also provide.
declare -A widget_header=()
qt_root=$(dirname "$widgets_dir")
for f in "$widgets_dir"/*; do
    name=${f##*/}
    [[ -e $qt_root/QtGui/$name || -e $qt_root/QtCore/$name ]] || widget_header[$name]=1
done
if ((${#widget_header[@]} == 0)); then
    echo "no Qt Widgets headers found in $widgets_dir" >&2
    exit 2
fi

# The folder a quoted include names, as the include folders of the three libraries resolve
# it: beside the including file, then under core/, gui/ and app/; "ui_X.h" is the layout
# compiled from gui/forms/X.ui.
resolve() {
    local from=$1 inc=$2
    local here=${from%/*}
    if [[ -f $here/$inc ]]; then
        if [[ $inc == */* ]]; then
            dirname "$(realpath -m --relative-to=. "$here/$inc")"
        else
            echo "$here"
        fi
        return
    fi
    local base
    for base in core gui app; do
        # A header generated from NAME.in is generated into the library's build folder.
        if [[ -f $base/$inc || -f $base/$inc.in ]]; then
            local found=$base/$inc
            echo "${found%/*}"
            return
        fi
    done
    if [[ $inc =~ ^ui_(.*)\.h$ && -f gui/forms/${BASH_REMATCH[1]}.ui ]]; then
        echo gui/forms
        return
    fi
    return 1
}

failures=0
fail() {
    echo "$1"
    failures=$((failures + 1))
}

while IFS= read -r -d '' file; do
    folder=${file%/*}
    [[ $folder == gui/forms ]] || [[ -v allowed[$folder] ]] ||
        fail "$file: the folder $folder has no place in the layers"
    n=0
    while IFS= read -r line; do
        n=$((n + 1))
        # C++ includes, and the headers of the custom widgets a layout uses.
        if [[ $line =~ ^[[:space:]]*#[[:space:]]*include[[:space:]]*([\"\<])([^\"\>]+)[\"\>] ]]; then
            kind=${BASH_REMATCH[1]} inc=${BASH_REMATCH[2]}
        elif [[ $line =~ \<header\>([^\<]+)\</header\> ]]; then
            kind='"' inc=${BASH_REMATCH[1]}
        else
            continue
        fi
        if [[ $kind == '<' ]]; then
            name=${inc#QtWidgets/}
            if [[ $folder == core/* ]] && { [[ $inc == QtWidgets/* ]] || [[ -v widget_header[$name] ]]; }; then
                fail "$file:$n: the core includes the Qt Widgets header <$inc>"
            fi
            continue
        fi
        if ! target=$(resolve "$file" "$inc"); then
            fail "$file:$n: \"$inc\" is not a header of the tree"
            continue
        fi
        [[ $target == "$folder" ]] && continue
        if [[ " ${allowed[$folder]-} " != *" $target "* ]]; then
            fail "$file:$n: $folder includes $target (\"$inc\")"
        fi
    done <"$file"
done < <(find core gui app -type f \( -name '*.h' -o -name '*.cpp' -o -name '*.ui' \) -print0 | sort -z)

if ((failures > 0)); then
    echo "$failures include(s) break the layers"
    exit 1
fi
echo "the layers hold"
