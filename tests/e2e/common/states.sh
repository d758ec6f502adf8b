# What the program reports of its states when PICTAVO_TEST_STATES is set (app/TestStates.h):
# lines "pictavo-state: WHAT CLASS NAME" on its standard error. The sourcing script starts the
# program with the variable set and its standard error in the file STATES_LOG.

# state_is 'CLASS NAME' WHAT: the program's last report of that pair (shown or hidden, active
# or inactive, enabled or disabled) about the object is WHAT. CLASS and NAME are extended
# regular expressions ("[^ ]+ Form1"; NAME "-" for an object without a name).
state_is() {
    local object=$1 want=$2 pair last
    case $want in
    shown | hidden) pair='shown|hidden' ;;
    active | inactive) pair='active|inactive' ;;
    enabled | disabled) pair='enabled|disabled' ;;
    *) echo "state_is: no such state: $want" >&2; return 2 ;;
    esac
    last=$(grep -a -E "^pictavo-state: ($pair) $object\$" "$STATES_LOG" 2>/dev/null | tail -1)
    [ "${last#pictavo-state: }" != "$last" ] && [ "$(echo "$last" | cut -d' ' -f2)" = "$want" ]
}

# state_reported 'CLASS NAME' WHAT: the program has reported WHAT about the object at least
# once.
state_reported() {
    grep -a -q -E "^pictavo-state: $2 $1\$" "$STATES_LOG" 2>/dev/null
}

# no_completion_list: no completion list of a text field (the file dialogs' name field has
# one) is up: every one the program showed it has hidden again.
no_completion_list() {
    ! state_reported 'QListView [^ ]+' shown || state_is 'QListView [^ ]+' hidden
}
