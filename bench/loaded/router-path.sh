# Three private network namespaces in a row, client — router — server, with the queue where it
# sits in real networks: tbf on both of the router's egress interfaces. (A host's own qdisc stays
# short under its own TCP senders, so shaping at the two ends of one veth does not fill a queue.)
#
# Sourced by the loaded-latency benchmark and its CTest check. Everything lives inside the three
# namespaces, whose names carry the caller's PID; deleting them removes all of it. Callers install
# `trap path_destroy EXIT` right after path_create.
#
#   path_permitted                   0 if namespaces, veth, forwarding and tbf can be made here, else a reason
#   path_create TAG                  make the namespaces, the two links and the routes
#   path_shape RATE QUEUE_BYTES      tbf at RATE with a queue of QUEUE_BYTES on both router egresses
#   path_in client|router|server CMD...
#   path_spawn client|router|server CMD...   in the background; pid in PATH_LAST_PID
#   path_await_listener PORT         wait (up to 10 s) until the server namespace listens on PORT
#   path_destroy                     end every process started here, delete the namespaces

source "$(dirname "${BASH_SOURCE[0]}")/../netns-permitted.sh"

PATH_CLIENT_ADDR=10.232.1.2
PATH_SERVER_ADDR=10.232.2.2
PATH_ROUTER_CLIENT_SIDE=10.232.1.1
PATH_ROUTER_SERVER_SIDE=10.232.2.1
PATH_NS_PREFIX=""
PATH_PIDS=()
PATH_LAST_PID=""

path_ns() { echo "$PATH_NS_PREFIX-$1"; }

path_in() {
    local side=$1
    shift
    ip netns exec "$(path_ns "$side")" "$@"
}

path_permitted() {
    if ! command -v ip >/dev/null || ! command -v tc >/dev/null; then
        echo "ip or tc is not installed"
        return 1
    fi
    netns_permitted path_forwarding_permitted
}

path_forwarding_permitted() {
    ip netns exec "$1" sysctl -qw net.ipv4.ip_forward=1 2>/dev/null ||
        echo "forwarding cannot be switched on in a namespace here"
}

path_create() {
    PATH_NS_PREFIX="tavrolin-$1-$$"
    local side
    for side in client router server; do
        ip netns add "$(path_ns "$side")" || return 1
        path_in "$side" ip link set lo up || return 1
    done
    # Made inside the router, each peer end placed straight into its host: the caller's
    # namespace never sees any of them.
    ip -n "$(path_ns router)" link add to-client type veth peer name eth0 netns "$(path_ns client)" || return 1
    ip -n "$(path_ns router)" link add to-server type veth peer name eth0 netns "$(path_ns server)" || return 1
    path_in router ip addr add "$PATH_ROUTER_CLIENT_SIDE/24" dev to-client || return 1
    path_in router ip addr add "$PATH_ROUTER_SERVER_SIDE/24" dev to-server || return 1
    path_in client ip addr add "$PATH_CLIENT_ADDR/24" dev eth0 || return 1
    path_in server ip addr add "$PATH_SERVER_ADDR/24" dev eth0 || return 1
    local device
    for device in to-client to-server; do path_in router ip link set "$device" up || return 1; done
    for side in client server; do path_in "$side" ip link set eth0 up || return 1; done
    path_in client ip route add default via "$PATH_ROUTER_CLIENT_SIDE" || return 1
    path_in server ip route add default via "$PATH_ROUTER_SERVER_SIDE" || return 1
    path_in router sysctl -qw net.ipv4.ip_forward=1 || return 1
    # Wire-sized packets, as a real link carries them: a 64 KiB offload burst would not fit a
    # small router queue at all.
    for side in client server; do
        path_in "$side" ip link set eth0 gso_max_segs 1 gso_max_size 1500 || return 1
        path_in "$side" ethtool -K eth0 tso off gso off gro off >/dev/null 2>&1 || true
    done
    for device in to-client to-server; do
        path_in router ethtool -K "$device" tso off gso off gro off >/dev/null 2>&1 || true
    done
}

# Bucket of 2 ms of traffic (at least 3 kB), so the queue, not the bucket, holds the backlog.
path_shape() {
    local rate=$1 queue=$2 bits burst device
    case "${rate,,}" in
        *gbit) bits=$(( ${rate%gbit} * 1000000000 )) ;;
        *mbit) bits=$(( ${rate%mbit} * 1000000 )) ;;
        *) echo "path: rate '$rate' must end in mbit or gbit" >&2; return 1 ;;
    esac
    burst=$((bits / 8 / 500))
    [ "$burst" -lt 3028 ] && burst=3028
    for device in to-client to-server; do
        path_in router tc qdisc replace dev "$device" root tbf rate "$rate" burst "$burst" limit "$queue" || return 1
    done
}

path_spawn() {
    local side=$1
    shift
    ip netns exec "$(path_ns "$side")" "$@" &
    PATH_LAST_PID=$!
    PATH_PIDS+=("$PATH_LAST_PID")
}

path_await_listener() {
    local port=$1 tries=0
    until path_in server ss -Hltn "sport = :$port" | grep -q .; do
        tries=$((tries + 1))
        [ $tries -gt 100 ] && return 1
        sleep 0.1
    done
}

path_destroy() {
    local pid side ns
    for pid in "${PATH_PIDS[@]}"; do
        kill -TERM "$pid" 2>/dev/null
        wait "$pid" 2>/dev/null
    done
    PATH_PIDS=()
    [ -n "$PATH_NS_PREFIX" ] || return 0
    for side in client router server; do
        ns=$(path_ns "$side")
        # Anything still inside our own namespaces was started by this run.
        for pid in $(ip netns pids "$ns" 2>/dev/null); do kill -KILL "$pid" 2>/dev/null; done
        ip netns del "$ns" 2>/dev/null
    done
    PATH_NS_PREFIX=""
}
