/*
 * Turns a ship's commanded linear and angular input into a throttle per thruster, and each
 * throttle into light, particles and a mesh particle. An update first clears the fired marks, lets
 * the linear and then the angular pass raise throttles, lowers those neither pass fired, and last
 * creates, refreshes or releases the effects by camera distance. Settings come from groups in a
 * model that several ships can share, so writing to a group reaches them all. Effects are made on
 * demand in update and released through one path, used for distance, for switching off and for
 * detaching.
 */
#include "ISceneGraph/Components/CThrusterComponent.h"

#include "IKernel/Debugging/CLog.h"
#include "IKernel/Maths/CRGBSpectrum.h"
#include "IKernel/Maths/MathUtils.h"
#include "IKernel/System/CThread.h"
#include "IKernel/Types/CNameTag.h"
#include "IRenderer/3DRenderer/Meshes/CMeshSocket.h"
#include "IRenderer/3DRenderer/Meshes/CStaticMesh.h"
#include "ISceneGraph/CResourceManager.h"
#include "ISceneGraph/CScene.h"
#include "ISceneGraph/Effects/Particles/CParticleEmitterInstance.h"
#include "ISceneGraph/Effects/Particles/CParticleSystem.h"
#include "ISceneGraph/Effects/Particles/CParticleSystemInstance.h"
#include "ISceneGraph/Effects/Particles/SParticle.h"
#include "ISceneGraph/Nodes/CCamera.h"
#include "ISceneGraph/Nodes/CObject.h"
#include "ISceneGraph/Nodes/CPointLight.h"

#include <algorithm>
#include <cmath>

namespace Orvane::Engine
{
    namespace
    {
        // The axis a thruster's exhaust must point along to turn the ship one way about one axis.
        struct STurnRule
        {
            // Axis numbers are those of axisComponent: 0 is x, 1 is y and 2 is z.
            int inputAxis;
            float inputSign;
            // The side of the ship's origin the thruster must sit on, as the same exhaust turns
            // the ship the other way from the opposite side.
            int positionAxis;
            float positionSign;
            SVec3DF axis;
        };

        // The ship is pushed against the exhaust, so the torque is position cross minus exhaust.
        // In the first rule a thruster at +z blowing along +y pushes towards -y, and (0,0,1) x
        // (0,-1,0) = (1,0,0), a positive turn about x. Each input axis and sign has two rules, one
        // for either side, so at most one of the pair can match a thruster.
        const STurnRule TurnRules[] = {
            {0, 1.0f, 2, 1.0f, SVec3DF(0.0f, 1.0f, 0.0f)},   {0, 1.0f, 2, -1.0f, SVec3DF(0.0f, -1.0f, 0.0f)},
            {0, -1.0f, 2, 1.0f, SVec3DF(0.0f, -1.0f, 0.0f)}, {0, -1.0f, 2, -1.0f, SVec3DF(0.0f, 1.0f, 0.0f)},
            {1, 1.0f, 2, 1.0f, SVec3DF(-1.0f, 0.0f, 0.0f)},  {1, 1.0f, 2, -1.0f, SVec3DF(1.0f, 0.0f, 0.0f)},
            {1, -1.0f, 2, 1.0f, SVec3DF(1.0f, 0.0f, 0.0f)},  {1, -1.0f, 2, -1.0f, SVec3DF(-1.0f, 0.0f, 0.0f)},
            {2, 1.0f, 0, -1.0f, SVec3DF(0.0f, 1.0f, 0.0f)},  {2, 1.0f, 0, 1.0f, SVec3DF(0.0f, -1.0f, 0.0f)},
            {2, -1.0f, 0, 1.0f, SVec3DF(0.0f, 1.0f, 0.0f)},  {2, -1.0f, 0, -1.0f, SVec3DF(0.0f, -1.0f, 0.0f)},
        };

        float axisComponent(const SVec3DF& v, int axis)
        {
            return axis == 0 ? v.x : (axis == 1 ? v.y : v.z);
        }

        // The smallest throttle that lights a thruster.
        constexpr float ThrottleEpsilon = 1.1920929e-7f;

        // Mesh particles use only the first emitter. Null stands for both a missing instance and
        // one without emitters, so callers need a single check.
        CParticleEmitterInstance* firstEmitter(CParticleSystemInstance* instance)
        {
            return instance != nullptr && instance->getEmitterInstanceCount() > 0 ? instance->getEmitterInstanceAt(0)
                                                                                  : nullptr;
        }
    } // namespace

    CThrusterComponent::CThrusterComponent(CScene* scene, CThrusterComponentModel* model)
        : CSceneComponent(scene), m_model(model)
    {
        // Copies keep the model's order, so index i means the same thruster in both arrays;
        // onAttach relies on this to find the socket name.
        for (std::uint64_t i = 0; i < model->m_thrusters.getSize(); ++i)
        {
            m_thrusters.add(SThrusterObject(model->m_thrusters[i]));
        }
    }

    // Effects exist only while attached: detaching released them.
    CThrusterComponent::~CThrusterComponent() = default;

    std::int32_t CThrusterComponent::getTypeID() const
    {
        static const std::int32_t s_typeID = componentTypeID("Thruster");
        return s_typeID;
    }

    void CThrusterComponent::onAttach(CEntity* entity)
    {
        CObject* object = _attachToObject(entity);
        CRefPtr<CStaticMesh> mesh = objectStaticMesh(*object);
        if (mesh)
        {
            for (std::uint64_t i = 0; i < m_thrusters.getSize(); ++i)
            {
                const std::uint32_t name = m_model->m_thrusters[i].m_socketName;
                CMeshSocket* socket = mesh->findSocket(name);
                if (socket == nullptr)
                {
                    logPrint("Warning: cannot find socket '%s' for thruster %d\n",
                             CNameTag::fromID(name).getString().getBuffer(), static_cast<int>(i));
                    continue;
                }
                SThrusterObject& thruster = m_thrusters[i];
                thruster.m_position = socket->m_position;
                thruster.m_orientation = SQuaternionF(socket->m_rotation.x, socket->m_rotation.y, socket->m_rotation.z,
                                                      socket->m_rotation.w);
                // A socket's exhaust runs along its local +z axis, so rotating that axis gives the
                // direction in the object's space.
                thruster.m_direction = thruster.m_orientation.toMatrix().transformPoint(SVec3DF(0.0f, 0.0f, 1.0f));
                // The model's default of -9999 on each axis has a length of about 17320 and so
                // counts as not given. A direction set in the file is shorter and is kept, even
                // when it differs from the socket's.
                if (thruster.m_projectionDirection.length() > 1000.0f)
                {
                    thruster.m_projectionDirection = thruster.m_direction;
                }
            }
        }
        // This only drops references and the particle index; taking nodes out of the tree and
        // killing particles is left to _deactivateThruster, which onDetach runs for every
        // thruster.
        for (std::uint64_t i = 0; i < m_thrusters.getSize(); ++i)
        {
            m_thrusters[i].m_light = nullptr;
            m_thrusters[i].m_particles = nullptr;
            m_thrusters[i].m_meshParticle = -1;
        }
        // The ship depends on the groups' shared mesh-particle instances: the entity manager then updates the
        // instance and every ship spawning, placing and killing particles in it one after another, on one
        // worker.
        for (std::uint64_t i = 0; i < m_model->m_groups.getSize(); ++i)
        {
            if (CParticleSystemInstance* shared = m_model->m_groups[i].m_meshParticleInstance.get())
            {
                object->addDependency(shared);
            }
        }
    }

    void CThrusterComponent::onDetach(CEntity* entity)
    {
        // Comes first so that this ship's mesh particles are killed while it still depends on the
        // shared instances.
        _deactivateAll();
        for (std::uint64_t i = 0; i < m_model->m_groups.getSize(); ++i)
        {
            if (CParticleSystemInstance* shared = m_model->m_groups[i].m_meshParticleInstance.get())
            {
                entity->removeDependency(shared);
            }
        }
    }

    // Light falls with the square of distance, so the range is where intensity / distance² has
    // dropped to the cut-off: intensity 100 and cut-off 0.25 give sqrt(400) = 20. The cut-off must
    // be above zero.
    void CThrusterComponent::resetCutoff(float cutoff)
    {
        for (std::uint64_t i = 0; i < m_model->m_groups.getSize(); ++i)
        {
            SThrusterGroupModel& group = m_model->m_groups[i];
            group.m_lightRange = std::sqrt(group.m_lightIntensity / cutoff);
        }
        // Only this component's lights are changed here. Lights already made by other ships of the
        // model keep their range until they are created anew or their own component is reset.
        for (std::uint64_t i = 0; i < m_thrusters.getSize(); ++i)
        {
            if (m_thrusters[i].m_light)
            {
                m_thrusters[i].m_light->setRange(m_model->m_groups[m_thrusters[i].m_groupIndex].m_lightRange);
            }
        }
    }

    // Adds one step without a limit, so the caller must clamp afterwards. The mark keeps update
    // from also lowering the throttle in the same frame. With a rate of 2 per second and dt of
    // 0.016 a step is 0.032, and full throttle takes half a second.
    void CThrusterComponent::_fire(SThrusterObject& thruster, float dt)
    {
        thruster.m_throttle += dt * m_model->m_groups[thruster.m_groupIndex].m_deltaIntensity;
        thruster.m_active = true;
    }

    // A thruster fires when its exhaust points against the wanted acceleration. For input (0,0,1),
    // an exhaust of (0,0,-1) gives a dot product of -1, below -0.1, and fires; (0,0,1) gives +1
    // and does not. Neither vector is normalized here, so a longer input passes the threshold at a
    // wider angle.
    void CThrusterComponent::applyLinearThrust(float dt, const SVec3DF& input)
    {
        for (std::uint64_t i = 0; i < m_thrusters.getSize(); ++i)
        {
            SThrusterObject& thruster = m_thrusters[i];
            if (thruster.m_projectionDirection.dot(input) < -m_linearThreshold)
            {
                _fire(thruster, dt);
            }
            thruster.m_throttle = MMin(thruster.m_throttle, 1.0f);
        }
    }

    // A thruster can match rules of several input axes in one call and gains a step for each. One
    // at x < 0 and z > 0 blowing along +y fires twice when both the x and z inputs are positive.
    void CThrusterComponent::applyAngularThrust(float dt, const SVec3DF& input)
    {
        for (std::uint64_t i = 0; i < m_thrusters.getSize(); ++i)
        {
            SThrusterObject& thruster = m_thrusters[i];
            for (const STurnRule& rule : TurnRules)
            {
                const float turn = axisComponent(input, rule.inputAxis) * rule.inputSign;
                const float side = axisComponent(thruster.m_position, rule.positionAxis) * rule.positionSign;
                // The side test is strict: a thruster with z = 0 takes no part in turns about x or
                // y, and one with x = 0 none in turns about z.
                if (turn > m_angularThreshold && side > 0.0f && thruster.m_projectionDirection.dot(rule.axis) > 0.001f)
                {
                    _fire(thruster, dt);
                }
            }
            // Clamping after the rules rather than in _fire limits the sum of all steps to 1.
            thruster.m_throttle = MMin(thruster.m_throttle, 1.0f);
        }
    }

    void CThrusterComponent::update(float dt)
    {
        // The type bit is what makes the static_cast to CObject below valid, so this check must
        // stay ahead of it.
        CSceneNode* node = getNode();
        if (node == nullptr || (node->getTypeMask() & CSceneResource::ObjectBit) == 0)
        {
            return;
        }
        auto* object = static_cast<CObject*>(node);
        SVec3DD camera;
        const bool hasCamera = m_scene->getCameraWorldPosition(camera);
        SVec3DD viewer;
        if (hasCamera)
        {
            // Both the inverse matrix and the world position are read next, and they must match
            // this frame's transform.
            if (object->isTransformDirty())
            {
                object->updateTransform();
            }
            // With the camera in the ship's own space, thruster positions can be compared with it
            // directly, without transforming each one to the world.
            viewer = object->getInverseWorldMatrix().transformPoint(camera);
            if (object->getWorldPosition().squaredDistance(camera) > m_activateDistance * m_activateDistance)
            {
                for (std::uint64_t i = 0; i < m_thrusters.getSize(); ++i)
                {
                    // A ship out of reach forgets its throttles, so when the camera comes back its
                    // thrusters build up from zero.
                    m_thrusters[i].m_active = false;
                    m_thrusters[i].m_throttle = 0.0f;
                }
                _deactivateAll();
                return;
            }
        }
        const bool visible = object->isEnabled();

        for (std::uint64_t i = 0; i < m_thrusters.getSize(); ++i)
        {
            // Cleared once before both passes and not between them, so that a thruster fired by
            // either one is spared the decay.
            m_thrusters[i].m_active = false;
        }
        applyLinearThrust(dt, m_linearInput);
        applyAngularThrust(dt, m_angularInput);
        for (std::uint64_t i = 0; i < m_thrusters.getSize(); ++i)
        {
            SThrusterObject& thruster = m_thrusters[i];
            if (!thruster.m_active)
            {
                // The group's rate serves for falling as well as rising; 0.02 left with a step of
                // 0.032 ends at 0, not below.
                const float decay = dt * m_model->m_groups[thruster.m_groupIndex].m_deltaIntensity;
                thruster.m_throttle = MMax(thruster.m_throttle - decay, 0.0f);
            }
        }

        // Without a camera there is no one to show the effects to.
        if (!m_effectsEnabled || !hasCamera)
        {
            // Throttles were already updated above and are kept, so effects that return show the
            // current thrust at once, unlike after the distance cut.
            _deactivateAll();
            return;
        }
        for (std::uint64_t i = 0; i < m_thrusters.getSize(); ++i)
        {
            SThrusterObject& thruster = m_thrusters[i];
            SThrusterGroupModel& group = m_model->m_groups[thruster.m_groupIndex];
            // Each group has its own range, so on one ship some thrusters can lose their effects
            // while others keep them. The throttle is untouched.
            if (SVec3DD(thruster.m_position).squaredDistance(viewer) > group.m_rangeSquared)
            {
                _deactivateThruster(thruster);
                continue;
            }
            // Runs every frame but creates only what is missing. It has to come before the show
            // calls, which skip an effect that does not exist.
            _activateThruster(thruster, group);
            _showLight(thruster, group, *object, visible);
            _showParticles(thruster, group, *object, visible);
            if (thruster.m_meshParticle != -1)
            {
                _placeMeshParticle(thruster, group, *object);
            }
        }
    }

    void CThrusterComponent::_showLight(SThrusterObject& thruster, const SThrusterGroupModel& group, CObject& object,
                                        bool visible)
    {
        CPointLight* light = thruster.m_light.get();
        if (light == nullptr)
        {
            return;
        }
        // Stays false for a throttle at zero or with lights switched off; the light then leaves
        // the tree but is kept by the thruster for reuse.
        bool shown = false;
        if (thruster.m_throttle > ThrottleEpsilon && m_lightsEnabled)
        {
            light->setIntensity(thruster.m_throttle * group.m_lightIntensity);
            shown = m_lightsInheritVisibility ? visible : true;
        }
        light->setEnabled(shown);
        if (!shown)
        {
            if (light->getParent() != nullptr)
            {
                _leaveObject(light);
            }
        }
        else if (light->getParent() == nullptr)
        {
            m_scene->requestAddChild(&object, light);
        }
    }

    void CThrusterComponent::_showParticles(SThrusterObject& thruster, const SThrusterGroupModel& group,
                                            CObject& object, bool visible)
    {
        CParticleSystemInstance* particles = thruster.m_particles.get();
        if (particles == nullptr)
        {
            return;
        }
        particles->m_velocity = m_shipVelocity;
        particles->setScale(group.m_sizeScale);
        // Scale and color are set again each frame, so changes to m_particleColor reach an
        // instance that already exists.
        particles->setColor(m_particleColor);
        bool shown = false;
        if (m_particlesEnabled)
        {
            // Emission is a switch, not a ramp: nothing spawns up to and including half throttle,
            // and the full rate applies above it. The instance stays in the tree at a low
            // throttle, so particles already out are not cut off.
            particles->setSpawnRateScale(thruster.m_throttle <= 0.5f ? 0.0f : 1.0f);
            shown = m_particlesInheritVisibility ? visible : true;
        }
        particles->setEnabled(shown);
        if (!shown)
        {
            if (particles->getParent() != nullptr)
            {
                _leaveObject(particles);
            }
            // Active is set again only when the instance rejoins the object, so hiding has to go
            // together with leaving the tree.
            particles->setEmitterState(CParticleEmitterInstance::Finished);
        }
        else if (particles->getParent() == nullptr)
        {
            m_scene->requestAddChild(&object, particles);
            particles->setEmitterState(CParticleEmitterInstance::Active);
        }
    }

    void CThrusterComponent::_placeMeshParticle(SThrusterObject& thruster, const SThrusterGroupModel& group,
                                                CObject& object)
    {
        CParticleSystemInstance* instance = group.m_meshParticleInstance.get();
        CParticleEmitterInstance* emitter = firstEmitter(instance);
        if (emitter == nullptr)
        {
            return;
        }
        const auto index = static_cast<std::uint32_t>(thruster.m_meshParticle);
        SParticle& particle = instance->getParticle(index);
        const SMatrix44D& world = object.getWorldMatrix();
        particle.m_position = world.transformPoint(SVec3DD(thruster.m_position));
        particle.m_random = 0.0;
        particle.m_alignDir = world.rotateVector(thruster.m_direction);
        // Keeps the exhaust's direction but makes the speed almost zero, since the position is set
        // anew from the ship in every update.
        particle.m_velocity = 0.0001f * particle.m_alignDir;
        emitter->_expandBounds(particle);
        // A system without user parameters has no stream for the four values.
        if (instance->getSystem() != nullptr && instance->getSystem()->getNbUserParams() > 0)
        {
            // A boost of 0 leaves length and intensity as they are. Length 2 at half throttle with
            // a boost of 1 gives 2 * 0.5 * 2 = 2; at zero throttle the length is 0, though the
            // particle still exists.
            const float boost = m_boost + 1.0f;
            *instance->getParticleData(0, index) =
                SVec4DF(group.m_particleLength * thruster.m_throttle * boost, m_boost,
                        m_intensityScale * group.m_particleIntensity * boost, group.m_particleOffset);
        }
    }

    void CThrusterComponent::_activateThruster(SThrusterObject& thruster, SThrusterGroupModel& group)
    {
        if (!thruster.m_light)
        {
            CRefPtr<CPointLight> light = m_scene->getResourceManager()->createPointLight();
            light->setSpectrum(CRGBSpectrum(group.m_lightColor.x, group.m_lightColor.y, group.m_lightColor.z));
            light->setIntensity(group.m_lightIntensity);
            light->setRange(group.m_lightRange);
            // The offset runs along the exhaust: position (0,0,-3), direction (0,0,-1) and offset
            // 0.5 put the light at (0,0,-3.5).
            light->setPosition(SVec3DD(thruster.m_position + group.m_lightOffset * thruster.m_direction));
            light->setFadeStart(group.m_fadeStart);
            light->setFadeEnd(group.m_fadeEnd);
            light->m_groupMask = 2;
            thruster.m_light = light;
        }
        if (!thruster.m_particles && group.m_particleSystem && !group.m_useMeshParticles)
        {
            CRefPtr<CParticleSystemInstance> particles = group.m_particleSystem->createInstance(CNameTag());
            particles->m_detachWhenDone = false;
            particles->setPosition(SVec3DD(thruster.m_position));
            particles->setOrientation(thruster.m_orientation);
            // Nothing is emitted until _showParticles has looked at the throttle.
            particles->setSpawnRateScale(0.0f);
            particles->m_groupMask = 2;
            for (std::uint32_t i = 0; i < particles->getEmitterInstanceCount(); ++i)
            {
                CParticleEmitterInstance* emitter = particles->getEmitterInstanceAt(i);
                if (emitter == nullptr)
                {
                    continue;
                }
                // The group can only shorten an emitter's fade distance, never lengthen it.
                emitter->m_fadeDistance = MMin(group.m_rejectionDistance, emitter->m_fadeDistance);
                emitter->m_scale = group.m_sizeScale;
                emitter->m_color = m_particleColor;
                emitter->m_delay = 0.0f;
            }
            thruster.m_particles = particles;
            // The ship's update sets the instance's scales and switches: the entity manager then runs the
            // instance before the ship, on the same worker.
            if (CSceneNode* node = getNode())
            {
                node->addDependency(particles.get());
            }
        }
        if (thruster.m_meshParticle == -1 && group.m_useMeshParticles && group.m_meshParticleInstance)
        {
            CParticleEmitterInstance* emitter = firstEmitter(group.m_meshParticleInstance.get());
            auto* object = static_cast<CObject*>(getNode());
            if (emitter != nullptr && object != nullptr)
            {
                // The index belongs to a pool shared by all ships of the model, so it must be
                // given back through _killParticle and not used after that.
                const std::uint32_t index = emitter->_spawnParticle();
                SParticle& particle = group.m_meshParticleInstance->getParticle(index);
                particle.m_size = group.m_sizeScale * SVec3DF(1.0f, 1.0f, 1.0f);
                // The thruster kills its particle when it goes out: the emitter must not age it away first, or
                // the thruster would place and later kill a slot that is free or another ship's.
                particle.m_flags = static_cast<std::uint16_t>(particle.m_flags | SParticle::ImmortalFlag);
                thruster.m_meshParticle = static_cast<std::int32_t>(index);
                _placeMeshParticle(thruster, group, *object);
            }
        }
    }

    void CThrusterComponent::_leaveObject(CSceneNode* node)
    {
        if (CSceneNode* parent = node->getParent())
        {
            m_scene->requestRemoveChild(parent, node);
        }
        else if (!CThread::isMainThread() && getNode() != nullptr)
        {
            // An add asked for from a worker may still be waiting in the queue: the removal follows it.
            m_scene->requestRemoveChild(getNode(), node);
        }
    }

    // Can be called repeatedly: each effect is tested first and its reference or index cleared
    // last, so a second call does nothing.
    void CThrusterComponent::_deactivateThruster(SThrusterObject& thruster)
    {
        if (thruster.m_light)
        {
            _leaveObject(thruster.m_light.get());
            thruster.m_light = nullptr;
        }
        if (thruster.m_particles)
        {
            if (CSceneNode* node = getNode())
            {
                // Must happen while m_particles still holds the instance; it undoes the dependency
                // added in _activateThruster.
                node->removeDependency(thruster.m_particles.get());
            }
            _leaveObject(thruster.m_particles.get());
            thruster.m_particles = nullptr;
        }
        if (thruster.m_meshParticle != -1)
        {
            CParticleEmitterInstance* emitter =
                firstEmitter(m_model->m_groups[thruster.m_groupIndex].m_meshParticleInstance.get());
            if (emitter != nullptr)
            {
                emitter->_killParticle(static_cast<std::uint32_t>(thruster.m_meshParticle));
            }
            thruster.m_meshParticle = -1;
        }
    }

    void CThrusterComponent::_deactivateAll()
    {
        for (std::uint64_t i = 0; i < m_thrusters.getSize(); ++i)
        {
            _deactivateThruster(m_thrusters[i]);
        }
    }
} // namespace Orvane::Engine
