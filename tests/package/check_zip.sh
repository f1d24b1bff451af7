#!/usr/bin/env bash
# check_zip.sh BUILD_DIR FILE...
# Makes the Windows package of BUILD_DIR with cpack and checks that it holds exactly FILE...
# in one folder named after the package, and that every executable in it needs no DLL but
# those Windows itself has (Wine carries the same set): nothing of MinGW's runtime.
set -euo pipefail
build=$1
shift
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cpack --config "$build/CPackConfig.cmake" -G ZIP -B "$work" > "$work/cpack.log" ||
    { cat "$work/cpack.log"; exit 1; }
zips=("$work"/*.zip)
[ ${#zips[@]} -eq 1 ] || { echo "expected one zip, got: ${zips[*]}"; exit 1; }
zip=${zips[0]}
name=$(basename "$zip" .zip)
[[ $name =~ ^Zavorora-[0-9]+(\.[0-9]+)*-win64$ ]] || { echo "package named $name"; exit 1; }

expected=$(printf "$name/%s\n" "$@" | sort)
actual=$(unzip -Z1 "$zip" | grep -v '/$' | sort)
if [ "$actual" != "$expected" ]; then
    echo "the package holds:"; echo "$actual"; echo "expected:"; echo "$expected"
    exit 1
fi

system=/usr/lib/x86_64-linux-gnu/wine/x86_64-windows
unzip -q "$zip" -d "$work/unpacked"
status=0
for exe in "$work/unpacked/$name"/*.exe; do
    while read -r dll; do
        if [ ! -f "$system/${dll,,}" ]; then
            echo "$(basename "$exe") needs $dll, which Windows does not have"
            status=1
        fi
    done < <(x86_64-w64-mingw32-objdump -p "$exe" | sed -n 's/^\tDLL Name: //p')
done
exit $status
