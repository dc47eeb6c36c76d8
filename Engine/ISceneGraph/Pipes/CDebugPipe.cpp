/*
 * Draws immediate-mode gizmos from the camera's point of view. The on-screen hook sets view and
 * states once, draws the world axes, collects the nodes in the camera's frustum and hands the
 * enabled ones to _drawNode. That method picks the gizmo by the node's type bits and then looks
 * through its components for box bodies. Positions are made relative to the eye before they reach
 * the renderer, and the helpers set or expect a world matrix, so the matrix must be set again
 * before each gizmo.
 */
#include "ISceneGraph/Pipes/CDebugPipe.h"

#include "IKernel/Maths/3D/CVolume.h"
#include "IKernel/Maths/CRGBSpectrum.h"
#include "IPhysics/Bodies/CPhysicsBoxBody.h"
#include "IRenderer/3DRenderer/C3DRenderer.h"
#include "IRenderer/3DRenderer/CStateBlockManager.h"
#include "IRenderer/3DRenderer/StateBlockDescs.h"
#include "ISceneGraph/CScene.h"
#include "ISceneGraph/Components/Physics/CBoxBodyComponent.h"
#include "ISceneGraph/Nodes/CCamera.h"
#include "ISceneGraph/Nodes/CObject.h"
#include "ISceneGraph/Nodes/CPointLight.h"
#include "ISceneGraph/Nodes/CSpotLight.h"
#include "ISceneGraph/Pipes/PostPasses.h"

#include <algorithm>
#include <cmath>

namespace Orvane::Engine
{
    namespace DebugPipeDetail
    {
        constexpr std::uint32_t BlendSourceAlpha = 8;
        constexpr std::uint32_t BlendInverseSourceAlpha = 9;
        // Query: intersecting or inside the frustum, objects and lights.
        constexpr std::uint32_t QueryRelation = 6;
        constexpr std::int32_t QueryTypes = 0x18;
        // Each segment spans 360 / 24 = 15 degrees. A circle takes 48 vertices in a line list, a
        // sphere of three circles 144.
        constexpr std::uint32_t CircleSegments = 24;
        // With source-alpha blending, an alpha of 0.25 mixes a quarter of this colour with three
        // quarters of the frame, so overlapping boxes stay readable.
        const SColorF BoundsColor(1.0f, 1.0f, 1.0f, 0.25f);
        const SColorF BodyColor(0.0f, 0.0f, 1.0f, 0.25f);

        // The upper 3x3 with unit rows (the rotation of a scaled matrix) and the translation kept.
        SMatrix44F withoutScale(const SMatrix44F& matrix)
        {
            SMatrix44F result = matrix;
            for (int row = 0; row < 3; ++row)
            {
                const float length = matrix.getRowXYZ(row).length();
                for (int column = 0; column < 3; ++column)
                {
                    // A row (0, 3, 4) has length 5 and becomes (0, 0.6, 0.8). A row of length zero
                    // stays zero instead of being divided by it.
                    result(row, column) = length > 0.0f ? matrix(row, column) / length : 0.0f;
                }
            }
            return result;
        }

        // The length of each of the first three rows is the scale along that local axis. A matrix
        // scaled by (2, 1, 3) returns 3, whatever its rotation.
        float largestAxisScale(const SMatrix44D& matrix)
        {
            float largest = 0.0f;
            for (int row = 0; row < 3; ++row)
            {
                const double x = matrix.m[4 * row];
                const double y = matrix.m[4 * row + 1];
                const double z = matrix.m[4 * row + 2];
                largest = std::max(largest, static_cast<float>(std::sqrt(x * x + y * y + z * z)));
            }
            return largest;
        }

        // Alpha is fixed at 1, so light gizmos are drawn opaque, unlike the bounds and body boxes.
        SColorF lightColor(const CLight& light)
        {
            const float* rgb = light.getEffectiveColor().getSamples();
            return SColorF(rgb[0], rgb[1], rgb[2], 1.0f);
        }
    } // namespace DebugPipeDetail

    namespace Debug = DebugPipeDetail;

    // Builds the three state blocks once for all passes. Without a renderer or its state block
    // manager they stay null.
    CDebugPipe::CDebugPipe(CScene* scene, const CNameTag& name) : CRenderPipe(scene, name)
    {
        m_enabled = false;
        C3DRenderer* renderer = getRenderer();
        if (renderer == nullptr || renderer->getStateBlockManager() == nullptr)
        {
            return;
        }
        CStateBlockManager* states = renderer->getStateBlockManager();
        const CNameTag unnamed = CNameTag::fromID(CNameTag::UnnamedID);
        // Gizmos lie over everything: no depth test, no depth writes.
        SDepthStencilStateDesc depth = SDepthStencilStateDesc::makeDefault();
        depth.m_depthEnabled = 0;
        depth.m_depthWrite = 0;
        m_depthState = states->createDepthStencilStateBlock(depth, unnamed);
        // Lines and boxes from every side.
        SRasterStateDesc raster;
        raster.m_cullMode = 1;
        m_rasterState = states->createRasterStateBlock(raster, unnamed);
        m_blendState = PostPasses::createBlendState(renderer, Debug::BlendSourceAlpha, Debug::BlendInverseSourceAlpha,
                                                    Debug::BlendSourceAlpha, Debug::BlendInverseSourceAlpha);
    }

    void CDebugPipe::_renderOnScreen(CCamera* camera)
    {
        C3DRenderer* renderer = getRenderer();
        if (renderer == nullptr || camera == nullptr)
        {
            return;
        }
        m_camera = camera;
        // The view, the eye position and the frustum are all taken from the camera below, so its
        // transform has to be current first.
        if (camera->isTransformDirty())
        {
            camera->updateTransform();
        }
        setCamera(camera, true, true);
        renderer->setColor(SColorF(1.0f, 1.0f, 1.0f, 1.0f));
        renderer->setBlendState(m_blendState.get(), SColorF(0.0f, 0.0f, 0.0f, 0.0f));
        renderer->setDepthStencilState(m_depthState.get(), 0);
        renderer->setRasterState(m_rasterState.get());

        // The world origin, as the renderer sees it from the camera.
        const SVec3DD eye = camera->getWorldPosition();
        // The subtraction is done in doubles and narrowed afterwards, which keeps precision near
        // the camera. An eye at (1000000, 0, 5) places the axes at (-1000000, 0, -5).
        _drawAxes(SMatrix44F::translation(SVec3DF(SVec3DD(0.0, 0.0, 0.0) - eye)), 1.0f);

        CSceneNode* root = m_scene != nullptr ? m_scene->getRootNode() : nullptr;
        if (root != nullptr)
        {
            m_found.clear();
            root->collectInVolume(camera->getFrustum(), Debug::QueryRelation, Debug::QueryTypes, true, m_found, 0,
                                  CManaged::NoID);
            for (std::uint64_t i = 0; i < m_found.getSize(); ++i)
            {
                // A disabled node draws nothing at all, its physics boxes included.
                if (m_found[i]->isEnabled())
                {
                    _drawNode(m_found[i], camera);
                }
            }
            // The list holds plain pointers that own nothing, so none is kept past the pass.
            m_found.clear();
        }
        // The last gizmo leaves its own matrix and colour behind; later drawing gets identity and
        // white again. The blend, depth and raster states stay as set above.
        renderer->setWorldMatrix(SMatrix44F());
        renderer->setColor(SColorF(1.0f, 1.0f, 1.0f, 1.0f));
    }

    // Draws at most one of the object, point light and spot light gizmos, chosen in that order,
    // and then the box bodies for any transform node.
    void CDebugPipe::_drawNode(CSceneNode* node, CCamera* camera)
    {
        C3DRenderer* renderer = getRenderer();
        const std::uint32_t type = node->getTypeMask();
        // Guards the cast to CTransformNode below.
        if ((type & CSceneResource::TransformNodeBit) == 0)
        {
            return;
        }
        auto* placed = static_cast<CTransformNode*>(node);
        const SMatrix44F relative = placed->makeRelativeWorldMatrixF(camera);
        if ((type & CSceneResource::ObjectBit) != 0)
        {
            auto* object = static_cast<CObject*>(node);
            const SBox3DD& box = object->getLocalBox().getBox();
            const SVec3DD size = box.max - box.min;
            // A tenth of the mean box edge, scaled back up because the axes are drawn with the
            // scale taken out. A box of 2 x 4 x 6 with a largest scale of 3 gives 0.1 * 4 * 3,
            // about 1.2.
            const float length = 0.1f * static_cast<float>((size.x + size.y + size.z) * 0.3333) *
                                 Debug::largestAxisScale(object->getWorldMatrix());
            _drawAxes(Debug::withoutScale(relative), length);
            renderer->setWorldMatrix(relative);
            renderer->setColor(Debug::BoundsColor);
            SBox3DF local;
            local.min = SVec3DF(box.min);
            local.max = SVec3DF(box.max);
            renderer->drawBox(local, false, false, ImmediateFormat::Position);
        }
        else if ((type & CSceneResource::PointLightBit) != 0)
        {
            auto* light = static_cast<CPointLight*>(node);
            const SSphere3DD& sphere = light->getLocalSphere().getSphere();
            const auto radius = static_cast<float>(sphere.radius);
            _drawAxes(Debug::withoutScale(relative), 0.1f * radius);
            // From inside its own sphere the camera would see nothing but the sphere.
            if (sphere.radius < camera->getWorldPosition().distance(light->getWorldPosition()))
            {
                renderer->setWorldMatrix(relative);
                renderer->setColor(Debug::lightColor(*light));
                _drawWireSphere(SVec3DF(sphere.center), radius);
            }
        }
        else if ((type & CSceneResource::SpotLightBit) != 0)
        {
            auto* light = static_cast<CSpotLight*>(node);
            // A range of 100000 gives axes of length 1.
            _drawAxes(Debug::withoutScale(relative), 0.00001f * static_cast<float>(light->getRange()));
            if (CVolume* volume = light->getLocalVolume())
            {
                renderer->setWorldMatrix(relative);
                renderer->drawVolume(*volume, Debug::lightColor(*light));
                renderer->setWorldMatrix(SMatrix44F());
            }
        }

        const CPool<CRefPtr<CComponent>>* components = node->getComponentPool();
        if (components == nullptr)
        {
            return;
        }
        const SVec3DD eye = camera->getWorldPosition();
        for (std::uint64_t i = 0; i < components->getSize(); ++i)
        {
            // Other component types, and box components whose body isn't a CPhysicsBoxBody, are
            // passed over.
            auto* component = dynamic_cast<CBoxBodyComponent*>((*components)[static_cast<unsigned int>(i)].get());
            auto* body = component != nullptr ? dynamic_cast<CPhysicsBoxBody*>(component->getBody()) : nullptr;
            if (body == nullptr)
            {
                continue;
            }
            const SPhysicsBodyState state = body->getCurrentState();
            // Placed from the body's own state and not from the node's matrix, so the box shows
            // where physics has the body. The translation goes into the last row, as elsewhere
            // with row vectors.
            SMatrix44F placement = state.rotation;
            placement(3, 0) = static_cast<float>(state.position.x - eye.x);
            placement(3, 1) = static_cast<float>(state.position.y - eye.y);
            placement(3, 2) = static_cast<float>(state.position.z - eye.z);
            placement(3, 3) = 1.0f;
            // The body's size is its full extent. A size of (2, 4, 6) gives a box from (-1, -2,
            // -3) to (1, 2, 3) around the position.
            const SVec3DF half = 0.5f * body->getSize();
            SBox3DF box;
            box.min = SVec3DF(-half.x, -half.y, -half.z);
            box.max = half;
            renderer->setWorldMatrix(placement);
            renderer->setColor(Debug::BodyColor);
            renderer->drawBox(box, false, false, ImmediateFormat::Position);
        }
    }

    void CDebugPipe::_drawAxes(const SMatrix44F& placement, float length)
    {
        C3DRenderer* renderer = getRenderer();
        renderer->setWorldMatrix(placement);
        renderer->beginPrimitive(TPrimitiveType::LineList, ImmediateFormat::Position | ImmediateFormat::Color);
        for (int axis = 0; axis < 3; ++axis)
        {
            float end[3] = {0.0f, 0.0f, 0.0f};
            end[axis] = length;
            // Starts black and opaque; the axis number then selects the one channel that is raised
            // to 1.
            SColorF color(0.0f, 0.0f, 0.0f, 1.0f);
            (axis == 0 ? color.r : axis == 1 ? color.g : color.b) = 1.0f;
            renderer->setVertexColor(color);
            renderer->setVertexPosition(0.0f, 0.0f, 0.0f);
            renderer->emitVertex();
            renderer->setVertexColor(color);
            renderer->setVertexPosition(end[0], end[1], end[2]);
            renderer->emitVertex();
        }
        renderer->endPrimitive();
    }

    // Leaves the world matrix and colour to the caller, which must set both beforehand.
    void CDebugPipe::_drawWireSphere(const SVec3DF& center, float radius)
    {
        C3DRenderer* renderer = getRenderer();
        constexpr float TwoPi = 6.2831855f;
        renderer->beginPrimitive(TPrimitiveType::LineList, ImmediateFormat::Position);
        for (int plane = 0; plane < 3; ++plane)
        {
            for (std::uint32_t i = 0; i < Debug::CircleSegments; ++i)
            {
                // A line list shares no vertices, so each segment emits both its ends. The last
                // one, i = 23, ends at 24 / 24 of the turn and closes the circle.
                for (std::uint32_t end = i; end <= i + 1; ++end)
                {
                    const float angle = TwoPi * static_cast<float>(end) / Debug::CircleSegments;
                    const float a = radius * std::cos(angle);
                    const float b = radius * std::sin(angle);
                    const SVec3DF offset = plane == 0 ? SVec3DF(a, b, 0.0f)
                                           : plane == 1 ? SVec3DF(0.0f, a, b)
                                                        : SVec3DF(b, 0.0f, a);
                    // _drawAxes sets colours per vertex; resetting them lets the caller's drawing
                    // colour apply.
                    renderer->resetVertexColor();
                    renderer->setVertexPosition(center + offset);
                    renderer->emitVertex();
                }
            }
        }
        renderer->endPrimitive();
    }
} // namespace Orvane::Engine
