# A private home for the programs a namespace check starts: their history, their settings and a
# system bus address that leads nowhere, all removed at exit together with the namespaces, which
# the caller's TEARDOWN function removes.
#   sandbox_enter TEARDOWN      sets SANDBOX and the exit traps
sandbox_enter() {
    SANDBOX_TEARDOWN=$1
    SANDBOX=$(mktemp -d)
    export XDG_DATA_HOME=$SANDBOX/data HOME=$SANDBOX/home
    export DBUS_SYSTEM_BUS_ADDRESS=unix:path=$SANDBOX/no-system-bus
    mkdir -p "$XDG_DATA_HOME" "$HOME"
    trap sandbox_leave EXIT
    trap 'exit 130' INT TERM
}

sandbox_leave() {
    "$SANDBOX_TEARDOWN"
    rm -rf "$SANDBOX"
}

# For the checks over a client — router — server path (bench/loaded/router-path.sh, sourced
# first): skips with the reason where namespaces are not permitted, else makes the path NAME in a
# sandbox that removes it at exit.
#   router_path_enter "the retransmission check" NAME
router_path_enter() {
    local reason
    if ! reason=$(path_permitted); then
        echo "SKIPPED: $1 needs private network namespaces: $reason"
        exit 77
    fi
    sandbox_enter path_destroy
    path_create "$2" || { echo "FAILED: could not create the namespaces"; exit 1; }
}
