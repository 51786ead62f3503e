#!/usr/bin/env bash
# Usage: accessibility_session.sh PROGRAM SCRIPT
# Starts PROGRAM with accessibility on, in a private D-Bus session whose accessibility bus starts
# on demand, and runs the bash SCRIPT there; SCRIPT finds the program's pid in $program and the
# driver in $driver. Exits with SCRIPT's status.
set -u
if [ -z "${IN_ACCESSIBILITY_SESSION:-}" ]; then
    # The bus's own daemons print to the session's output; the script's output goes round them.
    exec env IN_ACCESSIBILITY_SESSION=1 dbus-run-session -- "$0" "$@" 3>&1 >/dev/null \
        2> >(grep -v '^dbus-daemon' >&2)
fi
QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 "$1" &
program=$!
driver="/usr/bin/python3 $(dirname "$0")/atspi_driver.py"
eval "$2" >&3
status=$?
kill "$program" 2>/dev/null
wait "$program" 2>/dev/null
exit "$status"
