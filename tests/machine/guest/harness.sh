# SPDX-License-Identifier: MIT
# What every check of the emulated PC uses (busybox sh). A check is a shell function that returns 0 when
# it passes; `check NAME FUNCTION [ARGUMENTS]` runs it with its transcript captured, prints
# "PASS NAME" or "FAIL NAME" and, for a failure, the transcript: each command, its output and its exit
# status (standard error marked "stderr: "). The host (scripts/machine.sh) counts these lines and the
# closing summary.

passed=0
failed=0
# zeb.verbose on the kernel command line (ZEB_MACHINE_VERBOSE=1 for scripts/machine.sh): transcripts of
# passed checks too.
verbose=$(grep -o 'zeb\.verbose' /proc/cmdline)
# zeb.checks=NAME,NAME (ZEB_MACHINE_CHECKS for scripts/machine.sh): only these checks run; a check that
# needs what an earlier one did must be named with it.
only=$(sed -n 's/.*zeb\.checks=\([^ ]*\).*/,\1,/p' /proc/cmdline)

check() {
  _name=$1
  shift
  case "${only:-,$_name,}" in *",$_name,"*) ;; *) return 0 ;; esac
  _transcript=$("$@" 2>&1)
  if [ $? -eq 0 ]; then
    passed=$((passed + 1))
    echo "PASS $_name"
    [ -z "$verbose" ] || printf '%s\n' "$_transcript" | sed 's/^/    /'
  else
    failed=$((failed + 1))
    echo "FAIL $_name"
    printf '%s\n' "$_transcript" | sed 's/^/    /'
  fi
}

# The line the host waits for: without it the guest did not get through its checks.
summary() {
  echo "SUMMARY board $1: $passed passed, $failed failed"
}

# run COMMAND...: runs it, shows it with its output and exit status; keeps its standard output in $out,
# its standard error in $err and its exit status in $rc.
run() {
  run_as "$*" "$@"
}

# run_as LABEL COMMAND...: as run, but shows LABEL for the command (one whose arguments hold a secret).
run_as() {
  _label=$1
  shift
  echo "\$ $_label"
  out=$("$@" 2>/tmp/stderr)
  rc=$?
  err=$(cat /tmp/stderr)
  [ -z "$out" ] || printf '%s\n' "$out"
  [ -z "$err" ] || printf '%s\n' "$err" | sed 's/^/stderr: /'
  echo "(exit $rc)"
}

# ok COMMAND...: runs it; it must succeed.
ok() {
  run "$@"
  [ "$rc" -eq 0 ] || { echo "expected exit status 0"; return 1; }
}

# fails COMMAND...: runs it; it must fail (a non-zero exit status).
fails() {
  run "$@"
  [ "$rc" -ne 0 ] || { echo "expected a failure (non-zero exit status)"; return 1; }
}

# has REGEX / lacks REGEX: the last command's output or error output has (or has no) line matching the
# extended regex.
has() {
  printf '%s\n%s\n' "$out" "$err" | grep -Eq -- "$1" || { echo "expected a line matching: $1"; return 1; }
}
lacks() {
  if printf '%s\n%s\n' "$out" "$err" | grep -Eq -- "$1"; then
    echo "expected no line matching: $1"
    return 1
  fi
}

# is TEXT: the last command's whole standard output is TEXT.
is() {
  [ "$out" = "$1" ] || { echo "expected the output '$1'"; return 1; }
}

# module_loaded NAME: the kernel module is loaded (lsmod spells it with underscores).
module_loaded() {
  grep -q "^$(echo "$1" | tr - _) " /proc/modules
}

# load MODULE...: modprobe from the modules the image carries, each once.
load() {
  for _module in "$@"; do
    module_loaded "$_module" || modprobe "$_module" || { echo "modprobe $_module failed"; return 1; }
  done
}

# unload MODULE...: the modules, if loaded.
unload() {
  for _module in "$@"; do
    if module_loaded "$_module"; then rmmod "$_module" || { echo "rmmod $_module failed"; return 1; }; fi
  done
}
