#!/usr/bin/env bash
# Drives the real Sablewick window on an X server of its own with real key
# events, the way a user would, and checks the file's bytes after each step.
#
#     run-e2e.sh SABLEWICK GRABWINDOW SCREENSHOT-DIR MARGINS
#
# Needs Xvfb, xdotool and localedef with Debian's locale sources
# (scripts/install-deps installs them). Leaves nothing running.
set -uo pipefail
# The program is sent SIGQUIT on purpose: no core files.
ulimit -c 0

if [ $# -ne 4 ]; then
    echo "usage: $0 SABLEWICK GRABWINDOW SCREENSHOT-DIR MARGINS" >&2
    exit 2
fi
sablewick=$1
grabwindow=$2
shots=$3
margins=$4
mkdir -p "$shots"

# One reload tick is a second; this leaves room for a busy machine.
tick=2
app_pid=
xvfb_pid=
scratch=$(mktemp -d)

cleanup() {
    if [ -n "$app_pid" ]; then
        kill "$app_pid" 2>/dev/null
        wait "$app_pid" 2>/dev/null
    fi
    if [ -n "$xvfb_pid" ]; then
        kill "$xvfb_pid" 2>/dev/null
        wait "$xvfb_pid" 2>/dev/null
    fi
    rm -rf "$scratch"
}
trap cleanup EXIT
trap 'exit 130' INT TERM HUP

passed=0
failed=0
pass() { passed=$((passed + 1)); echo "ok   $1"; }
fail() {
    failed=$((failed + 1))
    echo "FAIL $1"
    if [ -s "$scratch/app.log" ]; then
        echo "     program output:"
        sed 's/^/       /' "$scratch/app.log"
    fi
}

# Passes or fails the named step by whether the command after the name
# succeeds.
step() {
    local name=$1
    shift
    if "$@"; then pass "$name"; else fail "$name"; fi
}

# --- An X server of our own -----------------------------------------------------
. "$(dirname "$0")/xserver.sh"
start_xvfb "$scratch/xvfb.log"
if [ -z "$xvfb_pid" ]; then
    echo "e2e: could not start Xvfb" >&2
    cat "$scratch/xvfb.log" >&2
    exit 1
fi
echo "e2e: X server on $DISPLAY"

mkdir -p "$scratch/home" "$scratch/files"
mkdir -m 700 "$scratch/run"

# The program's arguments and working directory for the next start_app.
app_args=()
app_dir=$scratch

# Starts the program in a bare environment plus the given variables, and
# gives its window the keyboard: with no window manager nobody else would.
# A background job of a script ignores SIGINT and SIGQUIT; the program is
# started with neither ignored, as from a desktop.
start_app() {
    : >"$scratch/app.log"
    (cd "$app_dir" && exec env -i --default-signal=INT,QUIT PATH="$PATH" HOME="$scratch/home" \
        XDG_RUNTIME_DIR="$scratch/run" DISPLAY="$DISPLAY" QT_QPA_PLATFORM=xcb "$@" \
        "$sablewick" "${app_args[@]}") >"$scratch/app.log" 2>&1 &
    app_pid=$!
    window=$(timeout 20 xdotool search --sync --onlyvisible --name '^Sablewick$' | head -n 1)
    [ -n "$window" ] || return 1
    timeout 10 xdotool windowfocus --sync "$window" || return 1
    [ "$(xdotool getwindowfocus)" = "$window" ]
}

# Starts the program as start_app does and waits for its window to take the
# size WIDTH x HEIGHT in pixels.
start_at_size() {
    local width=$1 height=$2
    shift 2
    start_app "$@" && window_size_is "$width" "$height"
}

stop_app() {
    kill "$app_pid" 2>/dev/null
    wait "$app_pid" 2>/dev/null
    app_pid=
}

window_size_is() {
    local WIDTH= HEIGHT= deadline=$((SECONDS + 5))
    while :; do
        eval "$(xdotool getwindowgeometry --shell "$window" | grep -E '^(WIDTH|HEIGHT)=')"
        [ "$WIDTH" = "$1" ] && [ "$HEIGHT" = "$2" ] && return 0
        if ((SECONDS >= deadline)); then
            echo "     window is ${WIDTH}x$HEIGHT, not $1x$2"
            return 1
        fi
        sleep 0.1
    done
}

# Keys go wherever the keyboard focus is, as a user's would. xdotool types a
# new line as Linefeed, which no text box takes: Return is a key of its own.
type_text() { xdotool type --delay "${2:-20}" -- "$1"; }
keys() { xdotool key --delay 30 "$@"; }

# Waits a bounded time for FILE to hold exactly the bytes of EXPECTED.
holds() {
    local deadline=$((SECONDS + 5))
    until cmp -s "$1" "$2"; do
        if ((SECONDS >= deadline)); then
            echo "     $1 holds:"
            od -An -c "$1" 2>&1 | tail -n 6 | sed 's/^/      /'
            echo "     expected:"
            od -An -c "$2" | tail -n 6 | sed 's/^/      /'
            return 1
        fi
        sleep 0.1
    done
}

# Waits a bounded time for FILE to hold ORIGINAL with MARK inserted once,
# somewhere after its first byte and before its last.
holds_inserted() {
    local deadline=$((SECONDS + 5)) at
    while :; do
        at=$(grep -bo -- "$3" "$1" | head -n 1 | cut -d: -f1)
        if [ -n "$at" ] && [ "$at" -gt 0 ] && [ "$at" -lt "$(stat -c %s "$2")" ] &&
            { head -c "$at" "$1"; tail -c +$((at + ${#3} + 1)) "$1"; } | cmp -s - "$2"; then
            return 0
        fi
        if ((SECONDS >= deadline)); then
            echo "     $1 does not hold $2 with $3 inserted inside (found at ${at:-nowhere})"
            return 1
        fi
        sleep 0.2
    done
}

screenshot() {
    sleep 0.5 # the last keystroke's repaint
    if "$grabwindow" "$window" "$shots/$1" 2>>"$scratch/grab.log"; then
        echo "     screenshot: $shots/$1"
    else
        echo "     screenshot $1 failed:"
        cat "$scratch/grab.log"
    fi
}

story=$scratch/files/story.txt
fresh=$scratch/files/fresh.txt
want=$scratch/want

# --- The road in a UTF-8 locale ------------------------------------------------
# CRLF line ends: a typed new line must come out in the file's own style.
printf 'Sablewick keeps this file\r\nand the box below in step.\r\n' >"$story"
cp "$story" "$want"

step "window opens at its created size, 479x323 pixels at 96 dpi" start_at_size 479 323 LC_ALL=C.UTF-8

type_text "$story"
sleep "$tick"
step "a. the path box names an existing file; loading it leaves it untouched" holds "$story" "$want"

keys Tab ctrl+End
type_text 'Typed in the box.'
keys Return
printf 'Typed in the box.\r\n' >>"$want"
step "b. text typed at the end of the content box follows the file's bytes" holds "$story" "$want"
screenshot sablewick-created.png

printf 'Appended by another process.\r\n' >>"$story"
cp "$story" "$want"
sleep "$tick"
keys ctrl+End
type_text '!'
printf '!' >>"$want"
step "c. another process's append is reloaded before the next keystroke" holds "$story" "$want"

cp "$story" "$want"
keys shift+Tab ctrl+a
type_text "$fresh"
sleep "$tick"
if [ -e "$fresh" ]; then
    fail "d. naming a file that does not exist creates nothing by itself"
else
    keys Tab ctrl+End
    type_text 'New file.'
    printf 'New file.' >>"$want"
    step "d. a new path: the first edit creates the file holding the whole box" holds "$fresh" "$want"
fi

# Every keystroke changes the size, so each tick in between reloads.
burst=' sixty keys, typed across four ticks: 0123456789 ABCDEFGHIJ.'
cp "$fresh" "$want"
keys ctrl+End
type_text "$burst" 60
printf '%s' "$burst" >>"$want"
step "e. ${#burst} keys typed across reloads all land in the file, in order" holds "$fresh" "$want"

# Another process appends a numbered line every 200 ms to a log while the
# user types at its end: no line and no key is lost, and each keeps its order.
log=$scratch/files/app.log
printf 'started\n' >"$log"
keys shift+Tab ctrl+a
type_text "$log"
sleep "$tick"
keys Tab ctrl+End
(for i in $(seq 1 25); do echo "log line $i" >>"$log"; sleep 0.2; done) &
appender=$!
typed=abcdefghijklmnopqrstuvwxy
type_text "$typed" 200
wait "$appender"
sleep "$tick"
lines_in_order() {
    [ "$(grep -o 'log line [0-9]*' "$log" | sed 's/log line //' | tr '\n' ' ')" = "$(seq -s ' ' 1 25) " ] ||
        { echo "     the appended lines are not all there once, in order:"; sed 's/^/       /' "$log"; return 1; }
    local rest
    rest=$(sed 's/log line [0-9]*//g' "$log" | tr -d '\n')
    [ "$rest" = "started$typed" ] ||
        { echo "     what is left besides the lines: $rest"; sed 's/^/       /' "$log"; return 1; }
}
step "h. 25 lines appended by another process while 25 keys are typed: all land" lines_in_order

# An editor's save: a new file renamed over the old one.
{ printf 'Put first by a rename.\n'; cat "$log"; } >"$log.new"
cp "$log.new" "$want"
mv "$log.new" "$log"
keys ctrl+End
type_text '?'
printf '?' >>"$want"
step "i. a file replaced by rename keeps the other program's text and the key" holds "$log" "$want"

xdotool windowsize "$window" 720 480
window_size_is 720 480 >/dev/null
screenshot sablewick-resized.png

# A dot-named file is neither loaded nor written: the edit stays in the box,
# and the box says so.
hidden=$scratch/files/.hidden
printf 'secret' >"$hidden"
keys shift+Tab ctrl+a
type_text "$hidden"
sleep "$tick"
keys Tab ctrl+End
type_text 'Z'
sleep "$tick"
printf 'secret' >"$want"
step "j. a hidden file is not written; the box shows the edit is not saved" holds "$hidden" "$want"
screenshot sablewick-unsaved.png
stop_app

# --- The same in a double-byte code page ---------------------------------------
locales=$scratch/locale
gbk=$scratch/files/gbk.txt
printf '\xc4\xe3\xba\xc3\n' >"$gbk" # 你好
mkdir -p "$locales"
if ! localedef -f GBK -i zh_CN "$locales/zh_CN.GBK" >"$scratch/localedef.log" 2>&1 ||
    [ "$(LOCPATH=$locales LC_ALL=zh_CN.GBK locale charmap 2>/dev/null)" != GBK ]; then
    cat "$scratch/localedef.log"
    fail "f. GBK: could not make the zh_CN.GBK locale"
elif ! start_app LOCPATH="$locales" LC_ALL=zh_CN.GBK; then
    fail "f. GBK: the program did not start in zh_CN.GBK"
else
    f_ok=1
    type_text "$gbk"
    sleep "$tick"
    keys Tab ctrl+End
    type_text 'abc'
    printf '\xc4\xe3\xba\xc3\nabc' >"$want"
    holds "$gbk" "$want" || f_ok=0

    # Five characters back from the end: c, b, a, the new line and 好 whole.
    # In any single-byte reading the last one would take a byte, not two.
    keys BackSpace BackSpace BackSpace BackSpace BackSpace
    printf '\xc4\xe3' >"$want"
    holds "$gbk" "$want" || f_ok=0

    # Changes are told by size alone, and a tick that fell between the
    # backspaces may have loaded "你好\na", six bytes: the size the append
    # below makes. Once the program has read its own save back, it is not.
    sleep "$tick"
    printf '\xca\xc0\xbd\xe7' >>"$gbk" # 世界
    sleep "$tick"
    keys ctrl+End
    type_text '!'
    printf '\xc4\xe3\xca\xc0\xbd\xe7!' >"$want"
    holds "$gbk" "$want" || f_ok=0

    step "f. GBK: typed, erased and reloaded double-byte text keeps its bytes" test "$f_ok" -eq 1
    stop_app
fi

# --- An empty clipboard, and characters the box shows for itself --------------
# A program just started owns no clipboard, and nobody else on this X server
# does: every paste below finds nothing.
alive_and_holds() { kill -0 "$app_pid" 2>/dev/null && holds "$1" "$2"; }
cp "$story" "$want"
if start_app LC_ALL=C.UTF-8; then
    type_text "$story"
    sleep "$tick"
    keys Tab ctrl+End ctrl+v shift+Insert
    xdotool mousemove --window "$window" 200 150 click 2
    keys shift+Tab End ctrl+v shift+Insert Tab
    step "h. pasting from an empty clipboard, in either box, keeps the program and the file" \
        alive_and_holds "$story" "$want"

    # The box shows a stray CR as ␍; one the user types is that character.
    keys ctrl+End
    # xdotool types a character missing from the keyboard map through a key
    # it maps for the moment and maps back after the delay: a busy program
    # that reads the key after that finds nothing on it. A long delay.
    type_text '␍␊' 400
    keys shift+Return
    printf '\xe2\x90\x8d\xe2\x90\x8a\r\n' >>"$want"
    step "i. typed ␍ and ␊ are written as themselves, Shift+Enter as the file's line end" \
        holds "$story" "$want"
    sleep "$tick"
    keys ctrl+End
    type_text '!'
    printf '!' >>"$want"
    step "j. after the reload the box still holds them as typed" holds "$story" "$want"

    # A line of a megabyte, which the box holds in pieces: typing at its end
    # and inside it writes the bytes typed, at the caret, and nothing else.
    long=$scratch/files/long.txt
    yes 'words of one long line, ' | head -c 1048576 | tr -d '\n' >"$long"
    cp "$long" "$want"
    keys shift+Tab ctrl+a
    type_text "$long"
    sleep "$tick"
    keys Tab ctrl+End
    type_text 'END'
    printf 'END' >>"$want"
    step "k. a 1 MB line: text typed at its end follows its bytes" holds "$long" "$want"
    keys ctrl+Home Page_Down Page_Down Page_Down End
    type_text 'MID'
    step "l. a 1 MB line: text typed inside it lands inside it, the rest unchanged" \
        holds_inserted "$long" "$want" MID
else
    fail "h. the program did not start for the clipboard steps"
fi
stop_app

# --- A file of about 50 MB ------------------------------------------------------
# The text goes into the box in slices while the window goes on answering.
# Proof that it does: resized during the load, the window shows the load's
# bar and paints its content box out to the new width, beyond the right
# edge of the old window, which only a layout run during the load can do.
big=$scratch/files/big.txt
yes 'A line of a big log, of ordinary words, that nobody typed in by hand.' |
    head -c 50000000 >"$big"
cp "$big" "$want"
# At 96 dpi the content box's top border is at y = 32 and the bar fills the
# rows below it from the left. At 640x420 the box reaches x = 631; the
# lines of text end near x = 420, so at y = 200 both x = 440 and x = 620
# show the box's background once it is painted at the new width.
probes=(20,34 440,200 620,200)
# Prints the bar's colour when the window shows a load under way at the new
# width, and fails otherwise.
loading_at_new_width() {
    local colours
    mapfile -t colours < <("$grabwindow" "$window" "$1" "${probes[@]}" 2>>"$scratch/grab.log")
    [ ${#colours[@]} -eq 3 ] && [ "${colours[2]}" = "${colours[1]}" ] && [ "${colours[0]}" != "${colours[1]}" ] &&
        echo "${colours[0]}"
}
h_ok=0
if start_at_size 479 323 LC_ALL=C.UTF-8; then
    type_text "$big"
    xdotool windowsize "$window" 640 420
    window_size_is 640 420 >/dev/null
    seen=
    deadline=$((SECONDS + 30))
    while ((SECONDS < deadline)) && [ -z "$seen" ]; do
        seen=$(loading_at_new_width "$shots/sablewick-loading.png")
        sleep 0.2
    done
    if [ -n "$seen" ]; then
        echo "     screenshot: $shots/sablewick-loading.png (load bar $seen)"
        h_ok=1
    else
        echo "     no load bar in the resized window within 30 s"
    fi
fi
step "k. 50 MB: the window resizes and shows the load's bar while the text goes in" test "$h_ok" -eq 1

# Once loaded, the box takes keys again and they reach the file.
h_ok=0
if [ -n "$app_pid" ]; then
    deadline=$((SECONDS + 60))
    while ((SECONDS < deadline)) && [ -n "$(loading_at_new_width "$scratch/after.png")" ]; do
        sleep 0.5
    done
    keys Tab ctrl+End
    type_text 'x'
    printf 'x' >>"$want"
    holds "$big" "$want" && h_ok=1
fi
step "k. 50 MB: once loaded, a key typed at the end reaches the file" test "$h_ok" -eq 1

# Another program appends to the big file while keys are typed at its end:
# ticks take only the new lines, saves merge them, and nothing is lost.
if [ -n "$app_pid" ]; then
    (for i in $(seq 1 15); do echo "big line $i" >>"$big"; sleep 0.2; done) &
    appender=$!
    typed=ABCDEFGHIJKLMNO
    type_text "$typed" 200
    wait "$appender"
fi
# The file: the 50 MB and the key, then the lines and the keys, each in
# order.
big_tail_in_order() {
    local kept added rest
    kept=$(stat -c %s "$want")
    head -c "$kept" "$big" | cmp -s - "$want" || return 1
    added=$(tail -c +$((kept + 1)) "$big")
    [ "$(grep -o 'big line [0-9]*' <<<"$added" | sed 's/big line //' | tr '\n' ' ')" = "$(seq -s ' ' 1 15) " ] ||
        return 1
    rest=$(sed 's/big line [0-9]*//g' <<<"$added" | tr -d '\n')
    [ "$rest" = "$typed" ]
}
settled_in_order() {
    local deadline=$((SECONDS + 60))
    until big_tail_in_order; do
        if ((SECONDS >= deadline)); then
            echo "     what follows the 50 MB:"
            tail -c +$(($(stat -c %s "$want") + 1)) "$big" | sed 's/^/       /'
            return 1
        fi
        sleep 0.5
    done
}
step "k. 50 MB: 15 lines appended by another process while 15 keys are typed: all land" settled_in_order
stop_app
rm -f "$big"

# --- Twice the device pixels -----------------------------------------------------
cp "$story" "$want"
if start_at_size 958 646 LC_ALL=C.UTF-8 QT_SCALE_FACTOR=2; then
    type_text "$story"
    sleep "$tick"
    keys Tab ctrl+End
    type_text 'At scale 2.'
    printf 'At scale 2.' >>"$want"
    step "g. at scale factor 2 the window doubles and still loads and saves" holds "$story" "$want"
    screenshot sablewick-scale2.png
else
    fail "g. at scale factor 2 the window doubles and still loads and saves"
fi
stop_app

# --- Ended by a signal while typing into a large file ---------------------------
# SIGTERM closes the window as closing it does and exits normally; SIGQUIT
# ends the program at once, but never in the middle of a save. Either way the
# file holds the old text, or the old text after the first keys typed at its
# start.
big=$scratch/files/big.log
old=$scratch/big.old
keys_typed='0123456789abcdefghijklmnopqrstuvwxyz0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ'
seq -f 'line %07g of a log that the program is told to end in the middle of' 40000 >"$old"

old_or_new() {
    local size typed
    size=$(stat -c %s "$1")
    typed=$((size - $(stat -c %s "$old")))
    if [ "$typed" -lt 0 ] || [ "$typed" -gt ${#keys_typed} ] ||
        ! tail -c "$(stat -c %s "$old")" "$1" | cmp -s - "$old" ||
        [ "$(head -c "$typed" "$1")" != "${keys_typed:0:typed}" ]; then
        echo "     $1: $size bytes, neither the old text nor a new one"
        return 1
    fi
}

# Starts the program on a fresh copy of the old text, types at the start of
# the box, and sends SIGNAL at a random moment; then expects the program to
# end with STATUS.
ended_while_typing() {
    local signal=$1 expected=$2 typist status
    cp "$old" "$big"
    start_app LC_ALL=C.UTF-8 || return 1
    type_text "$big"
    sleep "$tick"
    keys Tab ctrl+Home
    xdotool type --delay 15 -- "$keys_typed" &
    typist=$!
    sleep "0.$((RANDOM % 9 + 1))"
    kill "-$signal" "$app_pid"
    for _ in $(seq 100); do
        kill -0 "$app_pid" 2>/dev/null || break
        sleep 0.1
    done
    if kill -0 "$app_pid" 2>/dev/null; then
        echo "     still running 10 s after SIG$signal"
        kill "$typist" 2>/dev/null
        return 1
    fi
    wait "$app_pid"
    status=$?
    app_pid=
    kill "$typist" 2>/dev/null
    wait "$typist" 2>/dev/null
    if [ "$status" -ne "$expected" ]; then
        echo "     exit status $status, not $expected"
        return 1
    fi
    old_or_new "$big"
}

step "h. SIGTERM while typing: the program exits normally, the file is whole" ended_while_typing TERM 0
step "i. SIGQUIT while typing: the program ends, the file is whole" ended_while_typing QUIT $((128 + 3))

# --- Opened by name, as from a terminal or a file manager's "Open With" ----------
named=$scratch/files/named.txt
printf 'Opened by name.\n' >"$named"
cp "$named" "$want"
app_args=(named.txt)
app_dir=$scratch/files
if start_app LC_ALL=C.UTF-8; then
    sleep "$tick"
    # Had the file not been loaded, the box would be empty and the save
    # would write the typed text alone; had no path stood in the path box,
    # nothing would be saved at all.
    keys Tab ctrl+End
    type_text 'Saved.'
    printf 'Saved.' >>"$want"
    step "k. a relative FILE on the command line is loaded at the first tick and saved" holds "$named" "$want"
else
    fail "k. a relative FILE on the command line is loaded at the first tick and saved"
fi
stop_app
app_args=()
app_dir=$scratch

# --- Even margins at fractional scales -----------------------------------------
# A window manager may give the window a size that is no whole number of
# logical pixels (302 device pixels at 1.25 are 241.6). The margins are
# measured on the screen's own picture of the window.
margins_even() {
    local size=$1 measured
    xdotool windowsize "$window" "${size%x*}" "${size#*x}"
    window_size_is "${size%x*}" "${size#*x}" || return 1
    sleep 0.5 # the repaint at the new size
    "$grabwindow" "$window" "$scratch/margins.png" 2>>"$scratch/grab.log" || return 1
    measured=$("$margins" "$scratch/margins.png") || return 1
    read -r left right bottom <<<"$measured"
    if [ "$left" != "$right" ] || [ "$left" != "$bottom" ]; then
        echo "     at $size: left $left, right $right, bottom $bottom device pixels"
        return 1
    fi
}
for scale in 1.25 1.5 2; do
    if start_app LC_ALL=C.UTF-8 QT_SCALE_FACTOR=$scale; then
        for size in 302x207 777x555 601x401 778x554; do
            # At scale 2 every edge falls on an even pixel: an odd size cannot
            # have even margins.
            [ "$scale" = 2 ] && [ $(((${size%x*} | ${size#*x}) % 2)) -eq 1 ] && continue
            step "l. at scale $scale and ${size}, the left, right and bottom margins are equal" \
                margins_even "$size"
        done
    else
        fail "l. the program did not start at scale $scale"
    fi
    stop_app
done

echo "e2e: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
