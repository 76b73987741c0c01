#!/usr/bin/env bash
# The moonhost command line: help, argument errors, the demo client end to end (boot, beats,
# hot update, clean exit), a streaming package, a client whose callbacks all raise, and the
# bundle developer command.
set -u
bin=$(realpath "$1")
src=$2
emulator=${3:-}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
bindir=$(dirname "$bin")
# A cross build runs the program through its emulator; a wrapper keeps every call below as is.
if [ -n "$emulator" ]; then
  printf '#!/bin/sh\nexec "%s" "%s" "$@"\n' "$emulator" "$bin" > "$work/moonhost"
  chmod +x "$work/moonhost"
  bin=$work/moonhost
fi
fails=0
check() {  # check NAME CONDITION...
  local name=$1; shift
  if "$@"; then echo "ok   $name"; else echo "FAIL $name"; fails=$((fails + 1)); fi
}

"$bin" --help > "$work/help" 2>&1
check "help exits 0" test $? -eq 0
for opt in --streaming --persistent --frames --seconds --virtual-clock --log-file --screen --input --no-overlay --fps-label --gui-tree --screenshot --screenshot-frame bundle new; do
  check "help documents $opt" grep -q -- "$opt" "$work/help"
done

expect_usage_error() {  # args... : exit 2 with a one-line reason
  "$bin" "$@" > "$work/out" 2> "$work/err"
  local rc=$?
  [ "$rc" -eq 2 ] && [ "$(wc -l < "$work/err")" -eq 1 ] && grep -q '^moonhost: ' "$work/err"
}
check "unknown option" expect_usage_error --bogus
check "frames not a number" expect_usage_error --frames x
check "frames and seconds" expect_usage_error --frames 3 --seconds 1
check "missing streaming" expect_usage_error --streaming "$work/nowhere"
check "missing option value" expect_usage_error --persistent
check "profile-lua without profile" expect_usage_error --profile-lua
check "profile without a file" expect_usage_error --profile
for size in 0x10 10x 1920 -5x5 1.5x2 axb 9999999x1; do
  check "screen size $size refused" expect_usage_error --screen "$size"
done
check "missing input file" expect_usage_error --input "$work/nowhere.txt"
# A bad input line is named (file and line number) in the one error line.
printf '# ok\n0 move 1 1\n1 down 10\n' > "$work/bad-input.txt"
check "bad input line refused" expect_usage_error --input "$work/bad-input.txt"
check "bad input line named" grep -q "bad-input.txt, line 3: .*: 1 down 10" "$work/err"

# The demo client, run twice against one persistent directory: the first run applies the hot
# update, the second starts on the updated module.
"$bin" run --persistent "$work/data" --virtual-clock --log-file "$work/run1.log" > "$work/run1" 2>&1
check "demo exits 0" test $? -eq 0
check "demo registered its classes" grep -q "Register lua type cost time: " "$work/run1"
check "demo beats ran" grep -q "demo>>> frame" "$work/run1"
check "demo hot update applied" grep -q "demo>>> hot update.applied" "$work/run1"
check "demo log file written" grep -q "demo>>> done" "$work/run1.log"
check "version number seeded" test -s "$work/data/versionnumber"
"$bin" run --persistent "$work/data" --virtual-clock > "$work/run2" 2>&1
check "updated module wins on the next launch" grep -q "running version.2" "$work/run2"
check "demo update committed as an update set" grep -q "previous kept.true" "$work/run1"
check "first start of the update dropped the previous set" test ! -e "$work/data/.update-sets/previous"

# The demo with pointer input: the crate's callbacks in order, nothing for the press under the
# panel (the panel's own listener takes it), a release away from the crate still clicks.
"$bin" run --persistent "$work/data-input" --virtual-clock --input "$src/demo/input/press.txt" > "$work/run-input" 2>&1
check "demo with input exits 0" test $? -eq 0
grep -o 'demo>>> \(crate\|panel\) .*' "$work/run-input" > "$work/callbacks"
cat > "$work/expected-callbacks" <<'EOT'
demo>>> crate onStart crate size 4
demo>>> crate onMouseDown 1100,700,0
demo>>> crate onMouseDrag 1110,705,0
demo>>> crate onMouseDrag 1120,710,0
demo>>> crate onMouseUp 1120,710,0
demo>>> crate onMouseClick 1120,710,0
demo>>> panel click 800,400
demo>>> crate onMouseDown 1000,600,0
demo>>> crate onMouseDrag 100,100,0
demo>>> crate onMouseUp 100,100,0
demo>>> crate onMouseClick 100,100,0
demo>>> crate onCollisionEnter Ball
demo>>> crate onCollisionExit Ball
EOT
check "demo prints the pointer and collision callbacks" diff "$work/expected-callbacks" "$work/callbacks"
# A smaller screen moves the panel with it: the same press now lands clear of the UI.
"$bin" run --persistent "$work/data-small" --virtual-clock --screen 1280x720 --input "$src/demo/input/press.txt" > "$work/run-small" 2>&1
check "small screen exits 0" test $? -eq 0
check "small screen: no press under the panel" bash -c "! grep -q 'panel click' '$work/run-small'"

# The same client shipped as an application package.
demo=$bindir/demo
(mkdir -p "$work/pkg/assets" && cp -r "$demo"/. "$work/pkg/assets/" && cd "$work/pkg" && zip -qr ../client.pkg assets)
"$bin" run --streaming "$work/client.pkg" --persistent "$work/pdata" --virtual-clock > "$work/run3" 2>&1
check "package client exits 0" test $? -eq 0
check "package client ran main" grep -q "demo>>> done" "$work/run3"
check "package client seeded the version" test -s "$work/pdata/versionnumber"

# Limits end a run even when the scripts never quit.
"$bin" run --streaming "$work/pkg/assets" --persistent "$work/d4" --frames 5 > /dev/null 2>&1
check "frame limit exits 0" test $? -eq 0

# A client whose every host-invoked callback raises keeps running to its frame limit: each
# error is logged with its traceback and the frames go on.
cp -r "$demo" "$work/raising"
cp -r "$src/tests/app/fixtures/raising/." "$work/raising/"
(cd "$work/raising" && echo 1 > one.txt && zip -q raising.zip one.txt)
"$bin" run --streaming "$work/raising" --persistent "$work/rdata" --frames 90 > "$work/raising.out" 2>&1
check "raising client exits 0 at its frame limit" test $? -eq 0
for what in onConnect onRecv onDisconnect completion "unzip completion" beat coroutine; do
  check "raising client logged the $what error" grep -q "raised by $what" "$work/raising.out"
done
check "raising client logged tracebacks" grep -q "stack traceback:" "$work/raising.out"
check "raising client ran to its last frame" grep -q "raising>>> peer closed" "$work/raising.out"

# The bundle developer command on a stored fixture bundle.
"$bin" bundle info "$src/fuzz/transcode/corpus/bundle/fs_lz4.bin" > "$work/info" 2>&1
check "bundle info exits 0" test $? -eq 0
check "bundle info lists files" test -s "$work/info"
"$bin" bundle info "$work/nowhere.bundle" > /dev/null 2>&1
check "bundle info on a missing file fails" test $? -ne 0

# A non-bundle and a truncated bundle: exit 1 with one line saying what was found.
expect_bundle_failure() {  # FILE WORD... : exit 1, one line on stderr holding each WORD
  local file=$1; shift
  "$bin" bundle info "$file" > "$work/out" 2> "$work/err"
  local rc=$?
  [ "$rc" -eq 1 ] && [ "$(wc -l < "$work/err")" -eq 1 ] || return 1
  for w in "$@"; do grep -qF -- "$w" "$work/err" || return 1; done
}
printf 'just some text\n' > "$work/notes.txt"
check "bundle info on a text file" expect_bundle_failure "$work/notes.txt" "not an asset bundle" "15 bytes" '"just some text."'
: > "$work/empty.bin"
check "bundle info on an empty file" expect_bundle_failure "$work/empty.bin" "not an asset bundle" "0 bytes"
head -c 40 "$src/fuzz/transcode/corpus/bundle/fs_lz4.bin" > "$work/cut.bin"
check "bundle info on a truncated bundle" expect_bundle_failure "$work/cut.bin" "40 bytes"
"$bin" bundle textures "$work/notes.txt" --out "$work/tex" > /dev/null 2> "$work/err"
check "bundle textures on a text file exits 1" test $? -eq 1

# A profile that cannot be written: the run ends with exit 1 and one line.
"$bin" run --streaming "$work/pkg/assets" --persistent "$work/d9" --frames 2 --quiet --profile "$work/nowhere/p.json" > /dev/null 2> "$work/err"
check "unwritable profile exits 1" test $? -eq 1
check "unwritable profile says so" grep -q "^moonhost: cannot write the profile to $work/nowhere/p.json" "$work/err"

# moonhost new: a runnable tree, refused over anything that is not a new or empty folder.
"$bin" new "$work/mygame" > "$work/new" 2>&1
check "new exits 0" test $? -eq 0
check "new says how to run the tree" grep -q "moonhost run --streaming $work/mygame" "$work/new"
for f in README.md versionnumber src/Vellum/Lua/Vellum.lua src/Lua/Global.lua src/Lua/game/Game.lua; do
  check "new writes $f" test -s "$work/mygame/$f"
done
check "new tree's modules come from the demo" cmp -s "$work/mygame/src/Lua/Config.lua" "$src/demo/src/Lua/Config.lua"
check "new tree's library comes from scripts/Vellum" cmp -s "$work/mygame/src/Vellum/Lua/vellum/event.lua" "$src/scripts/Vellum/vellum/event.lua"
"$bin" run --streaming "$work/mygame" --persistent "$work/mydata" --frames 60 > "$work/myrun" 2> "$work/myerr"
check "new tree runs and exits 0" test $? -eq 0
check "new tree passes the start-up check" test ! -s "$work/myerr"
check "new tree's beat handler ran" grep -q "game>>> first frame" "$work/myrun"
check "new tree logs no error" bash -c "! grep -q '^\[Error\]' '$work/myrun'"
mkdir -p "$work/emptydir" "$work/full" && touch "$work/full/x" "$work/afile"
"$bin" new "$work/emptydir" > /dev/null 2>&1
check "new into an empty folder" test -s "$work/emptydir/src/Lua/Config.lua"
check "new refuses a folder that is not empty" expect_usage_error new "$work/full"
check "new refuses a file" expect_usage_error new "$work/afile"
check "new needs a folder" expect_usage_error new
check "new leaves the folder as it was" test "$(ls "$work/full")" = x

# The start-up check: one line per missing module naming it, where it was looked for and the
# fix; the run goes on as before.
expect_missing() {  # TREE PERSISTENT MODULE : one line for MODULE
  "$bin" run --streaming "$1" --persistent "$2" --frames 2 > "$work/out" 2> "$work/err"
  local rc=$?
  [ "$rc" -eq 0 ] && [ "$(grep -c '^moonhost: script module' "$work/err")" -eq 1 ] &&
    grep -qF "script module \"$3\"" "$work/err" && grep -qF "$1/src/Lua/" "$work/err" &&
    grep -qF "moonhost new" "$work/err"
}
cp -r "$work/mygame" "$work/nolib" && rm -rf "$work/nolib/src/Vellum"
check "tree without the layer library: one line" expect_missing "$work/nolib" "$work/d5" Vellum
check "the line says where to copy the library" grep -qF "copy scripts/Vellum to $work/nolib/src/Vellum/Lua" "$work/err"
cp -r "$work/mygame" "$work/noloading" && rm "$work/noloading/src/Lua/loading/Loading.lua"
check "tree without a bootstrap module: one line" expect_missing "$work/noloading" "$work/d6" loading.Loading
cp -r "$work/mygame" "$work/nobeat" && rm "$work/nobeat/src/Vellum/Lua/vellum/beat.lua"
check "tree without part of the library: one line" expect_missing "$work/nobeat" "$work/d7" vellum.beat
mkdir -p "$work/d8/src/Lua/loading" && cp "$work/mygame/src/Lua/loading/Loading.lua" "$work/d8/src/Lua/loading/"
"$bin" run --streaming "$work/noloading" --persistent "$work/d8" --frames 2 > /dev/null 2> "$work/err"
check "a persistent copy satisfies the check" test ! -s "$work/err"

# The developer overlay: the demo's expand input opens the console; the tree and the picture
# come out, read by pngcheck and ImageMagick; --no-overlay leaves the GUI empty.
"$bin" run --persistent "$work/o1" --virtual-clock --frames 20 --quiet --input "$src/demo/input/expand.txt" \
  --gui-tree "$work/tree.txt" --screenshot "$work/shot.png" > /dev/null 2>&1
check "overlay run exits 0" test $? -eq 0
check "the console is open in the tree" grep -q '^window 0 \[100,50 1200x800\] "DEBUGGER"' "$work/tree.txt"
check "the console lists the boot's lines" grep -q 'label .* "DoFile>>>Vellum.lua" white' "$work/tree.txt"
check "the screenshot is a valid PNG" pngcheck -q "$work/shot.png"
check "the screenshot is the screen's size" test "$(identify -format %wx%h "$work/shot.png")" = 1920x1080
# The information and memory inputs: the system window's rows, a sample of every loaded object.
"$bin" run --persistent "$work/o4" --virtual-clock --frames 14 --quiet --input "$src/demo/input/information.txt" \
  --gui-tree "$work/info.txt" > /dev/null 2>&1
check "information run exits 0" test $? -eq 0
check "the system window is open" grep -q 'label .* "<b>System Information</b>" white' "$work/info.txt"
procs=$(getconf _NPROCESSORS_ONLN)
check "the processor count is this machine's" sh -c "grep -A1 -F '\"Processor Count:\"' '$work/info.txt' | grep -qF '\"$procs\"'"
"$bin" run --persistent "$work/o5" --virtual-clock --frames 24 --quiet --input "$src/demo/input/memory.txt" \
  --gui-tree "$work/memory.txt" > /dev/null 2>&1
check "memory run exits 0" test $? -eq 0
check "the sample lists the boot's objects" grep -q 'label .* "LogView" white' "$work/memory.txt"
check "the sample sentence" grep -Eq '"<b>[0-9]+ Objects \([0-9.]+ (Bytes|KB)\) obtained at [0-9]{4}-[0-9]{2}-[0-9]{2} [0-9:]{8}\.</b>"' "$work/memory.txt"
"$bin" run --persistent "$work/o2" --virtual-clock --frames 3 --quiet --no-overlay --gui-tree "$work/none.txt" > /dev/null 2>&1
check "no overlay, empty tree" test -f "$work/none.txt" -a ! -s "$work/none.txt"
"$bin" run --persistent "$work/o3" --frames 1 --screenshot "$work/nowhere/shot.png" > /dev/null 2> "$work/err"
check "unwritable screenshot: exit 1" test $? -eq 1
check "unwritable screenshot: one clear line" grep -qx "moonhost: cannot write the screenshot to $work/nowhere/shot.png" "$work/err"
check "screenshot-frame without screenshot" expect_usage_error --screenshot-frame 3

# The demo's custom quad (game/Quad.lua): in colour before the camera turns grey halfway through
# the run, grey in the last frame; red 76, green 150 (Rec. 601 luma).
"$bin" run --persistent "$work/q1" --virtual-clock --frames 31 --quiet --screenshot "$work/colour.png" --screenshot-frame 30 > /dev/null 2>&1
"$bin" run --persistent "$work/q2" --virtual-clock --frames 50 --quiet --screenshot "$work/gray.png" > /dev/null 2>&1
check "grey screenshot is a valid PNG" pngcheck -q "$work/gray.png"
pixel() { convert "$1" -crop "1x1+$2+$3" -depth 8 txt:- | grep -o '#[0-9A-F]\{8\}'; }
check "quad's red corner in colour" test "$(pixel "$work/colour.png" 1505 374)" = "#FF0000FF"
check "quad's green corner in colour" test "$(pixel "$work/colour.png" 1795 374)" = "#00FF00FF"
check "quad's red corner in grey" test "$(pixel "$work/gray.png" 1505 374)" = "#4C4C4CFF"
check "quad's green corner in grey" test "$(pixel "$work/gray.png" 1795 374)" = "#969696FF"

exit $fails
