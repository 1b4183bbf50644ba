# Whether this machine lets us build private test networks: a namespace, a veth pair and tbf, plus
# whatever the caller's own topology needs. Sourced by the namespace helpers of the benchmarks.
#
#   netns_permitted CHECK    0 if all can be made here; else prints the reason and returns 1.
#                            CHECK is a function run with a probe namespace as $1 that prints
#                            its own reason and fails when the caller's extra needs are not met.
netns_permitted() {
    local check=$1 probe="tavrolin-probe-$$-$RANDOM" reason=""
    if ! ip netns add "$probe" 2>/dev/null; then
        echo "creating a network namespace is not permitted here (needs root / CAP_SYS_ADMIN)"
        return 1
    fi
    if ! ip -n "$probe" link add p0 type veth peer name p1 2>/dev/null; then
        reason="creating a veth pair is not permitted here"
    elif ! ip -n "$probe" link set p0 up 2>/dev/null ||
         ! ip netns exec "$probe" tc qdisc add dev p0 root tbf rate 100mbit burst 16k latency 20ms 2>/dev/null; then
        reason="tc tbf is not available here"
    else
        reason=$("$check" "$probe")
    fi
    ip netns del "$probe" 2>/dev/null
    if [ -n "$reason" ]; then
        echo "$reason"
        return 1
    fi
}
