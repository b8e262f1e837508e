#pragma once

#include "PluginProcessor.h"

#include <vector>

namespace chaintest
{
    /**
        The bass-enhancement chain written out straight from its formula, one whole block at
        a time, from the tested units:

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
                c->setAttack (0.01f);
                c->setRelease (0.1f);
                c->setTreshold ((1.0f - bass) * 0.4f + 0.1f);
                c->setRatio (0.8f);
                c->setSoftKnee (false);
            }
        }

        void process (juce::AudioBuffer<float>& buffer, float bass)
        {
            const int n = buffer.getNumSamples();
            const float normalisation = 0.6f / MurvoAudioProcessor::sigmoid (0.6f, bass, 1.0f);
            const float shaperGain = ((bass * -0.2f) + 1.0f) * normalisation;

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
