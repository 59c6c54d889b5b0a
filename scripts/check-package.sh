#!/usr/bin/env bash
# Checks what a newcomer meets, after scripts/package.sh: the program builds
# without any test package, the package's build holds no test, lintian finds
# no error, warning or pedantic remark in the package, the packaged program is
# stripped and hardened, and, unpacked elsewhere, it dry-runs the shipped
# sample in a fresh HOME without writing there.
set -euo pipefail
cd "$(dirname "$0")/.."
failed=0
fail() { echo "check-package: $*" >&2; failed=1; }
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT

# a program-only configuration that reached for a test package would fail here
cmake -S . -B "$scratch/configure" -DQUILLON_TESTS=OFF -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON \
      -DCMAKE_DISABLE_FIND_PACKAGE_benchmark=ON >"$scratch/configure.log" 2>&1 ||
  { cat "$scratch/configure.log"; fail "the program-only build needs a test package"; }

# cpack builds the `all` of the package's tree: it must hold no test
if cmake --build build --target help | grep -Eq 'quillon_(tests|e2e_tests|bench)'; then
  fail "the package's build tree has test targets, which cpack would build"
fi

debs=(build/quillon_*.deb)
deb="${debs[0]}"
[ -f "$deb" ] || { echo "check-package: no package in build/ (run scripts/package.sh)" >&2; exit 1; }
lintian --pedantic --fail-on error,warning,pedantic "$deb" || fail "lintian finds fault with $deb"

dpkg-deb -x "$deb" "$scratch/root"
program="$scratch/root/usr/bin/quillon"
# what Debian's hardening flags leave in a program: read-only relocations
# bound at start-up, fortified and stack-protected calls; and no symbols
headers="$(readelf -W --program-headers --dynamic "$program")"
grep -q GNU_RELRO <<<"$headers" || fail "the packaged program has no read-only relocations (relro)"
grep -Eq 'BIND_NOW|FLAGS_1.*NOW' <<<"$headers" || fail "the packaged program binds lazily (no bindnow)"
symbols="$(readelf -W --dyn-syms "$program")"
grep -q '__stack_chk_fail' <<<"$symbols" || fail "the packaged program has no stack protector"
grep -Eq '__[a-z]+_chk' <<<"$(grep -v __stack_chk_fail <<<"$symbols")" ||
  fail "the packaged program calls no fortified function"
[ -z "$(readelf -W --sections "$program" | grep -E '\.(symtab|debug_info|comment) ')" ] ||
  fail "the packaged program is not stripped"

# the packaged program, from another folder, in a fresh HOME
mkdir "$scratch/home" "$scratch/elsewhere"
status=0
(cd "$scratch/elsewhere" &&
 env -u QUILLON_HOME -u XDG_DATA_HOME HOME="$scratch/home" \
     "$scratch/root/usr/bin/quillon" run "$scratch/root/usr/share/quillon/machine/GCODE/POCKET.TXT") || status=$?
[ "$status" -eq 0 ] || fail "the packaged 'quillon run' of the shipped sample ended with status $status"
written="$(find "$scratch/home" "$scratch/elsewhere" -mindepth 1)"
if [ -n "$written" ]; then
  echo "$written" >&2
  fail "the packaged 'quillon run' wrote into HOME or the current folder"
fi

[ "$failed" -eq 0 ] && echo "check-package: the package passed"
exit "$failed"
