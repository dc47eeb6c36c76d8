/*
 * Passes name and type to CNamed and keeps the renderer pointer without checking it.
 */
#include "IRenderer/3DRenderer/C3DRenderResource.h"

namespace Orvane::Engine
{
    C3DRenderResource::C3DRenderResource(C3DRenderer* renderer, CNameTag name, CNameTag type)
        : CNamed(name, type), m_renderer(renderer)
    {
    }
} // namespace Orvane::Engine
