#!/usr/bin/env bash
# The program's CPU while it sits idle with the caret blinking in its output area, on a fresh
# Xvfb: started, the area clicked, then its user and system time over a few seconds from /proc;
# again after pasting a row of 10,000,000 spaces, which hang at the wrap, and a word after them.
# Usage: bench/idle_cpu.sh [path/to/random-text-generator] [seconds]
# Needs xvfb-run, xdotool and xclip.
set -euo pipefail
cd "$(dirname "$0")/.."
program=$(realpath "${1:-build/release/random-text-generator}")
seconds=${2:-10}
if [ -z "${IDLE_CPU_INSIDE:-}" ]; then
    for tool in xvfb-run xdotool xclip; do
        command -v "$tool" >/dev/null || { echo "idle_cpu.sh needs $tool" >&2; exit 1; }
    done
    IDLE_CPU_INSIDE=1 exec xvfb-run -a -s "-screen 0 1280x1024x24" "$0" "$program" "$seconds"
fi

"$program" &
pid=$!
trap 'kill "$pid" 2>/dev/null || true' EXIT
window=$(xdotool search --sync --onlyvisible --pid "$pid" | head -n 1)
sleep 1
eval "$(xdotool getwindowgeometry --shell "$window")"
# The output area fills the window below the row of controls.
xdotool mousemove --window "$window" $((WIDTH / 2)) $((HEIGHT * 2 / 3)) click 1
sleep 1

# Percent of one core that the program took over `seconds` seconds.
cpu() {
    local ticks before after
    ticks=$(getconf CLK_TCK)
    before=$(awk '{ print $14 + $15 }' "/proc/$pid/stat")
    sleep "$seconds"
    after=$(awk '{ print $14 + $15 }' "/proc/$pid/stat")
    awk -v t="$((after - before))" -v hz="$ticks" -v s="$seconds" \
        'BEGIN { printf "%.2f %%\n", 100 * t / hz / s }'
}

echo "| idle, caret blinking | CPU over ${seconds} s |"
echo "|---|---|"
echo "| empty area | $(cpu) |"
{
    printf 'слово'
    head -c 10000000 /dev/zero | tr '\0' ' '
    printf 'конец'
} | xclip -selection clipboard -i
xdotool key ctrl+v
# The paste is done once the program has gone idle again.
sleep 5
echo "| a row of 10,000,000 hanging spaces | $(cpu) |"
xdotool key ctrl+a ctrl+c
sleep 2
echo "(the area held $(xclip -selection clipboard -o | wc -m) characters)"
