// The parameters as a plain VST3 host reads them from the built module's edit
// controller: a choice must be a list whose steps a host names with the
// choice's items, or hosts show it as a bare number.

#include "processor/Parameters.h"
#include "tests/hosting/RawVst3Plugin.h"

#include <gtest/gtest.h>

#include <string>

using namespace Steinberg;
using namespace tolvo;
using namespace tolvo::testhost;

// Walks the processor's own parameter table and looks each entry up in the controller by title, so
// a renamed or missing parameter fails here too.
TEST (Vst3ParameterInfo, AChoiceIsAListWhoseStepsAreNamedByItsItemsAndNothingElseIsAList)
{
    HostApplication host (u"Tolvo parameter info test");
    // Declared after the host, so it is destroyed first, while the host object it was given still
    // exists.
    RawVst3Plugin plugin;
    ASSERT_EQ (plugin.open (TOLVO_VST3_BINARY, static_cast<Vst::IHostApplication*> (&host)), "");
    ASSERT_EQ (plugin.openController (static_cast<Vst::IHostApplication*> (&host)), "");

    for (const auto& spec : parameterTable)
    {
        SCOPED_TRACE (spec.name);
        const auto found = plugin.parameterIds.find (spec.name);
        ASSERT_NE (found, plugin.parameterIds.end())
            << "the controller lists no parameter titled " << spec.name;

        Vst::ParameterInfo info{};
        for (int32 index = 0; index < plugin.controller->getParameterCount(); ++index)
            if (plugin.controller->getParameterInfo (index, info) == kResultOk && info.id == found->second)
                break;
        // When no index matches, info holds whatever the last call left in it, so the ID is
        // compared again before its flags are used.
        ASSERT_EQ (info.id, found->second);

        const bool isList = (info.flags & Vst::ParameterInfo::kIsList) != 0;
        if (spec.kind != ParameterKind::choice)
        {
            EXPECT_FALSE (isList) << spec.name << " is flagged as a list";
            continue;
        }
        EXPECT_TRUE (isList) << spec.name << " is a choice, but not flagged as a list (flags " << info.flags
                             << ")";
        // Both ends of the range count as items: 0 to 2 gives 3 items and a stepCount of 2, and
        // the steps are then asked for at 0, 0.5 and 1.
        const int items = static_cast<int> (spec.maximum - spec.minimum) + 1;
        ASSERT_EQ (info.stepCount, items - 1);
        for (int step = 0; step < items; ++step)
        {
            Vst::String128 text{};
            const auto normalised = static_cast<Vst::ParamValue> (step) / info.stepCount;
            ASSERT_EQ (plugin.controller->getParamStringByValue (info.id, normalised, text), kResultOk);
            // The expected names come from shapeNames whichever choice is being checked, so a
            // choice with other items needs its own names here.
            EXPECT_EQ (fromString128 (text), shapeNames[static_cast<size_t> (step)])
                << "step " << step << " of " << spec.name;
        }
    }
}
