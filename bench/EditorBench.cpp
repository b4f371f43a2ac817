// What an open editor costs the message thread: one full paint of the window
// at its base and its largest size, and one refresh tick with the painting of
// what it repaints (the selectors, the meters, the pulse view and, in advanced
// mode, the frequency view), at the largest size. The views show the demo loop
// played through the processor, so they draw real data. Painting is the
// framework's software renderer into an image, as the window's backing store.
//
// The bar: a tick at 1800 x 1200 in at most 3.3 ms, a tenth of a core at 30
// ticks per second.
//
// And a colour picked in the theme editor, live, to the next painted frame of
// an open 1800 x 1200 editor: the palette, the editor's colours re-applied and
// the whole window painted again.

#include "editor/ThemeEditor.h"
#include "tools/editor/EditorSession.h"

#include <benchmark/benchmark.h>

namespace
{
using namespace tolvo;

struct PaintedSession
{
    PaintedSession (int width, bool advanced)
    {
        session.content().setAdvanced (advanced);
        session.editor().setSize (width, width * 2 / 3);
        session.play (10.0);
    }

    editorsession::EditorSession session;
};

void BM_PaintWindow (benchmark::State& state)
{
    const int width = static_cast<int> (state.range (0));
    PaintedSession painted (width, state.range (1) != 0);
    auto& editor = painted.session.editor();
    juce::Image image (juce::Image::ARGB, editor.getWidth(), editor.getHeight(), true,
                       juce::SoftwareImageType());

    for (auto _ : state)
    {
        juce::Graphics g (image);
        editor.paintEntireComponent (g, true);
        benchmark::ClobberMemory();
    }
}

void BM_TimerTick (benchmark::State& state)
{
    const bool advanced = state.range (0) != 0;
    PaintedSession painted (1800, advanced);
    auto& session = painted.session;
    auto& editor = session.editor();
    auto& content = session.content();
    auto& taps = session.processor().getMeterTaps();
    juce::Image image (juce::Image::ARGB, editor.getWidth(), editor.getHeight(), true,
                       juce::SoftwareImageType());

    // What a tick repaints, in window coordinates.
    juce::RectangleList<int> repainted;
    std::vector<juce::Component*> views{ &content.shapeSelector(), &content.focusSelector(),
                                         &content.meters(), &content.pulseView() };
    if (advanced)
        views.push_back (&content.freqView());
    for (auto* view : views)
        repainted.add (editor.getLocalArea (&content, view->getBounds()));

    int tick = 0;
    for (auto _ : state)
    {
        // A tick's worth of signal, as the audio thread leaves it in the taps:
        // hits every few ticks, so the bars and the envelope keep moving.
        const bool hit = ++tick % 8 == 0;
        taps.inPeak[0].store (hit ? 0.5f : 0.1f);
        taps.inPeak[1].store (hit ? 0.45f : 0.1f);
        taps.outPeak[0].store (hit ? 0.7f : 0.08f);
        taps.outPeak[1].store (hit ? 0.65f : 0.08f);
        taps.outTruePeak.store (hit ? 0.72f : 0.09f);
        taps.attackGainMax.store (hit ? 6.0f : 0.0f);
        taps.sustainGainMin.store (-3.0f);

        content.timerCallback();
        juce::Graphics g (image);
        g.reduceClipRegion (repainted);
        editor.paintEntireComponent (g, true);
        benchmark::ClobberMemory();
    }
}
void BM_LiveColourChange (benchmark::State& state)
{
    PaintedSession painted (1800, state.range (0) != 0);
    auto& editor = painted.session.editor();
    auto& content = painted.session.content();
    juce::Image image (juce::Image::ARGB, editor.getWidth(), editor.getHeight(), true,
                       juce::SoftwareImageType());

    ThemeEditor themeEditor;
    themeEditor.onChange = [&content] { content.applyThemeColours(); };
    const auto panel = static_cast<int> (fam::ThemeRole::panel);
    const std::array<juce::Colour, 2> colours{ juce::Colour (0xff1a2230), juce::Colour (0xff202a3a) };

    int change = 0;
    for (auto _ : state)
    {
        themeEditor.pickColour (panel, colours[static_cast<size_t> (++change % 2)]);
        juce::Graphics g (image);
        editor.paintEntireComponent (g, true);
        benchmark::ClobberMemory();
    }
    fam::loadStoredTheme();
}
} // namespace

BENCHMARK (BM_PaintWindow)
    ->ArgNames ({ "width", "advanced" })
    ->Args ({ 900, 0 })
    ->Args ({ 900, 1 })
    ->Args ({ 1800, 0 })
    ->Args ({ 1800, 1 })
    ->Unit (benchmark::kMillisecond);
BENCHMARK (BM_TimerTick)->ArgName ("advanced")->Arg (0)->Arg (1)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_LiveColourChange)->ArgName ("advanced")->Arg (0)->Arg (1)->Unit (benchmark::kMillisecond);
