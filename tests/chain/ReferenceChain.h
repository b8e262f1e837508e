#pragma once

#include "Effects/ChainFormulas.h"
#include "PluginProcessor.h"

#include <vector>

namespace chaintest
{
    /**
        The bass-enhancement chain written out straight from its formula, one whole block at
        a time, from the tested units and the shared formulas (ChainFormulas), step by step
        and sample by sample. It is the oracle for the processor's fast path, so it never
        calls BassChainKernel:

            output = (x - LP60 (x)) + HP150 (sigmoid (compress (LP60 (x))))

        The processor must produce the same samples, bit for bit, for finite input. The
        reference runs without flushing denormals, which the processor does: for ordinary
        signals that must make no difference.
    */
    class ReferenceChain
    {
    public:
        ReferenceChain (int numChannels, double sampleRate)
            : lowPass ((size_t) numChannels), highPass ((size_t) numChannels)
        {
            for (int c = 0; c < numChannels; ++c)
            {
                lowPass[(size_t) c].makeLowPass (sampleRate, 60.0);
                highPass[(size_t) c].makeHighPass (sampleRate, 150.0);
                compressors.add (new ZKVCompression())->Init ((float) sampleRate);
            }
        }

        /** What setParameter does to every compressor. */
        void applyMapping (float bass)
        {
            for (auto* c : compressors)
            {
                c->setAttack (ChainFormulas::mappedAttack);
                c->setRelease (ChainFormulas::mappedRelease);
                c->setTreshold (ChainFormulas::thresholdFor (bass));
                c->setRatio (ChainFormulas::mappedRatio);
                c->setSoftKnee (ChainFormulas::mappedSoftKnee);
            }
        }

        void process (juce::AudioBuffer<float>& buffer, float bass)
        {
            const int n = buffer.getNumSamples();
            const float shaperGain = ChainFormulas::curveGain (bass, ChainFormulas::normalisation (bass));

            for (int c = 0; c < compressors.size(); ++c)
            {
                float* x = buffer.getWritePointer (c);
                std::vector<float> low (x, x + n), dry (x, x + n);

                lowPass[(size_t) c].processSamples (low.data(), n);

                for (int k = 0; k < n; ++k)
                {
                    dry[(size_t) k] -= low[(size_t) k];
                    const float r = compressors[c]->Run (low[(size_t) k], low[(size_t) k]);
                    x[k] = MurvoAudioProcessor::sigmoid (r, bass, shaperGain);
                }

                highPass[(size_t) c].processSamples (x, n);

                for (int k = 0; k < n; ++k)
                    x[k] += dry[(size_t) k];
            }
        }

        ZKVCompression& compressor (int channel)  { return *compressors[channel]; }

    private:
        std::vector<BiquadFilter> lowPass, highPass;
        juce::OwnedArray<ZKVCompression> compressors;
    };
}
