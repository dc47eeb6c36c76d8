/*
 * Supplies the test manager's behaviour: it counts passes and destroyed 3D sounds, and fails on
 * request before the real update runs.
 */
#include "ISound/TestSupport/CTestSound.h"

#include "IKernel/Debugging/CException.h"

namespace Orvane::Engine
{
    void CTestSoundListener::apply(float)
    {
        ++m_applyCount;
    }

    CTestSound::~CTestSound()
    {
        // The thread calls update, which is gone once this destructor has run.
        stop();
    }

    void CTestSound::destroySound(C3DSound* sound)
    {
        ++m_destroyed3D;
        delete sound;
    }

    void CTestSound::update(float dt)
    {
        ++m_updateCount;
        std::uint32_t failing = m_failingUpdates.load();
        // A failed exchange reloads the count. On success it still holds the value before the
        // decrement, so a last 1 throws.
        while (failing > 0 && !m_failingUpdates.compare_exchange_weak(failing, failing - 1))
        {
        }
        if (failing > 0)
        {
            ORVANE_RAISE(CInvalidOperationException, "Test audio library failure");
        }
        CSound::update(dt);
    }
} // namespace Orvane::Engine
