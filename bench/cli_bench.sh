#!/usr/bin/env bash
# Times random-text against the usual shell ways of making random text, in one run on one
# machine, and prints the table. Usage: bench/cli_bench.sh [path/to/random-text]
# Needs GNU time and pwgen (apt-get install time pwgen).
set -euo pipefail
cd "$(dirname "$0")/.."
program=$(realpath "${1:-build/release/cli/random-text}")
export LC_ALL=C.UTF-8
for tool in /usr/bin/time pwgen shuf tr; do
    command -v "$tool" >/dev/null || { echo "cli_bench.sh needs $tool" >&2; exit 1; }
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
printf 'абвгдеёжзийклмнопрстуфхцчшщъыьэюяАБВГДЕЁЖЗИЙКЛМНОПРСТУФХЦЧШЩЪЫЬЭЮЯ' |
    sed 's/./&\n/g' | sed '/^$/d' >"$work/russian_letters"
[ "$(wc -l <"$work/russian_letters")" -eq 66 ]

# The median of three runs of a shell command: "seconds peak_kib".
measure() {
    local i
    for i in 1 2 3; do
        /usr/bin/time -f '%e %M' -o "$work/time" bash -c "$1" >/dev/null
        cat "$work/time"
    done | sort -n | sed -n 2p
}

row() {  # what, our command, their command
    local ours theirs
    ours=$(measure "$2")
    theirs=$(measure "$3")
    awk -v what="$1" -v o="${ours% *}" -v t="${theirs% *}" -v m="${ours#* }" \
        'BEGIN { gsub(/\|/, "\\|", what); printf "| %s | %.2f s | %.2f s | %.1fx | %.1f MiB |\n", what, o, t, t / o, m / 1024 }'
}

echo "| work | random-text | other tool | speed-up | random-text peak RSS |"
echo "|---|---|---|---|---|"
row "10^8 en- vs tr -dc '[:graph:]' </dev/urandom | head -c 10^8" \
    "'$program' -s en- 100000000" \
    "tr -dc '[:graph:]' </dev/urandom | head -c 100000000"
row "10^8 rulit vs shuf -r -n 10^8 over 66 letters | tr -d '\\\\n'" \
    "'$program' -s rulit 100000000" \
    "shuf -r -n 100000000 '$work/russian_letters' | tr -d '\\n'"
row "10^6 lines of 20 en- vs pwgen -s -1 20 1000000" \
    "'$program' -n 1000000 20" \
    "pwgen -s -1 20 1000000"

echo
echo "| count | peak RSS |"
echo "|---|---|"
for count in 1000000 100000000 1000000000; do
    kib=$(measure "'$program' $count")
    awk -v c="$count" -v m="${kib#* }" 'BEGIN { printf "| %s | %.2f MiB |\n", c, m / 1024 }'
done
