#pragma once

#include "IKernel/Maths/SColorF.h"
#include "IKernel/Types/CArray.h"
#include "ISceneGraph/Nodes/CSceneResource.h"

#include <cstdint>

namespace Orvane::Engine
{
    class CCamera;

    // One pass or grouping node of the frame's pipe tree. Both walks visit the children first and then
    // the pipe itself, so a parent works on what its children drew. Each child entry holds one reference.
    // Main (rendering) thread only; the tree has no lock.
    class CRenderPipe : public CSceneResource
    {
    public:
        CRenderPipe(CScene* scene, const CNameTag& name);
        // Releases the children still held (a managed pipe's last release does not run the hook).
        ~CRenderPipe() override;
        CRenderPipe(const CRenderPipe&) = delete;
        CRenderPipe& operator=(const CRenderPipe&) = delete;

        // The destroy hook: removeAllDependencies of the pipe kind.
        void _onDestroy() override;
        // Removes and releases every child. Kinds holding further references drop them here too.
        virtual void removeAllDependencies();

        virtual void addChild(CRenderPipe* child);
        // Before the position; the count appends. Past the count: CInvalidArgumentException, and the
        // child is left untouched.
        virtual void insertChild(unsigned int index, CRenderPipe* child);
        // Replaces the child at the position (releasing it); the count appends.
        virtual void setChild(unsigned int index, CRenderPipe* child);
        // The child's position, or -1.
        virtual int findChild(const CRenderPipe* child) const;
        // Releases the first entry of the child. Not a child: CNotFoundException when it must exist,
        // else nothing.
        virtual void removeChild(CRenderPipe* child, bool mustExist);

        // The pipe's per-frame update: keeps the time step and updates the children. Pipes carry no
        // components, so this takes the place of the entity's component update.
        void update(float dt) override;
        // Appends, in pre-order, itself when asked and every pipe below, each with a new reference the
        // caller releases; the count appended.
        virtual unsigned int getPipes(CArray<CRenderPipe*>& pipes, bool includeSelf);
        // The offscreen pass: children, then the offscreen hook unless disabled.
        virtual void prepare(CCamera* camera);
        // The on-screen pass: children, then the clear and the on-screen hook unless disabled or not
        // on screen.
        virtual void render(CCamera* camera);
        // Logs the subtree, one line per pipe, indented by the level (at most 63 '-').
        virtual void dump(unsigned int level);

        // Hands the camera's matrices to the renderer: the projection (infinite reversed-depth for a
        // perspective camera in depth mode 3), and with setView the rotation-only view (the renderer
        // draws camera-relative), and with setWorld the identity world matrix.
        void setCamera(CCamera* camera, bool setWorld, bool setView);

        const CArray<CRenderPipe*>& getChildren() const { return m_children; }
        unsigned int getChildCount() const { return static_cast<unsigned int>(m_children.getSize()); }
        float getFrameTime() const { return m_frameTime; }

        bool m_enabled = true;
        bool m_clearColorEnabled = false;
        bool m_clearDepthEnabled = false;
        bool m_clearStencilEnabled = false;
        SColorF m_clearColor{0.0f, 0.0f, 0.0f, 1.0f};
        float m_clearDepth = 1.0f;
        bool m_renderOnScreen = true;

    protected:
        virtual void _updateChildren(float dt);
        virtual void _prepareChildren(CCamera* camera);
        virtual void _renderChildren(CCamera* camera);
        // Clears the bound targets as the clear flags ask; no renderer call without a flag.
        virtual void _clear();
        virtual void _renderOnScreen(CCamera*) {}
        virtual void _renderOffscreen(CCamera*) {}

        CArray<CRenderPipe*> m_children;
        float m_frameTime = 0.0f;
    };
} // namespace Orvane::Engine
