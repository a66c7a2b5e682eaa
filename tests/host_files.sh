#!/usr/bin/env bash
# The host's files read back by the tools people open them with: the capture by sox and by
# libsndfile at every channel count, where any warning fails; the picture by an XML parser,
# with the parts it must draw, rendered by librsvg at its own size and by a browser engine
# (headless Chromium), where a render error or an empty image fails. And scripts/demo: --help
# only explains, a bad TWHDSIM_ value is explained by the host, relative paths are the user's.
# Arguments: the project's root, the build's bin folder.
set -euo pipefail
root=$1
bin=$2
# The tests' prefix, which CTest names; the demo runs there too, and its panel beside it.
export ASIOTWHD_DEMO_PREFIX=${WINEPREFIX:?names no prefix: CTest sets the tests\' own}
work=$(mktemp -d)
failures=0

# The demo registers the driver in the prefix; what the tests find there is put back at the end.
registered() { "$root/scripts/wine-run" reg query 'HKLM\SOFTWARE\ASIO\ASIO TWHDA' >/dev/null 2>&1; }
registered && was_registered=true || was_registered=false
restore() {
    $was_registered || "$root/scripts/demo" --unregister >/dev/null 2>&1 || true
    rm -rf "$work"
}
trap restore EXIT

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

# The picture as a browser shows it: Chromium loads it as an image, draws it on a canvas and
# counts the pixels drawn in a colour other than white. Prints "rendered WIDTHxHEIGHT ink N" or "render error".
browser_flags=(--headless --disable-gpu --no-first-run --disable-background-networking --disable-component-update
               --disable-sync --virtual-time-budget=10000)
[[ $(id -u) -eq 0 ]] && browser_flags+=(--no-sandbox)
browser_render() {
    local svg=$1 page=$1.html
    {
        echo '<!DOCTYPE html><html><body><pre id="result">not loaded</pre>'
        echo "<img id=\"picture\" onerror=\"document.getElementById('result').textContent = 'render error'\""
        echo " src=\"data:image/svg+xml;base64,$(base64 -w0 "$svg")\">"
        cat <<'SCRIPT'
<script>
window.onload = () => {
    const image = document.getElementById('picture');
    if (!image.naturalWidth) return;
    const canvas = document.createElement('canvas');
    canvas.width = image.naturalWidth;
    canvas.height = image.naturalHeight;
    const context = canvas.getContext('2d');
    context.drawImage(image, 0, 0);
    const pixels = context.getImageData(0, 0, canvas.width, canvas.height).data;
    let ink = 0;
    for (let i = 0; i < pixels.length; i += 4)
        if (pixels[i + 3] > 0 && (pixels[i] < 200 || pixels[i + 1] < 200 || pixels[i + 2] < 200)) ++ink;
    document.getElementById('result').textContent = 'rendered ' + canvas.width + 'x' + canvas.height + ' ink ' + ink;
};
</script></body></html>
SCRIPT
    } >"$page"
    chromium "${browser_flags[@]}" --user-data-dir="$(mktemp -d -p "$work")" --dump-dom "file://$page" 2>/dev/null |
        sed -n 's/.*<pre id="result">\([^<]*\)<\/pre>.*/\1/p'
}

# browser_check svg what: rendered at the picture's own size with something drawn.
browser_check() {
    local rendered size
    rendered=$(browser_render "$1")
    size="$(xmllint --xpath 'string(/*/@width)' "$1")x$(xmllint --xpath 'string(/*/@height)' "$1")"
    if [[ $rendered != "rendered $size ink "* ]]; then
        fail "Chromium does not render the $2 picture at $size: ${rendered:-no result}"
    elif ((${rendered##* } < 10000)); then
        fail "Chromium renders the $2 picture nearly empty: $rendered"
    fi
}

# wav_check file channels: sox and libsndfile read the capture without a warning.
wav_check() {
    local wav=$1 channels=$2 name=${1%.wav}
    sox --i "$wav" >"$name.soxi" 2>"$name.soxi.err" || fail "sox --i cannot read the $channels-channel capture"
    [[ -s $name.soxi.err ]] && fail "sox --i warns about the $channels-channel capture: $(cat "$name.soxi.err")"
    grep -Eq "^Channels +: $channels\$" "$name.soxi" || fail "sox sees other than $channels channels"
    grep -Eq "^Precision +: 32-bit\$" "$name.soxi" || fail "sox sees other than 32 bits"
    sox -V2 "$wav" -n stats 2>"$name.stats" || fail "sox cannot decode the $channels-channel capture"
    grep -q "WARN" "$name.stats" && fail "sox warns decoding the $channels-channel capture: $(grep WARN "$name.stats")"
    sndfile-info "$wav" >"$name.info" 2>&1 || fail "sndfile-info cannot read the $channels-channel capture"
    grep -q '\*\*\*\*' "$name.info" && fail "libsndfile warns about the $channels-channel capture: $(grep '\*\*\*\*' "$name.info")"
    grep -Eq "^Channels +: $channels\$" "$name.info" || fail "libsndfile sees other than $channels channels"
}

# Session: inputs outputs [host options...]
session() {
    local inputs=$1 outputs=$2
    shift 2
    local name=$work/in$inputs-out$outputs
    local wav=$name.wav svg=$name.svg looped=$((inputs < outputs ? inputs : outputs))
    local traces_of_session=$looped
    [[ $* == *--dsd* ]] && traces_of_session=0
    if ! TWHDSIM_INPUTS=$inputs TWHDSIM_OUTPUTS=$outputs host --dll "$driver" --seconds 0.5 \
        --wav "$(windows_path "$wav")" --svg "$(windows_path "$svg")" "$@" \
        >"$name.out" 2>&1; then
        fail "$inputs in, $outputs out: the host failed"; cat "$name.out" >&2
        return
    fi
    [[ $* != *--dsd* ]] && wav_check "$wav" "$inputs"
    xmllint --noout "$svg" || fail "the $inputs-channel picture is not well-formed XML"
    rsvg-convert "$svg" -o "$name.png" || fail "librsvg cannot render the $inputs-channel picture"
    # A PNG's width is the big-endian word at byte 16.
    local width
    width=$(od -An -tu1 -j16 -N4 "$name.png" | awk '{ print $1 * 16777216 + $2 * 65536 + $3 * 256 + $4 }')
    [[ $width == "$(xmllint --xpath 'string(/*/@width)' "$svg")" ]] || fail "the picture renders $width wide"
    [[ $(count "$svg" '/*[local-name()="svg"]') == 1 ]] || fail "the picture's root is not an svg element"
    [[ $(count "$svg" '//*[@class="ideal"]') == 2 ]] || fail "the picture has no line at the ideal period in each plot"
    [[ $(count "$svg" '//*[@class="result-ok"]') == 1 ]] || fail "the picture's title does not say OK"
    [[ $(count "$svg" '//*[@class="axis-title"]') == $((4 + 4 * traces_of_session)) ]] ||
        fail "the $inputs-channel picture lacks axis titles"
    browser_check "$svg" "$inputs-channel"
    [[ $(count "$svg" '//*[@class="bar"]') -ge 1 ]] || fail "the picture has no intervals drawn"
    local traces=$looped
    [[ $* == *--dsd* ]] && traces=0
    [[ $(count "$svg" '//*[@class="recorded"]') == "$traces" ]] || fail "the picture draws other than $traces inputs"
    [[ $(count "$svg" '//*[@class="played"]') == "$traces" ]] || fail "the picture draws other than $traces outputs"
    [[ $(count "$svg" '//*[@class="recorded-band"]') == "$traces" ]] || fail "the picture bands other than $traces inputs"
}

session 2 8
session 1 1
session 32 32
session 2 2 --dsd

# A host killed mid-stream, as a crash ends it, leaves a capture that reads whole up to the
# header's last update: sox and libsndfile read it without a warning, its data chunk is the rest
# of the file, and it holds what was recorded before the live line of the stream's second second.
killed=$work/killed
"$root/scripts/wine-run" "$bin/asiohost.exe" --dll "$driver" --seconds 600 --wav "$(windows_path "$killed.wav")" \
    >"$killed.out" 2>&1 &
pid=$!
for _ in $(seq 300); do
    grep -q '^ *2\.0' "$killed.out" && break
    sleep 0.1
done
grep -q '^ *2\.0' "$killed.out" || fail "the host to be killed never reached its second second: $(cat "$killed.out")"
kill -9 "$pid"
wait "$pid" 2>/dev/null || true
wav_check "$killed.wav" 2
data=$(sndfile-info "$killed.wav" | sed -n 's/^data : \([0-9]*\).*/\1/p')
[[ $data == $(($(stat -c %s "$killed.wav") - 80)) ]] ||
    fail "the killed host's capture says $data bytes of data in a file of $(stat -c %s "$killed.wav")"
((data >= 44100 * 2 * 4)) || fail "the killed host's capture holds less than its first second: $data bytes"

# The WAV writer at every channel count from 1 to 32.
mkdir "$work/counts"
if "$root/scripts/wine-run" "$bin/host_wav_counts.exe" "$(windows_path "$work/counts")"; then
    for channels in $(seq 1 32); do wav_check "$work/counts/count$channels.wav" "$channels"; done
else
    fail "host_wav_counts could not write its captures"
fi

# Sessions that missed deadlines, a few and a thousand (SWITCHES EVERY): the strip's cells count
# every miss, the heading and the title say how many, and a browser shows it.
for missed_case in "500 150" "5000 5"; do
    missed_svg=$work/missed-${missed_case// /-}.svg
    # shellcheck disable=SC2086
    if missed=$("$root/scripts/wine-run" "$bin/host_missed_picture.exe" "$(windows_path "$missed_svg")" $missed_case |
        tr -d '\r'); then
        marked=$(xmllint --xpath '//*[@class="missed"]/*[local-name()="title"]/text()' "$missed_svg" |
            grep -o '[0-9]* missed deadline' | awk '{ sum += $1 } END { print sum + 0 }')
        [[ $missed -gt 0 && $marked == "$missed" ]] ||
            fail "the $missed_case picture's strip holds $marked of the $missed missed deadlines"
        grep -q "seen by the host (red, darker where more): $missed<" "$missed_svg" ||
            fail "the $missed_case picture's heading does not count the $missed missed deadlines"
        [[ $(count "$missed_svg" '//*[@class="result-failed"]') == 1 ]] ||
            fail "the $missed_case picture's title does not say FAILED"
        browser_check "$missed_svg" "missed-deadline"
    else
        fail "host_missed_picture could not draw its $missed_case picture"
    fi
done

demo_help=$("$root/scripts/demo" --help 2>&1) || fail "scripts/demo --help failed"
[[ $demo_help == *"usage: asiohost"* ]] || fail "scripts/demo --help shows no usage"
[[ $demo_help == *"--wav build/capture.wav --svg build/capture.svg"* ]] ||
    fail "scripts/demo --help does not name the demo's own files: $demo_help"
[[ $demo_help == *Registered* || $demo_help == *regsvr32\ could* ]] && fail "scripts/demo --help registered the driver"

# A value the simulated codec does not accept: its own line once, and the host's reason.
bad=$(cd "$work" && TWHDSIM_PACING=fsat "$root/scripts/demo" --seconds 0.3 2>&1) && fail "the demo streamed with TWHDSIM_PACING=fsat"
[[ $(grep -c "TWHDSIM_PACING=fsat is not accepted" <<<"$bad") == 1 ]] || fail "the codec's line is not there once: $bad"
[[ $bad == *"regsvr32 could not"* ]] && fail "the demo blames registration for TWHDSIM_PACING=fsat"
[[ $bad == *"failed while starting up (this is not about access rights); if it said why, that is the line just above"* ]] ||
    fail "the host does not explain: $bad"

# Relative paths are taken from where the demo was started; the summary names them in full.
relative=$(cd "$work" && "$root/scripts/demo" --seconds 0.3 --wav rel.wav --csv rel.csv --svg rel.svg 2>&1) ||
    fail "the demo with relative paths failed: $relative"
for file in rel.wav rel.csv rel.svg; do
    [[ -s $work/$file ]] || fail "the demo did not write $file where it was started"
    [[ $relative == *"$(windows_path "$work/$file")"* ]] || fail "the summary does not name $file in full: $relative"
done

# The control panel in the demo: without a display it says so and installs nothing; on one it
# opens in a prefix of its own, whose session is ended afterwards.
no_display=$(env -u DISPLAY "$root/scripts/demo" --panel 2>&1) && fail "the demo opened a panel without a display"
[[ $no_display == *"the demo's prefix has no display"* ]] || fail "the demo does not say it has no display: $no_display"
[[ -e $WINEPREFIX/drive_c/Program\ Files/Tarnwick ]] && fail "the demo installed the panel into the tests' prefix"
xvfb-run -a "$root/scripts/demo" --panel >"$work/panel.out" 2>&1 || fail "the demo's panel failed: $(cat "$work/panel.out")"
grep -q "Control panel started" "$work/panel.out" || fail "the demo's panel did not start: $(cat "$work/panel.out")"
# The panel that sees the demo's codec: the test build, the simulated codec beside it.
installed=$WINEPREFIX-x11/drive_c/Program\ Files/Tarnwick/Pellion\ Audio/WDM
imports=$(i686-w64-mingw32-objdump -p "$installed/Vexmoor.EXE" 2>&1 || true)
[[ -e $installed/twhdsim.dll && $imports == *"DLL Name: twhdsim.dll"* ]] ||
    fail "the demo installed a panel that cannot see the simulated codec"
WINEPREFIX=$WINEPREFIX-x11 wineserver -k 2>/dev/null || true

[[ $failures == 0 ]] && echo "host files: every check passed"
exit $((failures > 0))
