#!/usr/bin/env bash
# The program started where no display answers: it ends with status 1 and
# says why in GLFW's own words after its fixed text.
#   start_without_display.sh PROGRAM
set -uo pipefail
program="$1"
home="$(mktemp -d)"
trap 'rm -rf "$home"' EXIT
unset WAYLAND_DISPLAY
# A display number no server listens on.
err="$(HOME="$home" DISPLAY=:9876 XDG_SESSION_TYPE=x11 timeout 60 "$program" 2>&1 >/dev/null)"
status=$?
fail() { echo "FAIL: $*" >&2; echo "stderr was: $err" >&2; exit 1; }
[ "$status" -eq 1 ] || fail "status $status, not 1"
line="$(printf '%s\n' "$err" | grep -m1 '^无法初始化窗口系统：' || true)"
[ -n "$line" ] || fail "no line starting with the fixed text"
reason="${line#无法初始化窗口系统：}"
# GLFW names the display it could not open, or that none could be found.
printf '%s' "$reason" | grep -Eqi 'display|platform' || fail "no GLFW reason after the fixed text: '$reason'"
echo "ok: $line"
