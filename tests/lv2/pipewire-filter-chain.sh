#!/usr/bin/env bash
# Plays a file through PipeWire's filter-chain with docs/pipewire/murvo-speakers.conf, on a
# private PipeWire daemon with a null sink and no session manager, and records what reaches
# the sink.
#
#   pipewire-filter-chain.sh WORK_DIR SPEAKERS_CONF BASS
#   pipewire-filter-chain.sh WORK_DIR SPEAKERS_CONF --without-murvo
#
# With BASS, WORK_DIR holds in.wav (48 kHz stereo) and receives out.wav and the logs. The
# configuration is installed as a user installs it, as a drop-in fragment (NAME.conf.d/).
# Bass is then set on the running filter the way the README says. LV2_PATH must lead to
# Murvo.lv2.
#
# With --without-murvo, the same configuration meets a machine where lilv finds no Murvo.lv2
# (LV2_PATH is an empty folder), as after removing the plug-in but not the file. The filter-
# chain module must fail alone: the daemon stays up, no Murvo node appears, and a 50 Hz tone
# played to the sink, as every program plays once the filter is gone, reaches it unchanged
# (the tone at its level, no harmonic at 150 Hz). The script makes the tone and checks all
# of this itself; it exits non-zero if anything is not so.
#
# With no session manager, this script does its work: it gives each node its port layout
# (PortConfig, plain float channels) and links the ports by name:
#   pw-cat (play) -> effect_input.murvo -> [Murvo] -> effect_output.murvo -> test-sink
#   test-sink monitor -> pw-cat (record)
# and, without Murvo, pw-cat (play) -> test-sink.
set -euo pipefail

work=$1 speakers=$2 bass=$3
without_murvo=false
if [ "$bass" = --without-murvo ]; then
    without_murvo=true
    mkdir -p "$work/no-plugins"
    export LV2_PATH=$work/no-plugins
fi

# The daemon's socket lives in a short temporary folder (a socket path may not be longer
# than 107 bytes, and WORK_DIR may be deep in a build tree).
runtime=$(mktemp -d) config=$work/config
rm -rf "$config"
mkdir -p "$config/murvo-test.conf.d"
export XDG_RUNTIME_DIR=$runtime PIPEWIRE_RUNTIME_DIR=$runtime

source "$(dirname "$0")/../speakers/pipewire-test-daemon.sh"
pipewire_test_config '
    {   factory = adapter
        args = {
            factory.name   = support.null-audio-sink
            node.name      = "test-sink"
            media.class    = "Audio/Sink"
            audio.position = [ FL FR ]
            audio.rate     = 48000
            object.linger  = true
        }
    }' > "$config/murvo-test.conf"
cp "$speakers" "$config/murvo-test.conf.d/murvo-speakers.conf"

pids=()
stop_all() { for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done; wait 2>/dev/null || true; }
# On exit: stop what was started, remove the socket folder and, without Murvo (the script is
# then the test), show the daemon's log on failure.
finish() {
    local status=$?
    stop_all
    rm -rf "$runtime"
    if [ $status -ne 0 ] && $without_murvo; then cat "$work/pipewire.log" >&2; fi
}
trap finish EXIT

PIPEWIRE_CONFIG_DIR=$config pipewire -c murvo-test.conf > "$work/pipewire.log" 2>&1 &
pids+=($!)
daemon=$!

# The id of the node named $1, once it exists (up to 10 s).
node_id() {
    for _ in $(seq 100); do
        kill -0 "$daemon" 2>/dev/null || { echo "the PipeWire daemon exited" >&2; return 1; }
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

# A 3-second 50 Hz tone at half of full scale, 48 kHz stereo, 32-bit float WAV.
write_tone() {
    perl -e '
        my ($rate, $n) = (48000, 3 * 48000);
        my $data = pack "f<*", map { my $v = 0.5 * sin (6.283185307179586 * 50 * $_ / $rate); ($v, $v) } 0 .. $n - 1;
        print "RIFF", pack ("V", 36 + length $data), "WAVE",
              "fmt ", pack ("VvvVVvv", 16, 3, 2, $rate, $rate * 8, 8, 32),
              "data", pack ("V", length $data), $data;' > "$1"
}

# Checks that the recording $1 holds the tone unchanged: from half a second after its onset,
# in 100 ms windows (5 periods, so the tone itself falls out of the 150 Hz measure), the median
# amplitude at 50 Hz is the tone's 0.5 and at 150 Hz, where Murvo adds its harmonic, nothing.
check_unprocessed_tone() {
    perl -e '
        open my $f, "<:raw", $ARGV[0] or die "cannot read $ARGV[0]\n";
        local $/; my $wav = <$f>;
        my ($at, $data, $channels, $format) = (12, undef, 0, 0);
        while ($at + 8 <= length $wav) {
            my ($id, $size) = unpack "a4 V", substr ($wav, $at, 8);
            ($format, $channels) = unpack "v v", substr ($wav, $at + 8, 4) if $id eq "fmt ";
            $data = substr ($wav, $at + 8, $size) if $id eq "data";
            $at += 8 + $size + ($size & 1);
        }
        die "no audio in the recording\n" unless defined $data && $channels == 2;
        my @left = do { my @s = unpack "f<*", $data; @s[grep { $_ % 2 == 0 } 0 .. $#s] };
        my ($rate, $window) = (48000, 4800);
        my $onset = 0;
        $onset++ while $onset < @left && abs ($left[$onset]) <= 0.01;
        my $end = ($onset + 3 * $rate < @left ? $onset + 3 * $rate : scalar @left);
        my $median = sub {
            my ($hz) = @_;
            my @amplitudes;
            for (my $w = $onset + $rate / 2; $w + $window <= $end; $w += $window) {
                my ($re, $im) = (0, 0);
                for my $i ($w .. $w + $window - 1) {
                    my $phase = 6.283185307179586 * $hz * $i / $rate;
                    $re += $left[$i] * cos $phase; $im += $left[$i] * sin $phase;
                }
                push @amplitudes, 2 * sqrt ($re * $re + $im * $im) / $window;
            }
            die "the recording holds no full tone\n" if @amplitudes < 10;
            @amplitudes = sort { $a <=> $b } @amplitudes;
            return $amplitudes[@amplitudes / 2];
        };
        my ($tone, $harmonic) = ($median->(50), $median->(150));
        printf "at the sink: 50 Hz %.4f, 150 Hz %.6f\n", $tone, $harmonic;
        exit (abs ($tone - 0.5) < 0.01 && $harmonic < 1e-4 ? 0 : 1);' "$1"
}

# Records the sink's monitor while the player named murvo-test-play plays $1, linked to the
# node named $2 (its input ports prefixed $3); waits until the file has been played.
play_and_record() {
    rm -f "$work/out.wav"
    timeout 60 pw-cat --record "$work/out.wav" --rate 48000 --channels 2 --format f32 \
        -P '{ node.autoconnect = false, node.name = murvo-test-record }' > "$work/record.log" 2>&1 &
    local recorder=$!
    pids+=($recorder)
    timeout 60 pw-cat --playback "$1" \
        -P '{ node.autoconnect = false, node.name = murvo-test-play }' > "$work/play.log" 2>&1 &
    local player=$!
    pids+=($player)

    configure "$(node_id murvo-test-play)" Output
    configure "$(node_id murvo-test-record)" Input
    sleep 0.3

    [ "$2" = test-sink ] || link effect_output.murvo test-sink output playback
    link test-sink murvo-test-record monitor input
    link murvo-test-play "$2" output "$3"

    wait "$player"
    sleep 0.3
    kill -INT "$recorder"
    wait "$recorder" || true
    test -s "$work/out.wav"
}

sink=$(node_id test-sink)
configure "$sink" Input true

if $without_murvo; then
    # The daemon read the fragment, its module failed, and the daemon went on.
    grep -q "can't load plugin urn:razudozo:murvo" "$work/pipewire.log" || { echo "the filter-chain module was never loaded" >&2; exit 1; }
    sleep 0.3
    if timeout 5 pw-cli ls Node | grep -q 'node.name = "effect_input.murvo"'; then
        echo "a Murvo node exists without Murvo.lv2" >&2
        exit 1
    fi
    write_tone "$work/in.wav"
    play_and_record "$work/in.wav" test-sink playback
    kill -0 "$daemon" || { echo "the daemon did not stay up" >&2; exit 1; }
    check_unprocessed_tone "$work/out.wav"
    exit 0
fi

filter_in=$(node_id effect_input.murvo)
configure "$filter_in" Input
configure "$(node_id effect_output.murvo)" Output
sleep 0.3

# Bass, as the README sets it on a running filter.
timeout 5 pw-cli set-param "$filter_in" Props "{ params = [ \"murvo:bass\" $bass ] }" > /dev/null

play_and_record "$work/in.wav" effect_input.murvo playback
timeout 5 pw-cli enum-params "$filter_in" Props > "$work/props.txt" 2>&1 || true
