#!/usr/bin/env bash
# A shaped link between two private network namespaces for the device page's end-to-end test:
# `tavrolin serve` in one, the browser (and `tavrolin test` for comparison) in the other.
#
#   device-link.sh up BIN RATE     prints one line "SERVER_NS CLIENT_NS SERVER_ADDR" once serve answers,
#                                  or the reason it cannot be made here (exit 3)
#   device-link.sh down SERVER_NS CLIENT_NS
set -uo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../../../bench/shaped/netns-link.sh"

up() {
    local bin=$1 rate=$2 reason data
    if ! reason=$(netns_permitted link_tbf_only); then
        echo "$reason"
        exit 3
    fi
    link_create devpage || { down "$LINK_SERVER_NS" "$LINK_CLIENT_NS"; exit 1; }
    link_shape "$rate" || { down "$LINK_SERVER_NS" "$LINK_CLIENT_NS"; exit 1; }
    data=$(mktemp -d /tmp/tavrolin-devpage.XXXXXX)
    # Detached from this script: it outlives it and is ended by `down`, which ends everything
    # running in the namespaces.
    ip netns exec "$LINK_SERVER_NS" env XDG_DATA_HOME="$data" TAVROLIN_LOG=info setsid "$bin" serve \
        >"$data/serve.log" 2>&1 </dev/null &
    local tries=0
    until link_in server ss -Hltn "sport = :15201" | grep -q .; do
        tries=$((tries + 1))
        if [ $tries -gt 100 ]; then
            cat "$data/serve.log" >&2
            down "$LINK_SERVER_NS" "$LINK_CLIENT_NS"
            exit 1
        fi
        sleep 0.1
    done
    echo "$LINK_SERVER_NS $LINK_CLIENT_NS $LINK_SERVER_ADDR"
}

link_tbf_only() { :; }

down() {
    local ns pid
    for ns in "$@"; do
        for pid in $(ip netns pids "$ns" 2>/dev/null); do kill -TERM "$pid" 2>/dev/null; done
    done
    for ns in "$@"; do
        for pid in $(ip netns pids "$ns" 2>/dev/null); do kill -KILL "$pid" 2>/dev/null; done
        ip netns del "$ns" 2>/dev/null
    done
    return 0
}

case "${1:-}" in
    up) shift; up "$@" ;;
    down) shift; down "$@" ;;
    *) echo "usage: device-link.sh up BIN RATE | down SERVER_NS CLIENT_NS" >&2; exit 2 ;;
esac
