#!/usr/bin/env bash
# The moonhost command line: help, argument errors, the demo client end to end (boot, beats,
# hot update, clean exit), a streaming package, and the bundle developer command.
set -u
bin=$(realpath "$1")
src=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fails=0
check() {  # check NAME CONDITION...
  local name=$1; shift
  if "$@"; then echo "ok   $name"; else echo "FAIL $name"; fails=$((fails + 1)); fi
}

"$bin" --help > "$work/help" 2>&1
check "help exits 0" test $? -eq 0
for opt in --streaming --persistent --frames --seconds --virtual-clock --log-file --screen --input bundle; do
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

# The same client shipped as an application package.
demo=$(dirname "$bin")/demo
(mkdir -p "$work/pkg/assets" && cp -r "$demo"/. "$work/pkg/assets/" && cd "$work/pkg" && zip -qr ../client.pkg assets)
"$bin" run --streaming "$work/client.pkg" --persistent "$work/pdata" --virtual-clock > "$work/run3" 2>&1
check "package client exits 0" test $? -eq 0
check "package client ran main" grep -q "demo>>> done" "$work/run3"
check "package client seeded the version" test -s "$work/pdata/versionnumber"

# Limits end a run even when the scripts never quit.
"$bin" run --streaming "$work/pkg/assets" --persistent "$work/d4" --frames 5 > /dev/null 2>&1
check "frame limit exits 0" test $? -eq 0

# The bundle developer command on a stored fixture bundle.
"$bin" bundle info "$src/fuzz/transcode/corpus/bundle/fs_lz4.bin" > "$work/info" 2>&1
check "bundle info exits 0" test $? -eq 0
check "bundle info lists files" test -s "$work/info"
"$bin" bundle info "$work/nowhere.bundle" > /dev/null 2>&1
check "bundle info on a missing file fails" test $? -ne 0

exit $fails
