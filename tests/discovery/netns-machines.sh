#!/usr/bin/env bash
# Two "machines" for discovery tests: network namespaces joined by a veth pair, each with its own
# system D-Bus and its own Avahi daemon. Multicast stays inside the namespaces; nothing is ever
# started in the machine's main network namespace.
#
#   netns-machines.sh up ID DIR [LINK]      create machines a and b under ID, state in DIR; LINK is
#                                           "dual-stack" (the default) or "ipv6-link-local"
#   netns-machines.sh avahi-start ID DIR M  (re)start the Avahi daemon of machine M (a or b)
#   netns-machines.sh avahi-stop ID DIR M   stop it
#   netns-machines.sh run ID DIR M -- CMD...   replace this process by CMD running inside M
#   netns-machines.sh down ID DIR           kill everything inside, delete the namespaces and DIR
#   netns-machines.sh sweep                 remove what crashed earlier runs left behind
#
# Exit status 77: namespaces cannot be created here (not root, or a container that forbids it).
# Inside machine M the host name is "Studio-A.local" or "box-b", XDG_DATA_HOME is DIR/M/data,
# and the veth address is 10.77.0.1 (a) or 10.77.0.2 (b) beside the IPv6 link-local one; with
# "ipv6-link-local" the veth has only its IPv6 link-local address, as two machines joined by one
# cable without a DHCP server.
set -euo pipefail

PREFIX=tavdisc

ns_of() { echo "$1-$2"; }

host_name_of() { case "$1" in a) echo "Studio-A.local" ;; b) echo "box-b" ;; esac; }

bus_address_of() { echo "unix:path=$1/$2/bus"; }

alive() {  # a zombie counts as gone: in containers without an init nobody may reap it
    [ -e "/proc/$1" ] && ! grep -q '^State:[[:space:]]*Z' "/proc/$1/status" 2>/dev/null
}

wait_for() {  # wait_for SECONDS COMMAND...: polls until COMMAND succeeds
    local deadline=$((SECONDS + $1)); shift
    until "$@"; do
        if ((SECONDS >= deadline)); then return 1; fi
        sleep 0.1
    done
}

write_configs() {  # write_configs DIR M
    local dir="$1/$2"
    mkdir -p "$dir/data"
    cat >"$dir/dbus.conf" <<CONF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>system</type>
  <listen>unix:path=$dir/bus</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow user="*"/>
    <allow own="*"/>
    <allow send_destination="*"/>
    <allow receive_sender="*"/>
  </policy>
  <includedir>/usr/share/dbus-1/system.d</includedir>
</busconfig>
CONF
    cat >"$dir/avahi.conf" <<CONF
[server]
host-name=daemon-$2
use-ipv4=yes
use-ipv6=yes
enable-dbus=yes
ratelimit-interval-usec=1000000
ratelimit-burst=1000

[wide-area]
enable-wide-area=no

[publish]
publish-hinfo=no
publish-workstation=no
CONF
}

start_bus() {  # start_bus ID DIR M
    local dir="$2/$3"
    ip netns exec "$(ns_of "$1" "$3")" dbus-daemon --config-file="$dir/dbus.conf" --nofork --nopidfile \
        >"$dir/dbus.log" 2>&1 &
    wait_for 10 test -S "$dir/bus" || { echo "D-Bus of machine $3 did not start" >&2; return 1; }
}

avahi_start() {  # avahi_start ID DIR M
    local dir="$2/$3"
    : >"$dir/avahi.log"
    # A private /run in this process's own mount namespace (ip netns exec makes one), so the
    # daemon's pid file and socket do not meet the host's or the other machine's.
    ip netns exec "$(ns_of "$1" "$3")" env DBUS_SYSTEM_BUS_ADDRESS="$(bus_address_of "$2" "$3")" \
        sh -c 'mount -t tmpfs tmpfs /run && mkdir /run/avahi-daemon &&
               exec avahi-daemon -f "$0" --no-chroot --no-drop-root --no-rlimits' "$dir/avahi.conf" \
        >>"$dir/avahi.log" 2>&1 &
    echo $! >"$dir/avahi.pid"
    wait_for 15 grep -q "Server startup complete" "$dir/avahi.log" ||
        { echo "Avahi of machine $3 did not start:" >&2; cat "$dir/avahi.log" >&2; return 1; }
}

avahi_stop() {  # avahi_stop DIR M
    local dir="$1/$2" pid
    pid=$(cat "$dir/avahi.pid" 2>/dev/null) || return 0
    kill -TERM "$pid" 2>/dev/null || true
    wait_for 10 eval "! alive $pid" || kill -KILL "$pid" 2>/dev/null || true
    rm -f "$dir/avahi.pid"
}

in_machine() {  # in_machine ID DIR M CMD...: CMD inside M with its bus, data dir and host name
    local id="$1" dir="$2" m="$3"; shift 3
    exec ip netns exec "$(ns_of "$id" "$m")" \
        env DBUS_SYSTEM_BUS_ADDRESS="$(bus_address_of "$dir" "$m")" XDG_DATA_HOME="$dir/$m/data" \
        TAVROLIN_LOG_STYLE=never \
        unshare --uts sh -c 'hostname "$0" && exec "$@"' "$(host_name_of "$m")" "$@"
}

kill_namespace_processes() {  # kill_namespace_processes NS
    local pids
    pids=$(ip netns pids "$1" 2>/dev/null || true)
    [ -z "$pids" ] && return 0
    kill -TERM $pids 2>/dev/null || true
    wait_for 5 sh -c "[ -z \"\$(ip netns pids $1 2>/dev/null)\" ]" || {
        pids=$(ip netns pids "$1" 2>/dev/null || true)
        [ -n "$pids" ] && kill -KILL $pids 2>/dev/null || true
    }
}

down() {  # down ID DIR
    for m in a b; do
        local ns; ns=$(ns_of "$1" "$m")
        if ip netns list | grep -qw "^$ns"; then
            kill_namespace_processes "$ns"
            ip netns del "$ns" 2>/dev/null || true
        fi
    done
    [ -n "${2:-}" ] && rm -rf "$2"
    return 0
}

up() {  # up ID DIR [LINK]
    local id="$1" dir="$2" link="${3:-dual-stack}"
    for tool in ip dbus-daemon avahi-daemon unshare; do
        command -v "$tool" >/dev/null || { echo "missing $tool" >&2; exit 1; }
    done
    if ! ip netns add "$(ns_of "$id" a)" 2>/dev/null; then
        echo "cannot create network namespaces here (needs root)" >&2
        exit 77
    fi
    trap 'down "$id" "$dir"' ERR
    ip netns add "$(ns_of "$id" b)"
    ip link add veth-a netns "$(ns_of "$id" a)" type veth peer name veth-b netns "$(ns_of "$id" b)"
    local n=1
    for m in a b; do
        local ns; ns=$(ns_of "$id" "$m")
        ip -n "$ns" link set lo up
        # No duplicate address detection: the link-local address is usable at once, not seconds later.
        ip netns exec "$ns" sh -c "echo 0 >/proc/sys/net/ipv6/conf/veth-$m/accept_dad" 2>/dev/null || true
        [ "$link" = ipv6-link-local ] || ip -n "$ns" addr add "10.77.0.$n/24" dev "veth-$m"
        ip -n "$ns" link set "veth-$m" up
        n=$((n + 1))
        write_configs "$dir" "$m"
        start_bus "$id" "$dir" "$m"
        avahi_start "$id" "$dir" "$m"
    done
    trap - ERR
}

sweep() {  # namespaces of runs whose test process is gone
    for ns in $(ip netns list 2>/dev/null | awk '{print $1}' | grep "^$PREFIX-[0-9]*-[ab]$" || true); do
        local pid=${ns#"$PREFIX"-}; pid=${pid%-*}
        if ! alive "$pid"; then
            kill_namespace_processes "$ns"
            ip netns del "$ns" 2>/dev/null || true
        fi
    done
}

command="${1:-}"; shift || true
case "$command" in
    up) up "$1" "$2" "${3:-dual-stack}" ;;
    avahi-start) avahi_start "$1" "$2" "$3" ;;
    avahi-stop) avahi_stop "$2" "$3" ;;
    run) id="$1" dir="$2" m="$3"; shift 4; in_machine "$id" "$dir" "$m" "$@" ;;
    down) down "$1" "${2:-}" ;;
    sweep) sweep ;;
    *) echo "usage: see the head of $0" >&2; exit 2 ;;
esac
