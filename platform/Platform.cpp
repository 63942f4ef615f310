// The parts of Platform.h that are the same on every system.

#include "Platform.h"

namespace platform
{
    BinaryReading readBinaryIn (const Folder& folder, const juce::String& name, FileSystem& fs)
    {
        // What cannot be read safely is not taken for a damaged binary.
        const BinaryReading notJudged { true, {} };

        OpenFile file;      // only read: let go of without a word
        FileFacts facts;
        if (! fs.openToRead (folder, name, file, facts).ok())
            return notJudged;

        return readPeFile ([&] (juce::uint64 offset, void* destination, size_t size) -> juce::int64
                           {
                               size_t got = 0;
                               return fs.readUpTo (file, offset, destination, size, got).ok() ? (juce::int64) got : -1;
                           },
                           (juce::uint64) facts.size);
    }
}
