#!/usr/bin/env bash
# murvo-speakers on a private PipeWire daemon with a private WirePlumber (on a private D-Bus
# session bus), two null sinks standing in for the built-in "speakers" (device.form-factor
# internal, the default) and "headphones".
#
#   speakers-pipewire.sh WORK_DIR APP TOOL routing
#   speakers-pipewire.sh WORK_DIR APP TOOL window
#
# APP is murvo-speakers, TOOL the tone tool (tone, reference, measure, drag). Each check says
# what it found; the script exits non-zero at the first that fails.
#
# routing: without PipeWire the app and --status say so; --bass with no app running goes to
#   the settings file; the app started in the background routes a tone played to the default
#   output through Murvo (the speakers' 150 Hz harmonic at the reference for the saved Bass);
#   --bass while playing changes it, --off passes the tone untouched; with the default
#   switched to the headphones the tone reaches them untouched, and switching back brings
#   Murvo back; with the speakers unplugged the app waits, and Murvo is back on them once they
#   return; after kill -9 the tone reaches the speakers unprocessed (the time is printed;
#   it must stay under 2 s) and the configured default is as the user set it; a restarted
#   PipeWire daemon is connected to again.
# window: the app with its window on a private Xvfb; dragging the knob up changes what the
#   speakers get, to the reference for the Bass the app then reports and saves; starting the
#   app again hands over to the running one.
set -euo pipefail

work=$1 app=$2 tool=$3 mode=$4

source "$(dirname "$0")/private-pipewire.sh"

if [ "$mode" = routing ]; then
    # No PipeWire yet: the app says so and ends; --status says so too.
    if "$app" --background 2> "$work/no-pipewire.log"; then fail "the app started without PipeWire"; fi
    grep -q "PipeWire is not running" "$work/no-pipewire.log" || fail "no clear error without PipeWire: $(cat "$work/no-pipewire.log")"
    "$app" --status | grep -qx "pipewire: not running" || fail "--status does not say that PipeWire is not running"

    start_pipewire

    # Not running yet: --bass is saved for the next start.
    "$app" --bass 0.3 2> "$work/cli.log" || fail "--bass without the app"
    grep -q "not running" "$work/cli.log" || fail "--bass without the app did not say so"
    grep -qx "bass=0.300000012" "$XDG_CONFIG_HOME/murvo/speakers.conf" || fail "--bass was not saved"

    start_app --background
    wait_for "Murvo active on the speakers" status_says "active: yes"
    # Started again: one instance only, and this one has no window to show.
    if "$app" 2> "$work/second.log"; then fail "a second instance started"; fi
    grep -q "already running; it runs without a window" "$work/second.log" || fail "second start: $(cat "$work/second.log")"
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
