#!/usr/bin/env bash
# Usage: wayland_session.sh COMMAND [ARGUMENT...]
# Runs COMMAND against a Weston of its own, with a private runtime folder, as a Qt Wayland
# client; Weston is stopped afterwards. Exits with COMMAND's status. When Weston runs in a window
# on an X server, COMMAND finds that server in $COMPOSITOR_DISPLAY, to send Weston's own keys.
set -u
runtime=$(mktemp -d)
chmod 700 "$runtime"
export XDG_RUNTIME_DIR=$runtime WAYLAND_DISPLAY=wayland-test QT_QPA_PLATFORM=wayland
# Weston's headless backend has no seat, and without one no Wayland client can use the
# clipboard; on an X server Weston's X11 backend gives it one.
backend=headless-backend.so
[ -n "${DISPLAY:-}" ] && backend=x11-backend.so
display=${DISPLAY:-}
export COMPOSITOR_DISPLAY=$display
unset DISPLAY
DISPLAY=$display weston --backend=$backend --socket="$WAYLAND_DISPLAY" --idle-time=0 \
    --log="$runtime/weston.log" &
weston=$!
for _ in $(seq 100); do
    [ -S "$runtime/$WAYLAND_DISPLAY" ] && break
    sleep 0.1
done
"$@"
status=$?
kill "$weston"
wait "$weston" 2>/dev/null
[ "$status" -eq 0 ] || cat "$runtime/weston.log" >&2
rm -rf "$runtime"
exit "$status"
