#pragma once

#include "IKernel/Maths/3D/SMatrix44F.h"
#include "IKernel/Maths/SColorF.h"
#include "IKernel/Patterns/CRefPtr.h"
#include "IKernel/Types/CArray.h"
#include "IRenderer/3DRenderer/CStateBlock.h"
#include "ISceneGraph/Pipes/CRenderPipe.h"

namespace Orvane::Engine
{
    class CSceneNode;

    // Debugging gizmos over the frame, in the on-screen pass: the world axes, then for what the camera
    // sees the axes and bounds of objects, the axes and spheres or volumes of point and spot lights, and
    // the boxes of physics box bodies. Drawn camera-relative, without depth test. Created disabled.
    class CDebugPipe : public CRenderPipe
    {
    public:
        CDebugPipe(CScene* scene, const CNameTag& name);

        CCamera* getCamera() const { return m_camera; }

    protected:
        void _renderOnScreen(CCamera* camera) override;

        // Red, green and blue lines of the length along the placement's x, y and z axes.
        void _drawAxes(const SMatrix44F& placement, float length);
        // Three great circles of the sphere, in the drawing colour.
        void _drawWireSphere(const SVec3DF& center, float radius);
        void _drawNode(CSceneNode* node, CCamera* camera);

        CRefPtr<CDepthStencilStateBlock> m_depthState;
        CRefPtr<CRasterStateBlock> m_rasterState;
        CRefPtr<CBlendStateBlock> m_blendState;
        // The camera of the last on-screen pass; not held.
        CCamera* m_camera = nullptr;
        CArray<CSceneNode*> m_found;
    };
} // namespace Orvane::Engine
