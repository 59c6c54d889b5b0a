#!/usr/bin/env bash
# Installs the Debian packages Quillon needs, when missing:
#   scripts/deps.sh program   building and running the program
#   scripts/deps.sh package   that, and making the Debian package
#   scripts/deps.sh all       that, and the tests, benchmarks, lintian and
#                             the fuzz targets (the default)
set -euo pipefail
program=(g++ cmake make pkg-config libncurses-dev libsodium-dev libevdev-dev nlohmann-json3-dev)
package=(dpkg-dev file)
tests=(libgtest-dev libbenchmark-dev libexpat1-dev tmux
       strace  # the kill at every rename of a save
       groff-base man-db lintian  # the package and manual page tests
       clang libclang-rt-dev)  # the fuzz targets (scripts/fuzz.sh)
case "${1:-all}" in
  program) packages=("${program[@]}") ;;
  package) packages=("${program[@]}" "${package[@]}") ;;
  all) packages=("${program[@]}" "${package[@]}" "${tests[@]}") ;;
  *) echo "usage: scripts/deps.sh [program|package|all]" >&2; exit 2 ;;
esac
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
echo "Installing: ${missing[*]}"
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
