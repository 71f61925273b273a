#!/usr/bin/env bash
# wine_server.sh start|stop <wine-run> <prefix>: the build tree's wineserver, for the tests.
#
# start: stops a server that listing the tests may have left running in this prefix, starts a
#   persistent one and brings the prefix up to date (the first time, it is created: about 20 s).
# stop:  stops this prefix's server and every Wine process in it.
set -euo pipefail
action="$1"
wine_run="$2"
export WINEPREFIX="$3"

case "$action" in
  start)
    wineserver -k 2>/dev/null || true
    wineserver -w
    # The server and the prefix's own processes outlive this script: they must not hold CTest's
    # output pipe, or CTest would wait for them.
    wineserver -p </dev/null >/dev/null 2>&1
    "$wine_run" wineboot -u </dev/null >"$WINEPREFIX/wineboot.log" 2>&1
    echo "wine_server: $(wine --version) ready in $WINEPREFIX"
    ;;
  stop)
    wineserver -k 2>/dev/null || true
    wineserver -w
    echo "wine_server: stopped in $WINEPREFIX"
    ;;
  *)
    echo "usage: wine_server.sh start|stop <wine-run> <prefix>" >&2
    exit 2
    ;;
esac
