#pragma once

#include "FileSystem.h"

/** A program file held open, so that what is copied from it is that very
    file, whatever is renamed or put in its place by path later.

    The running program's own file is what the product keeps as its manager,
    and runs elevated from Apps & features. A path to it cannot be trusted
    for that: the framework derives one from the command the program was
    started by and the working folder, and a downloaded program's folder is
    its user's, who may rename the running file and put another under its
    name. */
namespace platform
{
    /** A program file held open, so that what is copied from it is what was checked. */
    class ProgramFile
    {
    public:
        /** This process's own program file, as the system mapped it to start
            the process. On Linux it is /proc/self/exe, opened at start. On
            Windows it is opened at the process's entry so that nobody may
            rename or replace it any more, and it is proved, the first time
            it is asked for, to hold the very image that runs: its headers and
            sections, with the relocations for where it is loaded, against
            the loaded module's. Not held, with the reason, when either cannot
            be had. Safe to call from any thread. */
        static const ProgramFile& running();

        /** Takes hold of the running program's file, where that is done at
            start: called first thing by the program. */
        static void holdRunning();

        /** Another program file, held from now on as it is now: for tools
            that keep a program other than the one running. */
        static ProgramFile ofFile (const juce::File&);

        ProgramFile() = default;
        ~ProgramFile();
        ProgramFile (ProgramFile&&) noexcept;
        ProgramFile& operator= (ProgramFile&&) noexcept;

        [[nodiscard]] bool isHeld() const noexcept                 { return handle != invalid; }

        /** Why it is not held, in words for a log; empty when it is. */
        [[nodiscard]] const juce::String& getProblem() const noexcept  { return problem; }

        /** The system's handle (a descriptor on Linux), for the system's own calls. */
        [[nodiscard]] std::intptr_t getHandle() const noexcept     { return handle; }

        [[nodiscard]] juce::int64 getSize() const;

        /** True when the entry `name` of the folder is this very file, not a
            copy of it: the kept manager is the program running. */
        [[nodiscard]] bool isEntry (const Folder&, const juce::String& name) const;

        /** The ending a program file has here: ".exe" on Windows. */
        static juce::String extension();

       #if JUCE_WINDOWS
        /** What has become of a module's memory since it was mapped. */
        enum class ModuleState
        {
            ran,        /**< code ran in it, so its writable sections are known only from copies taken at the process's entry */
            mappedOnly  /**< mapped and relocated, nothing run in it: all of it is as the loader made it */
        };

        /** Why the file is not the image of the module loaded at `module`
            (this process's own, or one mapped by it), in words; empty when
            it is. The check `running()` makes, for any file. */
        static juce::String whyNotTheImageAt (const juce::File&, const void* module, ModuleState = ModuleState::ran);
       #endif

        static constexpr std::intptr_t invalid = -1;

    private:
        ProgramFile (std::intptr_t h, juce::String why) noexcept : handle (h), problem (std::move (why)) {}

        std::intptr_t handle = invalid;
        juce::String problem;

        JUCE_DECLARE_NON_COPYABLE (ProgramFile)
    };
}
