#pragma once

#include "dsp/TransientEngine.h"
#include "dsp/TruePeakMeter.h"
#include "processor/MeterTaps.h"
#include "processor/Parameters.h"
#include "processor/Vst3ExtensionsOffer.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

namespace tolvo
{

class ReaperEmbed;

// The host-facing processor: parameters, lifecycle and the audio callback,
// meter taps for the editor, host state, presets, A/B comparison and undo.
class TolvoAudioProcessor : public juce::AudioProcessor, public Vst3ExtensionsOffer
{
public:
    static constexpr const char* stateType = "STATE";
    static constexpr int baseEditorWidth = 900;
    static constexpr int baseEditorHeight = 600;

    TolvoAudioProcessor();
    ~TolvoAudioProcessor() override;

    const juce::String getName() const override { return "Tolvo"; }
    void prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock) override;
    void releaseResources() override {}
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    using juce::AudioProcessor::processBlock;
    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    juce::AudioProcessorParameter* getBypassParameter() const override;
    // Defined with the editor.
    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override { return true; }
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return {}; }
    void changeProgramName (int, const juce::String&) override {}
    void getStateInformation (juce::MemoryBlock& destination) override;
    void setStateInformation (const void* data, int sizeInBytes) override;
    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;
    // The embedded view for hosts that show one inside their track panels.
    juce::VST3ClientExtensions* getVST3ClientExtensions() override;

    juce::AudioProcessorValueTreeState& getValueTreeState() noexcept { return state; }
    juce::UndoManager& getUndoManager() noexcept { return undoManager; }
    MeterTaps& getMeterTaps() noexcept { return taps; }
    const TransientEngine& getEngine() const noexcept { return engine; }
    EngineSettings currentEngineSettings() const noexcept;

    // Stored editor size; 0 means not set.
    std::atomic<int> uiW{ 0 };
    std::atomic<int> uiH{ 0 };

    // State.
    static juce::ValueTree sanitiseState (juce::ValueTree tree);
    void writeEditorSize (juce::ValueTree& tree) const;
    void readEditorSize (juce::ValueTree& tree);

    // Presets.
    static juce::File presetFolder();
    static juce::Array<juce::File> listPresetFiles();
    static juce::String presetNameFor (const juce::File& file);
    juce::String currentPresetName() const;
    bool loadPresetFile (const juce::File& file);
    bool savePresetFile (const juce::File& file);
    void loadInit();
    void restoreParameters (const juce::ValueTree& tree);

    // A/B compare and undo.
    void selectSlot (int index);
    void copyToOtherSlot();
    int currentSlot() const noexcept { return activeSlot; }
    void undoRedo (bool redo);

private:
    juce::ValueTree snapshotState();
    void setPresetName (const juce::String& name);
    void measureOutputTruePeaks (const float* left, const float* right, int n, float& blockMax) noexcept;

    juce::UndoManager undoManager;
    juce::AudioProcessorValueTreeState state;
    MeterTaps taps;
    std::array<std::atomic<float>*, parameterCount> rawValues{};
    TransientEngine engine;
    std::array<TruePeakMeter, 2> truePeakMeters;
    std::array<juce::ValueTree, 2> abSlots;
    int activeSlot = 0;

    // The engine works in double precision; the callback converts through
    // these, sized in prepareToPlay. Longer host blocks are taken in pieces.
    std::vector<double> scratchLeft, scratchRight;

    // Last, so that it goes first: it ends its drag on the parameters above.
    std::once_flag reaperEmbedCreated;
    std::unique_ptr<ReaperEmbed> reaperEmbed;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TolvoAudioProcessor)
};

} // namespace tolvo
