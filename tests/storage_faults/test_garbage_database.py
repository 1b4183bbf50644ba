"""A history file that is not a database (a user's notes, random bytes) where the program expects
tavrolin.db: every way of starting that opens the history ends at once with the start-up message
and a failure status, and the file is left exactly as it was, with nothing created beside it."""

import os
import random
import subprocess
import sys
import tempfile

BINARY = sys.argv[1]
MESSAGE = "Failed to initialise database: file is not a database"

CONTENTS = {
    "notes": b"these are my notes, not a database\n" * 40,
    "random bytes": random.Random(15201).randbytes(8192),
}


def start_ups():
    """The command lines that open the history first, as far as this build has them."""
    help_text = subprocess.run([BINARY, "--help"], capture_output=True, text=True, timeout=30).stdout
    has = lambda name: f"\n  {name}" in help_text
    lines = []
    if has("web"):
        lines += [["web", "--listen", "127.0.0.1:0"], []]  # no display: the browser face
    if has("history"):
        lines += [["history"], ["history", "--csv"]]
    return lines


def main():
    lines = start_ups()
    if not lines:
        print("this build has no command that opens the history")
        return 77
    failures = []
    for label, content in CONTENTS.items():
        for args in lines:
            with tempfile.TemporaryDirectory() as home:
                data_dir = os.path.join(home, "net.tavrolin.Tavrolin")
                os.makedirs(data_dir)
                path = os.path.join(data_dir, "tavrolin.db")
                with open(path, "wb") as f:
                    f.write(content)
                env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
                env.update(XDG_DATA_HOME=home, TAVROLIN_LOG="debug", TAVROLIN_LOG_STYLE="never")
                what = f"{label}, tavrolin {' '.join(args)}"
                try:
                    run = subprocess.run([BINARY, *args], env=env, capture_output=True, text=True,
                                         timeout=30, stdin=subprocess.DEVNULL)
                except subprocess.TimeoutExpired:
                    failures.append(f"{what}: still running after 30 s")
                    continue
                if run.returncode != 1:
                    failures.append(f"{what}: exit status {run.returncode}, expected 1")
                if MESSAGE not in run.stderr:
                    failures.append(f"{what}: stderr lacks {MESSAGE!r}: {run.stderr[-400:]!r}")
                if "Tavrolin interface:" in run.stdout:
                    failures.append(f"{what}: offered the interface anyway")
                with open(path, "rb") as f:
                    if f.read() != content:
                        failures.append(f"{what}: the file was changed")
                if sorted(os.listdir(data_dir)) != ["tavrolin.db"]:
                    failures.append(f"{what}: left {sorted(os.listdir(data_dir))}")
    for failure in failures:
        print("FAIL", failure)
    if not failures:
        print(f"all {len(CONTENTS) * len(lines)} start-ups refused the file and left it alone")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
