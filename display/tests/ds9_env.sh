#!/usr/bin/env bash
# ds9_env.sh: a private X display and XPA name server for tests that drive a real SAOImage DS9.
#
#   ds9_env.sh run [--] COMMAND [ARG...]
#       Starts its own Xvfb (display number chosen by Xvfb with -displayfd, so parallel runs never
#       share one) and its own xpans, exports DISPLAY, XPA_METHOD=local and a private XPA_TMPDIR,
#       runs COMMAND, then stops exactly the Xvfb and xpans it started (by pid), whatever happens.
#       Exits with COMMAND's status. A DS9 that COMMAND started and left running loses its display
#       when Xvfb stops and ends with it.
#   ds9_env.sh start DIR
#       Starts them with their state in the (new or empty) directory DIR and prints the three
#       assignments to use, one per line (DISPLAY=:N, XPA_METHOD=local, XPA_TMPDIR=DIR/xpa).
#   ds9_env.sh stop DIR
#       Stops what "start DIR" started, by the pids it recorded in DIR.
#
# Exits with 77 (CTest's SKIP_RETURN_CODE) and says why when Xvfb, ds9, xpaset, xpaget or xpans
# are missing.
set -u

need() {
    local tool
    for tool in Xvfb ds9 xpaset xpaget xpans xpaaccess; do
        if ! command -v "$tool" >/dev/null 2>&1; then
            echo "ds9_env.sh: $tool is not installed; skipping" >&2
            exit 77
        fi
    done
}

stop_pid() {  # stop_pid PIDFILE: TERM, then KILL after 5 s, of the one process recorded there
    local file=$1 pid i
    [ -s "$file" ] || return 0
    pid=$(cat "$file")
    rm -f "$file"
    kill -TERM "$pid" 2>/dev/null || return 0
    for i in $(seq 1 50); do
        kill -0 "$pid" 2>/dev/null || break
        # our own child turns into a zombie until reaped: wait reaps it when we are its parent
        if [ "$(ps -o stat= -p "$pid" 2>/dev/null | cut -c1)" = Z ]; then break; fi
        sleep 0.1
    done
    kill -KILL "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
    return 0
}

stop_env() {  # stop_env DIR
    stop_pid "$1/xpans.pid"
    stop_pid "$1/xvfb.pid"
}

start_env() {  # start_env DIR: starts Xvfb and xpans, sets DISPLAY, XPA_METHOD, XPA_TMPDIR here
    local dir=$1 i num
    mkdir -p "$dir/xpa"
    exec {fd}>"$dir/display"
    Xvfb -displayfd "$fd" -nolisten tcp -screen 0 1280x1024x24 >"$dir/xvfb.log" 2>&1 &
    echo $! >"$dir/xvfb.pid"
    exec {fd}>&-
    for i in $(seq 1 100); do
        num=$(head -n1 "$dir/display" 2>/dev/null)
        [ -n "$num" ] && break
        if ! kill -0 "$(cat "$dir/xvfb.pid")" 2>/dev/null; then break; fi
        sleep 0.1
    done
    if [ -z "${num:-}" ]; then
        echo "ds9_env.sh: Xvfb did not start (see $dir/xvfb.log)" >&2
        stop_env "$dir"
        return 1
    fi
    export DISPLAY=":$num" XPA_METHOD=local XPA_TMPDIR="$dir/xpa"
    xpans -l "$dir/xpa/xpans.log" >"$dir/xpans.out" 2>&1 &
    echo $! >"$dir/xpans.pid"
    return 0
}

cmd=${1:-}
shift || true
case "$cmd" in
run)
    [ "${1:-}" = -- ] && shift
    [ $# -ge 1 ] || { echo "usage: ds9_env.sh run [--] COMMAND [ARG...]" >&2; exit 2; }
    need
    dir=$(mktemp -d "${TMPDIR:-/tmp}/zel-ds9-env.XXXXXX") || exit 1
    trap 'stop_env "$dir"; rm -rf "$dir"' EXIT
    trap 'exit 130' INT
    trap 'exit 143' TERM
    start_env "$dir" || exit 1
    "$@" &
    child=$!
    trap 'kill -TERM "$child" 2>/dev/null; exit 143' TERM
    trap 'kill -INT "$child" 2>/dev/null; exit 130' INT
    wait "$child"
    exit $?
    ;;
start)
    [ $# -eq 1 ] || { echo "usage: ds9_env.sh start DIR" >&2; exit 2; }
    need
    start_env "$1" || exit 1
    printf 'DISPLAY=%s\nXPA_METHOD=local\nXPA_TMPDIR=%s\n' "$DISPLAY" "$XPA_TMPDIR"
    ;;
stop)
    [ $# -eq 1 ] || { echo "usage: ds9_env.sh stop DIR" >&2; exit 2; }
    stop_env "$1"
    ;;
*)
    echo "usage: ds9_env.sh run [--] COMMAND [ARG...] | start DIR | stop DIR" >&2
    exit 2
    ;;
esac
