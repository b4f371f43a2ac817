#pragma once

// A host that does everything at once to one real processor, in process and
// deterministically from a seed: every parameter automated before every block
// (junk values included), block sizes from 0 to 8192, preparation again at
// rates from 8 kHz to 384 kHz and at 0, mono and stereo, state saved and
// restored (and damaged) mid-stream, presets loaded (and broken ones refused),
// A/B switched, undo and redo pressed, editors opened and closed. After each
// step it checks what must always hold: the output is finite, the latency is
// the table's for the current rate, a restored state reads back as saved, a
// refused file changes nothing, and presets, A/B and undo leave bypass, guard
// and delta alone.

#include "processor/TolvoAudioProcessor.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace tolvo::torture
{

// splitmix64: the same numbers from the same seed with any compiler or
// standard library, so a seed printed by a failure replays it exactly.
class Random
{
public:
    explicit Random (std::uint64_t seed) noexcept : state (seed) {}

    std::uint64_t next() noexcept;
    // Uniform in [0, n).
    int below (int n) noexcept;
    // Uniform in [0, 1).
    double uniform() noexcept;
    bool chance (double probability) noexcept { return uniform() < probability; }

private:
    std::uint64_t state;
};

// The latency the processor must report at a rate: 1 ms of input delay, the
// limiter's look-ahead window and its true-peak meters' detection delay. A
// rate that is not positive means 44.1 kHz.
int tableLatency (double sampleRate);

// Text describing a rule that was broken, or empty.
using Problem = std::string;

// What a host's message thread does to a processor between (or, in the
// concurrency test, during) audio blocks. Each action checks its own rules at
// once. Preset files live in a scratch folder of their own.
class MessageThreadActions
{
public:
    enum class Kind
    {
        automate,
        saveState,
        restoreState,
        restoreDamagedState,
        loadPreset,
        loadBrokenPreset,
        savePreset,
        loadInit,
        selectSlot,
        copyToOtherSlot,
        undoRedo,
        userEdit,
        toggleEditor,
        resizeEditor,
        liveThemeEdit,
        count
    };

    MessageThreadActions (TolvoAudioProcessor& processor, Random& random);
    ~MessageThreadActions();
    MessageThreadActions (const MessageThreadActions&) = delete;
    MessageThreadActions& operator= (const MessageThreadActions&) = delete;

    // Host automation of all seventeen parameters; now and then a value no
    // honest host sends (out of 0..1, infinite, not a number).
    void automate();

    // One action of a random kind (automation excluded).
    Problem performRandom();
    Problem perform (Kind kind);

    static const char* name (Kind kind);
    const std::array<long, static_cast<std::size_t> (Kind::count)>& counts() const noexcept { return done; }

    // Closes any editor this opened, so metering ends as it began.
    void closeEditors();

    // One refresh of every open editor, as its timer runs it between the
    // host's other calls.
    void tickEditors();

private:
    juce::MemoryBlock currentState();
    Problem checkExemptUnchanged (const char* action, const std::array<float, 3>& before);
    std::array<float, 3> exemptValues();

    TolvoAudioProcessor& processor;
    Random& random;
    juce::File folder;
    std::vector<juce::MemoryBlock> savedStates;
    std::vector<juce::File> goodPresets, brokenPresets;
    std::vector<juce::RangedAudioParameter*> parameters;
    std::array<long, static_cast<std::size_t> (Kind::count)> done{};
    std::vector<std::unique_ptr<juce::AudioProcessorEditor>> editors;
    // Another instance's theme editor, previewing colours on every window.
    std::unique_ptr<juce::Component> themeEditor;
    int presetsSaved = 0;
};

// The whole torture: a processor, its host's message thread and its audio
// callback, one step at a time.
class TortureDriver
{
public:
    // Around every processBlock call and nothing else, so a check of the audio
    // thread (allocations, locks) sees only the callback. afterProcess returns
    // a problem to stop the run.
    struct Hooks
    {
        std::function<void()> beforeProcess;
        std::function<Problem()> afterProcess;
    };

    struct Coverage
    {
        long blocks = 0;
        long frames = 0;
        long monoBlocks = 0;
        long stereoBlocks = 0;
        long emptyBlocks = 0;
        long largestBlock = 0;
        long prepares = 0;
        long zeroRatePrepares = 0;
        double lowestRate = 0.0;
        double highestRate = 0.0;
    };

    explicit TortureDriver (std::uint64_t seed, Hooks hooks = {});
    ~TortureDriver();

    // One step: perhaps a new preparation, perhaps a message-thread action,
    // then automation and one block. The problem names the seed and step.
    Problem step();

    const Coverage& coverage() const noexcept { return seen; }
    const MessageThreadActions& actions() const noexcept { return *messageThread; }
    TolvoAudioProcessor& getProcessor() noexcept { return processor; }

private:
    Problem prepare();
    Problem processOneBlock();
    int nextBlockSize();
    Problem withContext (const Problem& problem) const;

    std::uint64_t seed;
    Hooks hooks;
    Random random;
    TolvoAudioProcessor processor;
    std::unique_ptr<MessageThreadActions> messageThread;
    Coverage seen;
    long steps = 0;
    int channels = 2;
    double sampleRate = 48000.0;
    int blocksSincePrepare = 0;
    std::size_t signalPosition = 0;
    std::vector<double> loopLeft, loopRight;
    juce::AudioBuffer<float> buffer;
    juce::MidiBuffer midi;
};

// Steps per seed: the value of TOLVO_TORTURE_STEPS when set, else the given
// default. Seeds: TOLVO_TORTURE_SEED alone when set (to replay a failure), else
// the given ones.
long stepsFromEnvironment (long fallback);
std::vector<std::uint64_t> seedsFromEnvironment (std::vector<std::uint64_t> fallback);

} // namespace tolvo::torture
