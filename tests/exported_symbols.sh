#!/bin/sh
# The shared library defines exactly the two exported functions.
set -eu
actual=$(nm -D --defined-only "$1" | awk '{print $NF}' | sort)
expected=$(printf '%s\n' ExtractWatermarkFromModel96 FreeWatermarkString96)
if [ "$actual" != "$expected" ]; then
    printf 'defined dynamic symbols:\n%s\n' "$actual" >&2
    exit 1
fi
