#!/bin/sh
# A shared library defines exactly the functions it exports.
# Usage: exported_symbols.sh LIBRARY NAME...
set -eu
library=$1
shift
actual=$(nm -D --defined-only "$library" | awk '{print $NF}' | sort)
expected=$(printf '%s\n' "$@" | sort)
if [ "$actual" != "$expected" ]; then
    printf '%s: defined dynamic symbols:\n%s\n' "$library" "$actual" >&2
    exit 1
fi
