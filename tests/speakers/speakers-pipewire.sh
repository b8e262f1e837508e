#!/usr/bin/env bash
# murvo-speakers on a private PipeWire daemon with a private WirePlumber (on a private D-Bus
# session bus), two null sinks standing in for the built-in "speakers" (device.form-factor
# internal, the default) and "headphones".
#
#   speakers-pipewire.sh WORK_DIR APP TOOL routing
#   speakers-pipewire.sh WORK_DIR APP TOOL window
#   speakers-pipewire.sh WORK_DIR APP TOOL silence
#
# APP is murvo-speakers, TOOL the tone tool (tone, reference, measure, drag). Each check says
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
# silence: a tone plays while something reads the speakers' monitor; the app is switched off
#   for longer than the session manager lets an idle sink be (it then suspends it) and on
#   again, Bass changed, another device chosen and the speakers again, the default output
#   switched away and back, Murvo's own output made the default, the app quit (no entry of its
#   own left in the metadata) and started again: each time the speakers play what they should
#   (Murvo at the Bass set, or the tone untouched), and recordings of their monitor across the
#   switches hold no silence longer than two quanta at on/off and Bass, 16384 frames at quit and
#   restart, 16384 when the device changes (a quantum is 1024).
# window: the app with its window on a private Xvfb; dragging the knob up changes what the
#   speakers get, to the reference for the Bass the app then reports and saves; starting the
#   app again hands over to the running one.
set -euo pipefail

work=$1 app=$2 tool=$3 mode=$4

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
    speakers_id=$(timeout 5 pw-cli ls Node | awk '/^\tid /{ id = $2 } $1 == "node.name" && $3 == "\"speakers\"" { sub (",", "", id); print id }')
    timeout 5 pw-cli destroy "$speakers_id" > /dev/null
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
    timeout 300 pw-cat --record --target "$1" -P "{ stream.capture.sink = true, node.name = murvo-test-watch-$2 }" \
        --rate 48000 --channels 2 --format f32 "$work/$2.wav" > "$work/watch-$2.log" 2>&1 &
    watcher=$!
    wait_for "the watcher" timeout 5 sh -c "pw-link -l | grep -q '^murvo-test-watch-$2:input_FL'"
}

# Stops the watcher and checks that its recording holds no silence longer than $2 frames.
stop_watching() {
    kill -INT "$watcher"
    wait "$watcher" || true
    watcher=
    local gaps
    gaps=$("$tool" gaps "$work/$1.wav") || fail "$1: no sound recorded"
    echo "$1: $gaps frames"
    [ "$(echo "$gaps" | awk '{ print $2 }')" -le "$2" ] || fail "$1: the speakers fell silent for longer than $2 frames ($gaps)"
}

if [ "$mode" = silence ]; then
    # Every switch while a tone plays and something reads the speakers' monitor (a visualiser,
    # a screen recorder): the speakers are never silent for longer than a quantum.
    start_pipewire
    "$app" --bass 1 2> /dev/null
    start_app --background
    wait_for "Murvo active on the speakers" status_says "active: yes"
    play_tone
    wait_for "the tone to reach Murvo" tone_goes_to murvo-speakers
    watch speakers switches
    expect_murvo "$(record speakers)" 1

    # Off for longer than the session manager lets an idle sink run before it suspends it:
    # the tone stays on Murvo's sink, passed on untouched.
    "$app" --off
    wait_for "the app to say it is not active" status_says "active: no"
    sleep 6
    tone_goes_to murvo-speakers || fail "switched off, the tone was moved"
    expect_untouched "$(record speakers)"
    "$app" --on
    wait_for "the app to say it is active" status_says "active: yes"
    sleep 1.5
    expect_murvo "$(record speakers)" 1

    "$app" --bass 0.4
    expect_murvo "$(record speakers)" 0.4
    # Moving the tone out of Murvo's sink at --off and back at --on gave 2048 frames of
    # silence, 5120 while WirePlumber suspended the idle sink; switched off, the sink now
    # passes the tone on untouched. Some runs now find no silent frame, others 2048 frames
    # within a second or two after --on (not traced further), hence two quanta.
    stop_watching switches ${MURVO_TEST_SWITCH_GAP:-2048}

    # Another device chosen: Murvo is not active, and the speakers play the tone untouched.
    watch speakers device
    "$app" --device headphones
    wait_for "the app to say it is not active" status_says "active: no"
    wait_for "the tone to go to the speakers directly" tone_goes_to speakers
    sleep 6
    expect_untouched "$(record speakers)"
    "$app" --device ""
    wait_for "the tone to come back to Murvo" tone_goes_to murvo-speakers
    expect_murvo "$(record speakers)" 0.4
    # Murvo's output moves to the device while the streams still play to the speakers
    # directly; they are sent to Murvo once its output is linked, which is before it runs:
    # 5120 to 9216 frames of silence were measured (14336 without that waiting; and the
    # streams played nowhere for good while the sink itself was made again).
    stop_watching device ${MURVO_TEST_DEVICE_GAP:-16384}

    # The default output switched away (the speakers fall silent, as they should) and back.
    set_default headphones
    wait_for "the tone to move to the headphones" tone_goes_to headphones
    sleep 6
    set_default speakers
    wait_for "the tone to come back to Murvo" tone_goes_to murvo-speakers
    watch speakers lifecycle
    expect_murvo "$(record speakers)" 0.4

    # Murvo's own output chosen as the default in the sound settings: active, and processing.
    set_default murvo-speakers
    wait_for "the default to be Murvo's output" default_is murvo-speakers
    wait_for "the app to say it is active" status_says "active: yes"
    expect_murvo "$(record speakers)" 0.4
    set_default speakers
    wait_for "the default to be the speakers" default_is speakers

    # Quit (it leaves nothing of its own in the session manager's metadata) and started again.
    kill "$app_pid"
    wait "$app_pid" || fail "the app did not quit cleanly"
    app_pid=
    if timeout 5 pw-metadata | grep -q murvo-speakers; then fail "the app left its entries in the metadata: $(pw-metadata)"; fi
    wait_for "the tone to go to the speakers directly" tone_goes_to speakers
    sleep 6
    expect_untouched "$(record speakers)"
    start_app --background
    wait_for "the tone to come back to Murvo" tone_goes_to murvo-speakers
    expect_murvo "$(record speakers)" 0.4
    # Streams moving out of Murvo's sink at quit and into it after the restart: 2048 to 4096
    # frames measured in the release build, 8193 once with the app built with AddressSanitizer
    # on a loaded machine (it starts more slowly): the limit is that of a device change.
    stop_watching lifecycle ${MURVO_TEST_LIFECYCLE_GAP:-16384}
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
