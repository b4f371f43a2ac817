#pragma once

#include <juce_core/juce_core.h>

namespace fam
{

// The user's Documents folder as the framework resolves it. When HOME is set
// but empty the framework would answer "/Documents"; then the account's home
// from the password database is used, as the framework does when HOME is not
// set at all, and without any home the temporary folder.
juce::File documentsFolder();

} // namespace fam
