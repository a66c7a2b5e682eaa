#!/usr/bin/env bash
# The host's files read back by the tools people open them with: the capture by sox and by
# libsndfile, where any warning fails; the picture by an XML parser, with the parts it must
# draw, and rendered by librsvg at its own size. And scripts/demo --help only explains: it
# registers nothing.
# Arguments: the project's root, the build's bin folder.
set -euo pipefail
root=$1
bin=$2
export WINEPREFIX=${WINEPREFIX:-$(cd "$bin/.." && pwd)/wineprefix}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0

fail() {
    echo "FAILED: $*" >&2
    failures=$((failures + 1))
}

host() { "$root/scripts/wine-run" "$bin/asiohost.exe" "$@"; }

# Wine's drive Z: is the root of the build machine's file system.
windows_path() { echo "Z:${1//\//\\}"; }
driver=$(windows_path "$bin/asiotwhd.dll")

# The number an XPath count gives in the picture.
count() { xmllint --xpath "count($2)" "$1"; }

# Session: inputs outputs [host options...]
session() {
    local inputs=$1 outputs=$2
    shift 2
    local name=$work/in$inputs-out$outputs
    local wav=$name.wav svg=$name.svg looped=$((inputs < outputs ? inputs : outputs))
    if ! TWHDSIM_INPUTS=$inputs TWHDSIM_OUTPUTS=$outputs host --dll "$driver" --seconds 0.5 \
        --wav "$(windows_path "$wav")" --svg "$(windows_path "$svg")" "$@" \
        >"$name.out" 2>&1; then
        fail "$inputs in, $outputs out: the host failed"; cat "$name.out" >&2
        return
    fi
    if [[ $* != *--dsd* ]]; then
        sox --i "$wav" >"$name.soxi" 2>"$name.soxi.err" || fail "sox --i cannot read the $inputs-channel capture"
        [[ -s $name.soxi.err ]] && fail "sox --i warns about the $inputs-channel capture: $(cat "$name.soxi.err")"
        grep -Eq "^Channels +: $inputs\$" "$name.soxi" || fail "sox sees other than $inputs channels"
        grep -Eq "^Precision +: 32-bit\$" "$name.soxi" || fail "sox sees other than 32 bits"
        sox -V2 "$wav" -n stats 2>"$name.stats" || fail "sox cannot decode the $inputs-channel capture"
        grep -q "WARN" "$name.stats" && fail "sox warns decoding the $inputs-channel capture: $(grep WARN "$name.stats")"
        sndfile-info "$wav" >"$name.info" 2>&1 || fail "sndfile-info cannot read the $inputs-channel capture"
        grep -q '\*\*\*\*' "$name.info" && fail "libsndfile warns about the $inputs-channel capture: $(grep '\*\*\*\*' "$name.info")"
        grep -Eq "^Channels +: $inputs\$" "$name.info" || fail "libsndfile sees other than $inputs channels"
    fi
    xmllint --noout "$svg" || fail "the $inputs-channel picture is not well-formed XML"
    rsvg-convert "$svg" -o "$name.png" || fail "librsvg cannot render the $inputs-channel picture"
    # A PNG's width is the big-endian word at byte 16.
    local width
    width=$(od -An -tu1 -j16 -N4 "$name.png" | awk '{ print $1 * 16777216 + $2 * 65536 + $3 * 256 + $4 }')
    [[ $width == "$(xmllint --xpath 'string(/*/@width)' "$svg")" ]] || fail "the picture renders $width wide"
    [[ $(count "$svg" '/*[local-name()="svg"]') == 1 ]] || fail "the picture's root is not an svg element"
    [[ $(count "$svg" '//*[@class="ideal"]') == 1 ]] || fail "the picture has no line at the ideal period"
    [[ $(count "$svg" '//*[@class="bar"]') -ge 1 ]] || fail "the picture has no intervals drawn"
    local traces=$looped
    [[ $* == *--dsd* ]] && traces=0
    [[ $(count "$svg" '//*[@class="recorded"]') == "$traces" ]] || fail "the picture draws other than $traces inputs"
    [[ $(count "$svg" '//*[@class="played"]') == "$traces" ]] || fail "the picture draws other than $traces outputs"
}

session 2 8
session 1 1
session 32 32
session 2 2 --dsd

demo_help=$("$root/scripts/demo" --help 2>&1) || fail "scripts/demo --help failed"
[[ $demo_help == *"usage: asiohost"* ]] || fail "scripts/demo --help shows no usage"
[[ $demo_help == *Registered* || $demo_help == *regsvr32\ could* ]] && fail "scripts/demo --help registered the driver"

[[ $failures == 0 ]] && echo "host files: every check passed"
exit $((failures > 0))
