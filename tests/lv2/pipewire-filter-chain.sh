#!/usr/bin/env bash
# Plays a file through PipeWire's filter-chain with docs/pipewire/murvo-speakers.conf, on a
# private PipeWire daemon with a null sink and no session manager, and records what reaches
# the sink.
#
#   pipewire-filter-chain.sh WORK_DIR SPEAKERS_CONF BASS
#
# WORK_DIR holds in.wav (48 kHz stereo) and receives out.wav and the logs. The configuration
# is installed as a user installs it, as a drop-in fragment (NAME.conf.d/). Bass is then set
# on the running filter the way the README says. LV2_PATH must lead to Murvo.lv2.
#
# With no session manager, this script does its work: it gives each node its port layout
# (PortConfig, plain float channels) and links the ports by name:
#   pw-cat (play) -> effect_input.murvo -> [Murvo] -> effect_output.murvo -> test-sink
#   test-sink monitor -> pw-cat (record)
set -euo pipefail

work=$1 speakers=$2 bass=$3
runtime=$work/run config=$work/config
mkdir -p "$runtime" "$config/murvo-test.conf.d"
chmod 700 "$runtime"
export XDG_RUNTIME_DIR=$runtime PIPEWIRE_RUNTIME_DIR=$runtime

cat > "$config/murvo-test.conf" <<'CONF'
context.properties = {
    core.daemon = true
    core.name = pipewire-0
    default.clock.rate = 48000
    default.clock.quantum = 1024
    support.dbus = false
    log.level = 2
}
context.spa-libs = {
    audio.convert.* = audioconvert/libspa-audioconvert
    support.*       = support/libspa-support
}
context.modules = [
    { name = libpipewire-module-protocol-native }
    { name = libpipewire-module-access }
    { name = libpipewire-module-metadata }
    { name = libpipewire-module-client-node }
    { name = libpipewire-module-adapter }
    { name = libpipewire-module-link-factory }
    { name = libpipewire-module-spa-node-factory }
]
context.objects = [
    {   factory = adapter
        args = {
            factory.name   = support.null-audio-sink
            node.name      = "test-sink"
            media.class    = "Audio/Sink"
            audio.position = [ FL FR ]
            audio.rate     = 48000
            object.linger  = true
        }
    }
]
CONF
cp "$speakers" "$config/murvo-test.conf.d/murvo-speakers.conf"

pids=()
stop_all() { for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done; wait 2>/dev/null || true; }
trap stop_all EXIT

PIPEWIRE_CONFIG_DIR=$config pipewire -c murvo-test.conf > "$work/pipewire.log" 2>&1 &
pids+=($!)

# The id of the node named $1, once it exists (up to 10 s).
node_id() {
    for _ in $(seq 100); do
        id=$(timeout 5 pw-cli ls Node 2>/dev/null | awk -v n="\"$1\"" '/^\tid /{id=$2} $1=="node.name" && $3==n {sub(",","",id); print id}')
        [ -n "$id" ] && { echo "$id"; return 0; }
        sleep 0.1
    done
    echo "no node $1" >&2
    return 1
}

layout='format: { mediaType: audio, mediaSubtype: raw, format: F32P, rate: 48000, channels: 2, position: [ FL, FR ] }'
# Gives node $1 plain float ports in direction $2; the sink also gets monitor ports ($3 true).
configure() { timeout 5 pw-cli set-param "$1" PortConfig "{ direction: $2, mode: dsp, monitor: ${3:-false}, $layout }" > /dev/null; }
# Waits (up to 10 s) until the port named $2 is listed by pw-link $1 (-o outputs, -i inputs).
await_port() {
    for _ in $(seq 100); do
        timeout 5 pw-link "$1" 2>/dev/null | grep -qx "$2" && return 0
        sleep 0.1
    done
    echo "no port $2" >&2
    return 1
}
link() {
    for channel in FL FR; do
        await_port -o "$1:${3}_$channel"
        await_port -i "$2:${4}_$channel"
        timeout 5 pw-link "$1:${3}_$channel" "$2:${4}_$channel"
    done
}

sink=$(node_id test-sink)
filter_in=$(node_id effect_input.murvo)
filter_out=$(node_id effect_output.murvo)
configure "$sink" Input true
configure "$filter_in" Input
configure "$filter_out" Output
sleep 0.3

# Bass, as the README sets it on a running filter.
timeout 5 pw-cli set-param "$filter_in" Props "{ params = [ \"murvo:bass\" $bass ] }" > /dev/null

rm -f "$work/out.wav"
timeout 60 pw-cat --record "$work/out.wav" --rate 48000 --channels 2 --format f32 \
    -P '{ node.autoconnect = false, node.name = murvo-test-record }' > "$work/record.log" 2>&1 &
recorder=$!
pids+=($recorder)
timeout 60 pw-cat --playback "$work/in.wav" \
    -P '{ node.autoconnect = false, node.name = murvo-test-play }' > "$work/play.log" 2>&1 &
player=$!
pids+=($player)

configure "$(node_id murvo-test-play)" Output
configure "$(node_id murvo-test-record)" Input
sleep 0.3

link effect_output.murvo test-sink output playback
link test-sink murvo-test-record monitor input
link murvo-test-play effect_input.murvo output playback

wait "$player"
sleep 0.3
kill -INT "$recorder"
wait "$recorder" || true
timeout 5 pw-cli enum-params "$filter_in" Props > "$work/props.txt" 2>&1 || true
test -s "$work/out.wav"
