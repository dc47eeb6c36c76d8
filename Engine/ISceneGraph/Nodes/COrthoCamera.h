/*
 * Declares a camera whose view volume is a box with four side extents, which setExtents() replaces
 * together and updateMatrices() turns into the projection and the frustum.
 */
#pragma once

#include "IKernel/Maths/3D/COrthoFrustum.h"
#include "ISceneGraph/Nodes/CCamera.h"

namespace Orvane::Engine
{
    // A camera with an off-centre orthographic projection over view-space extents.
    class COrthoCamera : public CCamera
    {
    public:
        COrthoCamera(CNameTag name, CScene* scene);
        COrthoCamera(const COrthoCamera& source);

        void updateMatrices() override;
        void copyFrom(CCamera* source) override;

        // Recompute the matrices.
        void setExtents(double left, double right, double bottom, double top);

        double getLeft() const { return m_left; }
        double getRight() const { return m_right; }
        double getBottom() const { return m_bottom; }
        double getTop() const { return m_top; }

    private:
        // These defaults are set before the constructor's body runs, which builds the first
        // frustum from them.
        double m_left = -1.0;
        double m_right = 1.0;
        double m_bottom = -1.0;
        double m_top = 1.0;
    };
} // namespace Orvane::Engine
