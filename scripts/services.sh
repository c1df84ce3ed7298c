#!/usr/bin/env bash
# Starts and stops the services the tests need: a private MariaDB for the SQL score store.
#
#   services.sh start   initialise (first time) and start the database, wait until it answers
#   services.sh stop    stop it (does nothing when it is not running)
#   services.sh env     print the path of the file with the connection settings
#   services.sh test-start / test-stop
#                       what ctest runs around the SQL tests: start the database unless the
#                       environment names one or it already runs, and stop only what test-start
#                       started, so a plain ctest works as well as scripts/run-tests.sh
#
# Everything lives in one folder ($ZR_SERVICES_DIR, default build/services of the source tree):
# the data directory, the server's log, its pid file and "sql.env", the connection settings
# for the tests (ZR_SQL_HOST, ZR_SQL_PORT, ZR_SQL_USER, ZR_SQL_PASSWORD, ZR_SQL_DATABASE) as
# shell assignments. The tests read the environment first and that file second. The server
# listens on a free loopback port only; its user has rights on its own database (and on
# databases named like it with a suffix, which tests create and drop) and nothing else.
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$(pwd)
DIR=${ZR_SERVICES_DIR:-$ROOT/build/services}
DATA=$DIR/mariadb
PIDFILE=$DIR/mariadbd.pid
LOG=$DIR/mariadbd.log
ENVFILE=$DIR/sql.env
DB_USER=zrtest
DB_NAME=zrtest
START_TIMEOUT=60

fail() {
	echo "services: $*" >&2
	exit 1
}

running() {
	[ -f "$PIDFILE" ] && kill -0 "$(cat "$PIDFILE")" 2>/dev/null
}

# The socket path must fit the 107 bytes of a Unix socket address, so it goes to /tmp under a
# name derived from the folder.
socket_path() {
	echo "/tmp/zr-mariadb-$(printf '%s' "$DIR" | cksum | cut -d' ' -f1).sock"
}

port_in_use() {
	(exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null
}

start_db() {
	command -v mariadbd >/dev/null 2>&1 || PATH=$PATH:/usr/sbin
	command -v mariadbd >/dev/null 2>&1 || fail "MariaDB is not installed (mariadbd not found): run scripts/install-deps.sh"
	command -v mariadb-install-db >/dev/null 2>&1 || fail "mariadb-install-db not found: run scripts/install-deps.sh"
	command -v mariadb-admin >/dev/null 2>&1 || fail "mariadb-admin not found: run scripts/install-deps.sh"

	if running; then
		[ -f "$ENVFILE" ] || fail "MariaDB runs (pid $(cat "$PIDFILE")) but $ENVFILE is missing"
		echo "services: MariaDB already running (pid $(cat "$PIDFILE"))"
		return 0
	fi
	rm -f "$PIDFILE"

	mkdir -p "$DIR"
	local OsUser
	OsUser=$(id -un)
	if [ ! -d "$DATA/mysql" ]; then
		rm -rf "$DATA"
		mkdir -p "$DATA"
		if ! mariadb-install-db --no-defaults --datadir="$DATA" --user="$OsUser" \
			--auth-root-authentication-method=socket --skip-test-db --skip-name-resolve \
			>"$DIR/install.log" 2>&1; then
			cat "$DIR/install.log" >&2
			fail "MariaDB could not initialise its data directory $DATA"
		fi
	fi

	# A new password for the test user at every start; the file is readable by its owner only.
	local Password
	Password=$(head -c 18 /dev/urandom | base64 | tr -dc 'A-Za-z0-9' | head -c 20)
	umask 077
	cat >"$DIR/init.sql" <<EOF
CREATE USER IF NOT EXISTS '$DB_USER'@'127.0.0.1' IDENTIFIED BY '$Password';
ALTER USER '$DB_USER'@'127.0.0.1' IDENTIFIED BY '$Password';
CREATE USER IF NOT EXISTS '$DB_USER'@'localhost' IDENTIFIED BY '$Password';
ALTER USER '$DB_USER'@'localhost' IDENTIFIED BY '$Password';
DROP DATABASE IF EXISTS \`$DB_NAME\`;
CREATE DATABASE \`$DB_NAME\` CHARACTER SET utf8;
GRANT ALL PRIVILEGES ON \`$DB_NAME\`.* TO '$DB_USER'@'127.0.0.1', '$DB_USER'@'localhost';
GRANT ALL PRIVILEGES ON \`${DB_NAME}\\_%\`.* TO '$DB_USER'@'127.0.0.1', '$DB_USER'@'localhost';
EOF

	local Socket Tries=0 Port
	Socket=$(socket_path)
	while :; do
		Tries=$((Tries + 1))
		[ $Tries -le 10 ] || fail "MariaDB found no free loopback port after 10 tries (see $LOG)"
		Port=$((20000 + RANDOM % 30000))
		port_in_use "$Port" && continue
		rm -f "$Socket"
		# Durability is not needed for a test database: no binary log, lazy log flushes, small
		# buffers, so that it starts and works fast.
		setsid mariadbd --no-defaults --user="$OsUser" --datadir="$DATA" --socket="$Socket" \
			--port="$Port" --bind-address=127.0.0.1 --skip-name-resolve --pid-file="$PIDFILE" \
			--log-error="$LOG" --init-file="$DIR/init.sql" --skip-log-bin \
			--innodb-buffer-pool-size=32M --innodb-log-file-size=16M \
			--innodb-flush-log-at-trx-commit=0 --innodb-doublewrite=0 --sync-binlog=0 \
			--max-connections=200 --character-set-server=utf8mb3 \
			</dev/null >"$DIR/mariadbd.out" 2>&1 &
		local Pid=$! Waited=0 Ready=0
		while [ $Waited -lt $((START_TIMEOUT * 10)) ]; do
			if ! kill -0 "$Pid" 2>/dev/null; then
				break
			fi
			if mariadb-admin --no-defaults --protocol=tcp -h 127.0.0.1 -P "$Port" -u "$DB_USER" \
				--password="$Password" --connect-timeout=1 status >/dev/null 2>&1; then
				Ready=1
				break
			fi
			sleep 0.1
			Waited=$((Waited + 1))
		done
		if [ $Ready = 1 ]; then
			echo "$Pid" >"$PIDFILE"
			break
		fi
		if kill -0 "$Pid" 2>/dev/null; then
			kill -KILL "$Pid" 2>/dev/null || true
			tail -n 30 "$LOG" >&2 2>/dev/null || true
			fail "MariaDB did not answer within ${START_TIMEOUT}s (see $LOG)"
		fi
		# It ended by itself: try another port when that was the reason, else give up.
		if grep -q -i 'address already in use\|bind on tcp/ip port' "$LOG" 2>/dev/null; then
			: >"$LOG"
			continue
		fi
		tail -n 30 "$LOG" "$DIR/mariadbd.out" >&2 2>/dev/null || true
		fail "MariaDB could not start (see $LOG and $DIR/mariadbd.out)"
	done
	rm -f "$DIR/init.sql"

	cat >"$ENVFILE" <<EOF
ZR_SQL_HOST=127.0.0.1
ZR_SQL_PORT=$Port
ZR_SQL_USER=$DB_USER
ZR_SQL_PASSWORD=$Password
ZR_SQL_DATABASE=$DB_NAME
EOF
	echo "services: MariaDB ready on 127.0.0.1:$Port (database $DB_NAME, settings in $ENVFILE)"
}

stop_db() {
	if ! running; then
		rm -f "$PIDFILE"
		return 0
	fi
	local Pid Waited=0
	Pid=$(cat "$PIDFILE")
	kill -TERM "$Pid" 2>/dev/null || true
	while kill -0 "$Pid" 2>/dev/null && [ $Waited -lt 300 ]; do
		sleep 0.1
		Waited=$((Waited + 1))
	done
	if kill -0 "$Pid" 2>/dev/null; then
		kill -KILL "$Pid" 2>/dev/null || true
	fi
	rm -f "$PIDFILE" "$ENVFILE" "$(socket_path)"
	echo "services: MariaDB stopped"
}

MARKER=$DIR/started-by-tests

case "${1:-}" in
	start)
		# Whoever starts it explicitly stops it: a marker left by an interrupted ctest run must
		# not let that run's test-stop end a database another run relies on.
		rm -f "$MARKER"
		start_db
		;;
	stop)
		stop_db
		rm -f "$MARKER"
		;;
	env) echo "$ENVFILE" ;;
	test-start)
		if [ -n "${ZR_SQL_PORT:-}" ]; then
			rm -f "$MARKER"
			echo "services: the tests use the database of the environment (port $ZR_SQL_PORT)"
		elif running; then
			rm -f "$MARKER"
			echo "services: MariaDB already running (pid $(cat "$PIDFILE"))"
		else
			start_db
			touch "$MARKER"
		fi
		;;
	test-stop)
		if [ -f "$MARKER" ]; then
			stop_db
			rm -f "$MARKER"
		fi
		;;
	*)
		echo "usage: $0 start|stop|env|test-start|test-stop" >&2
		exit 2
		;;
esac
