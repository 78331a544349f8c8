#!/usr/bin/env bash
# Smoke test of the real program under a virtual X server (run through
# xvfb-run): creates the account through the sign-in screen, checks the
# account file and the signed-in shell, signs in again in the dark palette,
# saves screenshots and ends the program cleanly.
#   gui_smoke.sh PROGRAM PROVISION_DB SCREENSHOT_DIR
set -euo pipefail
program="$1"; provision="$2"; shots="$3"
mkdir -p "$shots"
home="$(mktemp -d)"
trap 'rm -rf "$home"' EXIT
export HOME="$home"
data="$HOME/Library/Application Support/QORVTaxPlannerUIV2"
mkdir -p "$data"
"$provision" >/dev/null

fail() { echo "FAIL: $*" >&2; exit 1; }

# Prints "x y" of the centres of the bands of colour $2 (hex) in column $3 of
# the PPM screenshot $1, one band per line, top to bottom.
bands() {
  python3 - "$1" "$2" "$3" <<'PY'
import sys
path, hexcol, x = sys.argv[1], sys.argv[2], int(sys.argv[3])
data = open(path, 'rb').read()
# P6 header: magic, width, height, maxval, each followed by white space.
fields, pos = [], 0
while len(fields) < 4:
    while data[pos:pos+1].isspace(): pos += 1
    if data[pos:pos+1] == b'#':
        while data[pos:pos+1] != b'\n': pos += 1
        continue
    start = pos
    while not data[pos:pos+1].isspace(): pos += 1
    fields.append(data[start:pos])
pos += 1
w, h = int(fields[1]), int(fields[2])
want = bytes.fromhex(hexcol)
run = 0
for y in range(h + 1):
    px = data[pos + (y * w + x) * 3: pos + (y * w + x) * 3 + 3] if y < h else b''
    if px == want:
        run += 1
    else:
        if run >= 24:
            print(x, y - run // 2 - 1)
        run = 0
PY
}

pixel() {
  python3 - "$1" "$2" "$3" <<'PY'
import sys
path, x, y = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
data = open(path, 'rb').read()
# ImageMagick writes "P6\nW H\n255\n" without comments.
magic, size, maxval, body = data.split(b'\n', 3)
w = int(size.split()[0])
print(body[(y * w + x) * 3:(y * w + x) * 3 + 3].hex())
PY
}

start_program() {
  QORV_FRAME_TIMING=1 "$program" 2>>"$shots/timing.txt" &
  pid=$!
  for _ in $(seq 1 300); do
    wid="$(xdotool search --name 'Zorvik' 2>/dev/null | head -1 || true)"
    [ -n "$wid" ] && break
    sleep 0.1
  done
  [ -n "$wid" ] || fail "no window appeared"
}

# Takes screenshots into $1 until `bands $1 $2 453` finds $3 bands (40 s at most).
await_bands() {
  local n
  for _ in $(seq 1 80); do
    sleep 0.5
    shot "$1"
    n="$(bands "$1" "$2" 453 | wc -l)"
    [ "$n" -eq "$3" ] && return 0
  done
  fail "expected $3 bands of #$2, found $n"
}

# Takes screenshots into $1 until pixel (6, 500) has colour $2 (40 s at most).
await_pixel() {
  for _ in $(seq 1 80); do
    sleep 0.5
    shot "$1"
    [ "$(pixel "$1" 6 500)" = "$2" ] && return 0
  done
  fail "pixel (6, 500) of $1 never became #$2"
}

stop_program() {
  kill -TERM "$pid"
  local status=0
  wait "$pid" || status=$?
  [ "$status" -eq 0 ] || fail "program ended with status $status"
}

shot() { import -window root -depth 8 "$1"; }

type_into() {  # x y text
  xdotool mousemove "$1" "$2" click 1
  sleep 0.3
  xdotool type --delay 30 "$3"
  sleep 0.3
}

# --- first run, light palette: create the account ---------------------------
printf '{"version":1,"theme":"light"}' > "$data/ui_preferences.json"
: > "$shots/timing.txt"
start_program
await_bands "$shots/signin-light.ppm" e1eae8 3
mapfile -t fields < <(bands "$shots/signin-light.ppm" e1eae8 453)
mapfile -t buttons < <(bands "$shots/signin-light.ppm" 146f6b 453)
[ "${#buttons[@]}" -ge 1 ] || fail "no submit button found"
type_into ${fields[0]} "admin"
type_into ${fields[1]} "Smoke-Passw0rd"
type_into ${fields[2]} "Smoke-Passw0rd"
xdotool mousemove ${buttons[-1]} click 1
for _ in $(seq 1 80); do [ -f "$data/local_auth.json" ] && break; sleep 0.5; done
[ -f "$data/local_auth.json" ] || fail "local_auth.json was not created"
mode="$(stat -c %a "$data/local_auth.json")"
[ "$mode" = "600" ] || fail "local_auth.json has mode $mode"
# The navigation panel's fill at the left edge shows the signed-in shell.
await_pixel "$shots/shell-light.ppm" edf4f1
sleep 1
shot "$shots/shell-light.ppm"
stop_program

# --- second run, dark palette: sign in to the existing account ---------------
printf '{"version":1,"theme":"dark"}' > "$data/ui_preferences.json"
start_program
await_bands "$shots/signin-dark.ppm" 0b1218 2
mapfile -t fields < <(bands "$shots/signin-dark.ppm" 0b1218 453)
mapfile -t buttons < <(bands "$shots/signin-dark.ppm" 44b5aa 453)
[ "${#buttons[@]}" -ge 1 ] || fail "no submit button found (dark)"
type_into ${fields[1]} "Smoke-Passw0rd"
xdotool mousemove ${buttons[-1]} click 1
await_pixel "$shots/shell-dark.ppm" 111c21
sleep 1
shot "$shots/shell-dark.ppm"
stop_program

to_png="$(command -v convert-im6.q16 || command -v convert || true)"
if [ -n "$to_png" ]; then
  for f in "$shots"/*.ppm; do "$to_png" "$f" "${f%.ppm}.png" 2>/dev/null && rm -f "$f" || true; done
fi
cat "$shots/timing.txt"
echo "1 passed, 0 failed"
