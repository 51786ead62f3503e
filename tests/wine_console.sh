#!/usr/bin/env bash
# random-text.exe on a Windows console, which Wine gives a program on a terminal: the Russian
# sets' description shows as the program writes it to a pipe. Usage: wine_console.sh RANDOM_TEXT.EXE
set -euo pipefail
export WINEDEBUG=${WINEDEBUG:--all}

piped=$(wine "$1" --list-sets)
# A UTF-8 terminal, whatever the caller's locale: Wine writes the console in the locale's
# character set. The terminal's text without the console's cursor sequences and the terminal's CRs.
shown=$(LC_ALL=C.UTF-8 script -qec "stty cols 300 rows 60; wine '$1' --list-sets" /dev/null </dev/null |
    sed -e 's/\x1b\[[0-9;?]*[A-Za-z]//g' -e 's/\r//g')
if [ -z "$piped" ] || [ "$shown" != "$piped" ]; then
    echo "FAIL: through a pipe: $(head -c 200 <<<"$piped")" >&2
    echo "FAIL: on the console: $(head -c 200 <<<"$shown")" >&2
    exit 1
fi
echo "console: the UTF-8 shown as written"
