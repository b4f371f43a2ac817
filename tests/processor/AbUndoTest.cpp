/*
 * Plays short sequences of user actions against a real processor and checks the settings, undo
 * history, slot number and preset name they lead to. The two table-driven tests describe their
 * actions as Step values, which run turns into calls on the processor and its undo manager; the
 * other two call the processor directly. A parameter changes before the value tree hears of it, so
 * the sequences also choose whether a change has been flushed when the next action arrives.
 */
#include "StateTestSupport.h"

#include <gtest/gtest.h>

#include <vector>

using namespace tolvo;
using namespace tolvo::test;

namespace
{
// One scripted action. The id and values matter to edit, unwritten and drag; the remaining kinds
// leave id null and values empty. An edit or unwritten step needs at least one value, because run
// reads values.front() without checking.
struct Step
{
    enum Kind
    {
        edit,      // a click on a control: its own undo transaction
        unwritten, // a click whose change the state's timer has not yet written into the tree
        drag,      // several changes without releasing the mouse: one transaction
        selectA,
        selectB,
        copy,
        undo,
        redo
    };
    Kind kind;
    const char* id = nullptr;
    std::vector<float> values{};
};

Step edit (const char* id, float value)
{
    return { Step::edit, id, { value } };
}

Step unwritten (const char* id, float value)
{
    return { Step::unwritten, id, { value } };
}

Step drag (const char* id, std::vector<float> values)
{
    return { Step::drag, id, std::move (values) };
}

// Carries out one step on the processor. It opens transactions itself for unwritten and drag, so
// that where one undo step ends and the next begins is fixed by the script and not by timing.
void run (TolvoAudioProcessor& processor, const Step& step)
{
    switch (step.kind)
    {
        case Step::edit:
            userEdit (processor, step.id, step.values.front());
            break;
        case Step::unwritten:
            // The new transaction keeps the pending change apart from the edit before it. With
            // attack edited to 40 and then left pending at 60, one undo must give 40, not the
            // default.
            processor.getUndoManager().beginNewTransaction();
            setValue (processor, step.id, step.values.front());
            break;
        case Step::drag:
        {
            // The transaction is opened once, ahead of the moves, and not again inside the loop.
            // The flush after each move therefore adds to the same transaction, and a drag over
            // 20, 35, 50 and 65 is undone in one step.
            processor.getUndoManager().beginNewTransaction();
            auto& parameter = parameterOf (processor, step.id);
            parameter.beginChangeGesture();
            for (const float value : step.values)
            {
                // The host-facing setter takes a normalised 0 to 1 value, while the scripts give
                // values in the parameter's own unit.
                parameter.setValueNotifyingHost (parameter.convertTo0to1 (value));
                // The value-tree state's timer writes into the tree between moves.
                flushParameterValues (processor.getValueTreeState());
            }
            parameter.endChangeGesture();
            break;
        }
        case Step::selectA:
            processor.selectSlot (0);
            break;
        case Step::selectB:
            processor.selectSlot (1);
            break;
        case Step::copy:
            processor.copyToOtherSlot();
            break;
        case Step::undo:
            processor.undoRedo (false);
            break;
        case Step::redo:
            processor.undoRedo (true);
            break;
    }
}

// Steps without an id or value can be shared constants, which lets the scenario tables below read
// as a list of actions.
const Step selectA{ Step::selectA };
const Step selectB{ Step::selectB };
const Step copy{ Step::copy };
const Step undo{ Step::undo };
const Step redo{ Step::redo };
} // namespace

// Each scenario starts from a fresh instance; afterwards the listed parameters
// hold the listed values and every other parameter its default.
TEST (AbAndUndo, ScenariosEndWithTheExpectedSettings)
{
    struct Scenario
    {
        const char* name;
        std::vector<Step> steps;
        std::vector<Setting> expected;
    };
    // Guard and delta take up undo steps but keep their state. After attack 40 and guard off, the
    // first undo uses up the guard click and leaves both values alone; the second returns attack
    // to its default with guard still off. In the redo scenario guard was last set to 1, its
    // default, so delta is the one value listed.
    const Scenario scenarios[] = {
        { "B then A on a fresh instance changes nothing", { selectB, selectA, selectB }, {} },
        { "each slot keeps its own settings: back to A",
          { edit (ids::attack, 50), selectB, edit (ids::attack, -50), selectA },
          { { ids::attack, 50 } } },
        { "each slot keeps its own settings: back to B",
          { edit (ids::attack, 50), selectB, edit (ids::attack, -50), selectA, selectB },
          { { ids::attack, -50 } } },
        { "copy from A gives B the settings of that moment",
          { edit (ids::attack, 20), copy, edit (ids::attack, 60), edit (ids::mix, 10), selectB },
          { { ids::attack, 20 } } },
        { "copy from B goes to A",
          { selectB, edit (ids::sustain, 30), copy, edit (ids::sustain, -30), selectA },
          { { ids::sustain, 30 } } },
        { "copy replaces what the other slot held",
          { selectB, edit (ids::sustain, 30), selectA, edit (ids::sustain, 70), copy, selectB },
          { { ids::sustain, 70 } } },
        { "bypass stays on across slots",
          { edit (ids::attack, 50), edit (ids::bypass, 1), selectB, edit (ids::attack, 10), selectA },
          { { ids::attack, 50 }, { ids::bypass, 1 } } },
        { "bypass switched off in B stays off in A",
          { edit (ids::bypass, 1), selectB, edit (ids::bypass, 0), selectA },
          {} },
        { "undoing a guard click keeps guard off and changes nothing else",
          { edit (ids::attack, 40), edit (ids::guard, 0), undo },
          { { ids::attack, 40 }, { ids::guard, 0 } } },
        { "a second undo reverts the change before the guard click",
          { edit (ids::attack, 40), edit (ids::guard, 0), undo, undo },
          { { ids::guard, 0 } } },
        { "redo keeps guard and delta where they are",
          { edit (ids::guard, 0), edit (ids::guard, 1), edit (ids::delta, 1), undo, undo, undo, redo },
          { { ids::delta, 1 } } },
        { "undo then redo re-applies a change",
          { edit (ids::output, -6), undo, redo },
          { { ids::output, -6 } } },
        { "undo and redo with no history change nothing", { undo, redo }, {} },
        { "undo takes back a change not yet written into the tree",
          { edit (ids::attack, 40), unwritten (ids::attack, 60), undo },
          { { ids::attack, 40 } } },
        { "one undo reverts a whole drag",
          { edit (ids::sustain, 10), drag (ids::sustain, { 20, 35, 50, 65 }), undo },
          { { ids::sustain, 10 } } },
        { "redo re-applies the end of a drag",
          { drag (ids::sustain, { 20, 35, 50, 65 }), undo, redo },
          { { ids::sustain, 65 } } },
        { "switching slots starts a new history",
          { edit (ids::attack, 30), selectB, edit (ids::mix, 50), undo, undo },
          { { ids::attack, 30 } } },
    };

    for (const auto& scenario : scenarios)
    {
        // A new processor per scenario keeps slots and undo history from leaking into the next
        // one.
        TolvoAudioProcessor processor;
        for (const auto& step : scenario.steps)
            run (processor, step);

        // Starting from the defaults makes the comparison cover parameters the scenario does not
        // list, so a side effect on one of them fails too.
        Values expected = defaultValues();
        for (const auto& setting : scenario.expected)
            expected[static_cast<size_t> (parameterIndex (setting.id))] = setting.value;
        EXPECT_EQ (differences (expected, valuesOf (processor)), "") << scenario.name;
    }
}

TEST (AbAndUndo, SwitchingSlotsClearsUndoButSelectingTheCurrentSlotDoesNot)
{
    // The steps in before choose the starting slot, then an attack edit creates history, then
    // press is the selection under test. Pressing the other slot must drop the history; pressing
    // the current one must keep it.
    struct Case
    {
        const char* name;
        std::vector<Step> before;
        Step::Kind press;
        bool undoAvailable;
        int slotAfter;
    };
    const Case cases[] = {
        { "A to B", {}, Step::selectB, false, 1 },
        { "B to A", { selectB }, Step::selectA, false, 0 },
        { "A again", {}, Step::selectA, true, 0 },
        { "B again", { selectB }, Step::selectB, true, 1 },
    };

    for (const auto& c : cases)
    {
        TolvoAudioProcessor processor;
        for (const auto& step : c.before)
            run (processor, step);
        userEdit (processor, ids::attack, 30);
        // Without this check the two cases that expect no undo could pass merely because the edit
        // had left no history.
        ASSERT_TRUE (processor.getUndoManager().canUndo()) << c.name;

        // The step is built from its kind alone, so press has to be a kind that needs no id or
        // value.
        run (processor, { c.press });
        // The state's timer runs later; nothing it writes may bring the history back.
        flushParameterValues (processor.getValueTreeState());

        EXPECT_EQ (processor.getUndoManager().canUndo(), c.undoAvailable) << c.name;
        EXPECT_EQ (processor.currentSlot(), c.slotAfter) << c.name;
    }
}

TEST (AbAndUndo, EachSlotBringsBackItsPresetAndName)
{
    const TemporaryFolder folder;
    const auto presetP = folder.file ("P.tpreset");
    const auto presetQ = folder.file ("Q.tpreset");
    writeFile (presetP, R"(<STATE><PARAM id="attack" value="25"/><PARAM id="shape" value="0"/></STATE>)");
    writeFile (presetQ, R"(<STATE><PARAM id="sustain" value="-60"/><PARAM id="mix" value="45"/></STATE>)");
    // Each preset names two parameters, and the rest are expected at their defaults. The two sets
    // do not overlap, so a value carried over from the other slot would show up as a difference.
    const auto valuesP = withSettings (defaultValues(), { { ids::attack, 25 }, { ids::shape, 0 } });
    const auto valuesQ = withSettings (defaultValues(), { { ids::sustain, -60 }, { ids::mix, 45 } });

    TolvoAudioProcessor processor;
    ASSERT_TRUE (processor.loadPresetFile (presetP));
    // B is entered for the first time here, after P was loaded in A, so it takes over P's name.
    // Loading Q then has to change B without touching what A holds.
    processor.selectSlot (1);
    EXPECT_EQ (processor.currentPresetName(), "P") << "B starts as a copy of A";
    ASSERT_TRUE (processor.loadPresetFile (presetQ));

    processor.selectSlot (0);
    EXPECT_EQ (differences (valuesP, valuesOf (processor)), "");
    EXPECT_EQ (processor.currentPresetName(), "P");

    processor.selectSlot (1);
    EXPECT_EQ (differences (valuesQ, valuesOf (processor)), "");
    EXPECT_EQ (processor.currentPresetName(), "Q");
}

TEST (AbAndUndo, StateRestoreKeepsTheSlots)
{
    // The slots get opposite attack values, 50 in A and -50 in B, so that mixing them up cannot go
    // unnoticed.
    TolvoAudioProcessor processor;
    userEdit (processor, ids::attack, 50);
    processor.selectSlot (1);
    userEdit (processor, ids::attack, -50);

    TolvoAudioProcessor other;
    juce::MemoryBlock blob;
    // The blob comes from an untouched instance, so it holds default settings and was written with
    // the first slot selected. Restoring it must neither move this processor back to slot 0 nor
    // overwrite the 50 waiting in A.
    other.getStateInformation (blob);
    restore (processor, blob);
    EXPECT_EQ (processor.currentSlot(), 1);

    processor.selectSlot (0);
    EXPECT_FLOAT_EQ (valueOf (processor, ids::attack), 50.0f);
}
