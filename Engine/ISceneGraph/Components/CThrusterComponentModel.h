#pragma once

#include "IKernel/Maths/3D/SQuaternionF.h"
#include "IKernel/Maths/3D/SVec3DF.h"
#include "IKernel/Patterns/CReferenced.h"
#include "IKernel/Patterns/CRefPtr.h"
#include "IKernel/Patterns/CWeakPtr.h"
#include "IKernel/Types/CArray.h"

#include <cstdint>

namespace Orvane::Engine
{
    class CParticleSystem;
    class CParticleSystemInstance;
    class CScene;
    class CSceneNode;
    class CXMLNode;

    // One thruster of a model file: the mesh socket it sits at, its group, where it is and which way its
    // exhaust points.
    struct SThrusterObjectModel
    {
        // Name tag id of the socket.
        std::uint32_t m_socketName = 0;
        std::uint32_t m_groupIndex = 0;
        SVec3DF m_position;
        // Longer than 1000 (the default) until a socket gives the direction.
        SVec3DF m_projectionDirection{-9999.0f, -9999.0f, -9999.0f};
        SVec3DF m_direction{0.0f, 0.0f, 1.0f};
        SQuaternionF m_orientation;
    };

    // Light, particle and throttle settings that thrusters of one group share.
    struct SThrusterGroupModel
    {
        float m_deltaIntensity = 0.0f;
        float m_lightOffset = 0.0f;
        SVec3DF m_lightColor;
        float m_fadeStart = 0.1f;
        float m_fadeEnd = 0.2f;
        float m_lightIntensity = 1.0f;
        float m_lightRange = 1.0f;
        CRefPtr<CParticleSystem> m_particleSystem;
        bool m_useMeshParticles = false;
        float m_particleIntensity = 100000.0f;
        float m_particleOffset = -0.0012f;
        float m_particleLength = 1.0f;
        // One instance for the group's mesh particles, shared by every ship of the model.
        CRefPtr<CParticleSystemInstance> m_meshParticleInstance;
        float m_sizeScale = 1.0f;
        // Kept for the game; the component does not use it.
        float m_angularAccelerationFactor = 0.0f;
        double m_rejectionDistance = 100000000.0;
        double m_range = 99999.0;
        double m_rangeSquared = 99999.0 * 99999.0;
    };

    // A thruster model file as read: shared by every thruster component made from the same file.
    class CThrusterComponentModel : public CReferenced
    {
    public:
        // Groups above this index are taken for a damaged file, not a ship.
        static constexpr std::uint32_t MaxGroupIndex = 65535;

        CThrusterComponentModel(CScene* scene, CSceneNode* meshParticleNode);
        // Takes the groups' mesh-particle instances out of the tree.
        ~CThrusterComponentModel() override;
        CThrusterComponentModel(const CThrusterComponentModel&) = delete;
        CThrusterComponentModel& operator=(const CThrusterComponentModel&) = delete;

        // Reads the root element of a model file, appending its groups and thrusters. A "GroupID" not
        // below the group count (or a group "ID" out of reach) throws CInvalidOperationException.
        void readXML(CXMLNode& root);

        CScene* getScene() const { return m_scene.get(); }
        CSceneNode* getMeshParticleNode() const { return m_meshParticleNode.get(); }

        CArray<SThrusterObjectModel> m_thrusters;
        CArray<SThrusterGroupModel> m_groups;

    private:
        void _readGroup(CXMLNode& element, float cutoff);
        void _readThruster(CXMLNode& element);

        CWeakPtr<CScene> m_scene;
        CWeakPtr<CSceneNode> m_meshParticleNode;
    };
} // namespace Orvane::Engine
