#!/usr/bin/env bash
# Checks the device seam in the import tables of both driver builds:
#   the shipped DLL imports nothing from twhdsim.dll and only Windows system DLLs;
#   the test DLL imports exactly the device-facing functions (with LoadLibraryW and FreeLibrary, for
#   avrt.dll, and the allocator: malloc, calloc, free) from twhdsim.dll.
set -euo pipefail
objdump=$1 shipped=$2 test_build=$3

system_dlls='^(kernel32|user32|advapi32|ole32|shell32|setupapi|winmm|msvcrt)\.dll$'
device_functions='^(SetupDi[A-Za-z]+|CreateFileA|CreateFileW|DeviceIoControl|CloseHandle|mixer[A-Za-z]+|MessageBoxA|LoadLibraryW|FreeLibrary|malloc|calloc|free)$'
status=0

# Prints "dll function" for every import of a PE file.
imports() {
    "$objdump" -p "$1" | awk '
        /DLL Name:/ { dll = tolower($3); next }
        /^\s*$/ { dll = ""; next }
        dll != "" && $1 ~ /^[0-9a-f]+$/ && NF >= 3 && $2 ~ /^[0-9]+$/ { print dll, $3 }'
}

check_dlls() {
    local file=$1 allowed=$2 dll
    for dll in $(imports "$file" | cut -d' ' -f1 | sort -u); do
        if [[ ! $dll =~ $allowed ]]; then
            echo "FAIL: $(basename "$(dirname "$file")")/$(basename "$file") needs $dll"
            status=1
        fi
    done
}

check_dlls "$shipped" "$system_dlls"
if imports "$shipped" | grep -q '^twhdsim.dll '; then
    echo "FAIL: the shipped driver imports from twhdsim.dll"
    status=1
fi

check_dlls "$test_build" "$system_dlls|^twhdsim\.dll$"
sim_imports=$(imports "$test_build" | awk '$1 == "twhdsim.dll" { print $2 }')
if [[ -z $sim_imports ]]; then
    echo "FAIL: the test driver imports nothing from twhdsim.dll"
    status=1
fi
for function in $sim_imports; do
    if [[ ! $function =~ $device_functions ]]; then
        echo "FAIL: the test driver imports $function from twhdsim.dll"
        status=1
    fi
done
# Every device-facing function the shipped driver takes from Windows must come from the
# simulated codec in the test build.
for function in $(imports "$shipped" | awk '{ print $2 }'); do
    if [[ $function =~ $device_functions ]] && ! grep -qx "$function" <<<"$sim_imports"; then
        echo "FAIL: the test driver takes $function from Windows"
        status=1
    fi
done
[[ $status -eq 0 ]] && echo "import tables: shipped and test builds split at the device seam"
exit $status
