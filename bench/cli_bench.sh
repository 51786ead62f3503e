#!/usr/bin/env bash
# Times random-text against the usual shell ways of making random text, and against reading
# the kernel's generator and OpenSSL's, in one run on one machine, and prints the table.
# Usage: bench/cli_bench.sh [path/to/random-text]
# Needs GNU time, pwgen and openssl (apt-get install time pwgen openssl).
set -euo pipefail
cd "$(dirname "$0")/.."
program=$(realpath "${1:-build/release/cli/random-text}")
export LC_ALL=C.UTF-8
for tool in /usr/bin/time pwgen shuf tr openssl; do
    command -v "$tool" >/dev/null || { echo "cli_bench.sh needs $tool" >&2; exit 1; }
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
printf 'абвгдеёжзийклмнопрстуфхцчшщъыьэюяАБВГДЕЁЖЗИЙКЛМНОПРСТУФХЦЧШЩЪЫЬЭЮЯ' |
    sed 's/./&\n/g' | sed '/^$/d' >"$work/russian_letters"
[ "$(wc -l <"$work/russian_letters")" -eq 66 ]

# The median of five runs of a shell command: "seconds peak_kib", the seconds to the
# millisecond (GNU time gives hundredths only).
measure() {
    local i
    for i in 1 2 3 4 5; do
        local TIMEFORMAT=%3R
        { time /usr/bin/time -f '%M' -o "$work/peak" bash -c "$1" >/dev/null; } 2>"$work/time"
        echo "$(cat "$work/time") $(cat "$work/peak")"
    done | sort -n | sed -n 3p
}

row() {  # what, our command, their command
    local ours theirs
    ours=$(measure "$2")
    theirs=$(measure "$3")
    awk -v what="$1" -v o="${ours% *}" -v t="${theirs% *}" -v m="${ours#* }" \
        'BEGIN { gsub(/\|/, "\\|", what); printf "| %s | %.3f s | %.3f s | %.2fx | %.1f MiB |\n", what, o, t, t / o, m / 1024 }'
}

echo "| work | random-text | other tool | speed-up | random-text peak RSS |"
echo "|---|---|---|---|---|"
row "10^8 en- vs head -c 10^8 /dev/urandom (the kernel's generator read, nothing drawn)" \
    "'$program' -s en- 100000000" \
    "head -c 100000000 /dev/urandom"
row "10^8 en- vs openssl rand -base64 75000000 (10^8 characters of base64)" \
    "'$program' -s en- 100000000" \
    "openssl rand -base64 75000000"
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

# Most of the peak is libraries' code and constants, read from their files and the same pages
# for every process that maps them (libcrypto's about 3.4 MiB); what the program itself takes,
# its heap, stack and written data, is the anonymous memory.
"$program" 1_000_000_000_000 >/dev/null &
pid=$!
sleep 1
awk '/^(Rss|Anonymous):/ { kib[$1] = $2 }
    END { printf "\nWhile it streams: RSS %.2f MiB, of it anonymous %.2f MiB\n",
          kib["Rss:"] / 1024, kib["Anonymous:"] / 1024 }' "/proc/$pid/smaps_rollup"
kill "$pid"
