#!/usr/bin/env bash
# Runs one Windows test program (or a script running several) under Wine for ctest.
#
#   wine-test.sh SECONDS COMMAND [ARGS...]
#
# 1. Wine's server and its system processes (services.exe, ...) are started by the first Wine
#    process of a prefix and inherit its standard output and error; they live on until three
#    seconds after the prefix's last Wine process has ended. ctest waits until a test's output
#    pipes are closed, so the test that happened to start them would wait for every other test
#    still running in the prefix, well past its own end (seen as a test that printed its
#    success line and then timed out). The command's output goes to files here, and is passed
#    on once it has ended.
# 2. SECONDS > 0: the process must end within SECONDS of its main() returning: a host waits
#    for a plug-in's threads, windows and DLL detach at exit in the same way, so a process that
#    lingers is a fault, not a slow machine. The programs checked so print "main() returned"
#    at exit() (MainReturned.h). A lingering process is killed and its live threads are
#    listed (name, state, where in the kernel each waits). 0: no such check.
set -uo pipefail
limit=$1
shift

out=$(mktemp)
err=$(mktemp)
trap 'rm -f "$out" "$err"' EXIT
"$@" > "$out" 2> "$err" < /dev/null &
pid=$!
returned=""

passOn()
{
    cat "$out"
    cat "$err" >&2
}

while kill -0 "$pid" 2>/dev/null; do
    if [ "$limit" -gt 0 ] && [ -z "$returned" ] && grep -q "^main() returned" "$out"; then
        returned=$(date +%s)
    fi

    if [ -n "$returned" ] && [ $(( $(date +%s) - returned )) -ge "$limit" ]; then
        passOn
        echo "wine-test: main() returned, but the process had not ended ${limit} s later; its live threads:" >&2
        for task in /proc/"$pid"/task/*; do
            echo "  $(cat "$task"/comm 2>/dev/null) state $(awk '{print $3}' "$task"/stat 2>/dev/null)" \
                 "waiting in $(cat "$task"/wchan 2>/dev/null)" >&2
        done
        kill -KILL "$pid" 2>/dev/null
        exit 1
    fi

    sleep 0.2
done

wait "$pid"
status=$?
passOn

# The Wine server kills (SIGKILL) a process whose Windows side has ended but which has not gone
# a second later: the same lingering exit, seen after the fact.
if [ "$status" -eq 137 ]; then
    echo "wine-test: the process was killed at exit (status 137): it lingered after its Windows side had ended" >&2
fi

exit "$status"
