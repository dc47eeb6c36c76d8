/*
 * Sets up a resource's scene, name, flags and renderer; the renderer is read from the scene at
 * construction and is null without a scene.
 */
#include "ISceneGraph/Nodes/CSceneResource.h"

#include "ISceneGraph/CScene.h"

namespace Orvane::Engine
{
    CSceneResource::CSceneResource(CNameTag name, CScene* scene, std::uint32_t creationFlags)
        : m_scene(scene), m_name(name), m_renderer(scene != nullptr ? scene->getRenderer() : nullptr),
          m_creationFlags(creationFlags)
    {
    }

    CSceneResource::CSceneResource(CScene* scene, std::uint32_t creationFlags)
        : CSceneResource(CNameTag::fromID(CNameTag::UnnamedID), scene, creationFlags)
    {
    }
} // namespace Orvane::Engine
