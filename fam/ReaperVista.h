#pragma once

#include "fam/ReaperEmbedInterface.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <functional>
#include <vector>

namespace fam
{

// A plug-in's small interactive view inside REAPER's track and mixer panels.
// REAPER asks the plug-in's VST3 edit controller for its embedding interface,
// sends it messages on its interface thread, has it paint into REAPER's own
// bitmap and forwards the mouse. This class answers the protocol: the message
// dispatch, the painting with a redraw cache, dragging, the wheel and double
// clicks on the view's controls, and opening the full plug-in window when the
// rest of the view is clicked. What the view shows and where its controls are
// is the plug-in's own (draw, hotZones, signature).
class ReaperVista : public juce::VST3ClientExtensions
{
public:
    // A control of the view: where it is (logical units), the parameter it
    // sets and how far a wheel notch moves it, in the parameter's own units.
    struct HotZone
    {
        juce::Rectangle<float> area;
        juce::RangedAudioParameter* parameter = nullptr;
        float wheelStep = 1.0f;
        float fineWheelStep = 0.1f;
    };

    // The object REAPER talks to. Its reference count is kept for the host's
    // sake only: the view owns it and it lives as long as the view.
    class EmbeddedUI final : public reaper::IReaperUIEmbedInterface
    {
    public:
        explicit EmbeddedUI (ReaperVista& owner) : owner (owner) {}

        Steinberg::tresult PLUGIN_API queryInterface (const Steinberg::TUID iid, void** object) override;
        Steinberg::uint32 PLUGIN_API addRef() override;
        Steinberg::uint32 PLUGIN_API release() override;
        Steinberg::TPtrInt PLUGIN_API embed_message (int message, Steinberg::TPtrInt parm2,
                                                     Steinberg::TPtrInt parm3) override;

    private:
        ReaperVista& owner;
        std::atomic<Steinberg::uint32> references{ 1 };
    };

    // pluginName: how this plug-in is recognised among the track's effects;
    // undoManager (or null): where every change made through the view starts
    // a new undo transaction, as the plug-in window's controls do.
    ReaperVista (juce::String pluginName, juce::UndoManager* undoManager);
    ~ReaperVista() override;

    int32_t queryIEditController (const Steinberg::TUID iid, void** object) override;
    int32_t queryIAudioProcessor (const Steinberg::TUID iid, void** object) override;
    void setIComponentHandler (Steinberg::FUnknown*) override {}
    void setIHostApplication (Steinberg::FUnknown* host) override;
    bool getPluginHasMainInput() const override { return true; }

    // Draws the view into a graphics context already scaled to logical units.
    virtual void draw (juce::Graphics&, juce::Rectangle<float> area) = 0;
    // The controls of a view of that logical area, in lookup order.
    virtual std::vector<HotZone> hotZones (juce::Rectangle<float> area) = 0;
    // A text that changes whenever the picture would.
    virtual juce::String signature() = 0;
    // REAPER created (+1) or destroyed (-1) one embedding of the view.
    virtual void embeddingChanged (int delta);
    virtual int minimumWidth() const;

    // One message as REAPER sends it; never throws.
    Steinberg::TPtrInt embedMessage (int message, Steinberg::TPtrInt parm2,
                                     Steinberg::TPtrInt parm3) noexcept;

    EmbeddedUI& embeddedUI() noexcept { return ui; }
    int embeddingCount() const noexcept { return embeddings; }

    // The parameter being dragged, or null.
    juce::RangedAudioParameter* draggedParameter() const noexcept { return drag.parameter; }
    float drawingScale() const noexcept { return scale; }

    // The first zone at a logical point, or an empty zone without a parameter.
    HotZone zoneAt (juce::Rectangle<float> area, juce::Point<float> point);

    // Whether shift is held, asked at every mouse message. Tests may replace it.
    std::function<bool()> shiftIsDown;

private:
    struct Drag
    {
        juce::RangedAudioParameter* parameter = nullptr;
        float startY = 0.0f;
        float startValue = 0.0f;
        bool shift = false;
    };

    Steinberg::TPtrInt paint (reaper::REAPER_FXEMBED_IBitmap*, const reaper::REAPER_FXEMBED_DrawInfo*);
    // Everything a picture of that pixel size depends on, as one number.
    juce::uint64 pictureHash (int width, int height);
    Steinberg::TPtrInt mouse (int message, const reaper::REAPER_FXEMBED_DrawInfo&);
    Steinberg::TPtrInt handleMessage (int message, Steinberg::TPtrInt parm2, Steinberg::TPtrInt parm3);
    juce::Rectangle<float> mouseArea (const reaper::REAPER_FXEMBED_DrawInfo&) const;
    void endDrag();
    void openFullWindow();
    void forgetHost();

    const juce::String pluginName;
    juce::UndoManager* const undoManager;
    EmbeddedUI ui{ *this };
    reaper::IReaperHostApplication* host = nullptr;
    Drag drag;
    juce::uint64 lastDrawnHash = 0;
    float scale = 1.0f;
    juce::Rectangle<float> logicalArea;
    int embeddings = 0;
    juce::Image canvas; // kept between paints of one size, so a repaint does not allocate it again

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ReaperVista)
};

} // namespace fam
