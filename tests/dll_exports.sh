#!/bin/sh
# A DLL exports exactly its functions, by their plain names, and imports
# Windows' own DLLs only: the mingw runtime (libgcc, libstdc++, winpthread)
# and every third-party library are linked in.
# Usage: dll_exports.sh OBJDUMP DLL [--renders] NAME...
#   --renders: the DLL initialises VTK's rendering modules, so it imports
#   opengl32.dll.
set -eu
objdump=$1
dll=$2
shift 2
renders=false
if [ "${1:-}" = "--renders" ]; then
    renders=true
    shift
fi
dump=$("$objdump" -p "$dll")

exports=$(printf '%s\n' "$dump" | sed -n '/^\[Ordinal\/Name Pointer\] Table/,/^$/p' |
          sed -n 's/^[[:space:]]*\[ *[0-9]*\] //p' | sort)
expected=$(printf '%s\n' "$@" | sort)
status=0
if [ "$exports" != "$expected" ]; then
    printf 'exported names:\n%s\n' "$exports" >&2
    status=1
fi

system_dlls=" advapi32.dll comctl32.dll comdlg32.dll gdi32.dll imm32.dll kernel32.dll msvcrt.dll"
system_dlls="$system_dlls ole32.dll oleaut32.dll opengl32.dll psapi.dll shell32.dll user32.dll"
system_dlls="$system_dlls version.dll winmm.dll ws2_32.dll "
imports=$(printf '%s\n' "$dump" | sed -n 's/^[[:space:]]*DLL Name: //p' | tr 'A-Z\n' 'a-z ')
[ -n "$imports" ] || { echo "no import table found" >&2; status=1; }
for name in $imports; do
    case "$system_dlls" in
        *" $name "*) ;;
        *) echo "imports a DLL that is not Windows' own: $name" >&2; status=1 ;;
    esac
done
# The module initialisation links VTK's OpenGL rendering in; without it the
# DLL would not need OpenGL at all.
if $renders; then
    case " $imports " in
        *" opengl32.dll "*) ;;
        *) echo "does not import opengl32.dll: VTK's rendering modules are missing" >&2; status=1 ;;
    esac
fi
exit $status
