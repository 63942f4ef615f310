#pragma once

#include "PluginItems.h"

/** Whether an archive the program carries is whole: every entry in it
    inflates to exactly the size and checksum its record gives. A program is
    kept as the product's manager only when all of its archives are, since
    any later run of that manager may install any of them. */
namespace ArchiveCheck
{
    /** Why the archive is not whole, naming the entry, in words for a log;
        empty when it is. */
    juce::String whyNotWhole (const EmbeddedData&);
}
