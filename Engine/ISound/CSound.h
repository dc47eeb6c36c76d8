#pragma once

#include "IKernel/Maths/2D/SVec2DF.h"
#include "IKernel/Maths/3D/SVec3DD.h"
#include "IKernel/Patterns/CManager.h"
#include "IKernel/Patterns/CRefPtr.h"
#include "IKernel/System/CEngineModuleInstance.h"
#include "IKernel/System/CThread.h"
#include "IKernel/Types/CPool.h"
#include "IKernel/Types/CString.h"

#include <atomic>
#include <cstdint>
#include <mutex>

namespace Orvane::Engine
{
    class C2DSound;
    class C3DSound;
    class CSoundListener;
    struct SSoundListenerState;

    // The sound manager: registers listeners and sounds, keeps the active listener and the global 3D
    // settings, owns the sounds handed over for automatic release and runs the sound thread. A back end
    // makes the concrete objects and talks to the audio library.
    //
    // Locks, always taken in this order: the manager's, then a sound's or a listener's, then the
    // auto-release pools'. All are recursive.
    class CSound : public CManager, public CEngineModuleInstance, public CThread
    {
    public:
        CSound();
        // Releases every object's back-end resources, then deletes the objects still registered.
        ~CSound() override;
        CSound(const CSound&) = delete;
        CSound& operator=(const CSound&) = delete;

        // Registration by run-time type; another type throws CInvalidArgumentException.
        std::uint32_t add(CManaged* object) override;
        void remove(CManaged* object) override;
        void destroyObject(CManaged* object) override;

        virtual void disposeAll();
        virtual std::uint32_t addAutoRelease3D(C3DSound* sound);
        virtual std::uint32_t addAutoRelease2D(C2DSound* sound);
        // An index outside the pool throws CInvalidArgumentException.
        virtual void removeAutoRelease3D(std::uint32_t index);
        virtual void removeAutoRelease2D(std::uint32_t index);
        virtual CSoundListener* createListener() = 0;
        virtual void destroySound(CSoundListener* listener) = 0;
        virtual C3DSound* create3DSound(const CString& name) = 0;
        virtual void destroySound(C3DSound* sound) = 0;
        virtual C2DSound* create2DSound(const CString& name) = 0;
        virtual void destroySound(C2DSound* sound) = 0;
        // The sound thread's step.
        virtual void update(float dt);
        virtual CRefPtr<CSoundListener> addListener();
        // Made and registered, not played.
        virtual CRefPtr<C3DSound> add3DSound(const CString& name, bool autoRelease);
        virtual CRefPtr<C2DSound> add2DSound(const CString& name, bool autoRelease);
        // The first 3D sound that meets every limit (null when none); count gets how many do. The name
        // matches as a part, without regard to case; stateMask has bit (1 << state) for each state.
        virtual CRefPtr<C3DSound> findSounds(const SVec3DD& position, float maxDistance, float minVolume,
                                             const SVec2DF& playTimeRange, const CString& name,
                                             std::uint32_t stateMask, std::uint32_t* count);
        // Stops the sound when another one like it plays nearby, at least as loud; true when stopped.
        virtual bool stopDuplicate(C3DSound* sound, float maxDistance);
        virtual void setListener(CSoundListener* listener);
        virtual void setSoundSpeed(float speed);
        virtual void setDopplerScale(float scale);
        virtual void setDopplerLimit(float limit);
        virtual void setAuxValue(float value);
        // The main thread's per-frame publish step.
        virtual void updateListeners(float dt);
        virtual bool loadBank(const CString& path);
        virtual bool unloadBank(const CString& path);

        // The sound thread: an update after every 10 ms sleep until a stop is requested. A failed
        // update is logged and the thread goes on with the next pass.
        void run() override;

        void setListenerRelative(bool relative);
        bool isListenerRelative();
        CRefPtr<CSoundListener> getListener();
        // The active listener's published block; false (and the block untouched) without one. Takes
        // only the listener's lock, so back ends may call it under a sound's lock.
        bool getActiveListenerState(SSoundListenerState& state);
        float getSoundSpeed();
        float getDopplerScale();
        float getDopplerLimit();
        float getAuxValue();
        float getTime();
        // Game code that walks the registered objects holds this lock while it does.
        std::recursive_mutex* getLock() { return &m_lock; }
        const CPool<CSoundListener*>& getListeners() const { return m_listeners; }
        const CPool<C3DSound*>& get3DSounds() const { return m_sounds3D; }
        const CPool<C2DSound*>& get2DSounds() const { return m_sounds2D; }
        // Sounds waiting for automatic release.
        std::uint32_t getAutoReleaseCount();

    protected:
        CPool<CSoundListener*> m_listeners;
        CPool<C3DSound*> m_sounds3D;
        CPool<C2DSound*> m_sounds2D;
        // Written under the manager's lock; also read by 3D placement under a sound's lock, hence the
        // innermost lock of its own and the atomic values below.
        CRefPtr<CSoundListener> m_listener;
        std::mutex m_listenerLock;
        float m_soundSpeed = 1.0f;
        std::atomic<float> m_dopplerScale{1.0f};
        std::atomic<float> m_dopplerLimit{0.5f};
        float m_auxValue = 1.0f;
        float m_time = 0.0f;
        std::recursive_mutex m_lock;
        std::atomic<bool> m_listenerRelative{false};
        CPool<CRefPtr<C3DSound>> m_autoRelease3D;
        CPool<CRefPtr<C2DSound>> m_autoRelease2D;
        std::recursive_mutex m_poolLock;
    };
} // namespace Orvane::Engine
