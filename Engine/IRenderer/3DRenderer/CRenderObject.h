#pragma once

#include "IKernel/Maths/3D/SBox3DD.h"
#include "IKernel/Maths/3D/SSphere3DD.h"
#include "IKernel/Patterns/CRefPtr.h"
#include "IRenderer/3DRenderer/C3DRenderResource.h"

#include <cstdint>

namespace Orvane::Engine
{
    class CCompiledMaterialInstance;
    class CRenderMeshInstance;

    // Base of everything that can be drawn: binds its geometry, sets its own constants and draws.
    class CRenderObject : public C3DRenderResource
    {
    public:
        CRenderObject(C3DRenderer* renderer, CNameTag name, CNameTag type);
        ~CRenderObject() override;

        // Sets the object's own shader constants before drawing.
        virtual void applyConstants() = 0;
        virtual void bindGeometry() = 0;
        virtual void unbindGeometry() = 0;
        virtual void render() = 0;
        virtual void renderInstanced(std::uint32_t instanceCount) = 0;
        // True when the object is drawn segment by segment instead of as one piece.
        virtual bool hasSegments() { return false; }
        virtual std::uint32_t getSegmentCount() { return 0; }
        // Objects without segments answer the shared empty entry.
        virtual CRenderMeshInstance* getSegment(std::uint32_t index);
        virtual SBox3DD getBoundingBox() = 0;
        virtual SSphere3DD getBoundingSphere() = 0;
        // Holds the instance (counted); the same instance again changes nothing.
        virtual void setMaterialInstance(CCompiledMaterialInstance* instance);
        // The object's own instance (not a new reference), or null.
        virtual CCompiledMaterialInstance* getMaterialInstance() { return m_materialInstance.get(); }

    protected:
        CRefPtr<CCompiledMaterialInstance> m_materialInstance;
    };
} // namespace Orvane::Engine
