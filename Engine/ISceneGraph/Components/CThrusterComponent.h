#pragma once

#include "IKernel/Maths/3D/SQuaternionF.h"
#include "IKernel/Maths/3D/SVec3DF.h"
#include "IKernel/Maths/3D/SVec4DF.h"
#include "IKernel/Patterns/CRefPtr.h"
#include "IKernel/Types/CArray.h"
#include "ISceneGraph/Components/CSceneComponent.h"
#include "ISceneGraph/Components/CThrusterComponentModel.h"

#include <cstdint>

namespace Orvane::Engine
{
    class CObject;
    class CParticleSystemInstance;
    class CPointLight;

    // The runtime state of one thruster of a ship.
    struct SThrusterObject
    {
        SThrusterObject() = default;
        explicit SThrusterObject(const SThrusterObjectModel& model)
            : m_groupIndex(model.m_groupIndex), m_position(model.m_position),
              m_projectionDirection(model.m_projectionDirection), m_direction(model.m_direction),
              m_orientation(model.m_orientation)
        {
        }

        // A main engine: its exhaust points backwards.
        bool isRearFacing() const { return m_projectionDirection.z < -0.71f; }

        std::uint32_t m_groupIndex = 0;
        SVec3DF m_position;
        SVec3DF m_projectionDirection;
        SVec3DF m_direction;
        SQuaternionF m_orientation;
        // 0 to 1.
        float m_throttle = 0.0f;
        CRefPtr<CPointLight> m_light;
        CRefPtr<CParticleSystemInstance> m_particles;
        // Pool index in the group's mesh-particle instance, -1 for none.
        std::int32_t m_meshParticle = -1;
        // Fired in the current update.
        bool m_active = false;
    };

    // Shows a ship's thrusters on its object: the game gives the commanded linear and angular
    // acceleration every frame; thrusters pushing that way throttle up, the others decay, and each
    // thruster near the camera is shown as a point light, a particle-system instance and optionally a
    // mesh particle driven by its throttle. Lights and instances join and leave the object through the
    // scene's tree-change queue, as the update may run on a pool worker.
    class CThrusterComponent : public CSceneComponent
    {
    public:
        CThrusterComponent(CScene* scene, CThrusterComponentModel* model);
        ~CThrusterComponent() override;

        void update(float dt) override;
        // Throws CInvalidOperationException for a node that is not an object. Thrusters move to their
        // sockets of the object's static mesh; a missing socket is logged and keeps the file's place.
        void onAttach(CEntity* entity) override;
        // Releases every thruster's effects.
        void onDetach(CEntity* entity) override;
        std::int32_t getTypeID() const override;

        void setActivateDistance(double distance) { m_activateDistance = distance; }
        // Light ranges of every group (in the shared model) and of the lights shown, for a new cut-off.
        void resetCutoff(float cutoff);

        void applyLinearThrust(float dt, const SVec3DF& input);
        void applyAngularThrust(float dt, const SVec3DF& input);

        CThrusterComponentModel* getModel() const { return m_model.get(); }

        CRefPtr<CThrusterComponentModel> m_model;
        CArray<SThrusterObject> m_thrusters;
        bool m_effectsEnabled = true;
        SVec3DF m_shipVelocity;
        SVec3DF m_linearInput;
        SVec3DF m_angularInput;
        float m_linearThreshold = 0.1f;
        float m_angularThreshold = 0.1f;
        bool m_lightsInheritVisibility = true;
        bool m_particlesInheritVisibility = true;
        bool m_lightsEnabled = true;
        bool m_particlesEnabled = true;
        double m_activateDistance = 1e10;
        SVec4DF m_particleColor{1.0f, 1.0f, 1.0f, 1.0f};
        float m_boost = 0.0f;
        float m_intensityScale = 1.0f;

        void _activateThruster(SThrusterObject& thruster, SThrusterGroupModel& group);
        void _deactivateThruster(SThrusterObject& thruster);

    private:
        void _fire(SThrusterObject& thruster, float dt);
        void _showLight(SThrusterObject& thruster, const SThrusterGroupModel& group, CObject& object, bool visible);
        void _showParticles(SThrusterObject& thruster, const SThrusterGroupModel& group, CObject& object,
                            bool visible);
        // Places the mesh particle and writes its four values.
        void _placeMeshParticle(SThrusterObject& thruster, const SThrusterGroupModel& group, CObject& object);
        // Out of the tree: at once or queued, and also queued when an add may still be waiting.
        void _leaveObject(CSceneNode* node);
        void _deactivateAll();
    };
} // namespace Orvane::Engine
