# Sourced by the daemon tests of murvo-speakers: a private PipeWire daemon with a private
# WirePlumber (on a private D-Bus session bus) and two null sinks standing in for the built-in
# "speakers" (device.form-factor internal, the default) and "headphones", in private runtime,
# configuration and state folders; and the helpers the tests share (waiting, recording and
# measuring what a sink plays, playing a tone, starting the app).
#
# Expects work (a folder it empties), app (murvo-speakers) and tool (the tone tool) to be set.
runtime=$(mktemp -d)
# No X server unless the window test starts its own (JUCE would fall back to :0, which may be
# another test's).
unset DISPLAY
rm -rf "$work"
mkdir -p "$work/config" "$work/home/config" "$work/home/state"
export XDG_RUNTIME_DIR=$runtime PIPEWIRE_RUNTIME_DIR=$runtime
export XDG_CONFIG_HOME=$work/home/config XDG_STATE_HOME=$work/home/state HOME=$work/home
export JUCE_FONT_PATH=${JUCE_FONT_PATH:-/usr/share/fonts/truetype/dejavu}

source "$(dirname "${BASH_SOURCE[0]}")/pipewire-test-daemon.sh"
pipewire_test_config '
    {   factory = adapter
        args = { factory.name = support.null-audio-sink node.name = "speakers" node.description = "Built-in speakers"
                 media.class = "Audio/Sink" audio.position = [ FL FR ] audio.rate = 48000 object.linger = true
                 device.form-factor = "internal" priority.session = 1000 priority.driver = 1000 }
    }
    {   factory = adapter
        args = { factory.name = support.null-audio-sink node.name = "headphones" node.description = "Headphones"
                 media.class = "Audio/Sink" audio.position = [ FL FR ] audio.rate = 48000 object.linger = true
                 device.form-factor = "headphone" priority.session = 900 priority.driver = 900 }
    }' > "$work/config/speakers-test.conf"

# WirePlumber sees the two null sinks only: no sound card, camera or Bluetooth adapter the
# machine may have.
mkdir -p "$XDG_CONFIG_HOME/wireplumber/main.lua.d" "$XDG_CONFIG_HOME/wireplumber/bluetooth.lua.d"
printf 'alsa_monitor.enabled = false\nv4l2_monitor.enabled = false\nlibcamera_monitor.enabled = false\n' \
    > "$XDG_CONFIG_HOME/wireplumber/main.lua.d/60-murvo-test.lua"
echo 'bluez_monitor.enabled = false' > "$XDG_CONFIG_HOME/wireplumber/bluetooth.lua.d/60-murvo-test.lua"

pids=()
daemon= session= app_pid= watcher=
finish() {
    local status=$?
    # Each kill may find its process gone already; under set -e a failing one would end
    # this clean-up early and leave the daemons running.
    [ -n "$app_pid" ] && { kill "$app_pid" 2>/dev/null || true; }
    [ -n "$watcher" ] && { kill "$watcher" 2>/dev/null || true; }
    for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
    wait 2>/dev/null || true
    if [ $status -ne 0 ]; then
        for log in app pipewire wireplumber; do
            [ -f "$work/$log.log" ] && { echo "--- $log.log" >&2; tail -n 30 "$work/$log.log" >&2; }
        done
    fi
    rm -rf "$runtime"
}
trap finish EXIT

fail() { echo "FAILED: $*" >&2; exit 1; }

start_pipewire() {
    PIPEWIRE_CONFIG_DIR=$work/config pipewire -c speakers-test.conf >> "$work/pipewire.log" 2>&1 &
    daemon=$!
    pids+=($daemon)
    # WirePlumber gives up at once if the daemon does not answer yet.
    wait_for "the PipeWire daemon" timeout 5 pw-cli info 0
    # WirePlumber needs a D-Bus session bus: a private one, started once, as dbus-run-session
    # would start it, but with its process id known so that it is stopped at the end.
    if [ -z "${DBUS_SESSION_BUS_ADDRESS_PRIVATE:-}" ]; then
        dbus-daemon --session --nofork --print-address=3 3> "$work/bus" 2> "$work/dbus.log" &
        pids+=($!)
        wait_for "the D-Bus session bus" test -s "$work/bus"
        DBUS_SESSION_BUS_ADDRESS_PRIVATE=$(head -n 1 "$work/bus")
    fi
    DBUS_SESSION_BUS_ADDRESS=$DBUS_SESSION_BUS_ADDRESS_PRIVATE wireplumber >> "$work/wireplumber.log" 2>&1 &
    session=$!
    pids+=($session)
    # WirePlumber has chosen the default output once the metadata says so.
    wait_for "the session manager's default output" default_is speakers
}

# Polls the command "$2 ..." every 50 ms until it succeeds, for at most 20 s.
wait_for() {
    local what=$1
    shift
    for _ in $(seq 400); do
        "$@" 2>/dev/null && return 0
        sleep 0.05
    done
    fail "timed out waiting for $what"
}

default_is() { timeout 5 pw-metadata 0 default.audio.sink 2>/dev/null | grep -q "\"name\":\"$1\""; }
configured_default_is() { timeout 5 pw-metadata 0 default.configured.audio.sink 2>/dev/null | grep -q "\"name\":\"$1\""; }
tone_goes_to() { timeout 5 pw-link -l 2>/dev/null | grep -A1 '^murvo-test-tone:output_FL' | grep -q "|-> $1:playback_FL"; }
status_says() { timeout 10 "$app" --status 2>/dev/null | grep -qx "$1"; }
set_default() { timeout 5 pw-metadata 0 default.configured.audio.sink "{\"name\":\"$1\"}" Spa:String:JSON > /dev/null; }

# Records $2 seconds (2 unless given) of what sink $1 plays and prints the tone tool's measure of it.
record() {
    rm -f "$work/rec.wav"
    timeout 30 pw-cat --record --target "$1" -P '{ stream.capture.sink = true, node.name = murvo-test-record }' \
        --rate 48000 --channels 2 --format f32 "$work/rec.wav" > "$work/record.log" 2>&1 &
    local recorder=$!
    wait_for "the recorder" timeout 5 sh -c "pw-link -l | grep -q '^murvo-test-record:input_FL'"
    sleep "${2:-2}"
    kill -INT "$recorder"
    wait "$recorder" || true
    "$tool" measure "$work/rec.wav"
}

# The id and the object.serial of the node named $1.
node_property() {
    timeout 5 pw-cli ls Node | awk -v name="\"$1\"" -v key="$2" '
        /^\tid / && found { exit }
        /^\tid / { id = $2; sub (",", "", id) }
        $1 == "object.serial" { serial = $3; gsub ("\"", "", serial) }
        $1 == "node.name" && $3 == name { found = 1 }
        END { if (found) print (key == "id" ? id : serial) }'
}
node_id() { node_property "$1" id; }
node_serial() { node_property "$1" serial; }

field() { echo "$1" | awk -v k="$2" '{ for (i = 1; i < NF; i++) if ($i == k) print $(i + 1) }'; }

# Checks that $1 (a measure) is Murvo at Bass $2: 150 Hz within 3 % of the reference.
expect_murvo() {
    local expected
    expected=$("$tool" reference "$2")
    echo "Bass $2: measured [$1], reference [$expected]"
    awk -v m="$(field "$1" 150Hz)" -v r="$(field "$expected" 150Hz)" \
        'BEGIN { exit !(r > 0.005 && m > 0.97 * r && m < 1.03 * r) }' \
        || fail "the speakers' 150 Hz harmonic is not Murvo's at Bass $2"
}

expect_untouched() {
    echo "untouched: measured [$1]"
    awk -v t="$(field "$1" 50Hz)" -v h="$(field "$1" 150Hz)" \
        'BEGIN { exit !(t > 0.49 && t < 0.51 && h < 0.001) }' || fail "the tone was not passed on untouched"
}

# Plays a 50 Hz tone for $1 seconds (120 unless given) to the default output.
play_tone() {
    "$tool" tone "$work/tone.wav" "${1:-120}"
    timeout 300 pw-cat --playback -P '{ node.name = murvo-test-tone }' "$work/tone.wav" > "$work/play.log" 2>&1 &
    pids+=($!)
}

start_app() {
    "$app" "$@" >> "$work/app.log" 2>&1 &
    app_pid=$!
    wait_for "the app's status" status_says "running: yes"
}
