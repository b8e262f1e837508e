#pragma once

#include "BiquadFilter.h"
#include "ChainVectorPasses.h"
#include "ZKVCompression.h"

#include <cstdint>
#include <memory>

//==============================================================================
/**
    The fast path: the bass-enhancement chain of one or two channels over one piece of a
    block,

        output = (x - LP60 (x)) + HP150 (sigmoid (compress (LP60 (x))))

    with the same arithmetic, sample for sample, as the reference (running
    BiquadFilter::processSamples, ZKVCompression::Run and the processor's sigmoid one after
    the other, all built on ChainFormulas), but arranged for speed:

    - The recurrences (the two filters, the RMS follower, the slew limit of the gain
      reduction) stay sequential in time, but the two channels of a pair share SIMD lanes:
      they are ChainFormulas' templated steps instantiated for a two-lane type.
    - The log level, the gain's power and the curve's exponential feed nothing back; they
      are computed 8 stereo samples at a time in vector steps (AVX-512, AVX2 or SSE2
      on x86-64, NEON or plain C++ on AArch64, chosen at run time).
    - Recurrences and vector steps run as a pipeline, a group of 8 samples apart, in one
      loop: the recurrences are bound by their latency, and the processor fills the gaps
      with the other stages' work. Where the pipeline is full, the low-pass of one sample
      and the high-pass of a sample four groups earlier share one filter step, in the two
      halves of one 4-float register.

    The units keep their running state: the kernel takes the filters' histories
    (BiquadFilter::getHistory) and the compressor's follower level and gain reduction
    (ZKVCompression::getRunningState) at the start of a piece and hands them back at its
    end, the compressor then deriving its level and active flag from the last sample's
    gain reduction when they are read.
    Settings are read once per piece (ZKVCompression::getSettings): each compressor's pre
    and post gains, threshold, ratio, knee and steps, and the curve's amount, so a change
    made on another thread while a piece runs takes effect from the next piece on.

    Threads: prepare and release where the chain is built (not the audio thread); process
    on the audio thread, without allocating or locking.
*/
class BassChainKernel
{
public:
    BassChainKernel();
    ~BassChainKernel();

    /** The units of one channel's chain. */
    struct Units
    {
        BiquadFilter* lowPass;  // 60 Hz low-pass
        BiquadFilter* highPass; // 150 Hz high-pass
        ZKVCompression* compressor;
    };

    /** The saturating curve: out = gain * tanh (5 (5 amount + 0.01) r). */
    struct Curve
    {
        float amount; // the parameter "Bass"
        float gain;   // output gain of the curve
    };

    /** Allocates working space for pieces of up to maxPieceLength samples. */
    void prepare (int maxPieceLength);

    /** Frees the working space; process then does nothing. */
    void release();

    /** The longest piece process takes. 0 when not prepared. */
    int getMaxPieceLength() const noexcept { return maxPieceLength; }

    /** Chooses the implementation of the vector steps: by default
        ChainVectorPasses::getChosenInstructionSet(); a set this processor lacks falls back
        to the richest it has. Not while process runs. */
    void setInstructionSet (ChainVectorPasses::InstructionSet set) noexcept;

    /** The implementation process uses. */
    ChainVectorPasses::InstructionSet getInstructionSet() const noexcept { return instructionSet; }

    /** Runs the chain in place over numSamples (at most getMaxPieceLength()) samples of
        one or two channels; second and secondUnits are null for a lone channel.

        A NaN or infinite input sample is read as +0 (every implementation alike): its
        output is what the chain makes of silence there, and the units' running state stays
        finite. Finite samples go in bit for bit as they are. */
    void process (float* first, const Units& firstUnits, float* second, const Units* secondUnits,
                  int numSamples, Curve curve) noexcept;

    /** ChainFormulas::normalisation (amount), computed again only when amount differs
        (bit for bit) from the last call's: its exponential in double precision is a fixed
        cost on every block otherwise. Audio thread, as process. */
    float normalisationFor (float amount) noexcept;

    /** The working state of one piece (defined with the kernel's code). */
    struct Lanes;

private:
    int maxPieceLength = 0;
    std::unique_ptr<float[]> storage;
    ChainVectorPasses::InstructionSet instructionSet;
    void (*runPiece) (Lanes&, int) noexcept = nullptr;

    // The last normalisation, and the bit pattern of the amount it was computed for.
    bool hasNormalisation = false;
    uint32_t normalisedAmountBits = 0;
    float normalisation = 0.0f;

    // Interleaved pairs of samples, 2 * maxPieceLength long and padded to whole groups.
    float* io = nullptr;         // input, and in the end the output
    float* dry = nullptr;        // x - LP60 (x)
    float* scaled = nullptr;     // the low band times twice the pre gain
    float* levels = nullptr;     // in turn the follower's level, its log level, the slewed
                                 // gain reduction and the shaped low band, each in place

    JUCE_DECLARE_NON_COPYABLE (BassChainKernel)
};
