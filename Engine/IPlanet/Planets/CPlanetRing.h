#pragma once

#include "IKernel/Maths/3D/SVec3DD.h"
#include "IKernel/Patterns/CRefPtr.h"
#include "ISceneGraph/Nodes/CTransformNode.h"

#include <cstdint>

namespace Orvane::Engine
{
    class CCompiledMaterial;
    class CCompiledMaterialInstance;
    class CMesh;
    class CObject;
    class CPlanetManager;

    // A planet's ring: a flat annulus in the node's x-z plane drawn as one mesh. The mesh is built relative to
    // an origin near the camera, and the object sits at that origin, so the vertices near the camera keep full
    // single precision; the segment count grows as the camera comes near.
    class CPlanetRing : public CTransformNode
    {
    public:
        struct SSegments
        {
            std::int32_t around;
            std::int32_t across;
        };

        // Fog-free distance in front of the camera before the ring starts to fade in.
        static constexpr float FadeStartDistance = 25.0f;
        // The camera may move this far beyond its height above the ring plane before the mesh is rebuilt.
        static constexpr double RebuildSlack = 1000.0;

        // Without render objects the ring keeps only its radii and segments. An unnamed ring names its parts
        // "PlanetRing<n>_mesh", "_matInstance", "_meshInstance" and "_object". The material may be none.
        CPlanetRing(CScene* scene, CNameTag name, double innerRadius, double outerRadius, SSegments maxSegments,
                    CCompiledMaterial* material, bool renderObjects);
        ~CPlanetRing() override;

        // The mesh with the current segments around the origin (in the node's frame).
        virtual void rebuild(const SVec3DD& origin);
        // The camera in world space: a rebuild when it left the last origin by more than its height above
        // the ring plane plus the slack. Segments beyond the capacity: CInvalidArgumentException.
        virtual void update(const SVec3DD& cameraPosition);
        using CTransformNode::update;

        // The transparent ambient material of rings: the "ringDiffuse" texture repeated around the ring,
        // "diffuseColor" and "ambientColor" over four octaves of noise, fading in with the camera distance at
        // the rate k. No ambient target: CInvalidOperationException.
        static CRefPtr<CCompiledMaterial> createMaterial(CPlanetManager* manager, CNameTag name, float fadeFactor);

        // The segment counts a camera at that distance from the centre asks for.
        static SSegments segmentsForDistance(double distance, double outerRadius);

        double getInnerRadius() const { return m_innerRadius; }
        double getOuterRadius() const { return m_outerRadius; }
        CMesh* getMesh() const { return m_mesh.get(); }
        CObject* getObject() const { return m_object.get(); }
        CCompiledMaterialInstance* getMaterialInstance() const { return m_materialInstance.get(); }
        SSegments getMaxSegments() const { return m_maxSegments; }
        SSegments getSegments() const { return m_segments; }
        const SVec3DD& getOrigin() const { return m_origin; }

    private:
        double m_innerRadius;
        double m_outerRadius;
        CRefPtr<CMesh> m_mesh;
        CRefPtr<CObject> m_object;
        SSegments m_maxSegments;
        SSegments m_segments;
        SVec3DD m_origin{0.0, 0.0, 0.0};
        CRefPtr<CCompiledMaterialInstance> m_materialInstance;
        bool m_renderObjects;
    };
} // namespace Orvane::Engine
