#!/usr/bin/env bash
# The settings a user chose in the demo's prefix outlast suites that erase the driver's settings
# and one whose installer makes menu entries, run by CTest as scripts/test runs them, from an
# environment that points WINEPREFIX at the demo's prefix and HOME at a folder of its own: the
# values read back are the ones set, and that home stays empty. What the demo's prefix held
# under the key is put back afterwards; a demo prefix made here is removed.
# Arguments: the project's root, the build folder, ctest.
set -euo pipefail
root=$1
build=$2
ctest=$3
demo_prefix=$build/wineprefix
key='HKCU\Software\AsioTwHd'
work=$(mktemp -d)
failures=0

fail() {
    echo "FAILED: $*" >&2
    failures=$((failures + 1))
}

demo_reg() { WINEPREFIX=$demo_prefix "$root/scripts/wine-run" reg "$@" </dev/null; }
# Wine's drive Z: is the root of the build machine's file system.
saved_reg="Z:${work//\//\\}\\saved.reg"

[[ -f $demo_prefix/.ready ]] && made_prefix=false || made_prefix=true
demo_reg export "$key" "$saved_reg" /y >/dev/null 2>&1 && saved=true || saved=false
restore() {
    if $made_prefix; then
        WINEPREFIX=$demo_prefix wineserver -k 2>/dev/null || true
        rm -rf "$demo_prefix" "$demo_prefix.lock"
    else
        demo_reg delete "$key" /f >/dev/null 2>&1 || true
        if $saved; then demo_reg import "$saved_reg" >/dev/null 2>&1; fi
    fi
    rm -rf "$work"
}
trap restore EXIT

# name type data, as the user's values
chosen=(
    "PreferredLatencyInMicroseconds REG_DWORD 0x1caf"
    "LogFile REG_DWORD 0x1"
)
for value in "${chosen[@]}"; do
    read -r name type data <<<"$value"
    demo_reg add "$key" /v "$name" /t "$type" /d "$data" /f >/dev/null
done

home=$work/home
mkdir "$home"
env -u XDG_CONFIG_HOME -u XDG_CACHE_HOME -u XDG_DATA_HOME -u XDG_STATE_HOME HOME="$home" WINEPREFIX="$demo_prefix" \
    "$ctest" --test-dir "$build/tests" -R '^(settings_test|allocation_test|installer_test)$' >"$work/suites.out" 2>&1 ||
    fail "the suites failed with the user's settings in the demo's prefix: $(cat "$work/suites.out")"
grep -q "100% tests passed, 0 tests failed out of 3" "$work/suites.out" ||
    fail "not the three suites ran: $(tail -3 "$work/suites.out")"

for value in "${chosen[@]}"; do
    read -r name type data <<<"$value"
    found=$(demo_reg query "$key" /v "$name" 2>/dev/null | tr -d '\r' | awk -v name="$name" '$1 == name { print $2, $3 }') || true
    [[ $found == "$type $data" ]] || fail "the demo's $name is \"${found:-gone}\", not the user's $type $data"
done

left=$(cd "$home" && find . -mindepth 1 | head -5)
[[ -z $left ]] || fail "the suites wrote into the user's home: $left"

[[ $failures == 0 ]] && echo "user settings kept: every check passed"
exit $((failures > 0))
