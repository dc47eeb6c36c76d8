/*
 * Holds the material reference that drawable objects inherit and supplies the default segment
 * lookup for objects drawn as one piece.
 */
#include "IRenderer/3DRenderer/CRenderObject.h"

#include "IRenderer/3DRenderer/Materials/CCompiledMaterialInstance.h"

namespace Orvane::Engine
{
    namespace
    {
        // The one entry every object without segments hands out: always empty.
        CRenderMeshInstance* const s_noSegment = nullptr;
    } // namespace

    CRenderObject::CRenderObject(C3DRenderer* renderer, CNameTag name, CNameTag type)
        : C3DRenderResource(renderer, name, type)
    {
    }

    CRenderObject::~CRenderObject()
    {
        m_materialInstance = nullptr;
    }

    void CRenderObject::setMaterialInstance(CCompiledMaterialInstance* instance)
    {
        if (instance != m_materialInstance.get())
        {
            // Passing null drops the object's own material, after which getMaterialInstance
            // answers null unless a derived class falls back to something else.
            m_materialInstance = instance;
        }
    }

    CRenderMeshInstance* CRenderObject::getSegment(std::uint32_t)
    {
        return s_noSegment;
    }
} // namespace Orvane::Engine
