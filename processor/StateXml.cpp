/*
 * Turns saved plug-in state, whether a host's memory blob or a file on disk, into a value tree
 * ready for the parameter state. A blob is stripped of its eight-byte header and its text parsed,
 * a file is read directly, and on both paths a root of the wrong type gives a null result. An
 * accepted element then goes to stateTreeFromXml, which rebuilds it with a fixed child order.
 */
#include "processor/StateXml.h"

#include "fam/XmlFiles.h"

#include "processor/Parameters.h"
#include "processor/TolvoAudioProcessor.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

namespace tolvo
{
namespace
{
// The first four bytes of AudioProcessor::copyXmlToBinary's output: "VC2!".
constexpr juce::uint32 hostBlobMagic = 0x21324356;
constexpr int hostBlobHeaderBytes = 8;

// Recurses depth first, so the tree keeps the nesting of the elements. Attribute values arrive as
// strings, and the null undo manager keeps the building out of any undo history.
juce::ValueTree treeFromXml (const juce::XmlElement& element, const juce::Identifier& type)
{
    juce::ValueTree tree (type);
    for (int i = 0; i < element.getNumAttributes(); ++i)
        tree.setProperty (element.getAttributeName (i), element.getAttributeValue (i), nullptr);

    // Value trees have no text; text between our elements carries nothing.
    for (auto* child : element.getChildIterator())
        if (!child->isTextElement())
            tree.appendChild (treeFromXml (*child, child->getTagName()), nullptr);
    return tree;
}
} // namespace

std::unique_ptr<juce::XmlElement> parseStateXml (const char* text, std::size_t size)
{
    auto root = fam::parseXmlText (text, size);
    if (root == nullptr || !root->getTagName().equalsIgnoreCase (TolvoAudioProcessor::stateType))
        return {};
    return root;
}

std::unique_ptr<juce::XmlElement> stateXmlFromBlob (const void* data, int size)
{
    if (data == nullptr || size <= hostBlobHeaderBytes)
        return {};

    const auto* bytes = static_cast<const char*> (data);
    if (juce::ByteOrder::littleEndianInt (bytes) != hostBlobMagic)
        return {};

    const auto length = static_cast<std::int32_t> (juce::ByteOrder::littleEndianInt (bytes + 4));
    if (length <= 0)
        return {};

    // The length is the blob's own claim, so it is capped by what was passed in: 108 bytes
    // claiming 500 give 100 to parse, claiming 60 give 60. The size check above keeps the
    // difference at 1 or more.
    const auto available = std::min (size - hostBlobHeaderBytes, static_cast<int> (length));
    return parseStateXml (bytes + hostBlobHeaderBytes, static_cast<std::size_t> (available));
}

std::unique_ptr<juce::XmlElement> stateXmlFromFile (const juce::File& file)
{
    auto root = fam::readXmlFile (file, maxPresetFileBytes);
    if (root == nullptr || !root->getTagName().equalsIgnoreCase (TolvoAudioProcessor::stateType))
        return {};
    return root;
}

juce::ValueTree stateTreeFromXml (const juce::XmlElement& root)
{
    // Tree types compare by exact case while the root check does not, so the type is set here and
    // not taken from the tag.
    juce::ValueTree tree (TolvoAudioProcessor::stateType);
    for (int i = 0; i < root.getNumAttributes(); ++i)
        tree.setProperty (root.getAttributeName (i), root.getAttributeValue (i), nullptr);

    std::vector<juce::ValueTree> others, parameterChildren;
    std::array<bool, parameterCount> bound{};

    for (auto* element : root.getChildIterator())
    {
        if (element->isTextElement())
            continue;

        auto child = treeFromXml (*element, element->getTagName());
        if (!child.hasType (stateKeys::param))
        {
            others.push_back (child);
            continue;
        }

        const auto id = child.getProperty (stateKeys::id).toString();
        if (const int index = parameterIndex (id.toRawUTF8()); index >= 0)
        {
            // Two children for the same parameter with values 1 and 2 leave only the 1. An unknown
            // ID skips this test, so its duplicates all stay.
            auto& alreadyBound = bound[static_cast<std::size_t> (index)];
            if (alreadyBound)
                continue;
            alreadyBound = true;
        }
        parameterChildren.push_back (child);
    }

    // The framework binds each parameter to the last child carrying its ID,
    // whatever the child's type; with foreign children first and one "PARAM"
    // child per parameter after them, that is always the "PARAM" child.
    for (auto& child : others)
        tree.appendChild (child, nullptr);
    for (auto& child : parameterChildren)
        tree.appendChild (child, nullptr);
    // The flags were set by parameterIndex and are read here by table position, so the two must
    // number parameters alike.
    for (std::size_t i = 0; i < parameterTable.size(); ++i)
    {
        if (bound[i])
            continue;
        juce::ValueTree child (stateKeys::param);
        child.setProperty (stateKeys::id, juce::String (parameterTable[i].id), nullptr);
        tree.appendChild (child, nullptr);
    }
    return tree;
}

// Looks at direct children only, and the ID must match in letter case.
juce::ValueTree findParameterChild (const juce::ValueTree& tree, const juce::String& id)
{
    for (const auto& child : tree)
        if (child.hasType (stateKeys::param) && child.getProperty (stateKeys::id).toString() == id)
            return child;
    return {};
}

void flushParameterValues (juce::AudioProcessorValueTreeState& state)
{
    // Copying the state is the framework's public way to flush.
    state.copyState();
}

} // namespace tolvo
