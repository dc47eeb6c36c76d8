#include "IRenderer/3DRenderer/CRenderObject.h"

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

    CRenderMeshInstance* CRenderObject::getSegment(std::uint32_t)
    {
        return s_noSegment;
    }
} // namespace Orvane::Engine
