#pragma once

#include "IKernel/Patterns/CManaged.h"

#include <cstdint>

namespace Orvane::Engine
{
    class CEntity;

    // Behaviour attached to one entity and updated with it. While attached, the entity holds a counted
    // reference to the component, and the component knows its entity and its slot there.
    class CComponent : public CManaged
    {
    public:
        static constexpr std::int32_t DetachedID = -1;

        CComponent() = default;
        ~CComponent() override = default;

        virtual void update(float dt);
        // Called once the component is stored in the entity; throwing refuses the entity.
        virtual void onAttach(CEntity* entity);
        // Called while the component is still attached (id and parent set).
        virtual void onDetach(CEntity* entity);
        virtual std::int32_t getTypeID() const = 0;
        virtual void onNotify(std::uint32_t code, std::uint64_t argument);

        CEntity* getParent() const { return m_parent; }
        std::int32_t getID() const { return m_id; }
        bool getRemoveFlag() const { return m_remove; }
        // Set during an update, it makes the entity remove the component once all of its components have run.
        void setRemoveFlag(bool remove) { m_remove = remove; }

    private:
        // The entity alone sets the attachment fields.
        friend class CEntity;

        CEntity* m_parent = nullptr;
        std::int32_t m_id = DetachedID;
        bool m_remove = false;
    };
} // namespace Orvane::Engine
