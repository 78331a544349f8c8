#!/usr/bin/env bash
# Set-up for a fresh Debian 12 machine.
#   tools/dev.sh run    install packages, build, create the database if missing, start the workbench
#   tools/dev.sh test   install packages, build (plus a sanitizer build), run all tests
#   tools/dev.sh tsan   install packages, build with the thread sanitizer (build-tsan), run every
#                       headless test there; reports inside Mesa and glib are suppressed
#                       (tools/tsan.supp), any other fails the test it came from
#   tools/dev.sh lint [FILE...]   install the style tools, report layout and static-check findings
#                                 (all C++ files by default; needs the build tree's compile commands);
#                                 fails on any finding and names each file clang-tidy could not compile
# All are idempotent.
set -euo pipefail
cd "$(dirname "$0")/.."

mode="${1:-}"
jobs="$(nproc 2>/dev/null || echo 2)"

packages=(
  build-essential cmake pkg-config ccache git
  libsqlite3-dev nlohmann-json3-dev libcurl4-openssl-dev ca-certificates libssl-dev
  libzip-dev libsecret-1-dev libicu-dev libplist-dev
  libimgui-dev libglfw3-dev libgl-dev libfreetype-dev libfontconfig-dev
  fonts-noto-cjk fonts-dejavu-core fonts-symbola poppler-utils python3-pypdf antiword catdoc zenity
)
test_packages=(
  libgtest-dev libgmock-dev libbenchmark-dev libcpp-httplib-dev libgmp-dev libstb-dev
  gnome-keyring dbus-daemon dbus-x11 libsecret-tools xvfb xauth imagemagick xdotool locales-all clang-format
)
# For developers only: the test command does not run them.
lint_packages=(clang-format clang-tidy)

install_packages() {
  local sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  local missing=()
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  if [ "${#missing[@]}" -gt 0 ]; then
    $sudo apt-get update
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y --no-install-recommends "${missing[@]}"
  fi
}

configure_and_build() {
  local dir="$1"; shift
  cmake -S . -B "$dir" "$@"
  cmake --build "$dir" -j "$jobs"
}

# Runs "$@" with a private session bus and a fresh keyring, unlocked with a
# throwaway password, in a folder of its own so no existing keyring is
# touched: the real credential store talks to a Secret Service.
in_keyring_session() {
  keyring_home="$(mktemp -d)"
  trap 'rm -rf "$keyring_home"' EXIT
  HOME="$keyring_home" XDG_DATA_HOME="$keyring_home/share" dbus-run-session -- bash -c '
    set -euo pipefail
    printf "%s" "qorv-throwaway-$$" | gnome-keyring-daemon --unlock --components=secrets >/dev/null
    exec "$@"
  ' bash "$@"
}

case "$mode" in
  run)
    install_packages "${packages[@]}"
    configure_and_build build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQORV_BUILD_TESTS=OFF -DQORV_BUILD_BENCH=OFF
    # The workbench never creates its database: make the first copy (with the
    # built-in seeds) when there is none; an existing one is left untouched.
    status=0
    ./build/src/db/qorv-provision-db || status=$?
    [ "$status" -le 1 ] || exit "$status"
    exec ./build/src/main/qorv-desk-tax-planner
    ;;
  test)
    install_packages "${packages[@]}" "${test_packages[@]}"
    # A layout deviation fails the run too, after the tests, so it cannot drift.
    echo "== layout (.clang-format) =="
    layout=0
    git ls-files -z '*.cpp' '*.h' | xargs -0 clang-format --dry-run --Werror || layout=1
    # A new compiler warning fails the build.
    configure_and_build build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQORV_WERROR=ON
    configure_and_build build-asan -DCMAKE_BUILD_TYPE=Debug -DQORV_SANITIZE=ON -DQORV_BUILD_BENCH=OFF -DQORV_WERROR=ON
    echo "Layout (.clang-format) and static checks (.clang-tidy): bash tools/dev.sh lint [FILE...]"
    echo "Data races (thread sanitizer, slower): bash tools/dev.sh tsan"
    in_keyring_session bash -c '
      set -euo pipefail
      status=0
      rm -f build/Testing/Temporary/LastTestsFailed.log build-asan/Testing/Temporary/LastTestsFailed.log
      echo "== tests (RelWithDebInfo) =="
      ctest --test-dir build --output-on-failure -j "$1" || status=1
      echo "== tests (Debug, address and undefined-behaviour sanitizers) =="
      # The windowed smoke test (label xvfb) runs in the normal build only:
      # the system GL and X libraries are not built for the sanitizers.
      ctest --test-dir build-asan --output-on-failure -j "$1" -LE xvfb || status=1
      # Repeat what failed at the end, where a short log tail still shows it.
      for tree in build build-asan; do
        failed="$tree/Testing/Temporary/LastTestsFailed.log"
        [ -s "$failed" ] || continue
        echo "== failed in $tree =="
        cat "$failed"
        ctest --test-dir "$tree" --rerun-failed --output-on-failure 2>&1 | tail -n 60 || true
      done
      exit $status
    ' bash "$jobs"
    [ "$layout" -eq 0 ] || { echo "layout deviations (above): clang-format -i FILE mends them" >&2; exit 1; }
    ;;
  tsan)
    install_packages "${packages[@]}" "${test_packages[@]}"
    configure_and_build build-tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQORV_TSAN=ON -DQORV_BUILD_BENCH=OFF \
      -DQORV_WERROR=ON
    # halt_on_error=0: every report of a run is shown, and the run still
    # fails (exit code 66) when there was one.
    export TSAN_OPTIONS="suppressions=$PWD/tools/tsan.supp halt_on_error=0 second_deadlock_stack=1 ${TSAN_OPTIONS:-}"
    in_keyring_session bash -c '
      set -euo pipefail
      rm -f build-tsan/Testing/Temporary/LastTestsFailed.log
      echo "== tests (thread sanitizer) =="
      status=0
      # The windowed tests (label xvfb) need the system GL and X libraries,
      # which are not built for the sanitizer.
      ctest --test-dir build-tsan --output-on-failure -j "$1" -LE xvfb || status=1
      if [ -s build-tsan/Testing/Temporary/LastTestsFailed.log ]; then
        echo "== failed in build-tsan =="
        cat build-tsan/Testing/Temporary/LastTestsFailed.log
      fi
      exit $status
    ' bash "$jobs"
    ;;
  lint)
    install_packages "${lint_packages[@]}"
    [ -f build/compile_commands.json ] || cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo
    shift
    files=("$@")
    [ "${#files[@]}" -gt 0 ] || mapfile -t files < <(git ls-files '*.cpp' '*.h')
    status=0
    echo "== layout (.clang-format) =="
    clang-format --dry-run --Werror "${files[@]}" || status=1
    sources=()
    for f in "${files[@]}"; do [[ "$f" == *.cpp ]] && sources+=("$f"); done
    if [ "${#sources[@]}" -gt 0 ]; then
      echo "== static checks (.clang-tidy) =="
      logs="$(mktemp -d)"
      trap 'rm -rf "$logs"' EXIT
      # One run per file, so a file that does not compile is named rather than
      # lost in the output; its findings go to NAME.out, its exit code to NAME.rc.
      printf '%s\0' "${sources[@]}" | xargs -0 -n 1 -P "$jobs" bash -c '
        log="$1/$(printf "%s" "$2" | tr / _)"
        rc=0
        clang-tidy -p build --quiet --extra-arg=-include --extra-arg="$PWD/tools/lint/source_location.h" "$2" \
          >"$log.out" 2>"$log.err" || rc=$?
        echo "$rc" >"$log.rc"
      ' bash "$logs"
      unchecked=()
      with_findings=0
      for f in "${sources[@]}"; do
        log="$logs/$(printf '%s' "$f" | tr / _)"
        cat "$log.out"
        if [ "$(cat "$log.rc" 2>/dev/null || echo 1)" != 0 ] || grep -q '\[clang-diagnostic-error\]' "$log.out"; then
          unchecked+=("$f")
        elif grep -qE ': (warning|error): .*\[[a-z0-9.-]+\]$' "$log.out"; then
          with_findings=$((with_findings + 1))
        fi
      done
      if [ "${#unchecked[@]}" -gt 0 ]; then
        status=1
        echo "clang-tidy could not compile these files, so they were not checked:"
        for f in "${unchecked[@]}"; do
          echo "  $f"
          grep -m 3 -E 'error:' "$logs/$(printf '%s' "$f" | tr / _).err" "$logs/$(printf '%s' "$f" | tr / _).out" \
            | sed 's/^[^:]*:/    /' || true
        done
      fi
      if [ "$with_findings" -gt 0 ]; then
        status=1
        echo "static-check findings in $with_findings of ${#sources[@]} files (above)"
      fi
    fi
    [ "$status" -eq 0 ] && echo "lint: no findings"
    exit "$status"
    ;;
  *)
    echo "usage: tools/dev.sh run|test|tsan|lint [FILE...]" >&2
    exit 2
    ;;
esac
