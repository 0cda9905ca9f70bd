#!/usr/bin/env bash
# Installs what is missing, builds, and runs quillon on data/ until its window is closed.
# By default it first starts the demo game server (quillon-demoserver) on the loopback
# interface and passes its address and key to quillon, whose demo module then logs in to it;
# the server is stopped when quillon ends. `scripts/run.sh --no-demo [options]` runs quillon
# alone; other options go to quillon.
set -euo pipefail
cd "$(dirname "$0")/.."
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "run.sh: no display (DISPLAY and WAYLAND_DISPLAY are unset); quillon needs a window." >&2
  echo "        Start it from a desktop session, or under Xvfb: source scripts/xvfb.sh; scripts/run.sh" >&2
  exit 1
fi
demo=1
if [ "${1:-}" = --no-demo ]; then
  demo=0
  shift
fi
scripts/packages.sh
QLN_TARGETS="quillon quillon-demoserver" scripts/build.sh build/release -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQLN_TESTS=OFF -DQLN_BENCH=OFF
if [ "$demo" = 0 ]; then
  cd data
  exec ../build/release/quillon "$@"
fi

# The server's first line is "PORT KEY"; its later lines (logins, logouts) are shown as they come.
coproc SERVER { exec build/release/quillon-demoserver; }
server_pid=$SERVER_PID
trap 'kill "$server_pid" 2>/dev/null || true; wait "$server_pid" 2>/dev/null || true' EXIT
if ! read -r -t 30 port key <&"${SERVER[0]}" || [ -z "${key:-}" ]; then
  echo "run.sh: the demo server did not start" >&2
  exit 1
fi
exec 3<&"${SERVER[0]}"
sed -u 's/^/demo server: /' <&3 >&2 &
echo "run.sh: the demo server listens on 127.0.0.1:$port; log in with any account name" >&2
cd data
../build/release/quillon --demo-server "127.0.0.1:$port" --demo-key "$key" "$@"
