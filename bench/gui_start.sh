#!/bin/sh
# Cold start of the program window: from starting vantor4 to its main window
# being shown on an X display (Xvfb), ten times; prints each time and the
# median. The emulated controller answers at once, so the controller search
# costs next to nothing.
#
# Usage: bench/gui_start.sh BUILD_DIR      (run under xvfb-run)
set -eu
program="$1/app/vantor4"
settings=$(mktemp -d)
trap 'rm -rf "$settings"' EXIT
times=""
for i in 1 2 3 4 5 6 7 8 9 10; do
    start=$(date +%s%N)
    XDG_CONFIG_HOME="$settings" "$program" --device emulator &
    pid=$!
    # Asked every 10 ms (xdotool's own --sync waits in half seconds).
    until xdotool search --onlyvisible --name '^Vantor-4$' >/dev/null 2>&1; do sleep 0.01; done
    end=$(date +%s%N)
    kill "$pid"
    wait "$pid" 2>/dev/null || true
    ms=$(( (end - start) / 1000000 ))
    echo "start $i: $ms ms"
    times="$times $ms"
done
median=$(echo $times | tr ' ' '\n' | sort -n | sed -n '5,6p' | awk '{ s += $1 } END { print s / 2 }')
echo "cold start to the main window shown: median $median ms of 10 (target under 1000 ms)"
