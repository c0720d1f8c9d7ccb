# Sourced by the install tests: a temporary folder of their own, removed at exit, and
# `check WHAT COMMAND...`, which counts and prints each result; `finish` prints the count and
# fails when any check failed.
work=$(mktemp -d "/tmp/zk-${ZK_CHECKS_NAME:-install}.XXXXXX")
trap 'rm -rf "$work"' EXIT
failed=0; passed=0
check() {  # check WHAT COMMAND...
  local what=$1; shift
  if out=$("$@" 2>&1); then passed=$((passed + 1)); echo "ok   $what"
  else failed=$((failed + 1)); echo "FAIL $what"; echo "$out" | sed 's/^/     /'; fi
}
finish() {
  echo "$passed passed, $failed failed"
  [ "$failed" -eq 0 ]
}
