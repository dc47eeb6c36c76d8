#pragma once

#include "IKernel/Maths/3D/CCustomFrustum.h"
#include "ISceneGraph/Nodes/CCamera.h"

namespace Orvane::Engine
{
    // A camera whose view and projection are given by its user, not derived from its transform.
    class CCustomCamera : public CCamera
    {
    public:
        CCustomCamera(CNameTag name, CScene* scene);
        CCustomCamera(const CCustomCamera& source);

        // Hands the matrices to the frustum.
        void updateMatrices() override;

        void setMatrices(const SMatrix44D& view, const SMatrix44F& projection);
    };
} // namespace Orvane::Engine
