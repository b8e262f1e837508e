#!/usr/bin/env bash
# murvo-speakers on a private PipeWire daemon with a private WirePlumber (on a private D-Bus
# session bus), two null sinks standing in for the built-in "speakers" (device.form-factor
# internal, the default) and "headphones".
#
#   speakers-pipewire.sh WORK_DIR APP TOOL routing
#   speakers-pipewire.sh WORK_DIR APP TOOL window
#   speakers-pipewire.sh WORK_DIR APP TOOL silence RECORDER
#
# APP is murvo-speakers, TOOL the tone tool (tone, reference, measure, drag), RECORDER the
# monitor recorder. Each check says
# what it found; the script exits non-zero at the first that fails.
#
# routing: without PipeWire --status says so; --bass with no app running goes to the settings
#   file; the app started before PipeWire waits and connects once the daemon is there; two
#   more starts at once leave one instance; --device for an output that is not there says so
#   and keeps it; the app in the background routes a tone played to the default
#   output through Murvo (the speakers' 150 Hz harmonic at the reference for the saved Bass);
#   --bass while playing changes it, --off passes the tone untouched; with the default
#   switched to the headphones the tone reaches them untouched, and switching back brings
#   Murvo back; with the speakers unplugged the app waits, and Murvo is back on them once they
#   return; after kill -9 the tone reaches the speakers unprocessed (the time is printed;
#   it must stay under 2 s) and the configured default is as the user set it; a restarted
#   PipeWire daemon is connected to again.
# silence: a tone plays at Bass 1; a listener's recipe first (recordings of the speakers'
#   monitor, each a new reader, between --off and --on, four rounds: each the sound it should
#   be, never silent). Then each switch while the monitor is recorded: off for longer than the
#   session manager lets an idle sink be and on again, Bass changed and back (no run of silence
#   longer than a quantum, 1024 frames); Murvo's output node destroyed from outside (the app
#   connects it again: 12288 frames); another device chosen and the speakers again, and quit
#   and restart (streams move into and out of Murvo's sink: 16384 frames); after each, the
#   speakers play Murvo at Bass 1. Murvo's own output made the default: active, processing.
# window: the app with its window on a private Xvfb; dragging the knob up changes what the
#   speakers get, to the reference for the Bass the app then reports and saves; starting the
#   app again hands over to the running one.
set -euo pipefail

work=$1 app=$2 tool=$3 mode=$4 recorder=${5:-}

source "$(dirname "$0")/private-pipewire.sh"

if [ "$mode" = routing ]; then
    # No PipeWire yet, no app: --status says so, and --bass is saved for the next start.
    "$app" --status | grep -qx "pipewire: not running" || fail "--status does not say that PipeWire is not running"
    "$app" --bass 0.3 2> "$work/cli.log" || fail "--bass without the app"
    grep -q "not running" "$work/cli.log" || fail "--bass without the app did not say so"
    grep -qx "bass=0.300000012" "$XDG_CONFIG_HOME/murvo/speakers.conf" || fail "--bass was not saved"

    # Started before PipeWire (autostart racing the daemon at login): the app waits for it,
    # and connects once it is there.
    "$app" --background >> "$work/app.log" 2>&1 &
    app_pid=$!
    wait_for "the app to wait for PipeWire" status_says "pipewire: not connected (waiting for it)"
    start_pipewire
    wait_for "Murvo active on the speakers" status_says "active: yes"
    kill -0 "$app_pid" || fail "the app ended"

    # Started again, twice at once: one instance only, and this one has no window to show.
    "$app" 2> "$work/second.log" & second=$!
    "$app" 2> "$work/third.log" & third=$!
    if wait "$second"; then fail "a second instance started"; fi
    if wait "$third"; then fail "a third instance started"; fi
    grep -q "already running; it runs without a window" "$work/second.log" || fail "second start: $(cat "$work/second.log")"
    grep -q "already running; it runs without a window" "$work/third.log" || fail "third start: $(cat "$work/third.log")"
    [ "$(timeout 5 pw-cli ls Node | grep -c 'node.name = "murvo-speakers"')" = 1 ] || fail "more than one Murvo sink"

    # An output that is not there (a USB device plugged in later): said so, and kept.
    "$app" --device usb-desk-speakers 2> "$work/device.log" || fail "--device for a missing output"
    grep -q "no output named usb-desk-speakers" "$work/device.log" || fail "--device for a missing output: $(cat "$work/device.log")"
    status_says "device: usb-desk-speakers" || fail "the missing output was not kept"
    "$app" --device "" 2> "$work/device.log" || fail "--device \"\""
    [ ! -s "$work/device.log" ] || fail "--device \"\" said: $(cat "$work/device.log")"
    wait_for "Murvo active on the speakers" status_says "active: yes"

    play_tone
    wait_for "the tone to reach Murvo" tone_goes_to murvo-speakers
    expect_murvo "$(record speakers)" 0.3

    "$app" --off || fail "--off while playing"
    expect_untouched "$(record speakers)"
    "$app" --on || fail "--on while playing"

    "$app" --bass 0.8 || fail "--bass while playing"
    expect_murvo "$(record speakers)" 0.8

    set_default headphones
    wait_for "the tone to move to the headphones" tone_goes_to headphones
    wait_for "the app to say it is not active on the headphones" status_says "active: no"
    expect_untouched "$(record headphones)"

    set_default speakers
    wait_for "the tone to come back to Murvo" tone_goes_to murvo-speakers
    expect_murvo "$(record speakers)" 0.8

    # The speakers unplugged: the tone goes to the headphones untouched and the app waits;
    # plugged in again, Murvo is back on them.
    timeout 5 pw-cli destroy "$(node_id speakers)" > /dev/null
    wait_for "the tone to move to the headphones" tone_goes_to headphones
    wait_for "the app to say it waits for the speakers" status_says "applies to: (not present; waiting)"
    timeout 5 pw-cli create-node adapter '{ factory.name = support.null-audio-sink node.name = speakers
        node.description = "Built-in speakers" media.class = Audio/Sink audio.position = [ FL FR ] audio.rate = 48000
        object.linger = true device.form-factor = internal priority.session = 1000 priority.driver = 1000 }' > /dev/null
    wait_for "the tone to come back to Murvo" tone_goes_to murvo-speakers
    expect_murvo "$(record speakers)" 0.8

    # Killed: the session manager plays the tone to the speakers directly.
    killed=$(date +%s%N)
    kill -9 "$app_pid"
    wait "$app_pid" 2>/dev/null || true
    app_pid=
    wait_for "the tone to reach the speakers directly" tone_goes_to speakers
    elapsed=$(( ($(date +%s%N) - killed) / 1000000 ))
    echo "after kill -9, the tone reached the speakers directly in $elapsed ms"
    # Measured here: 0.2 to 0.5 s, each poll being a pw-link run of its own; the bound leaves
    # room for a loaded machine.
    [ "$elapsed" -le 2000 ] || fail "the speakers were without the tone for $elapsed ms"
    expect_untouched "$(record speakers)"
    configured_default_is speakers || fail "the configured default changed"

    # PipeWire restarts: the app connects again and routes the new daemon's streams.
    start_app --background
    wait_for "Murvo active on the speakers" status_says "active: yes"
    kill "$daemon" "$session"
    wait "$daemon" "$session" 2>/dev/null || true
    start_pipewire
    wait_for "the app to connect again" status_says "active: yes"
    play_tone
    wait_for "the tone to reach Murvo on the new daemon" tone_goes_to murvo-speakers
    expect_murvo "$(record speakers)" 0.8
    exit 0
fi

# Starts recording what sink $1 plays, into $work/$2.wav, until stop_watching.
watch() {
    timeout 300 "$recorder" "$1" "murvo-test-watch-$2" "$work/$2.wav" > "$work/watch-$2.log" 2>&1 &
    watcher=$!
    wait_for "the watcher" timeout 5 sh -c "pw-link -l | grep -q '^murvo-test-watch-$2:input_FL'"
}

# Stops the watcher; gap is then the longest silence in its recording $1 from $2 seconds on,
# in frames.
stop_watching() {
    kill -INT "$watcher"
    wait "$watcher" || true
    watcher=
    local gaps
    gaps=$("$tool" gaps "$work/$1.wav" "$2") || fail "$1: no sound recorded"
    gap=$(echo "$gaps" | awk '{ print $2 }')
    echo "$1: $gaps frames"
}

# Runs "$3 ..." (a switch and back, with what it waits for) while recording the speakers'
# monitor, checks that the speakers never fell silent for longer than $2 frames, and then that
# they play Murvo at Bass 1.
#
# Measured on the private daemon, on a machine shared with other builds, with no Murvo at all
# and nothing switched: a reader of the monitor joining or leaving the graph silences the
# recordings of the monitor for 2048 to 4096 frames, those of readers already there as well as
# its first one to two seconds; and now and then 2048 frames drop with nothing happening. So
# the recording is measured from 2.5 s after its start, nothing else reads the monitor during a
# hunt (the sound is measured after it), and, as a fault of the switch shows on every try and
# such a drop hardly three times in a row (twice was seen with the machine's load above 10),
# three tries are allowed.
hunt() {
    local name=$1 limit=$2
    shift 2
    for try in 1 2 3; do
        watch speakers "$name-$try"
        sleep 3
        "$@"
        sleep 1
        stop_watching "$name-$try" 2.5
        [ "$gap" -le "$limit" ] && break
        [ "$try" = 3 ] && fail "$name: the speakers fell silent for longer than $limit frames, three times"
    done
    expect_murvo "$(record speakers)" 1
}

quantum=1024

# Off for longer than the session manager lets an idle sink be before it suspends it, and on
# again: the tone stays on Murvo's sink, passed on untouched.
off_and_on() {
    "$app" --off
    wait_for "the app to say it is not active" status_says "active: no"
    sleep 6
    tone_goes_to murvo-speakers || fail "switched off, the tone was moved"
    "$app" --on
    wait_for "the app to say it is active" status_says "active: yes"
}

bass_and_back() {
    "$app" --bass 0.4
    sleep 1
    "$app" --bass 1
}

# Murvo's output node destroyed from outside (pw-cli destroy; the same as its target refusing
# it or the daemon dropping it): the app connects it again, and the streams play on the device
# directly until it is linked.
output_destroyed() {
    local output destroyed
    output=$(node_id murvo-speakers.output)
    [ -n "$output" ] || fail "no output node"
    destroyed=$(date +%s%N)
    timeout 5 pw-cli destroy "$output" > /dev/null
    wait_for "Murvo's output to be linked again" output_relinked_from "$output"
    wait_for "the tone to come back to Murvo" tone_goes_to murvo-speakers
    echo "Murvo's output destroyed: the tone was back on Murvo $(( ($(date +%s%N) - destroyed) / 1000000 )) ms later"
}
# Murvo's output is linked to the speakers, as another node than $1.
output_relinked_from() {
    local now
    now=$(node_id murvo-speakers.output)
    [ -n "$now" ] && [ "$now" != "$1" ] && timeout 5 pw-link -l | grep -A1 '^murvo-speakers.output:output_FL' | grep -q '|-> speakers:playback_FL'
}

# Another device chosen (Murvo not active: the tone goes to the speakers directly), then the
# speakers again.
device_and_back() {
    "$app" --device headphones
    wait_for "the app to say it is not active" status_says "active: no"
    wait_for "the tone to go to the speakers directly" tone_goes_to speakers
    sleep 1
    "$app" --device ""
    wait_for "the tone to come back to Murvo" tone_goes_to murvo-speakers
}

# Quit (nothing of the app's own left in the session manager's metadata) and started again.
quit_and_restart() {
    kill "$app_pid"
    wait "$app_pid" || fail "the app did not quit cleanly"
    app_pid=
    if timeout 5 pw-metadata | grep -q murvo-speakers; then fail "the app left its entries in the metadata: $(pw-metadata)"; fi
    wait_for "the tone to go to the speakers directly" tone_goes_to speakers
    sleep 1
    start_app --background
    wait_for "the tone to come back to Murvo" tone_goes_to murvo-speakers
}

# pw-record reading the speakers' monitor for 2.5 s, then the tone tool's measure of it.
record_as_listener() {
    timeout -s INT 2.5 pw-record --format f32 --target speakers -P '{ stream.capture.sink = true }' "$work/listener.wav" \
        > "$work/listener.log" 2>&1 || true
    "$tool" measure "$work/listener.wav"
}

if [ "$mode" = silence ]; then
    # Every switch while a tone plays and something reads the speakers' monitor (a visualiser,
    # a screen recorder): the speakers are never silent for longer than a quantum.
    start_pipewire
    "$app" --bass 1 2> /dev/null
    start_app --background
    wait_for "Murvo active on the speakers" status_says "active: yes"
    play_tone 300
    wait_for "the tone to reach Murvo" tone_goes_to murvo-speakers
    # Murvo's processing is part of every cycle of the speakers: it runs under real-time
    # scheduling wherever the machine grants it (the daemon's own data thread shows whether).
    if ps -L -o cls= -p "$daemon" | grep -q FF; then
        ps -L -o cls= -p "$app_pid" | grep -q FF || fail "the app's processing thread has no real-time scheduling"
        echo "the app's processing thread runs under real-time scheduling"
    fi

    # Recordings between the switches, each a new reader of the speakers' monitor (pw-record
    # for 2.5 s, its start included), exactly as a listener found every recording after an --on
    # silent, and the speakers silent for good.
    for round in 1 2 3 4; do
        expect_murvo "$(record_as_listener)" 1
        "$app" --off
        sleep 1
        expect_untouched "$(record_as_listener)"
        "$app" --on
        sleep 1.5
        expect_murvo "$(record_as_listener)" 1
    done

    # Switching the processing (Murvo's sink passes the tone on untouched while off) moves
    # nothing: no silence longer than a quantum.
    hunt off-and-on $quantum off_and_on
    hunt bass $quantum bass_and_back

    hunt output-destroyed ${MURVO_TEST_OUTPUT_GAP:-12288} output_destroyed
    hunt device ${MURVO_TEST_DEVICE_GAP:-16384} device_and_back

    # The default output switched away (the speakers fall silent, as they should) and back.
    set_default headphones
    wait_for "the tone to move to the headphones" tone_goes_to headphones
    set_default speakers
    wait_for "the tone to come back to Murvo" tone_goes_to murvo-speakers

    # Murvo's own output chosen as the default in the sound settings: active, and processing.
    set_default murvo-speakers
    wait_for "the default to be Murvo's output" default_is murvo-speakers
    wait_for "the app to say it is active" status_says "active: yes"
    expect_murvo "$(record speakers)" 1
    set_default speakers
    wait_for "the default to be the speakers" default_is speakers

    hunt quit-and-restart ${MURVO_TEST_LIFECYCLE_GAP:-16384} quit_and_restart
    exit 0
fi

if [ "$mode" = window ]; then
    start_pipewire
    # A private X server on a display number it picks itself.
    Xvfb -displayfd 3 -screen 0 640x480x24 -nolisten tcp 3> "$work/display" > "$work/xvfb.log" 2>&1 &
    pids+=($!)
    wait_for "Xvfb" test -s "$work/display"
    export DISPLAY=:$(head -n 1 "$work/display")

    mkdir -p "$XDG_CONFIG_HOME/murvo"
    printf 'bass=0.3\non=true\ndevice=\n' > "$XDG_CONFIG_HOME/murvo/speakers.conf"
    start_app
    wait_for "Murvo active on the speakers" status_says "active: yes"
    play_tone
    wait_for "the tone to reach Murvo" tone_goes_to murvo-speakers
    expect_murvo "$(record speakers)" 0.3

    "$tool" drag "$DISPLAY" "Murvo (speakers)" 60 || fail "could not drag the knob"
    # Started again, the app hands over to the running one, which shows its window.
    timeout 20 "$app" || fail "starting the app again did not hand over to the running one"

    # Bass as the app reports it once the drag has ended: changed, and the same for half a second.
    bass=0.300
    for _ in $(seq 60); do
        first=$(timeout 10 "$app" --status | awk '$1 == "bass:" { print $2 }')
        sleep 0.5
        bass=$(timeout 10 "$app" --status | awk '$1 == "bass:" { print $2 }')
        [ "$bass" != 0.300 ] && [ "$bass" = "$first" ] && break
    done
    awk -v b="$bass" 'BEGIN { exit !(b > 0.35) }' || fail "dragging the knob up gave Bass $bass"
    expect_murvo "$(record speakers)" "$bass"
    # The knob's Bass is remembered.
    wait_for "the knob's Bass to be saved" awk -F= -v b="$bass" \
        '$1 == "bass" { found = ($2 - b < 0.001 && b - $2 < 0.001) } END { exit !found }' "$XDG_CONFIG_HOME/murvo/speakers.conf"
    exit 0
fi

fail "unknown mode $mode"
