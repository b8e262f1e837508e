#!/usr/bin/env bash
# Where murvo-speakers routes, on the private PipeWire daemon and WirePlumber of
# private-pipewire.sh (null sinks "speakers", internal and the default, and "headphones").
#
#   speakers-pipewire-routes.sh WORK_DIR APP TOOL CARD others|card|layouts
#
# APP is murvo-speakers, TOOL the tone tool, CARD the stand-in sound card (speakers-standin-card).
#
# others: four apps play once without Murvo; the user moves one of them to the headphones and
#   one to the speakers (as a mixer does through pipewire-pulse: the output's serial), which
#   WirePlumber remembers. With Murvo active: the first, started again, plays on the headphones
#   (WirePlumber restored it); an app started with its own target (pw-play --target
#   headphones) plays there; a plain app and the one that remembered the speakers go through
#   Murvo. Switched off, nothing moves (Murvo's sink passes the sound on); after Murvo quit, the
#   apps are back where they were and WirePlumber's restore-stream state is what it was before
#   Murvo ran.
# card: the stand-in card (speakers and headphone jack as two routes of one device and one
#   node) is chosen over the null sink "speakers" (its card tells it has a speaker route).
#   Switching its route to the headphones while a tone plays: the sound passes through
#   untouched, the stream stays linked to Murvo (nothing moved), and no run of zeros longer
#   than a quantum (1024 frames) is heard across the switch; the speakers route brings Murvo back.
# layouts: with no built-in speakers (the "speakers" sink removed) --status asks for an output;
#   then mono, 2.1 and 4.0 speakers chosen with --device: Murvo runs at the device's layout and
#   every channel carries Murvo's harmonic at the reference level.
set -euo pipefail

work=$1 app=$2 tool=$3 card=$4 mode=$5

source "$(dirname "$0")/private-pipewire.sh"

state_file=$XDG_STATE_HOME/wireplumber/restore-stream
quantum=1024

# Stream $1 (a node name) is linked to sink $2.
stream_goes_to() { timeout 5 pw-link -l 2>/dev/null | grep -A1 "^$1:output_" | grep -q "|-> $2:playback_"; }

# Plays the tone as app $1 (its node.name, application.name and media.role, which WirePlumber
# keys what it remembers by), with extra pw-cat arguments.
last_player=
play_as() {
    local name=$1
    shift
    [ -f "$work/tone.wav" ] || "$tool" tone "$work/tone.wav" 120
    timeout 300 pw-cat --playback --media-role "$name" -P "{ node.name = $name, application.name = $name }" "$@" "$work/tone.wav" \
        >> "$work/play.log" 2>&1 &
    last_player=$!
    pids+=($last_player)
}

# Starts the four apps of the "others" mode: one with a remembered output, one with its own
# target (the headphones), a plain one, and one that remembered the speakers.
play_apps() {
    play_as murvo-test-remembered
    remembered=$last_player
    play_as murvo-test-targeted --target headphones
    targeted=$last_player
    play_as murvo-test-plain
    plain=$last_player
    play_as murvo-test-on-speakers
    on_speakers=$last_player
}

# restore-stream's state, sorted, without the volumes of Murvo's own two nodes (new once it ran).
state_sorted() { [ -f "$state_file" ] && grep -v 'Murvo\\s(speakers)' "$state_file" | sort || true; }

if [ "$mode" = others ]; then
    start_pipewire

    # Before Murvo: the apps play once; the user moves one to the headphones, and one to the
    # speakers themselves (remembered as the speakers).
    play_apps
    wait_for "the app to play on the speakers" stream_goes_to murvo-test-remembered speakers
    timeout 5 pw-metadata "$(node_id murvo-test-remembered)" target.object "$(node_serial headphones)" Spa:Id > /dev/null
    wait_for "the app to move to the headphones" stream_goes_to murvo-test-remembered headphones
    wait_for "WirePlumber to remember the headphones" grep -q "murvo-test-remembered:target=headphones" "$state_file"
    wait_for "the app to play" stream_goes_to murvo-test-on-speakers speakers
    timeout 5 pw-metadata "$(node_id murvo-test-on-speakers)" target.object "$(node_serial speakers)" Spa:Id > /dev/null
    wait_for "WirePlumber to remember the speakers" grep -q "murvo-test-on-speakers:target=speakers" "$state_file"
    wait_for "the plain app on the speakers" stream_goes_to murvo-test-plain speakers
    wait_for "the targeted app on the headphones" stream_goes_to murvo-test-targeted headphones
    kill "$remembered" "$targeted" "$plain" "$on_speakers"
    # restore-stream writes its state a second after the last change.
    sleep 1.5
    before=$(state_sorted)

    start_app --background
    wait_for "Murvo active on the speakers" status_says "active: yes"
    play_apps
    wait_for "the plain app to go through Murvo" stream_goes_to murvo-test-plain murvo-speakers
    wait_for "the app that remembered the speakers to go through Murvo" stream_goes_to murvo-test-on-speakers murvo-speakers
    wait_for "the remembered app on the headphones" stream_goes_to murvo-test-remembered headphones
    wait_for "the targeted app on the headphones" stream_goes_to murvo-test-targeted headphones
    # Well past the time a new stream is left to WirePlumber: still where the user wanted them.
    sleep 1
    stream_goes_to murvo-test-remembered headphones || fail "Murvo moved the app that remembered the headphones"
    stream_goes_to murvo-test-targeted headphones || fail "Murvo moved the app that chose the headphones itself"
    ! stream_goes_to murvo-test-remembered murvo-speakers || fail "the remembered app plays through Murvo too"
    echo "with Murvo active: the remembered and the targeted app stay on the headphones, the plain app goes through Murvo"

    # The app with the remembered output starts again while Murvo is busy (stopped here, as a
    # loaded machine may hold it): WirePlumber restores its output before Murvo has seen the
    # stream, and the daemon never announces that entry to Murvo. It stays on the headphones.
    kill "$remembered"
    wait_for "the remembered app to end" sh -c "! timeout 5 pw-link -l | grep -q '^murvo-test-remembered:'"
    kill -STOP "$app_pid"
    play_as murvo-test-remembered
    remembered=$last_player
    wait_for "the restarted app on the headphones" stream_goes_to murvo-test-remembered headphones
    kill -CONT "$app_pid"
    wait_for "Murvo to answer again" status_says "active: yes"
    sleep 1
    stream_goes_to murvo-test-remembered headphones || fail "Murvo moved the app that remembered the headphones, started while Murvo was busy"
    echo "an app started while Murvo was busy keeps its remembered output"

    # Switched off, the streams stay on Murvo's sink, which passes them on untouched: nothing
    # is moved, and nothing is written for them.
    "$app" --off > /dev/null
    wait_for "the app to say it is not active" status_says "active: no"
    stream_goes_to murvo-test-plain murvo-speakers || fail "switched off, the plain app was moved"
    # Quitting, Murvo lets its streams go: each app's remembered output is written back.
    kill -TERM "$app_pid"
    wait "$app_pid" || fail "the app did not quit cleanly"
    app_pid=
    wait_for "the plain app back on the speakers" stream_goes_to murvo-test-plain speakers
    wait_for "the app that remembered the speakers back on them" stream_goes_to murvo-test-on-speakers speakers
    kill "$remembered" "$targeted" "$plain" "$on_speakers"
    # restore-stream writes the entries Murvo put back a second after the last change (later
    # on a busy machine): waited for, up to the usual limit, then compared.
    state_is_before() { [ "$(state_sorted)" = "$before" ]; }
    if ! (wait_for "WirePlumber's remembered outputs as before" state_is_before) 2>/dev/null; then
        diff <(echo "$before") <(state_sorted) >&2 || true
        fail "WirePlumber's remembered outputs changed while Murvo ran"
    fi
    echo "restore-stream state unchanged ($(echo "$before" | grep -c ':target=') remembered outputs)"
    exit 0
fi

if [ "$mode" = card ]; then
    start_pipewire
    "$card" laptop-speakers > "$work/card.log" 2>&1 &
    pids+=($!)
    wait_for "the stand-in card" grep -q '^ready' "$work/card.log"
    card_id=$(awk '$1 == "ready" { print $2 }' "$work/card.log")
    wait_for "the stand-in card's sink" test -n "$(node_id laptop-speakers)"
    set_default laptop-speakers
    wait_for "the card's sink as the default" default_is laptop-speakers

    start_app --background
    "$app" --bass 0.8 > /dev/null
    wait_for "Murvo to choose the card with the speaker route" status_says "applies to: laptop-speakers"
    wait_for "Murvo active on the card" status_says "active: yes"
    play_tone
    wait_for "the tone to reach Murvo" tone_goes_to murvo-speakers
    expect_murvo "$(record laptop-speakers)" 0.8

    set_route() { timeout 5 pw-cli set-param "$card_id" Route "{ index: $1, device: 0 }" > /dev/null; }

    # One recording across both switches: never silent. Here the daemon runs without real-time
    # scheduling beside other tests, and a cycle it misses under load plays as silence at any
    # moment; a fault at the switch shows on every try, such a miss hardly twice: a second try
    # is allowed.
    switch_routes_while_recording() {
        rm -f "$work/switch.wav"
        timeout 30 pw-cat --record --target laptop-speakers -P '{ stream.capture.sink = true, node.name = murvo-test-record }' \
            --rate 48000 --channels 2 --format f32 "$work/switch.wav" > "$work/record.log" 2>&1 &
        recorder=$!
        wait_for "the recorder" timeout 5 sh -c "pw-link -l | grep -q '^murvo-test-record:input_FL'"
        sleep 0.5
        set_route 1
        wait_for "the app to say the headphones play" status_says "why not: the device plays another output: Headphones"
        sleep 0.5
        set_route 0
        wait_for "Murvo back on the speakers route" status_says "active: yes"
        sleep 0.5
        kill -INT "$recorder"
        wait "$recorder" || true
        run=$("$tool" zero-run "$work/switch.wav" | awk '{ print $2 }')
        echo "across the route switches: longest run of zeros $run frames"
    }
    switch_routes_while_recording
    [ "$run" -le "$quantum" ] || switch_routes_while_recording
    [ "$run" -le "$quantum" ] || fail "a run of $run zero frames across the route switch, twice"

    set_route 1
    wait_for "the app to say the headphones play" status_says "why not: the device plays another output: Headphones"
    tone_goes_to murvo-speakers || fail "the stream was moved when the route changed"
    expect_untouched "$(record laptop-speakers)"
    tone_goes_to murvo-speakers || fail "the stream was moved while the headphones played"

    set_route 0
    wait_for "Murvo back on the speakers route" status_says "active: yes"
    expect_murvo "$(record laptop-speakers)" 0.8
    exit 0
fi

if [ "$mode" = layouts ]; then
    start_pipewire
    # A machine without built-in speakers (only the headphones): the app says so.
    timeout 5 pw-cli destroy "$(node_id speakers)" > /dev/null
    wait_for "the speakers to go" test -z "$(node_id speakers)"
    start_app --background
    wait_for "the app to ask for an output" status_says "applies to: no built-in speakers found — choose an output"
    "$app" --bass 0.8 > /dev/null
    expected=$(field "$("$tool" reference 0.8)" 150Hz)

    for layout in MONO FL,FR,LFE FL,FR,RL,RR; do
        channels=$(echo "$layout" | awk -F, '{ print NF }')
        name=speakers-$channels
        timeout 5 pw-cli create-node adapter "{ factory.name = support.null-audio-sink node.name = $name
            node.description = \"Speakers ($layout)\" media.class = Audio/Sink audio.position = [ ${layout//,/ } ]
            audio.rate = 48000 object.linger = true device.form-factor = internal }" > /dev/null
        wait_for "the $layout speakers" test -n "$(node_id "$name")"
        "$app" --device "$name" > /dev/null
        set_default "$name"
        wait_for "Murvo on the $layout speakers" status_says "applies to: $name"
        wait_for "Murvo active on the $layout speakers" status_says "active: yes"

        "$tool" tone "$work/tone-$channels.wav" 30 "$channels"
        timeout 60 pw-cat --playback --channels "$channels" --channel-map "$layout" -P '{ node.name = murvo-test-tone }' \
            "$work/tone-$channels.wav" > "$work/play.log" 2>&1 &
        player=$!
        pids+=($player)
        wait_for "the tone to reach Murvo" stream_goes_to murvo-test-tone murvo-speakers

        rm -f "$work/rec.wav"
        timeout 30 pw-cat --record --target "$name" -P '{ stream.capture.sink = true, node.name = murvo-test-record }' \
            --rate 48000 --channels "$channels" --channel-map "$layout" --format f32 "$work/rec.wav" > "$work/record.log" 2>&1 &
        recorder=$!
        wait_for "the recorder" timeout 5 sh -c "pw-link -l | grep -q '^murvo-test-record:input_'"
        sleep 2
        kill -INT "$recorder"
        wait "$recorder" || true
        measured=$("$tool" measure-each "$work/rec.wav")
        echo "$layout (reference 150 Hz $expected):"
        echo "$measured" | sed 's/^/  /'
        [ "$(echo "$measured" | wc -l)" -eq "$channels" ] || fail "the recording of the $layout speakers has not $channels channels"
        echo "$measured" | awk -v r="$expected" '{ if (!($4 > 0.97 * r && $4 < 1.03 * r)) bad = 1 } END { exit bad }' \
            || fail "not every channel of the $layout speakers carries Murvo's harmonic"
        kill "$player"
        wait "$player" 2>/dev/null || true
    done
    exit 0
fi

fail "unknown mode $mode"
