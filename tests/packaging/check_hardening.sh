#!/usr/bin/env bash
# check_hardening.sh <program>...: checks that each ELF program carries the hardening a Debian
# build gives (what readelf shows of it, stripped or not):
#   - PIE: a position-independent executable (type DYN, FLAGS_1 PIE);
#   - RELRO and immediate binding: a GNU_RELRO segment, and BIND_NOW or FLAGS_1 NOW;
#   - the stack protector: it imports __stack_chk_fail;
#   - fortified calls: it imports some __*_chk function, unless it imports none of the C library
#     calls the fortification replaces (the printf family, the memory and string copies, read).
# Then hardening-check (devscripts), where installed, judges them too, and the stack clash probes.
# Neither asks for the control-flow protection property: the code is compiled with it, but the
# linker marks a program only when every object in it is, and Debian 12's C library start files
# (Scrt1.o, crti.o) are not. Prints one line per program and exits 1 when something is missing.
set -euo pipefail
failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

for program in "$@"; do
  name=$(basename "$program")
  header=$(readelf -hW "$program")
  dynamic=$(readelf -dW "$program")
  segments=$(readelf -lW "$program")
  imports=$(readelf --dyn-syms -W "$program" | awk '$7 == "UND" {sub(/@.*/, "", $8); print $8}' | sort -u)

  grep -qE 'Type: +DYN' <<<"$header" && grep -qE 'FLAGS_1.*PIE' <<<"$dynamic" || fail "$name is not PIE"
  grep -qw GNU_RELRO <<<"$segments" || fail "$name has no GNU_RELRO segment"
  grep -qE '\(BIND_NOW\)|FLAGS_1.* NOW' <<<"$dynamic" || fail "$name is not bound at once (no BIND_NOW or FLAGS_1 NOW)"
  grep -qx __stack_chk_fail <<<"$imports" || fail "$name has no stack protector (__stack_chk_fail)"
  fortified=$(grep -cE '^__[a-z0-9_]+_chk$' <<<"$imports" || true)
  fortifiable=$(grep -cxE '(f|s|sn|v|vf|vs|vsn)?printf|mem(cpy|move|set)|st(r|p)n?cpy|strn?cat|read|fgets|realpath' \
    <<<"$imports" || true)
  ((fortified > 0 || fortifiable == 0)) || fail "$name has no fortified calls (no __*_chk import)"
  echo "$name: PIE, RELRO, BIND_NOW, stack protector, $fortified fortified calls"
done

if command -v hardening-check >/dev/null; then
  hardening-check --nocfprotection "$@" || fail "hardening-check"
fi
((failures == 0))
