# Sourced by the tests that run a private PipeWire daemon (murvo-speakers' and the LV2
# filter-chain's). pipewire_test_config OBJECTS prints the daemon's configuration: 48 kHz,
# 1024-frame quanta, real-time scheduling where the machine allows it, the modules that clients,
# exported devices and a session manager need, and OBJECTS (context.objects entries, the
# stand-in sinks).
pipewire_test_config() {
    cat <<CONF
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
    # Real-time scheduling for the graph, as a desktop's daemon has it (without it, the other
    # builds on a loaded machine make the sinks miss whole quanta at random).
    { name = libpipewire-module-rt args = { nice.level = -11 } flags = [ ifexists nofail ] }
    { name = libpipewire-module-protocol-native }
    { name = libpipewire-module-access }
    { name = libpipewire-module-metadata }
    { name = libpipewire-module-client-node }
    { name = libpipewire-module-client-device }
    { name = libpipewire-module-adapter }
    { name = libpipewire-module-link-factory }
    { name = libpipewire-module-spa-node-factory }
    { name = libpipewire-module-session-manager }
]
context.objects = [
$1
]
CONF
}
