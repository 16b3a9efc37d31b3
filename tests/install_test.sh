#!/bin/sh
# The installed tree on its own: the program runs, C and C++ hosts build
# against it with find_package and with pkg-config and read a watermark, and
# the Python package finds both libraries.
# Usage: install_test.sh BUILD_DIR SOURCE_DIR
set -eu
build=$1
source=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix
bits=101100111000111100001111100000111111000000111111100000001111111100000000111111111000000000110101

cmake --install "$build" --prefix "$prefix" >/dev/null
test -f "$prefix/include/meshmark.h"
test -f "$prefix/include/meshmark_api.h"
pc=$(find "$prefix" -name meshmark.pc)
libdir=$(dirname "$(dirname "$pc")")

# The program finds its library in the installed tree.
"$prefix/bin/meshmark" embed -q --sample 44100 --bits "$bits" "$work/model.ply"
"$prefix/bin/meshmark" extract "$work/model.ply" | grep -q "bits $bits"

cmake -S "$source/examples" -B "$work/hosts" -G Ninja -DCMAKE_PREFIX_PATH="$prefix" >/dev/null
cmake --build "$work/hosts" >/dev/null
PKG_CONFIG_PATH=$(dirname "$pc") cc -Wall -Werror -o "$work/c_host_pc" "$source/examples/c_host.c" \
    $(PKG_CONFIG_PATH=$(dirname "$pc") pkg-config --cflags --libs meshmark) -Wl,-rpath,"$libdir"

cd "$work"  # the hosts' report files land here
for host in hosts/c_host hosts/cpp_host c_host_pc; do
    if ! "./$host" model.ply | grep -q "bits $bits"; then
        echo "$host did not read the watermark" >&2
        exit 1
    fi
done
test "$(cat SecExWm.txt)" = "$bits"
# The API's host reads the same bits and leaves no file.
mkdir api && cd api
../hosts/c_api_host ../model.ply | grep -q "bits $bits"
test -z "$(ls -A)"
cd ..

# A name that is no text in the "C" locale is refused by each host, not a crash.
name=$(printf 'mod\303\250le.ply')
cp model.ply "$name"
for host in hosts/c_host hosts/cpp_host; do
    status=0
    LC_ALL=C "./$host" "$name" >/dev/null 2>&1 || status=$?
    if [ "$status" -ne 1 ] && [ "$status" -ne 2 ]; then
        echo "$host ended with status $status on a non-ASCII name in the C locale" >&2
        exit 1
    fi
done

# The Python package finds the installed library and program with no help.
cd "$work"
env -u MESHMARK_LIBRARY -u MESHMARK_PROGRAM PYTHONPATH="$prefix/share/meshmark/python" PYTHONDONTWRITEBYTECODE=1 \
    python3 -c 'import meshmark, sys; sys.exit(meshmark.extract("model.ply").bits != sys.argv[1])' "$bits"
env -u MESHMARK_API_LIBRARY PYTHONPATH="$prefix/share/meshmark/python" PYTHONDONTWRITEBYTECODE=1 \
    python3 -c 'import meshmark, sys; sys.exit(meshmark.read("model.ply").bits != sys.argv[1])' "$bits"
env -u MESHMARK_LIBRARY -u MESHMARK_PROGRAM PATH=/usr/bin:/bin PYTHONPATH="$prefix/share/meshmark/python" \
    PYTHONDONTWRITEBYTECODE=1 python3 -m meshmark scan -j 1 model.ply 2>/dev/null | grep -q "\"bits\": \"$bits\""

# `meshmark serve` runs from the installed tree: the package and the page beside
# the program (Debian's Python has the server's libraries).
if /usr/bin/python3 -c 'import starlette, uvicorn' 2>/dev/null; then
    "$prefix/bin/meshmark" serve --port 0 >"$work/serve.out" 2>&1 &
    server=$!
    trap 'kill "$server" 2>/dev/null || true; rm -rf "$work"' EXIT
    tries=0
    until grep -q "the page from" "$work/serve.out" || [ $tries -ge 600 ]; do sleep 0.1; tries=$((tries + 1)); done
    grep -q "reading models with $prefix/bin/meshmark, the page from $prefix/share/meshmark/python/" "$work/serve.out"
    url=$(sed -n 's|^meshmark serve: \(http://[^ ]*/\).*|\1|p' "$work/serve.out")
    /usr/bin/python3 - "$url" <<'EOF'
import sys, urllib.request
for path in ("", "static/app.js", "static/vendor/three/build/three.module.js"):
    urllib.request.urlopen(sys.argv[1] + path, timeout=30).read()
EOF
    kill -TERM "$server"
    wait "$server" || { cat "$work/serve.out"; exit 1; }
fi
