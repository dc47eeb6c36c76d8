#pragma once

#include "IKernel/Maths/3D/SSphere3DD.h"
#include "IKernel/Maths/3D/SVec3DD.h"
#include "IKernel/Types/CArray.h"

#include <cstdint>
#include <mutex>

namespace Orvane::Engine
{
    class CBoundedNode;
    class CFrustum;
    class CLight;

    // What the light collection reads of every light filed in an octree, in rows of contiguous arrays, so
    // that a frame streams over them instead of visiting each light. A light marks its row stale when its
    // transform, bounds, intensity, enabled state or filing changes (under the octree's lock); the next
    // collection reads the row again from the light. Rows whose view test is not their world sphere, or
    // whose filing is out of date, are answered from the light and its cells each time.
    class CLightTable
    {
    public:
        enum : std::uint8_t
        {
            Stale = 1,
            // Enabled and filed in a root that answers light queries.
            Listed = 2,
            // The query tests the cached world sphere, and the filing is current.
            SphereTest = 4,
            // The importance divides by the squared distance to the eye.
            Distant = 8,
        };
        // An image light's importance numerator: above every light that is not at the eye.
        static constexpr float ImageNumerator = 1000000.0f;
        // Record kinds as the render lists code them; NoRecord for a light of no known kind.
        static constexpr std::uint8_t NoRecord = 4;

        explicit CLightTable(std::recursive_mutex& lock) : m_lock(lock) {}
        ~CLightTable();
        CLightTable(const CLightTable&) = delete;
        CLightTable& operator=(const CLightTable&) = delete;

        // The octree calls these under its lock; the node's cell record holds its row.
        void add(CBoundedNode* node);
        void remove(CBoundedNode* node);
        void markStale(CBoundedNode* node);
        void markAllStale();
        // Take the lock: for the light's own changes, and for a record dropped outside the octree.
        void lightChanged(CBoundedNode* node);
        void detach(CBoundedNode* node);

        // Reads the row again from its light; under the lock.
        void refresh(std::uint32_t row);
        // Whether the octree's volume query (relation 6, enabled lights) reports the row's light: its cells
        // from the top down against the volume, then its own world volume. Reads the light; under the lock.
        static bool queryReports(CLight* light, const CFrustum* view);
        static std::uint8_t recordKind(std::uint32_t typeMask);

        std::uint32_t getSize() const { return static_cast<std::uint32_t>(m_lights.getSize()); }
        std::recursive_mutex& getLock() { return m_lock; }
        const std::uint8_t* getFlags() const { return m_flags.getData(); }
        const std::uint8_t* getKinds() const { return m_kinds.getData(); }
        const float* getNumerators() const { return m_numerators.getData(); }
        const SSphere3DD* getSpheres() const { return m_spheres.getData(); }
        const SVec3DD* getPositions() const { return m_positions.getData(); }
        CLight* const* getLights() const { return m_lights.getData(); }

    private:
        std::recursive_mutex& m_lock;
        CArray<std::uint8_t> m_flags;
        CArray<std::uint8_t> m_kinds;
        CArray<float> m_numerators;
        CArray<SSphere3DD> m_spheres;
        CArray<SVec3DD> m_positions;
        CArray<CLight*> m_lights;
    };
} // namespace Orvane::Engine
