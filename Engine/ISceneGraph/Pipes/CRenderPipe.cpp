/*
 * Keeps a tree of render passes and walks it each frame: update hands down the time step, prepare
 * runs offscreen work and render on-screen work, the two drawing walks reaching children before
 * their parent. The child array may contain null entries, which the walks skip; each other entry
 * owns one reference, released when the entry goes. setCamera loads a camera's matrices into the
 * renderer and leaves translation out of the view.
 */
#include "ISceneGraph/Pipes/CRenderPipe.h"

#include "IKernel/Debugging/CException.h"
#include "IKernel/Debugging/CLog.h"
#include "IRenderer/3DRenderer/C3DRenderer.h"
#include "ISceneGraph/CScene.h"
#include "ISceneGraph/Nodes/CCamera.h"
#include "ISceneGraph/Nodes/CPerspectiveCamera.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace Orvane::Engine
{
    namespace RenderPipeDetail
    {
        constexpr std::int32_t ReversedDepthMode = 3;
        constexpr unsigned int MaxDumpIndent = 63;

        // Depth 1 at the near plane falling towards 0 with distance, without a far plane.
        SMatrix44F infiniteReversedProjection(const CPerspectiveCamera& camera)
        {
            // The y scale comes from half the field of view, in radians: 90 degrees gives 1 /
            // tan(45 degrees) = 1, and an aspect ratio of 2 then makes the x scale 0.5.
            const float f = 1.0f / std::tan(camera.getFov() * 0.5f);
            SMatrix44F projection;
            projection(0, 0) = f / camera.getAspectRatio();
            projection(1, 1) = f;
            // A default matrix is the identity, so the diagonal zeros must be written. Clip z
            // becomes the near distance and clip w the view depth: with a near plane of 0.1, depth
            // is 1 at 0.1 and 0.01 at 10.
            projection(2, 2) = 0.0f;
            projection(2, 3) = 1.0f;
            projection(3, 2) = camera.getNearPlane();
            projection(3, 3) = 0.0f;
            return projection;
        }
    } // namespace RenderPipeDetail

    CRenderPipe::CRenderPipe(CScene* scene, const CNameTag& name) : CSceneResource(name, scene, 0) {}

    CRenderPipe::~CRenderPipe()
    {
        // Virtual calls no longer reach a derived pipe here, so kinds with further references must
        // drop those themselves. After an earlier removal the list is empty and this does nothing.
        CRenderPipe::removeAllDependencies();
    }

    void CRenderPipe::_onDestroy()
    {
        removeAllDependencies();
    }

    void CRenderPipe::removeAllDependencies()
    {
        while (!m_children.isEmpty())
        {
            // The entry was just read from the list, so the search succeeds at position 0, for a
            // null entry too, and each pass shortens the list by one.
            removeChild(m_children[0], true);
        }
    }

    void CRenderPipe::addChild(CRenderPipe* child)
    {
        // Adding the same child twice makes two entries with a reference each, which take two
        // removals to undo.
        m_children.add(child);
        if (child != nullptr)
        {
            child->addRef();
        }
    }

    void CRenderPipe::insertChild(unsigned int index, CRenderPipe* child)
    {
        // The array refuses a position past the end before the child gets its reference.
        m_children.insertAt(index, child);
        if (child != nullptr)
        {
            child->addRef();
        }
    }

    void CRenderPipe::setChild(unsigned int index, CRenderPipe* child)
    {
        if (index >= m_children.getSize())
        {
            insertChild(index, child);
            return;
        }
        // The new reference first: the old child may be the new one.
        if (child != nullptr)
        {
            child->addRef();
        }
        CRenderPipe* old = m_children[index];
        m_children.set(index, child);
        // Released only after the array holds the new child, since this may destroy the old one.
        if (old != nullptr)
        {
            old->release();
        }
    }

    int CRenderPipe::findChild(const CRenderPipe* child) const
    {
        for (std::uint64_t i = 0; i < m_children.getSize(); ++i)
        {
            if (m_children[i] == child)
            {
                return static_cast<int>(i);
            }
        }
        return -1;
    }

    void CRenderPipe::removeChild(CRenderPipe* child, bool mustExist)
    {
        const int index = findChild(child);
        if (index < 0)
        {
            if (mustExist)
            {
                ORVANE_RAISE(CNotFoundException, "Pipe to remove has not been found\n");
            }
            return;
        }
        // The entry leaves the list before the release, which may destroy the child. A child
        // listed twice stays in the tree through its other entry and reference.
        m_children.removeAt(static_cast<std::uint64_t>(index));
        if (child != nullptr)
        {
            child->release();
        }
    }

    void CRenderPipe::update(float dt)
    {
        m_frameTime = dt;
        _updateChildren(dt);
    }

    void CRenderPipe::_updateChildren(float dt)
    {
        // The count is read at every step: a child may leave the tree during the walk.
        for (std::uint64_t i = 0; i < m_children.getSize(); ++i)
        {
            if (CRenderPipe* child = m_children[i])
            {
                child->update(dt);
            }
        }
    }

    void CRenderPipe::_prepareChildren(CCamera* camera)
    {
        for (std::uint64_t i = 0; i < m_children.getSize(); ++i)
        {
            if (CRenderPipe* child = m_children[i])
            {
                child->prepare(camera);
            }
        }
    }

    void CRenderPipe::_renderChildren(CCamera* camera)
    {
        for (std::uint64_t i = 0; i < m_children.getSize(); ++i)
        {
            if (CRenderPipe* child = m_children[i])
            {
                child->render(camera);
            }
        }
    }

    unsigned int CRenderPipe::getPipes(CArray<CRenderPipe*>& pipes, bool includeSelf)
    {
        unsigned int count = 0;
        if (includeSelf)
        {
            // The count covers only what this call appends, so the array may already hold pipes.
            // With two leaf children the result is 3 including self and 2 without.
            addRef();
            pipes.add(this);
            ++count;
        }
        for (std::uint64_t i = 0; i < m_children.getSize(); ++i)
        {
            if (CRenderPipe* child = m_children[i])
            {
                count += child->getPipes(pipes, true);
            }
        }
        return count;
    }

    void CRenderPipe::prepare(CCamera* camera)
    {
        _prepareChildren(camera);
        // The flag gates only this pipe's own hook; its children have already been prepared, even
        // when it is disabled.
        if (m_enabled)
        {
            _renderOffscreen(camera);
        }
    }

    void CRenderPipe::render(CCamera* camera)
    {
        _renderChildren(camera);
        if (m_enabled && m_renderOnScreen)
        {
            // The clear falls between the children's drawing and this pipe's own, so a set flag
            // also wipes what the children left in targets that are still bound.
            _clear();
            _renderOnScreen(camera);
        }
    }

    void CRenderPipe::_clear()
    {
        if (m_renderer == nullptr || !(m_clearColorEnabled || m_clearDepthEnabled || m_clearStencilEnabled))
        {
            return;
        }
        m_renderer->clear(m_clearColorEnabled, m_clearDepthEnabled, m_clearStencilEnabled, m_clearColor,
                          m_clearDepth);
    }

    void CRenderPipe::dump(unsigned int level)
    {
        // Only the dashes are capped, not the level passed down: a pipe at level 70 prints 63 of
        // them.
        const std::string indent(std::min(level, RenderPipeDetail::MaxDumpIndent), '-');
        logPrint("%s%s:\n", indent.c_str(), getName().getString().getBuffer());
        for (std::uint64_t i = 0; i < m_children.getSize(); ++i)
        {
            if (CRenderPipe* child = m_children[i])
            {
                child->dump(level + 1);
            }
        }
    }

    void CRenderPipe::setCamera(CCamera* camera, bool setWorld, bool setView)
    {
        if (m_renderer == nullptr)
        {
            return;
        }
        // If the scene has no camera either, projection and view stay as they were, while the
        // world matrix can still be reset below.
        if (camera == nullptr && m_scene != nullptr)
        {
            camera = m_scene->getCamera();
        }
        if (camera != nullptr)
        {
            if ((camera->getTypeMask() & PerspectiveCameraBit) != 0)
            {
                auto* perspective = static_cast<CPerspectiveCamera*>(camera);
                const SMatrix44F projection = m_renderer->getDepthMode() == RenderPipeDetail::ReversedDepthMode
                                                  ? RenderPipeDetail::infiniteReversedProjection(*perspective)
                                                  : camera->getProjectionMatrix();
                m_renderer->setProjectionMatrix(projection * perspective->getPostProjectionMatrix());
                // Current and previous projection match within a frame, jitter included.
                m_renderer->setJitteredProjectionMatrix(m_renderer->getJitteredProjectionMatrix());
                if (setView)
                {
                    // Rotation only: positions reach the renderer relative to the camera.
                    const SMatrix44D& adjustment = perspective->getPostViewMatrix();
                    // Translation is dropped before the conversion to float, so large world
                    // coordinates cost the rotation no precision.
                    m_renderer->setViewMatrix(SMatrix44F(camera->getViewMatrix().withoutTranslation() * adjustment));
                    m_renderer->setPreviousViewMatrix(
                        SMatrix44F(camera->getPreviousViewMatrix().withoutTranslation() * adjustment));
                }
            }
            else
            {
                m_renderer->setProjectionMatrix(camera->getProjectionMatrix());
                if (setView)
                {
                    m_renderer->setViewMatrix(SMatrix44F(camera->getViewMatrix().withoutTranslation()));
                }
            }
        }
        if (setWorld)
        {
            m_renderer->setWorldMatrix(SMatrix44F());
        }
    }
} // namespace Orvane::Engine
