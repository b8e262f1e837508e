/*
    murvo-processor-table OUT: renders the cross-build table of signals and Bass values (the one
    murvo-render-table renders through the plug-in formats) through the product's processor in
    process, one line of hashes per case, and prints the kernel's path (MURVO_SIMD chooses it
    when the program starts). compare-with-x86-64.sh runs the x86-64 build's and the AArch64
    build's (under qemu) and compares the two byte for byte.
*/
#include "PluginProcessor.h"
#include "RenderTableCases.h"

#include <cstdio>
#include <memory>

namespace
{
    /** The processor as a host drives it: a fresh instance per case, Bass set, then prepared. */
    struct ProcessorFormat final : rendertable::Format
    {
        void restart (float bass) override
        {
            processor = std::make_unique<MurvoAudioProcessor>();
            processor->setPlayConfigDetails (2, 2, rendertable::sampleRate, rendertable::blockSize);
            processor->setParameter (0, bass);
            processor->prepareToPlay (rendertable::sampleRate, rendertable::blockSize);
            buffer.setSize (2, rendertable::blockSize);
        }

        void process (float** ins, float** outs, int numFrames) override
        {
            buffer.setSize (2, numFrames, false, false, true);

            for (int c = 0; c < 2; ++c)
                buffer.copyFrom (c, 0, ins[c], numFrames);

            processor->processBlock (buffer, midi);

            for (int c = 0; c < 2; ++c)
                std::copy (buffer.getReadPointer (c), buffer.getReadPointer (c) + numFrames, outs[c]);
        }

        std::unique_ptr<MurvoAudioProcessor> processor;
        juce::AudioBuffer<float> buffer;
        juce::MidiBuffer midi;
    };
} // namespace

int main (int argc, char** argv)
{
    if (argc != 2)
    {
        std::fprintf (stderr, "usage: murvo-processor-table OUT\n");
        return 2;
    }

    ProcessorFormat format;
    rendertable::render (format, argv[1]);
    std::printf ("%s\n", ChainVectorPasses::getName (ChainVectorPasses::getChosenInstructionSet()));
    return 0;
}
