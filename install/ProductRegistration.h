#pragma once

#include "PluginItems.h"
#include "../platform/ProgramFile.h"
#include <functional>

/** The installed product as the system knows it: the uninstall entry that
    Apps & features, winget and deployment tools read (platform/UninstallEntry.h),
    and a kept copy of this program, which the entry's uninstall and modify
    commands run, so removing the plug-in never needs the original download.

    The copy is kept in an administrators-only folder of the machine's
    programs folder, %ProgramFiles%\<maker>\<product>, and is made from the
    program file held since start, never from a path (platform/ProgramFile.h).
    The entry names no program but that copy: without one, it keeps the
    product's facts and no command, and Apps & features does not list it.
    Both are brought in line with the disk after every run: made while a
    format is installed, removed with the last one. A product version older
    than the one registered leaves both alone. */
namespace ProductRegistration
{
    /** Who the product is, and which program is to be kept. */
    struct Product
    {
        juce::String code;              /**< the entry's key: winget's ProductCode, e.g. "Tessarine.Vantorix3" */
        juce::String maker;
        juce::String name;              /**< as shown and as its items are named */
        juce::String version;
        juce::String websiteUrl, helpUrl;
        const platform::ProgramFile* program = nullptr;    /**< the program to keep as the manager; none keeps none */

        /** Why the program's own payload is not whole (an archive that fails
            its checks), empty when it is; asked only before a new copy of
            the program is kept. Such a program is never kept as the manager,
            and the one kept before stays as it is. None: whole. */
        std::function<juce::String()> whyNotWhole;
    };

    /** What a run was asked to do, which the entry remembers: the formats
        an install chose are added to those chosen before, and those an
        uninstall removes are taken out, whether or not the run succeeded.
        A later run without a choice of its own acts on them again, so a
        format that failed is tried again. */
    struct Choice
    {
        PerFormat<bool> formats {};
        bool uninstall = false;
    };

    /** The name of the entry's value that lists the formats chosen. */
    inline constexpr const char* chosenValueName = "ChosenFormats";

    /** The name of the entry's value that holds the product version of the
        installer that wrote it, which DisplayVersion may be lower than. */
    inline constexpr const char* writerValueName = "WrittenByVersion";

    /** The formats the entry records as chosen; none when there is no entry. */
    PerFormat<bool> chosenFormats (const Product&);

    /** The name of the entry's value that records where a format's item
        went: "VST3Folder" and the like. */
    juce::String folderValueName (FormatIndex format);

    /** Where the entry records each format's item to be; an empty File for
        a format it records nothing for (or when there is no entry). */
    PerFormat<juce::File> recordedFolders (const Product&);

    /** The folder of the kept copy, and the copy itself. */
    juce::File keptFolder (const Product&);
    juce::File keptProgram (const Product&);

    /** What bringing the registration in line did. */
    struct Registration
    {
        juce::StringArray steps;        /**< one line a step, for a log; none when nothing needed doing */
        juce::String unlisted;          /**< why Apps & features cannot list the installed product; empty when it can */
    };

    /** Makes, updates or removes the entry and the kept copy to match what is
        installed in the folders given and in the folders the entry recorded
        before, as the system's next start leaves it: a copy that arrives
        then counts as there, one that goes then as gone. Each format's
        folder is recorded: the recorded one while a copy is still there (a
        move that could not remove it), else the one given. The entry goes
        only when neither holds a copy.

        Its DisplayVersion, which deployment tools compare, is the product's
        version only when every chosen format holds it; else the lowest
        version a chosen format holds. A chosen format without a whole copy
        is lower than any: the entry then keeps the version it had, or has
        none. */
    Registration update (const Product&, const PerFormat<juce::File>& folders, const Choice&,
                         platform::FileSystem& = platform::systemFileSystem());

    /** The entry's value naming the version, and the formats, that the
        system puts in place at the next restart; absent when none waits. */
    inline constexpr const char* pendingValueName = "RestartPending";
}
