#pragma once

#include "IKernel/Patterns/CManaged.h"
#include "IKernel/Patterns/CRefPtr.h"
#include "IKernel/Types/CArray.h"

#include <cstdint>

namespace Orvane::Engine
{
    // One bone of a skeleton; the skeleton owns every bone, so the parent is not counted.
    class CBone : public CManaged
    {
    public:
        CBone(CBone* parent, std::uint32_t nameID, std::uint32_t index, const float matrix[16]);

        CBone* m_parent;
        float m_matrix[16];
        std::uint32_t m_nameID;
        std::uint32_t m_index;
    };

    // A bone hierarchy whose first bone is the only root.
    class CSkeleton : public CManaged
    {
    public:
        // Registers with the renderer's global manager.
        CSkeleton();

        // Adds a bone under bone number parent (-1: a root) and returns its index; 0xFFFFFFFF (nothing
        // added) for a second root.
        std::uint32_t addBone(const unsigned& nameID, const float matrix[16], int parent);
        // "Invalid index!" outside [0, bone count).
        CBone* getBone(std::uint32_t index) const;
        std::uint32_t getBoneCount() const { return static_cast<std::uint32_t>(m_bones.getSize()); }

        CArray<CRefPtr<CBone>> m_bones;
    };
} // namespace Orvane::Engine
