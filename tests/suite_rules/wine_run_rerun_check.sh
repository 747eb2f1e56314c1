#!/usr/bin/env bash
# The Wine wrapper's second run, checked against a fake wine on PATH that
# plays one ending per call (a Unix signal after the success line, a stall, a
# lost server, a server that died under the run, a failure, a crash report): it runs a test program once more
# only for Wine's own endings, prints QVR-RERUN with the reason, and masks
# the first run's success line.
#   wine_run_rerun_check.sh WINE_RUN
set -u
wine_run="$1"
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
mkdir -p "$scratch/bin" "$scratch/build/wineprefix"
touch "$scratch/build/wineprefix/system.reg"
# A server "already answers" (the wrapper starts none) unless the fake wine
# took it down.
cat >"$scratch/bin/wineserver" <<'FAKE'
#!/bin/sh
if [ -f "$FAKE_DIR/server_gone" ]; then rm -f "$FAKE_DIR/server_gone"; exit 0; fi
exit 1
FAKE
cat >"$scratch/bin/wine" <<'FAKE'
#!/usr/bin/env bash
# The program the wrapper starts beside a new server is not a test run.
[ "$1" = cmd.exe ] && exit 0
count_file="$FAKE_DIR/calls"
n=$(( $(cat "$count_file" 2>/dev/null || echo 0) + 1 ))
echo "$n" >"$count_file"
ending="$(echo "$FAKE_ENDINGS" | cut -d, -f"$n")"
passed='[  PASSED  ] 1 test.'
case "$ending" in
  pass) echo "[==========] 1 test"; echo "$passed"; exit 0 ;;
  signal) echo "[==========] 1 test"; echo "$passed"; kill -SEGV $$ ;;
  stall) echo "[==========] 1 test"; sleep 30 ;;
  lost) echo "wine client error:0: recvmsg: Connection reset by peer"; exit 1 ;;
  failed) echo "[  FAILED  ] A.B"; exit 1 ;;
  crash) echo "$passed"; echo "QVR-CRASH: exception 0xC0000005 at 00401000, thread 1"; exit 3 ;;
  server_died) echo "[==========] 1 test"; echo "[ RUN      ] A.B"; touch "$FAKE_DIR/server_gone"; exit 1 ;;
  died) echo "[==========] 1 test"; echo "[ RUN      ] A.B"; exit 1 ;;
  vanished) echo "[==========] 1 test"; echo "[ RUN      ] A.B"; exit 0 ;;
  silent) exit 0 ;;
esac
FAKE
chmod +x "$scratch/bin/wine" "$scratch/bin/wineserver"

failures=0
# endings, expected calls, expected exit, whether QVR-RERUN must appear
check() {
  local endings=$1 calls=$2 code=$3 rerun=$4
  rm -f "$scratch/calls"
  out="$(PATH="$scratch/bin:$PATH" FAKE_DIR="$scratch" FAKE_ENDINGS="$endings" QVR_RUN_TIMEOUT=2 \
         "$wine_run" --build-dir="$scratch/build" t.exe --gtest_filter=A.B 2>&1)"
  status=$?
  local got_calls; got_calls=$(cat "$scratch/calls")
  local got_rerun=no; grep -q '^QVR-RERUN: ' <<<"$out" && got_rerun=yes
  local passes; passes=$(grep -c '^\[  PASSED  \]' <<<"$out")
  if [ "$got_calls" != "$calls" ] || [ "$status" != "$code" ] || [ "$got_rerun" != "$rerun" ] \
     || { [ "$rerun" = yes ] && [ "$passes" -gt 1 ]; }; then
    echo "FAIL $endings: calls $got_calls (want $calls), exit $status (want $code), rerun $got_rerun (want $rerun)"
    echo "$out" | sed 's/^/    /'
    failures=$((failures + 1))
  else
    echo "ok   $endings: calls $got_calls, exit $status, rerun $got_rerun"
  fi
}
check pass 1 0 no
check signal,pass 2 0 yes
check stall,pass 2 0 yes
check lost,pass 2 0 yes
check signal,signal 2 139 yes
check failed,pass 1 1 no
check crash,pass 1 3 no
check server_died,pass 2 0 yes
check died,pass 1 1 no
check vanished,pass 2 0 yes
check silent,pass 2 0 yes
check silent,silent 2 0 yes
[ "$failures" = 0 ] && echo "wine-run: 12 passed, 0 failed"
exit "$failures"
