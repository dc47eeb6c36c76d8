#pragma once

#include "IKernel/Maths/2D/SVec2DF.h"
#include "IKernel/Maths/3D/SBox3DD.h"
#include "IKernel/Maths/3D/SMatrix44F.h"
#include "IKernel/Maths/3D/SVec3DD.h"
#include "IKernel/Maths/3D/SVec4DF.h"
#include "IKernel/Patterns/CRefPtr.h"
#include "IKernel/Resources/Images/C2DImage.h"
#include "IKernel/Types/CArray.h"
#include "IPhysics/Bodies/CPhysicsBody.h"
#include "IPhysics/Mesh/CCollisionMesh.h"
#include "IRenderer/3DRenderer/CRenderMeshInstance.h"
#include "ISceneGraph/Effects/Particles/CParticleEmitterInstance.h"
#include "ISceneGraph/Effects/Particles/CParticleSystemInstance.h"
#include "ISceneGraph/Nodes/CObject.h"
#include "ISceneGraph/Nodes/CSceneNode.h"
#include "ISpace/Scene/CDensityField.h"

#include <cstdint>

namespace Orvane::Engine
{
    class C3DRenderer;
    class CCompiledMaterial;
    class CDensityNode;
    class CPhysicsSpace;
    class CSpaceManager;
    class CTransformNode;
    class CXMLNode;

    struct SAsteroidMesh
    {
        // Size of an entry that has neither mesh.
        static constexpr float EmptySize = 0.01f;

        // A render-mesh instance or a static-mesh instance.
        CRefPtr<CRenderObject> m_mesh;
        // Diagonal of the collision mesh's bounds when there is one, else of the mesh's.
        float m_size = EmptySize;
        // Asteroids shown or queued as meshes with this entry.
        std::int32_t m_useCount = 0;
        CRefPtr<CCollisionMesh> m_collisionMesh;
    };

    struct SAsteroidLevelMesh
    {
        std::uint32_t m_meshID = 0;
        // Weight in the cumulative choice.
        float m_probability = 0.0f;
        float m_minScale = 1.0f;
        float m_maxScale = 1.0f;
    };

    struct SAsteroidLevel
    {
        // Asteroid attempts per node of this depth.
        std::uint32_t m_count = 0;
        CArray<SAsteroidLevelMesh> m_meshes;
    };

    struct SAsteroidRequest
    {
        CDensityNode* m_node = nullptr;
        // Index in the node's asteroid array.
        std::uint32_t m_index = 0;
    };

    struct SAsteroidObject
    {
        static constexpr std::uint32_t NoParticle = 0xFFFFFFFFu;

        // Field frame: the orbit centre, and where the asteroid is now.
        SVec3DD m_basePosition;
        SVec3DD m_position;
        // Unit axis and angle in radians.
        SVec4DF m_spin;
        // Radians per second.
        float m_spinSpeed = 0.0f;
        SMatrix44F m_orbitMatrix;
        SVec2DF m_orbitRadii;
        float m_orbitSpeed = 0.0f;
        float m_orbitPhase = 0.0f;
        float m_scale = 1.0f;
        std::uint32_t m_meshID = 0;
        CRefPtr<CObject> m_object;
        CRefPtr<CPhysicsBody> m_body;
        std::int32_t m_queueIndex = -1;
        std::uint32_t m_impostorParticle = NoParticle;
    };

    // What the field keeps in each node of its tree. Impostor mode: no asteroid has an object, a body or a
    // queue index. Mesh mode: none has an impostor particle.
    struct SAsteroidNodeData
    {
        CArray<SAsteroidObject> m_asteroids;
        CArray<unsigned int> m_dustParticles;
        CArray<unsigned int> m_debrisParticles;
        bool m_impostorMode = true;
    };

    // The asteroids, dust and debris of a planetary ring: a density field whose nodes generate their
    // content from the node id and the field's seed when they come into being and release it when they go,
    // so the ring is the same on every visit. Far asteroids are impostor particles of the field's own
    // particle system; its three emitters never spawn on their own.
    class CAsteroidField : public CDensityField
    {
    public:
        static constexpr std::uint32_t OrbitFlag = 1;
        static constexpr std::uint32_t SpinFlag = 2;
        static constexpr std::uint32_t MaxMeshID = 1024;
        static constexpr std::uint32_t MaxLevels = 64;
        // The only depth level that gets debris, and its attempts per node.
        static constexpr std::uint32_t DebrisLevel = 15;
        static constexpr std::uint32_t DebrisAttempts = 50;

        // The density image's first row gives the radial profile; a missing or empty image is refused.
        // Without a renderer or with emittersWanted false the field has no particle system.
        CAsteroidField(CNameTag name, CScene* scene, CSpaceManager* spaceManager, C2DImage* densityImage,
                       const SBox3DD& rootBox, std::uint32_t maxDepth, CSceneNode* parentNode,
                       CPhysicsSpace* physicsSpace, bool emittersWanted);
        // Releases every node's content first, then the particle system and the tables.
        ~CAsteroidField() override;

        void nodeCreated(CDensityNode* node) override;
        void nodeDestroyed(CDensityNode* node) override;
        // Whether the node's box reaches into the ring's slab.
        bool canSplit(CDensityNode* node) override;
        // Refines around the camera (world), switches nodes between impostors and meshes by distance,
        // animates them on the thread pool (far nodes less often) and serves the mesh queue for 1 ms.
        void update(const SVec3DD& camera, float dt) override;
        // Refines inside a world box only: no time, switching, animation or queue.
        void updateBox(const SBox3DD& box) override;
        // A node's asteroids back to impostor particles; their objects and bodies go.
        virtual void showImpostors(CDensityNode* node);
        // A node's asteroids into mesh mode: queued for objects, impostors killed.
        virtual void requestMeshes(CDensityNode* node);

        // Values of the ring's asteroid-field element, each defaulting to the current value; the cache
        // mode defaults to None.
        virtual void readConfiguration(CXMLNode& element);
        virtual void addAsteroidMesh(std::uint32_t id, CRenderObject* mesh, CCollisionMesh* collisionMesh);
        virtual SAsteroidMesh* getAsteroidMesh(std::uint32_t id);
        // Every asteroid as a mesh, animated every frame; the tree is not refined.
        virtual void updateAll(float dt);

        // The entry of a depth, growing the table to reach it.
        SAsteroidLevel& getLevel(std::uint32_t depth);
        // The probability (0 to 1) that an asteroid exists at a point of the field's frame.
        float density(const SVec3DD& point) const;
        // Where an asteroid is at the field's current time.
        SVec3DD getAsteroidPosition(const SAsteroidObject& asteroid) const;

        // Removes one mesh request; the later ones move down and their asteroids follow.
        void _cancelRequest(std::uint32_t queueIndex);
        // The object (null without a render mesh or for an unknown mesh) and body of one asteroid.
        CRefPtr<CObject> _createAsteroidObject(std::uint32_t meshID, SAsteroidObject& asteroid, const SVec4DF& spin,
                                               float scale, CRefPtr<CPhysicsBody>& body);
        // Moves one asteroid's object and body to where it is now.
        void _updateAsteroidTransform(SAsteroidObject& asteroid);
        // Spin and orbit of every asteroid of one node; touches nothing of other nodes.
        void _animateNode(CDensityNode* node, float dt);
        // Animates every node with data through the thread pool, each when the frame count is a multiple
        // of its period by apparent size from the camera (parent's frame), or every one when not throttled.
        void _animateNodes(const CArray<CDensityNode*>& nodes, const SVec3DD& camera, float dt, bool throttled);

        const CArray<float>& getDensityProfile() const { return m_densityProfile; }
        const CArray<SAsteroidMesh>& getMeshes() const { return m_meshes; }
        const CArray<SAsteroidLevel>& getLevels() const { return m_levels; }
        CArray<SAsteroidRequest>& getRequests() { return m_requests; }
        CParticleSystemInstance* getParticleSystemInstance() const { return m_particleSystemInstance.get(); }
        CParticleEmitterInstance* getDustEmitter() const { return m_dustEmitter.get(); }
        CParticleEmitterInstance* getDebrisEmitter() const { return m_debrisEmitter.get(); }
        CParticleEmitterInstance* getImpostorEmitter() const { return m_impostorEmitter.get(); }
        CSpaceManager* getSpaceManager() const { return m_spaceManager; }
        CPhysicsSpace* getPhysicsSpace() const { return m_physicsSpace; }
        CSceneNode* getParentNode() const { return m_parentNode.get(); }
        C2DImage* getDensityImage() const { return m_densityImage.get(); }

        std::uint32_t m_flags = 0;
        std::uint32_t m_seed = 0;
        std::uint32_t m_meshObjects = 0;
        std::uint32_t m_impostors = 0;
        double m_halfThickness = 10.0;
        double m_innerRadius = 10000.0;
        double m_outerRadius = 12000.0;
        double m_time = 0.0;
        std::uint32_t m_frameCount = 0;
        float m_impostorFactor = 2.5f;
        float m_nearFadeFactor = 0.01f;
        float m_dustIntensity = 3500.0f;
        std::uint32_t m_dustMinLevel = 5;
        std::uint32_t m_dustMaxLevel = 10;
        float m_dustBaseSize = 2.0f;
        bool m_castShadows = true;
        std::uint64_t m_bodyOwnerTag = 0;
        std::uint32_t m_bodyRayMask = 0;

    private:
        // The radial profile at a point's ring coordinate u in [0, 1].
        float _profileAt(double u) const;
        // The clump factor in [0, 1] of the value noise in the ring plane.
        static float _clumpFactor(const SVec3DD& point);
        bool _reachesSlab(const SBox3DD& box) const;
        // A particle of one of the field's emitters at a point, with its per-particle data.
        std::uint32_t _spawn(CParticleEmitterInstance& emitter, const SVec3DD& position, float size,
                             const SVec4DF& data, bool randomAlignment);
        void _releaseNodeData(CDensityNode* node, SAsteroidNodeData* data);
        // Takes an asteroid's object out of the scene and its body out of the physics space.
        void _dropMesh(SAsteroidObject& asteroid);
        // Creates objects for queued asteroids until the budget is spent (at least one).
        void _serveQueue();
        // Brings the parent's transform up to date; its world matrix, identity without a transform parent.
        SMatrix44D _updateParentTransform();
        // The parent when it is a transform node.
        CTransformNode* _transformParent() const;
        // The asteroid where it is now; its object and body follow.
        void _placeAsteroid(SAsteroidObject& asteroid, const SMatrix44D& world) const;

        CSpaceManager* m_spaceManager;
        CPhysicsSpace* m_physicsSpace;
        CRefPtr<C2DImage> m_densityImage;
        CArray<float> m_densityProfile;
        CArray<SAsteroidMesh> m_meshes;
        CRefPtr<CSceneNode> m_parentNode;
        CArray<SAsteroidRequest> m_requests;
        CRefPtr<CParticleSystemInstance> m_particleSystemInstance;
        CRefPtr<CParticleEmitterInstance> m_dustEmitter;
        CRefPtr<CParticleEmitterInstance> m_debrisEmitter;
        CRefPtr<CParticleEmitterInstance> m_impostorEmitter;
        CArray<SAsteroidLevel> m_levels;
        bool m_emittersWanted;
    };

    // The ring dust's particle material: a sprite tinted by the ring map at the particle's radial position,
    // fading in with distance and out towards the edge of its node's range; "ringParams" carries the
    // intensity and near-fade rate. Null when compilation yields nothing.
    CRefPtr<CCompiledMaterial> createAsteroidDustMaterial(CNameTag name, C3DRenderer* renderer, CNameTag diffuseName,
                                                          CNameTag ringColorName);
    // The lit rock sprite of debris and impostors, one cell of a sprite sheet, fading out with distance.
    CRefPtr<CCompiledMaterial> createAsteroidDebrisMaterial(C3DRenderer* renderer, CNameTag diffuseName,
                                                            CNameTag normalMapName);
} // namespace Orvane::Engine
