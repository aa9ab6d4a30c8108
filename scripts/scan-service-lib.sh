# Starts and stops the local scan service for the demo, the benchmarks and the
# Windows leg (sourced; bash).
#
#   scan_service_start EXE LOG [scan-service options...]
#     starts EXE --port 0 OPTIONS in the background with its output in LOG,
#     waits until it prints "listening on 127.0.0.1:PORT", and sets
#     scan_service_pid, scan_service_port and scan_service_url
#     (http://127.0.0.1:PORT). If it exits or stays silent for 10 s, prints
#     LOG on standard error, ends it and returns 1.
#   scan_service_stop
#     ends the process started above, by its id, and waits for it. Safe to
#     call twice or when nothing was started (so it suits an EXIT trap).

scan_service_pid=
scan_service_port=
scan_service_url=

scan_service_start() {
  local exe=$1 log=$2 i
  shift 2
  scan_service_stop
  "$exe" --port 0 "$@" >"$log" 2>&1 &
  scan_service_pid=$!
  scan_service_port=
  scan_service_url=
  # The service prints its line once the socket listens; the port is the one
  # the system picked. A service that died will never print it.
  for ((i = 0; i < 200; i++)); do
    scan_service_port=$(sed -n 's/^listening on 127\.0\.0\.1:\([0-9][0-9]*\).*/\1/p' "$log" | head -n1)
    if [ -n "$scan_service_port" ]; then
      scan_service_url=http://127.0.0.1:$scan_service_port
      return 0
    fi
    kill -0 "$scan_service_pid" 2>/dev/null || break
    sleep 0.05
  done
  echo "the local scan service did not start:" >&2
  cat "$log" >&2
  scan_service_stop
  return 1
}

scan_service_stop() {
  if [ -n "$scan_service_pid" ]; then
    kill "$scan_service_pid" 2>/dev/null || true
    wait "$scan_service_pid" 2>/dev/null || true
  fi
  scan_service_pid=
}
