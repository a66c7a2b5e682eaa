#!/usr/bin/env bash
# Checks that the shipped driver carries no debug information of its own and that its
# .gnu_debuglink names a file beside it whose CRC matches, holding the DWARF sections.
set -euo pipefail
objdump=$1 shipped=$2
status=0

sections() { "$objdump" -h "$1" | awk '$1 ~ /^[0-9]+$/ { print $2 }'; }

if debug_sections=$(sections "$shipped" | grep '^\.debug_'); then
    echo "FAIL: the shipped driver keeps its debug sections:" $debug_sections
    status=1
fi
if ! sections "$shipped" | grep -qx '\.gnu_debuglink'; then
    echo "FAIL: the shipped driver has no .gnu_debuglink section"
    exit 1
fi

# objdump looks for the linked file in the working directory too: run it from an empty one,
# so that only the DLL's own folder can supply it. It reports a file only when its CRC matches.
empty=$(mktemp -d)
trap 'rm -rf "$empty"' EXIT
links=$(cd "$empty" && "$objdump" --dwarf=links "$shipped" 2>&1)
name=$(sed -n 's/^ *Separate debug info file: //p' <<<"$links")
expected=$(realpath "$(dirname "$shipped")")/$name
if [[ -z $name ]]; then
    echo "FAIL: the debug link names no file"
    exit 1
fi
if ! grep -qxF "$shipped: Found separate debug info file: $expected" <<<"$links"; then
    echo "FAIL: $expected is missing or does not match the shipped driver:"
    echo "$links"
    exit 1
fi
if ! sections "$expected" | grep -qx '\.debug_info'; then
    echo "FAIL: $expected holds no .debug_info section"
    status=1
fi
[[ $status -eq 0 ]] && echo "debug link: the shipped driver is stripped; its debug information is in $name"
exit $status
