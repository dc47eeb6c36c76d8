/*
 * Builds a skeleton as a flat array in which a bone's index is its position. Bones point to their
 * parents with plain pointers, so a parent has to be added before its children, and the array's
 * counted references keep those pointers valid.
 */
#include "IRenderer/3DRenderer/Meshes/CSkeleton.h"

#include "IKernel/Debugging/CException.h"
#include "IRenderer/3DRenderer/CGlobalRenderManager.h"

#include <cstring>

namespace Orvane::Engine
{
    CBone::CBone(CBone* parent, std::uint32_t nameID, std::uint32_t index, const float matrix[16])
        : m_parent(parent), m_nameID(nameID), m_index(index)
    {
        std::memcpy(m_matrix, matrix, sizeof(m_matrix));
    }

    CSkeleton::CSkeleton()
    {
        setManager(&IRenderer::CGlobalRenderManager::getInstance());
    }

    std::uint32_t CSkeleton::addBone(const unsigned& nameID, const float matrix[16], int parent)
    {
        // A negative parent is accepted only while the array is empty, which keeps bone 0 the
        // single root.
        if (parent < 0 && !m_bones.isEmpty())
        {
            return 0xFFFFFFFFu;
        }
        CBone* parentBone = parent < 0 ? nullptr : m_bones[static_cast<std::uint64_t>(parent)].get();
        const auto index = static_cast<std::uint32_t>(m_bones.getSize());
        auto bone = CRefPtr<CBone>::adopt(new CBone(parentBone, nameID, index, matrix));
        bone->setManager(&IRenderer::CGlobalRenderManager::getInstance());
        m_bones.add(bone);
        return index;
    }

    CBone* CSkeleton::getBone(std::uint32_t index) const
    {
        if (index >= m_bones.getSize())
        {
            ORVANE_RAISE(CInvalidArgumentException, "Invalid index!");
        }
        return m_bones[index].get();
    }
} // namespace Orvane::Engine
