#pragma once

#include "IKernel/Patterns/CReferenced.h"

#include <cstdint>

namespace Orvane::Engine
{
    class CManager;

    // A reference-counted object with an owning manager: its last release runs _onDestroy and hands it
    // back to the manager, which unregisters and destroys it. Without a manager the last release runs the
    // hook and deletes it directly.
    class CManaged : public CReferenced
    {
    public:
        static constexpr std::uint32_t NoID = 0xFFFFFFFFu;

        CManaged() = default;
        // Leaves the manager alone: managers destroy their objects through destroyObject.
        ~CManaged() override = default;

        void release() override;
        // Leaves the current manager (if any) and registers with the new one (if any).
        virtual void setManagerWithID(CManager* manager, std::uint32_t requestedID);
        virtual void setManager(CManager* manager);

        CManager* getManager() const { return m_manager; }
        std::uint32_t getManagedID() const { return m_managedID; }

    private:
        template <typename Add> void _joinManager(CManager* manager, const Add& add);

        CManager* m_manager = nullptr;
        std::uint32_t m_managedID = NoID;
    };
} // namespace Orvane::Engine
