#pragma once

#include "IKernel/Entities/CComponent.h"
#include "IKernel/Maths/3D/SVec3DD.h"
#include "IKernel/Patterns/CRefPtr.h"

#include <cstdint>

namespace Orvane::Engine
{
    class C3DSound;

    // Moves a 3D sound with its entity's transform node. A sound added for automatic release takes the
    // component away with it once it has stopped.
    class C3DSoundComponent : public CComponent
    {
    public:
        C3DSoundComponent(C3DSound* sound, bool stopOnDetach);
        // Stops the sound first when stopOnDetach.
        ~C3DSoundComponent() override;
        C3DSoundComponent(const C3DSoundComponent&) = delete;
        C3DSoundComponent& operator=(const C3DSoundComponent&) = delete;

        void update(float dt) override;
        // Places the sound at once; never drops it.
        void onAttach(CEntity* entity) override;
        // With stopOnDetach, stops the sound and drops it.
        void onDetach(CEntity* entity) override;
        // hashString("3DSound").
        std::int32_t getTypeID() const override;

        // Position of the sound in the node's space.
        void setOffset(const SVec3DD& offset) { m_offset = offset; }
        const SVec3DD& getOffset() const { return m_offset; }
        void setFollowBodyVelocity(bool follow) { m_followBodyVelocity = follow; }
        bool getFollowBodyVelocity() const { return m_followBodyVelocity; }
        // A mark its owner gives the component to find it again among the node's sounds; -1 by default.
        void setTag(std::int32_t tag) { m_tag = tag; }
        std::int32_t getTag() const { return m_tag; }
        C3DSound* getSound() const { return m_sound.get(); }

    private:
        void _place(CEntity* entity);

        CRefPtr<C3DSound> m_sound;
        SVec3DD m_offset;
        bool m_followBodyVelocity = true;
        bool m_releaseWhenStopped = false;
        bool m_stopOnDetach = false;
        std::int32_t m_tag = -1;
    };
} // namespace Orvane::Engine
