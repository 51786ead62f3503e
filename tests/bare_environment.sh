#!/usr/bin/env bash
# Usage: bare_environment.sh LOCALE COMMAND...
# Runs COMMAND with an environment as bare as a container's or a CI image's: the path, the home
# folder, the X display and the sanitizers' options, and LOCALE (such as LANG=C; "" for none).
set -euo pipefail
locale=$1
shift
kept=(PATH=/usr/local/bin:/usr/bin:/bin "HOME=${HOME:-/}")
for name in DISPLAY XAUTHORITY ASAN_OPTIONS UBSAN_OPTIONS LSAN_OPTIONS; do
    if [ -n "${!name:-}" ]; then
        kept+=("$name=${!name}")
    fi
done
[ -z "$locale" ] || kept+=("$locale")
exec env -i "${kept[@]}" "$@"
