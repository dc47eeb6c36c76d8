/*
 * Turns FMOD result codes into logs or exceptions, and holds the instance handling that depends
 * only on its arguments. A sound passes its old and new state to applyTransition(), which issues
 * the matching library calls, and polls checkEnd() to learn whether the event ran out. Each of the
 * instance functions accepts a null instance and then does nothing.
 */
#include "IFMODSound/CFMODUtils.h"

#include "IKernel/Debugging/CException.h"
#include "IKernel/Debugging/CLog.h"

#include <algorithm>

namespace Orvane::Engine
{
    bool logFMODResult(Fmod::TResult result, const char* sourceFile, int line)
    {
        if (result == Fmod::RESULT_OK)
        {
            return true;
        }
        logCurrentCallStack();
        logAssertFailure("result == FMOD_OK", sourceFile, line);
        logPrint("FMOD Error %d ('%s') File %s Line %d\n", result, Fmod::errorString(result), sourceFile, line);
        return false;
    }

    void checkFMODResult(Fmod::TResult result, const char* sourceFile, int line)
    {
        // The failure is logged before the throw, so it leaves a trace even if the exception is
        // caught. Destructors need the logging form instead.
        if (!logFMODResult(result, sourceFile, line))
        {
            ORVANE_RAISE(CInvalidOperationException, CString("FMOD Error: ") + Fmod::errorString(result));
        }
    }

    namespace FMODInstances
    {
        void release(Fmod::CEventInstance*& instance)
        {
            if (instance == nullptr)
            {
                return;
            }
            Fmod::CEventInstance* released = instance;
            // Cleared first, so the owner never holds a pointer to a released instance.
            instance = nullptr;
            // Release alone would let a playing event run on until it stops.
            ORVANE_LOG_FMOD(released->stop(Fmod::TStopMode::Immediate));
            ORVANE_LOG_FMOD(released->release());
        }

        void setTimeline(Fmod::CEventInstance* instance, float seconds, float length)
        {
            if (instance == nullptr)
            {
                return;
            }
            // Float arithmetic on purpose: 0.99 x 4 s lands on 3960 ms, as callers expect.
            const float clamped = std::min(seconds, 0.99f * length);
            ORVANE_CHECK_FMOD(instance->setTimelinePosition(static_cast<int>(clamped * 1000.0f)));
        }

        void applyTransition(Fmod::CEventInstance* instance, TSoundState from, TSoundState to)
        {
            if (instance == nullptr)
            {
                return;
            }
            // Pairs without a branch, such as Starting to Playing, send nothing to the instance.
            const bool idle = from == TSoundState::Initial || from == TSoundState::Stopped;
            if (idle && to == TSoundState::Starting)
            {
                // Going from Paused to Stopped leaves the pause flag set; without this the
                // restarted event would stay silent.
                ORVANE_CHECK_FMOD(instance->setPaused(false));
                ORVANE_CHECK_FMOD(instance->start());
            }
            else if ((from == TSoundState::Paused || from == TSoundState::Stopping) && to == TSoundState::Stopped)
            {
                // Lets the event's own authored fade-out finish instead of cutting it off.
                ORVANE_CHECK_FMOD(instance->stop(Fmod::TStopMode::AllowFadeOut));
            }
            else if (from == TSoundState::Pausing && to == TSoundState::Paused)
            {
                // Paused only once the fade is over; pausing when Pausing begins would cut the
                // fade off.
                ORVANE_CHECK_FMOD(instance->setPaused(true));
            }
            else if (from == TSoundState::Paused && to == TSoundState::Starting)
            {
                // Continues from where the timeline was held, so there is no start() here.
                ORVANE_CHECK_FMOD(instance->setPaused(false));
            }
            else if (idle && to == TSoundState::Paused)
            {
                // Started and held at once, so that a later change from Paused to Starting has a
                // running event to resume.
                ORVANE_CHECK_FMOD(instance->start());
                ORVANE_CHECK_FMOD(instance->setPaused(true));
            }
        }

        TEnd checkEnd(Fmod::CEventInstance* instance, TSoundState state, bool looping)
        {
            // A sound never played has no running instance to end.
            if (instance == nullptr || state == TSoundState::Initial)
            {
                return TEnd::None;
            }
            Fmod::TPlaybackState playback = Fmod::TPlaybackState::Stopped;
            ORVANE_CHECK_FMOD(instance->getPlaybackState(&playback));
            if (playback != Fmod::TPlaybackState::Stopped)
            {
                return TEnd::None;
            }
            // A looping sound that is pausing or stopping is not restarted; it falls through to
            // Stop.
            if (looping && (state == TSoundState::Starting || state == TSoundState::Playing))
            {
                return TEnd::Restart;
            }
            // Paused and Stopped are already settled, so reporting an end again on each update
            // would be pointless.
            if (state != TSoundState::Paused && state != TSoundState::Stopped)
            {
                return TEnd::Stop;
            }
            return TEnd::None;
        }
    }
} // namespace Orvane::Engine
