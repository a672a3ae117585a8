#!/bin/bash
# The systemd user unit: systemd 252 accepts it without a complaint; the exit statuses it
# does not restart on are the ones tarvex-jack gives for a wrong configuration (and the
# one it gives when the server never comes is not among them); and its start line runs
# tarvex-jack through pw-jack exactly where pw-jack exists and jackd does not.
# Usage: service_unit_test.sh UNIT_FILE TARVEX_JACK
set -u
unit=$1 jack=$2
status=0
pass() { echo "ok   $1"; }
fail() { echo "FAIL $1"; status=1; }
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

if command -v systemd-analyze >/dev/null 2>&1; then
  mkdir -p "$scratch/runtime" "$scratch/home"
  chmod 0700 "$scratch/runtime"
  cp "$unit" "$scratch/tarvex-jack.service"
  if XDG_RUNTIME_DIR="$scratch/runtime" HOME="$scratch/home" \
    systemd-analyze verify --user --man=no "$scratch/tarvex-jack.service" >"$scratch/verify" 2>&1 &&
    [ ! -s "$scratch/verify" ]; then
    pass "systemd-analyze verify --user: no complaint"
  else
    fail "systemd-analyze verify --user: $(cat "$scratch/verify")"
  fi
else
  echo "skip systemd-analyze is not installed"
fi

# What tarvex-jack exits with, for a wrong command line, an unusable file, no server.
export JACK_NO_START_SERVER=1
"$jack" --bogus >/dev/null 2>&1
usage=$?
"$jack" --pattern "$scratch/missing.txt" >/dev/null 2>&1
configuration=$?
"$jack" --server "tarvex-no-server-$$" >/dev/null 2>&1
noserver=$?
prevent=" $(sed -n 's/^RestartPreventExitStatus=//p' "$unit") "
restart=$(sed -n 's/^Restart=//p' "$unit")
if [ "$usage" -eq 2 ] && [ "$configuration" -eq 3 ] && [ "$noserver" -eq 1 ] &&
  [[ "$prevent" == *" $usage "* ]] && [[ "$prevent" == *" $configuration "* ]] &&
  [[ "$prevent" != *" $noserver "* ]] && [ "$restart" = on-failure ]; then
  pass "configuration errors ($usage, $configuration) stop the unit; no server ($noserver) restarts it"
else
  fail "exit statuses $usage/$configuration/$noserver against Restart=$restart RestartPreventExitStatus=$prevent"
fi
grep -q -- "--wait-for-server" "$unit" && pass "the unit waits for the server" ||
  fail "the unit does not wait for the server"

# The start line's shell, with /usr/bin replaced by a folder of stand-ins.
script=$(sed -n "s/^ExecStart=\/bin\/sh -c '\(.*\)' tarvex-jack .*/\1/p" "$unit" | sed 's/\$\$/$/g')
bin="$scratch/bin"
mkdir -p "$bin"
script=${script//\/usr\/bin\//$bin/}
printf '#!/bin/sh\necho "pw-jack $*"\n' >"$bin/pw-jack"
chmod +x "$bin/pw-jack"
got=$(sh -c "$script" tarvex-jack echo 'a b' '$(x)')
[ "$got" = 'pw-jack echo a b $(x)' ] && pass "PipeWire only: through pw-jack" ||
  fail "PipeWire only: ran '$got'"
printf '#!/bin/sh\n' >"$bin/jackd"
chmod +x "$bin/jackd"
got=$(sh -c "$script" tarvex-jack echo 'a b')
[ "$got" = 'a b' ] && pass "jackd installed: libjack as linked" || fail "jackd installed: ran '$got'"
rm "$bin/pw-jack"
got=$(sh -c "$script" tarvex-jack echo plain)
[ "$got" = plain ] && pass "no pw-jack: libjack as linked" || fail "no pw-jack: ran '$got'"
exit $status
