#!/usr/bin/env bash
# Shared set-up of run.sh and test.sh: installs the Debian packages the build needs when
# they are missing. Sourced, not run.
FERROLIN_PACKAGES=(cmake ninja-build g++ pkg-config libncurses-dev libsodium-dev libcairo2-dev libfontconfig-dev fonts-dejavu-core libpq-dev zlib1g-dev libcsv-dev)
# The tests also build the Debian package (dpkg-dev, file) and render the manual pages
# (man-db).
FERROLIN_TEST_PACKAGES=(libgtest-dev libgmock-dev libbenchmark-dev libsqlite3-dev clang libclang-rt-14-dev tmux python3 ncurses-term poppler-utils postgresql dpkg-dev file man-db faketime)
# And they print through a spooler of their own: installed without the recommended extras
# (printer discovery and colour services), which the tests do not use.
FERROLIN_SPOOLER_PACKAGES=(cups-daemon cups-client cups-bsd)

ferrolin_install() {
  local missing=()
  local p
  for p in "$@"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
      missing+=("$p")
    fi
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  if [ "$(id -u)" -eq 0 ]; then
    echo "Installing: ${missing[*]}"
    export DEBIAN_FRONTEND=noninteractive
    local extra=()
    [ -n "${FERROLIN_NO_RECOMMENDS:-}" ] && extra=(--no-install-recommends)
    apt-get update -qq && apt-get install -y -qq "${extra[@]}" "${missing[@]}" >/dev/null || {
      echo "Could not install: ${missing[*]}" >&2
      return 1
    }
  else
    echo "Missing packages. Please run as root:" >&2
    echo "  apt-get install ${missing[*]}" >&2
    return 1
  fi
}
