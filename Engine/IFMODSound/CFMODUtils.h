#pragma once

#include "IKernel/Debugging/SourceFile.h"
#include "ISound/TSoundState.h"
#include "Platform/FMOD/FmodStudio.h"

namespace Orvane::Engine
{
    // Nothing for a success. Otherwise reports the failed assertion, logs the code, its text and the
    // caller's place, and throws CInvalidOperationException "FMOD Error: " followed by the text.
    void checkFMODResult(Fmod::TResult result, const char* sourceFile, int line);
    // The same report and log line without the exception, for paths that must not throw (destruction).
    // True for a success.
    bool logFMODResult(Fmod::TResult result, const char* sourceFile, int line);

    // Helpers the 3D and 2D sounds share; every call is checked.
    namespace FMODInstances
    {
        // Stops the instance at once and releases it; the pointer becomes null. Runs on destruction, so
        // failures are logged, never thrown.
        void release(Fmod::CEventInstance*& instance);
        // Moves the timeline to the time, at most 99% of the length (seconds).
        void setTimeline(Fmod::CEventInstance* instance, float seconds, float length);
        // The library calls of a change of play state; fades are done by volume, not here.
        void applyTransition(Fmod::CEventInstance* instance, TSoundState from, TSoundState to);

        enum class TEnd
        {
            None,
            Restart,
            Stop
        };
        // What a sound does when the library has ended its instance on its own: a looping one that
        // sounds starts again, any other that was played and is neither paused nor stopped stops.
        TEnd checkEnd(Fmod::CEventInstance* instance, TSoundState state, bool looping);
    }
} // namespace Orvane::Engine

#define ORVANE_CHECK_FMOD(call) ::Orvane::Engine::checkFMODResult((call), ORVANE_SOURCE_FILE, __LINE__)
#define ORVANE_LOG_FMOD(call) ::Orvane::Engine::logFMODResult((call), ORVANE_SOURCE_FILE, __LINE__)
