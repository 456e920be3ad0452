#!/usr/bin/env bash
# Runs a command beside a PostgreSQL server of its own, then stops the server.
#
#   bash scripts/with_postgres.sh CMD [ARG...]
#
# Installs the server with apt-get when it is missing, creates a cluster in a temporary
# directory, starts it on 127.0.0.1 (a free port, no other address) with a password that is
# generated for this run and kept only in a password file, creates a database, and runs CMD
# with TRELM_PG_URL naming that database (the URL holds no password; libpq reads it from the
# file that PGPASSFILE names). Whatever happens, the server is stopped and the directory
# removed at the end. The exit status is CMD's.
#
# PostgreSQL refuses to run as root: when this script runs as root, the server runs as the
# postgres user, on a data directory that user owns.
set -euo pipefail

if [ "$#" -lt 1 ]; then
    echo "usage: $0 CMD [ARG...]" >&2
    exit 2
fi

say() { echo "with_postgres: $*" >&2; }

as_root() {
    if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

# The newest installed server's bin directory, or nothing.
server_bin() {
    local dir
    dir=$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -n 1 || true)
    if [ -n "$dir" ] && [ -x "$dir/initdb" ] && [ -x "$dir/pg_ctl" ]; then echo "$dir"; fi
}

bin=$(server_bin)
if [ -z "$bin" ]; then
    say "installing the PostgreSQL server with apt-get"
    # The package would otherwise create and start a cluster of its own, which is not needed.
    if [ ! -e /etc/postgresql-common/createcluster.conf ]; then
        as_root mkdir -p /etc/postgresql-common/createcluster.d
        echo "create_main_cluster = false" | as_root tee /etc/postgresql-common/createcluster.d/trelm.conf >/dev/null
    fi
    as_root env DEBIAN_FRONTEND=noninteractive apt-get update -qq
    as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends postgresql >/dev/null
    bin=$(server_bin)
    if [ -z "$bin" ]; then
        say "the postgresql package is installed but no initdb/pg_ctl was found under /usr/lib/postgresql"
        exit 1
    fi
fi

# The user that runs the server: postgres when this script runs as root, else the caller.
if [ "$(id -u)" -eq 0 ]; then
    if ! id postgres >/dev/null 2>&1; then
        say "running as root, but there is no postgres user to run the server as"
        exit 1
    fi
    as_server() { runuser -u postgres -- "$@"; }
    server_user=postgres
else
    as_server() { "$@"; }
    server_user=$(id -un)
fi

# As root the postgres user must reach the directory, so it goes under /tmp whatever TMPDIR says.
if [ "$server_user" = postgres ]; then base=/tmp; else base="${TMPDIR:-/tmp}"; fi
work=$(mktemp -d "$base/trelm-pg.XXXXXX")
data="$work/data"
# The socket, the server log and the one-off password file live here, owned by the server's user.
run_dir="$work/run"
started=no

cleanup() {
    local status=$?
    if [ "$started" = yes ]; then
        as_server "$bin/pg_ctl" -D "$data" -m fast -w stop >/dev/null 2>&1 || say "the server did not stop cleanly"
    fi
    rm -rf "$work"
    exit "$status"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

# The server's user must reach its directories; nobody else may read them.
chmod 711 "$work"
mkdir -m 700 "$data" "$run_dir"
if [ "$server_user" = postgres ]; then chown postgres: "$data" "$run_dir"; fi

db_user=trelm
db_name=trelm_test
password=$(od -An -N24 -tx1 /dev/urandom | tr -d ' \n')

# initdb reads the superuser's password from a file that only the server's user can read; it
# is removed as soon as the cluster exists.
pwfile="$run_dir/initdb-password"
(umask 077 && printf '%s\n' "$password" >"$pwfile")
if [ "$server_user" = postgres ]; then chown postgres: "$pwfile"; fi
if ! as_server "$bin/initdb" -D "$data" -U "$db_user" --pwfile="$pwfile" --auth=scram-sha-256 \
    --encoding=UTF8 --locale=C >"$work/initdb.log" 2>&1; then
    cat "$work/initdb.log" >&2
    say "initdb failed"
    exit 1
fi
rm -f "$pwfile"

# A free loopback port: try a few at random; the server itself says whether it could bind.
port=
for _ in 1 2 3 4 5 6 7 8 9 10; do
    candidate=$((20000 + RANDOM % 40000))
    if (exec 3<>"/dev/tcp/127.0.0.1/$candidate") 2>/dev/null; then continue; fi
    if as_server "$bin/pg_ctl" -D "$data" -l "$run_dir/server.log" -w -t 60 \
        -o "-c listen_addresses=127.0.0.1 -p $candidate -c unix_socket_directories='$run_dir'" \
        start >"$work/pg_ctl.log" 2>&1; then
        port=$candidate
        started=yes
        break
    fi
done
if [ -z "$port" ]; then
    cat "$work/pg_ctl.log" "$run_dir/server.log" >&2 2>/dev/null || true
    say "the server did not start"
    exit 1
fi

# The client reads the password from this file; the URL never holds it.
export PGPASSFILE="$work/pgpass"
(umask 077 && printf '127.0.0.1:%s:*:%s:%s\n' "$port" "$db_user" "$password" >"$PGPASSFILE")
unset password

PGCONNECT_TIMEOUT=10 "$bin/createdb" -h 127.0.0.1 -p "$port" -U "$db_user" "$db_name"
export TRELM_PG_URL="postgresql://$db_user@127.0.0.1:$port/$db_name"
say "PostgreSQL $("$bin/postgres" --version | awk '{print $3}') on 127.0.0.1:$port, database $db_name (TRELM_PG_URL)"

set +e
"$@"
status=$?
set -e
exit "$status"
