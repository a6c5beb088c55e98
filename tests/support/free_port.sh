# free_port: a loopback port between 20000 and 39999 that nothing listens on now. Source this
# file. Called in $(...), it cannot remember what it handed out: callers that need several
# ports compare them.
free_port() {
  local p
  while :; do
    p=$((20000 + RANDOM % 20000))
    (exec 3<>"/dev/tcp/127.0.0.1/$p") 2>/dev/null || { echo "$p"; return; }
  done
}
