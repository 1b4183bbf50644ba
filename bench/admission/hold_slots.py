#!/usr/bin/env python3
"""Holds as many connection slots of a server as one address can, the way the abuse suite's
neighbour does (256 keep-alive HTTP connections and 256 slow LATENCY sessions, each asking again
every 8 s and reopened when closed), until it is sent SIGTERM.

Usage: hold_slots.py SERVER_ADDRESS SOURCE_ADDRESS READY_FILE
READY_FILE is written once the first round of connections is open; the counts are printed at the end.
"""

import os
import signal
import sys
import threading

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests", "abuse"))
import test_server_abuse as abuse  # noqa: E402


def main(argv):
    if len(argv) != 4:
        print(__doc__)
        return 2
    abuse.SERVER, abuse.SLOT_HOLDER, ready = argv[1], argv[2], argv[3]
    holder = abuse.SlotHolder()
    signal.signal(signal.SIGTERM, lambda *_: holder.stop.set())
    holding = threading.Thread(target=holder.run)
    holding.start()
    holder.first_round.wait()
    with open(ready, "w") as marker:
        marker.write("holding\n")
    while holding.is_alive():
        holding.join(0.5)
    print(f"reopened {holder.reopened} refused {holder.refused}")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
