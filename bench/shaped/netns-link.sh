# A private, shapeable link between two network namespaces: "server" and "client".
#
# Sourced by the shaped-link benchmark and the accuracy test. Everything is created inside the
# two namespaces (the veth pair, addresses, qdiscs, firewall rules), never in the caller's one, so
# deleting the namespaces removes all of it. Names carry the caller's PID, so several runs can
# coexist. Callers install `trap link_destroy EXIT` (plus INT/TERM) right after link_create.
#
#   link_permitted                   0 if namespaces, veth and tbf can be made here, else a reason
#   link_create TAG                  make both namespaces and the veth pair, addresses up
#   link_add_ipv6                    give both veth ends a unique-local IPv6 address as well
#   link_shape RATE                  tbf at RATE (e.g. 100mbit) on both ends: both directions
#   link_offload on|off              segmentation offload of the veth ends (on after link_create)
#   link_delay_start HELPER USEC     fixed delay of the client -> server direction (NFQUEUE)
#   link_delay_stop
#   link_loss_start PERCENT          random loss of PERCENT in both directions
#   link_loss_stop
#   link_spawn server|client CMD...  start CMD in the background in a namespace; pid in LINK_LAST_PID
#   link_stop PID                    end one process started by link_spawn
#   link_destroy                     end every process started here, delete both namespaces

source "$(dirname "${BASH_SOURCE[0]}")/../netns-permitted.sh"

LINK_SERVER_ADDR=10.231.0.1
LINK_CLIENT_ADDR=10.231.0.2
LINK_SERVER_ADDR6=fd00:231::1
LINK_CLIENT_ADDR6=fd00:231::2
LINK_DEVICE=veth0
LINK_SERVER_NS=""
LINK_CLIENT_NS=""
LINK_PIDS=()
LINK_DELAY_PID=""
LINK_LAST_PID=""
LINK_DELAY_QUEUE=7

link_ns_of() {
    case "$1" in
        server) echo "$LINK_SERVER_NS" ;;
        client) echo "$LINK_CLIENT_NS" ;;
        *) echo "link: unknown side '$1'" >&2; return 1 ;;
    esac
}

link_in() {
    local ns
    ns=$(link_ns_of "$1") || return 1
    shift
    ip netns exec "$ns" "$@"
}

link_permitted() {
    if ! command -v ip >/dev/null || ! command -v tc >/dev/null || ! command -v iptables >/dev/null; then
        echo "ip, tc or iptables is not installed"
        return 1
    fi
    netns_permitted link_loss_permitted
}

link_loss_permitted() {
    ip netns exec "$1" iptables -w -A INPUT -m statistic --mode random --probability 0.01 -j DROP 2>/dev/null ||
        echo "iptables (statistic match) is not usable here"
}

link_create() {
    local tag=$1
    LINK_SERVER_NS="tavrolin-$tag-s-$$"
    LINK_CLIENT_NS="tavrolin-$tag-c-$$"
    ip netns add "$LINK_SERVER_NS" || return 1
    ip netns add "$LINK_CLIENT_NS" || return 1
    # Made inside the server namespace, its peer placed straight into the client one: the
    # caller's namespace never sees either end.
    ip -n "$LINK_SERVER_NS" link add "$LINK_DEVICE" type veth peer name "$LINK_DEVICE" netns "$LINK_CLIENT_NS" || return 1
    local side addr
    for side in server client; do
        addr=$LINK_SERVER_ADDR
        [ "$side" = client ] && addr=$LINK_CLIENT_ADDR
        link_in "$side" ip addr add "$addr/24" dev "$LINK_DEVICE" || return 1
        link_in "$side" ip link set lo up || return 1
        link_in "$side" ip link set "$LINK_DEVICE" up || return 1
    done
}

# Without duplicate address detection the addresses are usable at once.
link_add_ipv6() {
    local side addr
    for side in server client; do
        addr=$LINK_SERVER_ADDR6
        [ "$side" = client ] && addr=$LINK_CLIENT_ADDR6
        link_in "$side" ip addr add "$addr/64" dev "$LINK_DEVICE" nodad || return 1
    done
}

# tbf meters offloaded packets by their wire frames (headers counted per segment), so offload
# changes nothing in the rate and saves the CPU a 1 Gbit/s link needs on a small machine. Random
# loss must hit single segments, though, not a 64 KiB offload burst: switch it off for loss.
link_offload() {
    local side
    for side in server client; do
        if [ "$1" = off ]; then
            link_in "$side" ip link set "$LINK_DEVICE" gso_max_segs 1 gso_max_size 1500 || return 1
        else
            link_in "$side" ip link set "$LINK_DEVICE" gso_max_segs 65535 gso_max_size 65536 || return 1
        fi
    done
}

# Bucket of 10 ms of traffic (at least 32 KiB), queue of 25 ms. A smaller bucket loses capacity
# whenever the qdisc timer fires late on a busy machine (tokens beyond the bucket are discarded);
# 10 ms of burst adds only 0.1 % to a 10 s average.
link_shape() {
    local rate=$1 bits burst side
    bits=$(link_rate_bits "$rate") || return 1
    burst=$((bits / 8 / 100))
    [ "$burst" -lt 32768 ] && burst=32768
    for side in server client; do
        link_in "$side" tc qdisc replace dev "$LINK_DEVICE" root tbf rate "$rate" burst "$burst" latency 25ms || return 1
    done
}

link_rate_bits() {
    local rate=${1,,}
    case "$rate" in
        *gbit) echo $(( ${rate%gbit} * 1000000000 )) ;;
        *mbit) echo $(( ${rate%mbit} * 1000000 )) ;;
        *kbit) echo $(( ${rate%kbit} * 1000 )) ;;
        *) echo "link: rate '$1' must end in kbit, mbit or gbit" >&2; return 1 ;;
    esac
}

link_spawn() {
    local side=$1
    shift
    local ns
    ns=$(link_ns_of "$side") || return 1
    ip netns exec "$ns" "$@" &
    LINK_LAST_PID=$!
    LINK_PIDS+=("$LINK_LAST_PID")
}

link_stop() {
    local pid=$1 waited=0
    kill -TERM "$pid" 2>/dev/null || return 0
    while kill -0 "$pid" 2>/dev/null && [ $waited -lt 30 ]; do
        sleep 0.1
        waited=$((waited + 1))
    done
    kill -KILL "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
    return 0
}

# The delay applies to packets arriving in the server namespace, i.e. client -> server; the round
# trip therefore grows by exactly the delay.
link_delay_start() {
    local helper=$1 usec=$2 status tries=0
    if [ ! -x "$helper" ]; then
        echo "link: delay helper '$helper' is missing (build the nfq_delay target)" >&2
        return 1
    fi
    status=$(mktemp)
    link_spawn server "$helper" "$LINK_DELAY_QUEUE" "$usec" >"$status"
    LINK_DELAY_PID=$LINK_LAST_PID
    until grep -q '^ready$' "$status"; do
        tries=$((tries + 1))
        if [ $tries -gt 50 ] || ! kill -0 "$LINK_DELAY_PID" 2>/dev/null; then
            echo "link: delay helper did not start" >&2
            rm -f "$status"
            return 1
        fi
        sleep 0.1
    done
    rm -f "$status"
    link_in server iptables -w -A INPUT -i "$LINK_DEVICE" -j NFQUEUE --queue-num "$LINK_DELAY_QUEUE"
}

link_delay_stop() {
    [ -n "$LINK_DELAY_PID" ] || return 0
    link_in server iptables -w -D INPUT -i "$LINK_DEVICE" -j NFQUEUE --queue-num "$LINK_DELAY_QUEUE"
    link_stop "$LINK_DELAY_PID"
    LINK_DELAY_PID=""
}

link_loss_probability() {
    awk -v p="$1" 'BEGIN { printf "%.6f", p / 100 }'
}

link_loss_start() {
    local probability side
    probability=$(link_loss_probability "$1")
    for side in server client; do
        link_in "$side" iptables -w -I INPUT -i "$LINK_DEVICE" -m statistic --mode random --probability "$probability" -j DROP || return 1
    done
}

link_loss_stop() {
    local probability side
    probability=$(link_loss_probability "$1")
    for side in server client; do
        link_in "$side" iptables -w -D INPUT -i "$LINK_DEVICE" -m statistic --mode random --probability "$probability" -j DROP
    done
}

link_destroy() {
    local pid ns
    for pid in "${LINK_PIDS[@]}"; do
        link_stop "$pid"
    done
    LINK_PIDS=()
    for ns in "$LINK_SERVER_NS" "$LINK_CLIENT_NS"; do
        [ -n "$ns" ] || continue
        # Anything still inside our own namespaces was started by this run (a child of a child).
        for pid in $(ip netns pids "$ns" 2>/dev/null); do
            kill -KILL "$pid" 2>/dev/null
        done
        ip netns del "$ns" 2>/dev/null
    done
    LINK_SERVER_NS=""
    LINK_CLIENT_NS=""
}
