#pragma once

#include "Installer.h"
#include "ProductRegistration.h"
#include "../platform/InstallLock.h"
#include "../platform/Platform.h"
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

/** One install or uninstall of the chosen formats, in catalogue order, on a
    thread of its own, so that whoever started it (the window, the command
    line) stays free to paint and take input while the disk works.

    The engine's calls run unchanged on that thread, the one thread of the
    program's own besides the message thread (the framework keeps threads of
    its own too). What it is doing can be asked at any time from any thread
    (status()); the outcomes are final once its `finished` says so.
    Stopping lets the format being worked on complete or roll back, and
    leaves the formats not yet started untouched.

    The file system it is given must outlive it: its thread works on it
    until the run is destroyed. */
class InstallRun
{
public:
    /** What a run is asked to do, fixed when it starts. */
    struct Request
    {
        PerFormat<bool> formats {};       /**< which formats to act on */
        PerFormat<juce::File> folders;    /**< each format's install folder */

        /** Where each format's copy was installed before, as the product's
            entry records it: an install elsewhere moves it from there, and
            an uninstall removes it from there too. Empty: none recorded. */
        PerFormat<juce::File> recordedFolders;

        /** Where hosts of each format look for its items: copies of the
            product there besides the ones the run acts on are named, and an
            uninstall removes those it safely can. */
        PerFormat<platform::FormatFolders> hostFolders;
        juce::String productName;
        juce::String productVersion;
        bool uninstall = false;

        /** Whether a copy newer than the one carried is replaced; kept (and
            said so) when not. The window replaces it only when chosen on
            purpose, the command line only with /FORCE. */
        bool replaceNewer = true;

        /** The archives to install from: the ones the program carries, unless
            given; given ones must outlive the run, whose threads read them. */
        PerFormat<EmbeddedData> archives {};

        /** When given, the product's uninstall entry and kept manager are
            brought in line with the disk once the formats are done, whether
            the run ended or was stopped. */
        std::optional<ProductRegistration::Product> registration;

        /** A run of the product this program carries, as the window and the
            command line both start one; the folders recorded come from the
            product's entry. */
        static Request ofCarriedProduct (const PerFormat<bool>& formats, const PerFormat<juce::File>& folders,
                                         bool uninstall, bool replaceNewer, std::optional<ProductRegistration::Product> registration);
    };

    /** A copy of what the run is doing. */
    struct Status
    {
        std::optional<FormatIndex> format;  /**< the format being worked on; none before the first and once done */
        Progress progress;                  /**< that format's */
        bool finished = false;
        InstallOutcomes outcomes;       /**< of the formats done so far */
        ProductRegistration::Registration registered;   /**< what became of the product's registration */

        /** The share of the current format's bytes written, 0 to 1. */
        [[nodiscard]] double fractionWritten() const;
    };

    /** Who hears, on the run's own thread, of each format as it starts,
        moves on and ends, and of the product's registration: a log. */
    struct Observer
    {
        std::function<void (FormatIndex format)> formatStarted;
        std::function<void (FormatIndex format, const Progress&)> progress;
        std::function<void (FormatIndex format, const FormatOutcome&)> formatFinished;
        std::function<void (const ProductRegistration::Registration&)> registered;
    };

    explicit InstallRun (Request, Observer = {}, platform::FileSystem& = platform::systemFileSystem());

    /** Stops the run as stop() does and waits for it. */
    ~InstallRun();

    /** Starts the work; once only. */
    void start();

    [[nodiscard]] Status status() const;
    [[nodiscard]] const Request& getRequest() const noexcept  { return request; }

    /** Asks the run to stop as soon as it safely can. Returns at once. */
    void stop() noexcept                               { stopping.store (true); }

    /** Waits until the run has finished (a negative time: for as long as it
        takes); whether it has. */
    bool waitUntilFinished (int timeoutMilliseconds = -1);


private:
    void work();

    /** Takes the product's lock for the run, when it registers the product;
        false, with every chosen format failed as busy, when another run
        holds it beyond the usual wait. */
    bool enterProductLock (std::optional<platform::InstallLock>&);

    /** Marks the run finished, with what became of the registration. */
    void finish (const ProductRegistration::Registration&);
    void finishFormat (FormatIndex format, const FormatOutcome&);

    /** The archive a format installs from: the request's, or the one carried. */
    EmbeddedData archiveOf (FormatIndex format) const;

    /** The recorded folder of a format when it differs from the one in use
        and still holds the product's copy; an empty File otherwise. */
    juce::File otherCopyFolder (FormatIndex format) const;

    /** Why the archives the program carries are not all whole, naming the
        format; empty when they are. Those this run installed were checked
        as they were written. */
    juce::String whyCarriedPayloadIsNotWhole() const;

    /** How a recorded folder is entered: without links when elevated. */
    static FolderReach recordedReach();

    /** After an install into another folder than the recorded one: the
        copy there is removed by the same protocol, only the product's own. */
    void takeFromRecordedFolder (FormatIndex format, FormatOutcome&, const RunHooks&);

    /** After an uninstall: the copy where the entry says it went goes too. */
    void removeFromRecordedFolder (FormatIndex format, FormatOutcome&, const RunHooks&);

    /** The product's other copies where hosts look: named in the outcome;
        an uninstall removes each it is sure of (a whole image of the
        product's name in a folder nobody but an administrator can change,
        entered without links) and names the rest. */
    void dealWithOtherCopies (FormatIndex format, FormatOutcome&, const RunHooks&);

    /** What the other copy's removal left to the restart becomes the
        format's too, as `atRestart` says, unless the format's says more. */
    static void takeOverRestart (FormatOutcome&, const FormatOutcome& other, FormatOutcome::AtRestart);

    const Request request;
    const Observer observer;
    platform::FileSystem& fs;
    std::thread thread;
    std::atomic<bool> stopping { false };
    mutable std::mutex lock;
    std::condition_variable finishing;
    Status current;     /**< guarded by lock */

    JUCE_DECLARE_NON_COPYABLE (InstallRun)
};
