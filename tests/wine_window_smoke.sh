#!/usr/bin/env bash
# Installs the Windows installer silently into the Wine prefix, starts the installed window on
# the X display and drives it as a user would: its title and its icon as X shows them, Copy at
# start (the Russian help text), then 500 characters of en- and Copy, each read back from the X
# clipboard; then Alt+F4, which must end the program with status 0.
# Usage: wine_window_smoke.sh INSTALLER ICON.ico
set -euo pipefail
installer=$1
icon_file=$2
export WINEDEBUG=${WINEDEBUG:--all}
export LC_ALL=C.UTF-8  # xdotool and xclip pass the Russian text through as UTF-8

fail() {
    echo "FAIL: $*" >&2
    exit 1
}
[ -f "$installer" ] || fail "no installer at $installer (cpack --preset windows makes it)"
[ -n "${DISPLAY:-}" ] || fail "needs an X display"

wine "$installer" /S
folder=$(winepath -u 'C:\Program Files\Генератор случайного текста')
program="$folder/random-text-generator.exe"
[ -f "$program" ] || fail "the installer put no program at $program"
help_text=$(wine "$folder/random-text.exe" --list-sets)

wine "$program" &
pid=$!
trap 'kill $pid 2>/dev/null || true' EXIT
window=$(timeout 60 xdotool search --sync --onlyvisible --class random-text-generator.exe |
    head -n 1) || fail "no window appeared"
[ "$(xdotool getwindowname "$window")" = "Генератор случайного текста" ] ||
    fail "window title: $(xdotool getwindowname "$window")"

# The 32 x 32 image of the window's icon as X has it (ARGB, rows top down) against the ICO's
# (BGRA, rows bottom up), as seen: the same alpha, colours within one step once weighed by it.
xprop -id "$window" -f _NET_WM_ICON 32c _NET_WM_ICON | python3 -c '
import sys
values = [int(v) for v in sys.stdin.read().split("=", 1)[1].replace(",", " ").split()]
images = {}
while values:
    width, height = values[:2]
    images[width, height] = values[2:2 + width * height]
    values = values[2 + width * height:]
ico = open(sys.argv[1], "rb").read()[6 + 16 + 40:][:32 * 32 * 4]
rows = [ico[row * 128:(row + 1) * 128] for row in reversed(range(32))]
expected = [(a, r, g, b) for row in rows for b, g, r, a in zip(*[iter(row)] * 4)]
shown = [(v >> 24, v >> 16 & 255, v >> 8 & 255, v & 255) for v in images.get((32, 32), [])]
def seen(pixel):
    return [pixel[0]] + [c * pixel[0] / 255 for c in pixel[1:]]
ok = len(shown) == len(expected) and all(
    s[0] == e[0] and max(abs(x - y) for x, y in zip(seen(s)[1:], seen(e)[1:])) <= 1
    for s, e in zip(shown, expected))
sys.exit(0 if ok else 1)' "$icon_file" || fail "the window's icon is not the one in $icon_file"

clipboard() {
    xclip -o -selection clipboard 2>/dev/null || true
}
# Waits up to 10 s for the clipboard to hold what the predicate accepts.
await_clipboard() {
    local tries
    for tries in $(seq 100); do
        "$@" "$(clipboard)" && return 0
        sleep 0.1
    done
    return 1
}
is_help() { [ "$1" = "$help_text" ]; }
# 500 characters, none outside en- (letters, digits, punctuation, no space), and not a few
# repeated.
is_500_of_en_minus() {
    [ "${#1}" -eq 500 ] &&
        [ -z "$(printf %s "$1" | tr -d 'a-zA-Z0-9!@#$%^&*()_+=[]{};:",./<>?'"'"'-')" ] &&
        [ "$(printf %s "$1" | fold -w 1 | sort -u | wc -l)" -gt 40 ]
}

xdotool windowfocus --sync "$window"
# The focus starts on the set list: Tab to the count field, Generate, Copy.
xdotool key --delay 50 Tab Tab Tab space
await_clipboard is_help || fail "clipboard after Copy at start: $(clipboard | head -c 200)"
xdotool key --delay 50 shift+Tab shift+Tab
xdotool type --delay 50 500
xdotool key --delay 50 Tab space Tab space
await_clipboard is_500_of_en_minus || fail "clipboard after Generate 500, Copy: $(clipboard)"

xdotool key --window "$window" alt+F4
status=0
timeout 30 tail --pid=$pid -f /dev/null || fail "the program did not end after Alt+F4"
wait $pid || status=$?
trap - EXIT
[ "$status" -eq 0 ] || fail "exit status $status after Alt+F4"
echo "installed window: title, icon, help text, 500 characters of en-, clipboard through X, exit 0"
