#pragma once

#include "IKernel/Patterns/CRefPtr.h"
#include "IRenderer/3DRenderer/CTexture.h"
#include "ISceneGraph/Nodes/CBoundedNode.h"

namespace Orvane::Engine
{
    // An analytic shadow caster at planetary scale, handed to the lighting shaders as a few numbers
    // instead of being drawn into shadow maps. Found through the octree by LightOccluderBit.
    class CLightOccluder : public CBoundedNode
    {
    public:
        explicit CLightOccluder(CScene* scene);
    };

    // A planet's body: a sphere in the node's space (empty, radius -1, until set).
    class CSphereLightOccluder : public CLightOccluder
    {
    public:
        explicit CSphereLightOccluder(CScene* scene);

        // Also the node's local bounds.
        void setSphere(const SSphere3DD& sphere);
        const SSphere3DD& getSphere() const { return m_sphere; }
        // The centre through the world matrix; the radius as stored, without the world scale.
        SSphere3DD getWorldOccluderSphere();

    private:
        SSphere3DD m_sphere{SVec3DD(), -1.0};
    };

    // A planet's ring: an annulus in the node's xz plane. The lighting reads the node's world position
    // and world y axis, the radii and the ring's colour texture.
    class CRingLightOccluder : public CLightOccluder
    {
    public:
        explicit CRingLightOccluder(CScene* scene);

        // The bounds become the sphere around the centre with the outer radius.
        void setRing(const SVec3DD& center, const SVec3DF& normal, float innerRadius, float outerRadius);
        void setTexture(CTexture* texture) { m_texture = texture; }

        const SVec3DD& getCenter() const { return m_center; }
        const SVec3DF& getNormal() const { return m_normal; }
        float getInnerRadius() const { return m_innerRadius; }
        float getOuterRadius() const { return m_outerRadius; }
        CTexture* getTexture() const { return m_texture.get(); }
        // The world y axis of the node.
        SVec3DD getWorldNormal();

    private:
        SVec3DD m_center;
        SVec3DF m_normal{0.0f, 1.0f, 0.0f};
        float m_innerRadius = 0.0f;
        float m_outerRadius = 1000.0f;
        CRefPtr<CTexture> m_texture;
    };
} // namespace Orvane::Engine
