#pragma once

#include <juce_core/juce_core.h>

/** Handing a web or mail link to the browser or mail program of the person
    at the desk.

    Run elevated, the program must not start the browser itself: a browser
    started from an administrator's process runs as administrator, and its
    file dialogs lead to an administrator's shell. So the link goes to the
    signed-in user's own desktop shell on Windows, and on Linux as root to an
    opener that runs as the user who asked for root (sudo, pkexec). */
namespace platform
{
    /** Opens the link as the signed-in user; false when that cannot be done
        (no desktop shell, no user to run as), and nothing was started.
        Run as that user already, the system's own opener is used. */
    bool openAsUser (const juce::URL&);

   #if ! JUCE_WINDOWS
    /** Starts the program with one argument as the user who asked for root
        (SUDO_UID, PKEXEC_UID), in an environment made for that user alone
        (their account's HOME, USER, LOGNAME and SHELL; the system's PATH; the
        display, its authority and the language as given; their own session
        folder and bus where they have one) and with no descriptor of this
        process's but the standard three. False when there is no such user or
        the program could not be started; nothing is then run. */
    bool runAsRequestingUser (const juce::File& program, const juce::String& argument);
   #endif
}
