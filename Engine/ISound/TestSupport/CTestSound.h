#pragma once

#include "ISound/C2DSound.h"
#include "ISound/C3DSound.h"
#include "ISound/CSound.h"
#include "ISound/CSoundListener.h"

#include <atomic>
#include <cstdint>

namespace Orvane::Engine
{
    // A listener that counts the passes that applied it.
    class CTestSoundListener : public CSoundListener
    {
    public:
        void apply(float dt) override;

        std::atomic<std::uint32_t> m_applyCount{0};
    };

    class CTest3DSound : public C3DSound
    {
    public:
        using C3DSound::C3DSound;
        std::uint32_t queryBackEnd() override { return 0; }
    };

    class CTest2DSound : public C2DSound
    {
    public:
        using C2DSound::C2DSound;
    };

    // A sound manager without an audio library: it makes the plain objects above. Its update can be
    // told to fail, as a back end's does when the library reports an error.
    class CTestSound : public CSound
    {
    public:
        ~CTestSound() override;

        CSoundListener* createListener() override { return new CTestSoundListener(); }
        void destroySound(CSoundListener* listener) override { delete listener; }
        C3DSound* create3DSound(const CString& name) override { return new CTest3DSound(name); }
        void destroySound(C3DSound* sound) override;
        C2DSound* create2DSound(const CString& name) override { return new CTest2DSound(name); }
        void destroySound(C2DSound* sound) override { delete sound; }
        void update(float dt) override;

        // The next this many updates throw CInvalidOperationException before doing anything.
        std::atomic<std::uint32_t> m_failingUpdates{0};
        std::atomic<std::uint32_t> m_updateCount{0};
        std::atomic<std::uint32_t> m_destroyed3D{0};
    };
} // namespace Orvane::Engine
