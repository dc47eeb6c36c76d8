/*
 * Clones the incoming camera in the offscreen pass, patches the clone and prepares the children
 * with it, so the caller's camera is never changed. The clone stays in m_camera until the next
 * enabled prepare() replaces it or the dependencies are removed.
 */
#include "ISceneGraph/Pipes/CCameraPipe.h"

#include "IKernel/Debugging/CException.h"
#include "ISceneGraph/CResourceManager.h"
#include "ISceneGraph/CScene.h"
#include "ISceneGraph/Nodes/CCamera.h"
#include "ISceneGraph/Nodes/COrthoCamera.h"
#include "ISceneGraph/Nodes/CPerspectiveCamera.h"

namespace Orvane::Engine
{
    CCameraPipe::CCameraPipe(CScene* scene, const CNameTag& name, int userValue)
        : CRenderPipe(scene, name), m_userValue(userValue)
    {
    }

    CCameraPipe::~CCameraPipe()
    {
        CCameraPipe::removeAllDependencies();
    }

    void CCameraPipe::removeAllDependencies()
    {
        m_camera = nullptr;
        CRenderPipe::removeAllDependencies();
    }

    void CCameraPipe::prepare(CCamera* camera)
    {
        if (!m_enabled)
        {
            return;
        }
        if (camera == nullptr)
        {
            ORVANE_RAISE(CInvalidOperationException, "No valid pipe camera to copy from\n");
        }
        // A pipe named "mirror" gives its copy the name "mirror_camPipeCamera".
        const CNameTag copyName(getName().getString() + "_camPipeCamera");
        // Starting from a new clone means that clearing an override bit brings the source camera's
        // value back on the next pass.
        m_camera = m_scene->getResourceManager()->cloneCamera(copyName, camera);

        if ((m_overrides & OverrideNearPlane) != 0)
        {
            m_camera->setNearPlane(m_nearPlane);
        }
        if ((m_overrides & OverrideFarPlane) != 0)
        {
            m_camera->setFarPlane(m_farPlane);
        }
        // The type bits decide which cast is valid. A perspective copy ignores the extents bit,
        // and an orthographic one ignores the field of view and aspect bits.
        const std::uint32_t kind = m_camera->getTypeMask();
        if ((kind & PerspectiveCameraBit) != 0)
        {
            auto* perspective = static_cast<CPerspectiveCamera*>(m_camera.get());
            if ((m_overrides & OverrideFieldOfView) != 0)
            {
                perspective->setFieldOfView(m_fieldOfView);
            }
            if ((m_overrides & OverrideAspectRatio) != 0)
            {
                perspective->setAspectRatio(m_aspectRatio);
            }
        }
        else if ((kind & OrthoCameraBit) != 0 && (m_overrides & OverrideOrthoExtents) != 0)
        {
            // Through the setter, so the projection follows the new extents.
            static_cast<COrthoCamera*>(m_camera.get())
                ->setExtents(m_orthoExtents[0], m_orthoExtents[1], m_orthoExtents[2], m_orthoExtents[3]);
        }
        _prepareChildren(m_camera.get());
    }
} // namespace Orvane::Engine
