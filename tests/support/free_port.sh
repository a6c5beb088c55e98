# free_port: a loopback port between 20000 and 32767 that nothing listens on now: below the
# range the kernel hands out to clients, so no connection takes it before the server does. Source this
# file. Called in $(...), it cannot remember what it handed out: callers that need several
# ports compare them.
free_port() {
  local p
  while :; do
    p=$((20000 + RANDOM % 12768))
    (exec 3<>"/dev/tcp/127.0.0.1/$p") 2>/dev/null || { echo "$p"; return; }
  done
}
