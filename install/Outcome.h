#pragma once

#include "PluginItems.h"
#include "../platform/FileSystem.h"

/** Why a format failed, in the kinds a user or a deployment tool acts on. */
enum class FailureKind
{
    none,
    busy,           /**< another installer is working in the folder */
    inUse,          /**< a program holds a file */
    diskFull,
    accessDenied,
    damaged,        /**< the installer's own copy is damaged */
    stopped,        /**< the run was stopped before this format was put in place */
    other
};

/** What became of one format in an install or uninstall run. */
struct FormatOutcome
{
    bool processed = false;
    bool succeeded = true;
    juce::String reason;        /**< plain words for the finished screen, empty on success */
    juce::String detail;        /**< the path and the system's message behind the reason */
    FailureKind kind = FailureKind::none;
    juce::String note;          /**< what was done instead, when a succeeded format was left as it was */
    juce::String movedFrom;     /**< the folder the product's copy was moved out of, when it was */
    juce::StringArray removedFrom;  /**< an uninstall's folders it removed a copy from: today's, the recorded one, or both */
    juce::String leftBehind;    /**< a copy the move could not remove: its folder, and why in brackets */
    juce::StringArray otherCopies;      /**< copies elsewhere a host may load, in sentences (otherCopySentence) */
    juce::StringArray removedCopies;    /**< folders an uninstall also removed a copy from */

    /** What a program holding a file of the item leaves to the next restart. */
    enum class AtRestart
    {
        nothing,
        oldCopyGoes,    /**< done now; the old copy, set aside, goes then */
        finishes        /**< the swap (or the removal) itself happens then */
    };

    AtRestart atRestart = AtRestart::nothing;
    juce::String heldBy;            /**< who holds the file, as the system names them; empty when it cannot say */
    juce::StringArray scheduled;    /**< the operations left to the restart, one a line, for the log */

    /** Who holds the file, or "another program" when the system cannot say. */
    [[nodiscard]] juce::String holder() const  { return heldBy.isNotEmpty() ? heldBy : juce::String ("another program"); }
};

using InstallOutcomes = PerFormat<FormatOutcome>;

/** The reasons a format can fail, as the finished screen words them. */
namespace InstallFailure
{
    inline constexpr const char* noFolder       = "no install folder set";
    inline constexpr const char* folderIsFile   = "the install folder is a file";
    inline constexpr const char* damagedArchive = "the installer's copy is damaged";
    inline constexpr const char* busy           = "another installer is working in this folder";
    inline constexpr const char* busyProduct    = "another installer is working on this product";
    inline constexpr const char* stopped        = "stopped before it was put in place";
    inline constexpr const char* reachedThroughALink = "left alone, as a link on the way to it is not followed";

    /** Not a failure: what an uninstall says of a format that was not there. */
    inline constexpr const char* nothingToRemove = "nothing to remove";

    /** What the engine was doing when the system refused. */
    enum class Step
    {
        createFolder,   /**< making the install folder */
        write,          /**< writing the new copy beside the item */
        replace,        /**< setting the old item aside or moving the new one in */
        remove          /**< removing the item */
    };

    /** Plain words for a refusal: the step, and the system's kind of error, so
        that a user is told to close a program only when a file is in use, and
        which programs hold it when the system can say. */
    juce::String reasonFor (Step, platform::FileError, const juce::StringArray& holders = {});
}

/** The outcomes the engine hands back, made one way. */
namespace Outcome
{
    FormatOutcome done();
    FormatOutcome nothingToRemove();
    FormatOutcome failure (const juce::String& reason, FailureKind, const juce::String& detail = {});

    /** A refusal of the system's, in plain words, naming who holds a file in use. */
    FormatOutcome refusal (platform::FileSystem&, InstallFailure::Step, const platform::FileResult&);

    FormatOutcome damaged();
    FormatOutcome stopped();

    /** An operation left to the restart, as the log gives it. */
    juce::String describe (const platform::PendingOperation&);
}
