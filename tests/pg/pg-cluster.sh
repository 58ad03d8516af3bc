#!/usr/bin/env bash
# A throwaway PostgreSQL server for the tests and the benchmark: a new cluster in a
# temporary folder, run by an unprivileged user, reachable only through a Unix socket in
# that folder (no TCP port, so parallel runs never meet), trust authentication on it.
#
#   pg-cluster.sh start STATE   create and start; STATE/uri then holds the connection URI
#   pg-cluster.sh stop STATE    stop the server and remove its folder
#   pg-cluster.sh run STATE PROGRAM [ARG...]
#                               run PROGRAM with VESPRA_TEST_PG_URI set from STATE, or with
#                               VESPRA_TEST_PG_FAILURE saying why there is no server
#
# Run as root (as CI does), the server runs as the system user "postgres" that Debian's
# postgresql package creates, or else as a system user "vespra-pg" made here.
# VESPRA_PG_FSYNC=on keeps the server's flushes to disk (the benchmark); tests go without.
set -euo pipefail

what=${1:-}
state=${2:-}
[ -n "$what" ] && [ -n "$state" ] || { echo "usage: $0 start|stop|run STATE [PROGRAM ARG...]" >&2; exit 2; }
mkdir -p "$state"
state=$(cd "$state" && pwd)

fail() {
    echo "PostgreSQL for the tests: $*" >&2
    printf '%s\n' "$*" >"$state/failure"
    exit 1
}

stop_cluster() {
    [ -f "$state/cluster" ] || return 0
    local base user bindir
    base=$(sed -n 1p "$state/cluster")
    user=$(sed -n 2p "$state/cluster")
    bindir=$(sed -n 3p "$state/cluster")
    if [ -d "$base/data" ]; then
        as_user "$user" "$bindir/pg_ctl" -D "$base/data" -m fast -w -t 60 stop >/dev/null 2>&1 || true
    fi
    case "$base" in
        */vespra-pg.*) rm -rf -- "$base" ;;
    esac
    rm -f "$state/cluster" "$state/uri"
}

as_user() {
    local user=$1
    shift
    if [ "$(id -u)" -eq 0 ]; then
        (cd / && runuser -u "$user" -- "$@")
    else
        "$@"
    fi
}

case "$what" in
start)
    stop_cluster
    rm -f "$state/failure"
    bindir=""
    for d in $(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V); do
        [ -x "$d/initdb" ] && [ -x "$d/pg_ctl" ] && bindir=$d
    done
    [ -n "$bindir" ] || fail "no server programs (/usr/lib/postgresql/*/bin/initdb): install Debian's postgresql package (bash tools/dev test does)"

    if [ "$(id -u)" -eq 0 ]; then
        if id -u postgres >/dev/null 2>&1; then
            user=postgres
        else
            user=vespra-pg
            id -u "$user" >/dev/null 2>&1 ||
                useradd --system --no-create-home --home-dir /nonexistent --shell /usr/sbin/nologin "$user" ||
                fail "cannot create the system user $user to run the server (root must not)"
        fi
    else
        user=$(id -un)
    fi

    base=$(mktemp -d "${TMPDIR:-/tmp}/vespra-pg.XXXXXX")
    [ "$(id -u)" -eq 0 ] && chown "$user" "$base"
    printf '%s\n%s\n%s\n' "$base" "$user" "$bindir" >"$state/cluster"

    if ! as_user "$user" "$bindir/initdb" -D "$base/data" -U vespra_test --auth=trust --encoding=UTF8 --no-locale \
        >"$base/initdb.log" 2>&1; then
        cat "$base/initdb.log" >&2 || true
        reason="initdb failed as user $user: $(tail -n 3 "$base/initdb.log" | tr '\n' ' ')"
        stop_cluster
        fail "$reason"
    fi
    fsync=${VESPRA_PG_FSYNC:-off}
    if ! as_user "$user" "$bindir/pg_ctl" -D "$base/data" -l "$base/server.log" -w -t 60 \
        -o "-c listen_addresses='' -c unix_socket_directories='$base' -c port=5432 -c fsync=$fsync -c max_connections=60" \
        start >/dev/null 2>&1; then
        cat "$base/server.log" >&2 || true
        reason="the server did not start as user $user: $(tail -n 3 "$base/server.log" 2>/dev/null | tr '\n' ' ')"
        stop_cluster
        fail "$reason"
    fi
    # The port named: it only names the socket in the folder, but Debian's psql (pg_wrapper)
    # would otherwise take the port of a cluster of the machine's own, 5433 where 5432 was taken.
    printf 'postgresql:///postgres?host=%s&port=5432&user=vespra_test\n' "$base" >"$state/uri"
    echo "PostgreSQL $("$bindir/pg_ctl" --version | awk '{print $3}') on $base (user $user)"
    ;;
stop)
    stop_cluster
    rm -f "$state/failure"
    ;;
run)
    shift 2
    if [ -f "$state/uri" ]; then
        export VESPRA_TEST_PG_URI
        VESPRA_TEST_PG_URI=$(cat "$state/uri")
    elif [ -f "$state/failure" ]; then
        export VESPRA_TEST_PG_FAILURE
        VESPRA_TEST_PG_FAILURE=$(cat "$state/failure")
    else
        export VESPRA_TEST_PG_FAILURE="the test server was not started (pg-cluster.sh start $state)"
    fi
    exec "$@"
    ;;
*)
    echo "usage: $0 start|stop|run STATE [PROGRAM ARG...]" >&2
    exit 2
    ;;
esac
