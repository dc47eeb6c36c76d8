#pragma once

#include "Common/Entities/ComponentTypeID.h"
#include "IKernel/Patterns/CReferenced.h"
#include "IKernel/Patterns/CWeakPtr.h"
#include "IKernel/Types/CBitField.h"

#include <cstdint>

namespace Orvane::Engine
{
    class CMyEntityComponent;
    class CMyEntityManager;

    // An entity: an id into the manager's component table and the sets of components and systems it
    // belongs to. Its creator holds the only counted reference; releasing it detaches the entity.
    class CMyEntity : public CReferenced
    {
    public:
        CMyEntity() = default;
        ~CMyEntity() override;

        // The last release while the manager runs a frame of its systems leaves the entity to that frame,
        // whose procedures may still read it; the frame destroys it when it ends.
        void release() override;
        // Ends an entity kept through a frame that nothing took up again.
        void _destroyKept() { _destroy(); }

        virtual void addComponent(CMyEntityComponent* comp);
        virtual void removeComponent(CMyEntityComponent* comp);
        // The table slot of the type; a shared null slot when the type or entity id is out of range.
        virtual CMyEntityComponent** getComponent(std::uint32_t compTypeID);

        // The slot of T, typed; test its content for null. Valid for the manager's lifetime.
        template <typename T> T** getComponent()
        {
            return reinterpret_cast<T**>(getComponent(getComponentTypeID<T>()));
        }

        CWeakPtr<CMyEntityManager> m_entityMgr;
        std::int32_t m_entityID = -1;
        CBitField m_entitySystems;
        CBitField m_entityComps;
        bool m_entityDirty = false;
        // Left to the running frame by its last release; guarded by the manager lock.
        bool m_keptForFrame = false;
    };
} // namespace Orvane::Engine
