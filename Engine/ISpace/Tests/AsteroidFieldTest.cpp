/*
 * Tests a ring-shaped asteroid field built on an octree of density nodes. The helpers make a
 * one-row alpha image and a field over it, then split the tree around a point, so that nodes fill
 * with seeded asteroids, dust and debris that the tests read straight from the node data. From
 * there the updates switch nodes between impostor particles and meshes, queue the mesh asteroids,
 * and serve that queue into scene objects and physics bodies. Tests and helpers share the
 * fixture's scene, parent node and physics space pointer, and that pointer must be set before a
 * field is made. A field has to be gone before the fixture tears down the scene and the space it
 * works in.
 */
#include "IKernel/Debugging/CException.h"
#include "IKernel/Entities/CEntityManager.h"
#include "IKernel/IKernel.h"
#include "IKernel/Resources/CXML.h"
#include "IKernel/Resources/CXMLNode.h"
#include "IKernel/Resources/Images/C2DImage.h"
#include "IKernel/Resources/Images/CImageManager.h"
#include "IKernel/Resources/Procedural/Noise.h"
#include "IKernel/Tests/LogCapture.h"
#include "IRenderer/3DRenderer/CRenderMesh.h"
#include "IRenderer/TestSupport/CRecordingRenderer.h"
#include "IRenderer/TestSupport/ExceptionMessage.h"
#include "ISceneGraph/CResourceManager.h"
#include "ISceneGraph/CScene.h"
#include "ISceneGraph/Effects/Particles/CParticleEmitter.h"
#include "ISceneGraph/Effects/Particles/CParticleSystem.h"
#include "ISceneGraph/Effects/Particles/SParticle.h"
#include "ISceneGraph/Nodes/CTransformNode.h"
#include "ISpace/CSpaceManager.h"
#include "ISpace/Fields/CAsteroidField.h"
#include "ISpace/Fields/CRingFieldMap.h"
#include "ISpace/Scene/CDensityNode.h"
#include "IPhysics/Mesh/CPhysicsCollisionMeshInstance.h"
#include "IPhysics/TestSupport/CTestPhysics.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <thread>
#include <vector>

using namespace Orvane::Engine;

namespace
{
    // A ring of radii 10000 to 12000 and half thickness 10 inside a cube of half-size 12000.
    const SBox3DD RingBox(SVec3DD(-12000.0, -12000.0, -12000.0), SVec3DD(12000.0, 12000.0, 12000.0));
    // A point in the ring plane, inside the radial range.
    const SVec3DD RingPoint(11000.0, 0.3, 17.0);

    // Fixture with a kernel, a recording renderer, a scene, a space manager and the transform node
    // that fields hang from. It uses no physics: m_space stays null here, so fields made by this
    // class alone get no space to put bodies in.
    class AsteroidFieldTest : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            // The kernel comes first, because the scene, the resource manager and the image
            // manager used below and in the helpers belong to an installed engine. The scene then
            // needs the renderer, the space manager needs the scene, and the parent node comes
            // from the scene's own resource manager.
            IKernel::install();
            m_renderer = new Testing::CRecordingRenderer();
            m_renderer->init();
            m_scene = CRefPtr<CScene>::adopt(new CScene(CNameTag("RingScene"), m_renderer, &m_entities));
            m_manager = CRefPtr<CSpaceManager>::adopt(new CSpaceManager(m_scene.get()));
            m_parent = m_scene->getResourceManager()->createTransformNode(CNameTag("Ring"));
        }

        void TearDown() override
        {
            // Teardown runs in the reverse order of SetUp: the node, the manager and the scene
            // drop their references while the renderer still exists, and the kernel is uninstalled
            // last.
            m_parent = nullptr;
            m_manager = nullptr;
            m_scene = nullptr;
            m_renderer->release();
            IKernel::uninstall();
        }

        // One row of the given alpha bytes, R8G8B8A8.
        static CRefPtr<C2DImage> profileImage(const std::vector<std::uint8_t>& alphas)
        {
            // Colour stays zero, since the tests look only at what the field makes of alpha. Byte
            // i * 4 + 3 is the alpha of pixel i, so three alphas end up in bytes 3, 7 and 11.
            std::vector<std::uint8_t> pixels(alphas.size() * 4, 0);
            for (std::size_t i = 0; i < alphas.size(); ++i)
            {
                pixels[i * 4 + 3] = alphas[i];
            }
            return CImageManager::getInstance()->create2D(CNameTag(), static_cast<std::uint32_t>(alphas.size()), 1,
                                                          28, pixels.data(), 1, 1);
        }

        // A collision mesh whose bounds are (0, 0, 0) to (3, 4, 12): diagonal 13.
        static CRefPtr<CCollisionMesh> rockMesh()
        {
            auto mesh = CRefPtr<CCollisionMesh>::adopt(new CCollisionMesh(CNameTag()));
            // The second vertex sets the x and y extent and the third the z extent, so the
            // diagonal is sqrt(9 + 16 + 144) = 13. The tests compare an entry's m_size with this
            // value.
            mesh->setVertex(CCollisionMesh::AppendIndex, SVec3DF(0.0f, 0.0f, 0.0f));
            mesh->setVertex(CCollisionMesh::AppendIndex, SVec3DF(3.0f, 4.0f, 0.0f));
            mesh->setVertex(CCollisionMesh::AppendIndex, SVec3DF(0.0f, 0.0f, 12.0f));
            for (std::uint32_t index : {0u, 1u, 2u})
            {
                mesh->setIndex(CCollisionMesh::AppendIndex, index);
            }
            return mesh;
        }

        // Makes a field over RingBox under the fixture's parent node. The manager hands it back
        // through the reference argument. The image may be null, which one test uses to provoke
        // the exception.
        CRefPtr<CAsteroidField> makeField(C2DImage* image, bool emitters = true, std::uint32_t maxDepth = 20)
        {
            CRefPtr<CAsteroidField> field;
            m_manager->createAsteroidField(field, CNameTag("Asteroids"), image, RingBox,
                                           static_cast<std::int32_t>(maxDepth), m_parent.get(), m_space, emitters);
            // A fixed seed makes the random content of the nodes repeatable from run to run. It
            // has to be set before the first split, because a node draws its content while it is
            // being built.
            field->m_seed = 1234;
            return field;
        }

        // An opaque ring with two meshes and asteroid levels 0 to 16.
        CRefPtr<CAsteroidField> makeFilledField(bool emitters = true, std::uint32_t maxDepth = 20)
        {
            // The fixture holds the image, so it outlives this call whether or not the field keeps
            // a reference of its own.
            m_opaque = profileImage(std::vector<std::uint8_t>(64, 255));
            CRefPtr<CAsteroidField> field = makeField(m_opaque.get(), emitters, maxDepth);
            field->addAsteroidMesh(0, nullptr, rockMesh().get());
            field->addAsteroidMesh(1, nullptr, rockMesh().get());
            // Level 16 is the last one with an entry. A node at level 17 therefore gets no data,
            // which one of the tests relies on.
            for (std::uint32_t depth = 0; depth <= 16; ++depth)
            {
                SAsteroidLevel& level = field->getLevel(depth);
                level.m_count = 40;
                // The two scale ranges do not overlap, so the scale of an asteroid shows which
                // mesh it was drawn for. The probabilities add up to 1, so both meshes get chosen.
                level.m_meshes.add(SAsteroidLevelMesh{0, 0.5f, 1.0f, 2.0f});
                level.m_meshes.add(SAsteroidLevelMesh{1, 0.5f, 3.0f, 4.0f});
            }
            return field;
        }

        // Splits the nodes holding the point down to the level and returns the node there.
        static CDensityNode* descend(CAsteroidField& field, const SVec3DD& point, std::uint32_t level)
        {
            CDensityNode* node = field.getRoot();
            while (node->getLevel() < level)
            {
                // A node that is already split is left alone, so several descents can share
                // ancestors without rebuilding what an earlier one made.
                if (!node->isSplit())
                {
                    // A split makes all the children, so the siblings along the path are filled as
                    // well. Counters kept for the whole field are therefore at least as large as
                    // those of the node returned.
                    node->split();
                }
                const SVec3DD centre = node->getBox().getCenter();
                // Bit 0 of the child number is x, bit 1 is z and bit 2 is y; a point on the centre
                // plane belongs to the upper side. For RingPoint the root's centre is the origin,
                // which gives 1 + 2 + 4 = 7. The next centre is (6000, 6000, 6000), where only x
                // is above, which gives 1.
                const std::uint32_t k = (point.x >= centre.x ? 1u : 0u) | (point.z >= centre.z ? 2u : 0u) |
                                        (point.y >= centre.y ? 4u : 0u);
                node = node->getChild(k);
            }
            return node;
        }

        // Null for a node without data. The cast is unchecked and holds because the nodes of an
        // asteroid field carry no other type of data.
        static SAsteroidNodeData* dataOf(CDensityNode* node)
        {
            return static_cast<SAsteroidNodeData*>(node->getNodeData());
        }

        // Declared first and so destroyed last: the scene is given its address and must not
        // outlive it.
        CEntityManager m_entities{1};
        // A raw pointer that stands for one reference, given back by release() in TearDown.
        Testing::CRecordingRenderer* m_renderer = nullptr;
        CRefPtr<CScene> m_scene;
        CRefPtr<CSpaceManager> m_manager;
        CRefPtr<CTransformNode> m_parent;
        CRefPtr<C2DImage> m_opaque;
        // The physics space new fields get; none unless a test sets one.
        CPhysicsSpace* m_space = nullptr;
    };

    // A world whose mesh bodies take longer to make than the queue's budget.
    class CSlowMeshPhysics : public CTestPhysics
    {
    public:
        CPhysicsBody* _createMeshBody(CPhysicsCollisionMeshInstance* instance, std::uint32_t flags) override
        {
            // sleep_for waits at least the time given, so a single body already uses up the 1 ms
            // an update may spend on creation, whatever the speed of the machine.
            std::this_thread::sleep_for(std::chrono::microseconds(1200));
            return CTestPhysics::_createMeshBody(instance, flags);
        }
    };

    // The level of detail with a physics world: a space for the fields and the mesh tables to fill.
    class AsteroidLevelOfDetailTest : public AsteroidFieldTest
    {
    protected:
        // The base fixture goes first, as the meshes made here need the kernel. Setting m_space at
        // the end makes the inherited helpers create fields with a physics space.
        void SetUp() override
        {
            AsteroidFieldTest::SetUp();
            m_world->makeDefaultMaterial();
            m_physicsSpace = CRefPtr<CPhysicsSpace>::adopt(m_world->createSpace());
            m_space = m_physicsSpace.get();
            // The bounds measure 2 by 3 by 6, a diagonal of sqrt(4 + 9 + 36) = 7, and the sphere
            // of radius 3.5 around their centre encloses them. This differs from the collision
            // mesh's 13, so a test can tell which of the two set a size.
            m_rock = CRefPtr<CRenderMesh>::adopt(new CRenderMesh(
                CNameTag(), nullptr, nullptr, SBox3DD(SVec3DD(0.0, 0.0, 0.0), SVec3DD(2.0, 3.0, 6.0)),
                SSphere3DD(SVec3DD(1.0, 1.5, 3.0), 3.5), 0, 0));
            m_rockInstance = CRefPtr<CRenderMeshInstance>::adopt(new CRenderMeshInstance(CNameTag(), nullptr, m_rock.get()));
        }

        void TearDown() override
        {
            // A step may still be running on the world's own task, so it is finished before the
            // space is let go.
            m_world->completeStep();
            m_rockInstance = nullptr;
            m_rock = nullptr;
            // The borrowed pointer is cleared before the reference that keeps the space alive.
            m_space = nullptr;
            m_physicsSpace = nullptr;
            AsteroidFieldTest::TearDown();
        }

        // A filled field whose meshes are the given entries (render mesh, collision mesh), its tree kept
        // while the camera is away.
        CRefPtr<CAsteroidField> makeMeshField(bool renderMesh, bool collisionMesh, std::uint32_t maxDepth = 20)
        {
            // The entries for meshes 0 and 1 that makeFilledField added are set again here, while
            // its levels, counts and scales stay as they are.
            CRefPtr<CAsteroidField> field = makeFilledField(true, maxDepth);
            for (std::uint32_t id : {0u, 1u})
            {
                field->addAsteroidMesh(id, renderMesh ? m_rockInstance.get() : nullptr,
                                       collisionMesh ? rockMesh().get() : nullptr);
            }
            // Nodes split by hand would otherwise be merged by an update whose camera is
            // elsewhere, leaving the tests with dangling node pointers. A cache time of 1e9
            // seconds outlasts the time that a test passes in.
            field->m_cacheMode = CDensityField::CacheTime;
            field->m_cacheTime = 1e9f;
            return field;
        }

        // Serves the whole queue.
        static void drain(CAsteroidField& field)
        {
            // The limit turns a queue that has stopped shrinking into a failed assertion instead
            // of an endless loop. A zero time step lets the requests be served without moving the
            // asteroids on.
            for (int i = 0; i < 10000 && !field.getRequests().isEmpty(); ++i)
            {
                field.updateAll(0.0f);
            }
            // A fatal assertion leaves only this helper, so the calling test carries on after a
            // failure here.
            ASSERT_TRUE(field.getRequests().isEmpty());
        }

        // Every queued asteroid's index is its place in the queue.
        static void expectQueueNumbered(CAsteroidField& field)
        {
            // A request names a node and an index into its asteroids, and the asteroid holds the
            // way back in m_queueIndex. Cancelling goes through that number, so one that is out of
            // date would remove somebody else's request.
            CArray<SAsteroidRequest>& requests = field.getRequests();
            for (std::uint64_t i = 0; i < requests.getSize(); ++i)
            {
                ASSERT_NE(dataOf(requests[i].m_node), nullptr) << i;
                EXPECT_EQ(dataOf(requests[i].m_node)->m_asteroids[requests[i].m_index].m_queueIndex,
                          static_cast<std::int32_t>(i));
            }
        }

        // The pool can hold null slots, so its size is not the number of bodies. The count is
        // taken from the fixture's own space even when m_space points elsewhere or is null.
        std::uint32_t bodiesInSpace() const
        {
            std::uint32_t count = 0;
            const CPool<CPhysicsBody*>& bodies = m_physicsSpace->getBodies();
            for (std::uint64_t i = 0; i < bodies.getSize(); ++i)
            {
                count += bodies[i] != nullptr ? 1 : 0;
            }
            return count;
        }

        // Made together with the fixture object, before SetUp runs, and declared ahead of the
        // space and the meshes so that it is destroyed after them.
        CRefPtr<CTestPhysics> m_world = CRefPtr<CTestPhysics>::adopt(new CTestPhysics());
        CRefPtr<CPhysicsSpace> m_physicsSpace;
        CRefPtr<CRenderMesh> m_rock;
        CRefPtr<CRenderMeshInstance> m_rockInstance;
    };
} // namespace

TEST_F(AsteroidFieldTest, ConstructionMakesTheSilentEmittersAndTheProfile)
{
    // The profile gets one entry per pixel, the square of alpha / 255: 51 becomes 0.2 * 0.2 =
    // 0.04, and 128 becomes about 0.252. The ends 0 and 255 are exact, so they are compared
    // without tolerance.
    CRefPtr<C2DImage> image = profileImage({0, 51, 255, 128});
    CRefPtr<CAsteroidField> field = makeField(image.get());
    EXPECT_EQ(field->getSpaceManager(), m_manager.get());
    // The root is created without data, since no level has been configured yet.
    EXPECT_EQ(field->getRoot()->getNodeData(), nullptr);
    EXPECT_EQ(field->m_splitFactor, 3.0f);
    EXPECT_EQ(field->m_halfThickness, 10.0);
    EXPECT_EQ(field->m_innerRadius, 10000.0);
    EXPECT_EQ(field->m_outerRadius, 12000.0);
    EXPECT_EQ(field->m_impostorFactor, 2.5f);
    EXPECT_EQ(field->m_dustMinLevel, 5u);
    EXPECT_EQ(field->m_dustMaxLevel, 10u);
    const CArray<float>& profile = field->getDensityProfile();
    ASSERT_EQ(profile.getSize(), 4u);
    EXPECT_EQ(profile[0], 0.0f);
    EXPECT_FLOAT_EQ(profile[1], 0.04f);
    EXPECT_EQ(profile[2], 1.0f);
    EXPECT_FLOAT_EQ(profile[3], (128.0f / 255.0f) * (128.0f / 255.0f));

    CParticleSystemInstance* instance = field->getParticleSystemInstance();
    ASSERT_NE(instance, nullptr);
    EXPECT_EQ(instance->getParent(), m_parent.get());
    EXPECT_FALSE(instance->getSystem()->m_tracksAtmosphere);
    const char* names[3] = {"DustParticleEmitter", "DebrisParticleEmitter", "ImpostorParticleEmitter"};
    CParticleEmitterInstance* emitters[3] = {field->getDustEmitter(), field->getDebrisEmitter(),
                                             field->getImpostorEmitter()};
    for (int k = 0; k < 3; ++k)
    {
        ASSERT_NE(emitters[k], nullptr);
        EXPECT_EQ(emitters[k]->m_state, 2);
        const CParticleEmitter* emitter = emitters[k]->getEmitter();
        EXPECT_EQ(emitter->m_emitterName, CNameTag(names[k]));
        EXPECT_FALSE(emitter->m_sorting);
        // The spawn rate and lifetime curves are zero because the field places its particles
        // itself, node by node. An emitter that also spawned on its own would add particles that
        // no node owns or releases.
        EXPECT_EQ(emitter->m_spawnRate.getValue(0.5f), 0.0f);
        EXPECT_EQ(emitter->m_lifeTime.getValue(0.5f), 0.0f);
        EXPECT_EQ(emitter->m_lifeTimeVar.getValue(1.0f), 0.0f);
    }
    // Nothing spawns on its own.
    instance->update(1.0f);
    EXPECT_EQ(instance->getLiveParticleCount(), 0u);

    // This extra reference keeps the instance alive after the field, which shows that the field
    // detaches it from the parent node rather than leaving it in the scene.
    CRefPtr<CParticleSystemInstance> kept(instance);
    field = nullptr;
    EXPECT_EQ(kept->getParent(), nullptr);

    // Without the flag, or without a renderer, there is no particle system.
    EXPECT_EQ(makeField(image.get(), false)->getParticleSystemInstance(), nullptr);
    // A second scene, this one with a null renderer. The emitter flag is true in the call below,
    // so the missing renderer alone is what leaves the field without emitters.
    CEntityManager entities{1};
    auto bare = CRefPtr<CScene>::adopt(new CScene(CNameTag("Bare"), nullptr, &entities));
    auto bareManager = CRefPtr<CSpaceManager>::adopt(new CSpaceManager(bare.get()));
    CRefPtr<CAsteroidField> bareField;
    bareManager->createAsteroidField(bareField, CNameTag(), image.get(), RingBox, 10, nullptr, nullptr, true);
    EXPECT_EQ(bareField->getImpostorEmitter(), nullptr);

    // messageOf runs the lambda and returns the text of the exception thrown in it, so the exact
    // message is part of what is checked.
    EXPECT_EQ(Testing::messageOf([&] { makeField(nullptr); }),
              "Asteroid field density image is missing or empty\n");
}

TEST_F(AsteroidFieldTest, DensityFollowsRadiusHeightAndProfile)
{
    CRefPtr<C2DImage> opaque = profileImage(std::vector<std::uint8_t>(16, 255));
    CRefPtr<CAsteroidField> field = makeField(opaque.get());
    // The expected value repeats the field's formula at a place where the other factors are 1:
    // alpha is opaque and the height is 0. The noise is sampled at position * 0.002, here (20, 0,
    // 0), and moved from -1..1 to 0..1.
    const double noise = std::clamp(valueNoise(SVec3DD(10000.0, 0.0, 0.0).scaled(0.002)) * 0.5 + 0.5, 0.0, 1.0);
    EXPECT_FLOAT_EQ(field->density(SVec3DD(10000.0, 0.0, 0.0)), static_cast<float>(noise));
    EXPECT_GT(field->density(SVec3DD(10000.0, 0.0, 0.0)), 0.0f);
    // The inner radius belongs to the ring and the outer one does not: 10000 has density, 12000
    // has none. The height limit is exclusive as well, so y = 10 already gives zero.
    EXPECT_EQ(field->density(SVec3DD(12000.0, 0.0, 0.0)), 0.0f);
    EXPECT_EQ(field->density(SVec3DD(9999.0, 0.0, 0.0)), 0.0f);
    EXPECT_EQ(field->density(SVec3DD(0.0, 10.0, 11000.0)), 0.0f);
    EXPECT_EQ(field->density(SVec3DD(0.0, -10.5, 11000.0)), 0.0f);
    // Half way up the slab keeps three quarters.
    EXPECT_NEAR(field->density(SVec3DD(0.0, 5.0, 11000.0)) / field->density(SVec3DD(0.0, 0.0, 11000.0)), 0.75,
                1e-6);

    // A faint profile (8 / 255 squared, below 0.001) skips the noise; a one-pixel map is the same everywhere.
    CRefPtr<C2DImage> faint = profileImage({8});
    CRefPtr<CAsteroidField> thin = makeField(faint.get());
    // About 0.000984. The points lie in the ring plane, where height takes nothing away, so the
    // density equals the profile value exactly.
    const float expected = (8.0f / 255.0f) * (8.0f / 255.0f);
    for (double r : {10000.0, 10500.0, 11999.0})
    {
        EXPECT_EQ(thin->density(SVec3DD(0.0, 0.0, r)), expected) << r;
    }

    // A ring map generated here: the profile comes from its alpha, gaps included.
    CRefPtr<CRingFieldMap> map;
    m_manager->createRingFieldMap(map, 256, 4, 1, 0.95f, 0.95f, 0.1f);
    map->generate(CString(), 9);
    CRefPtr<CAsteroidField> ringed = makeField(map->getImage());
    int empty = 0, full = 0;
    for (int i = 0; i < 256; ++i)
    {
        // The fourth byte of pixel i in the first row of the map, which is the row the radius runs
        // along.
        const std::uint8_t alpha = map->getImage()->getPixels()[i * 4 + 3];
        // The radius at the centre of pixel i, so that neighbouring pixels do not mix in and a gap
        // has to give exactly zero. Pixel 0 is tested at 10003.90625 and pixel 255 at 11996.09375.
        const double r = 10000.0 + 2000.0 * (i + 0.5) / 256.0;
        const float d = ringed->density(SVec3DD(r, 0.0, 0.0));
        if (alpha == 0)
        {
            EXPECT_EQ(d, 0.0f) << i;
            ++empty;
        }
        else
        {
            // The noise factor is at most 1, so the squared alpha is an upper bound; the small
            // extra allows for float rounding. The noise may also bring a visible pixel down to
            // zero, so non-zero densities are counted instead of being demanded for each pixel.
            EXPECT_LE(d, (alpha / 255.0f) * (alpha / 255.0f) + 1e-6f) << i;
            full += d > 0.0f ? 1 : 0;
        }
    }
    EXPECT_GT(full, 0);
}

TEST_F(AsteroidFieldTest, ConfigurationMeshesAndLevels)
{
    // Capturing starts before the field is made, so that the failed check provoked further down
    // can be found in the text.
    Testing::CLogCapture log;
    CRefPtr<C2DImage> image = profileImage({255});
    CRefPtr<CAsteroidField> field = makeField(image.get());
    // The mixed case of the mode shows that its name is compared without regard to case.
    const char* full = "<AsteroidField ImpostorFactor=\"3.5\"><Dust Intensity=\"100\" NearFadeFactor=\"0.5\" "
                       "MinLevel=\"3\" MaxLevel=\"7\" BaseSize=\"4\"/><Cache><Mode>tIMe</Mode><Time>2.5</Time>"
                       "</Cache></AsteroidField>";
    CXML document(full, static_cast<std::uint32_t>(std::strlen(full)));
    field->readConfiguration(*document.getRoot());
    EXPECT_EQ(field->m_impostorFactor, 3.5f);
    EXPECT_EQ(field->m_dustIntensity, 100.0f);
    EXPECT_EQ(field->m_nearFadeFactor, 0.5f);
    EXPECT_EQ(field->m_dustMinLevel, 3u);
    EXPECT_EQ(field->m_dustMaxLevel, 7u);
    EXPECT_EQ(field->m_dustBaseSize, 4.0f);
    EXPECT_EQ(field->m_cacheMode, CDensityField::CacheTime);
    EXPECT_EQ(field->m_cacheTime, 2.5f);

    // Without Dust and Cache: the dust stays, the mode goes back to None, the time stays.
    const char* bare = "<AsteroidField><Cache><Mode>Sometimes</Mode></Cache></AsteroidField>";
    // The mode text here matches no known mode and reads as None. There is no Time element, so the
    // 2.5 read earlier remains.
    CXML other(bare, static_cast<std::uint32_t>(std::strlen(bare)));
    field->readConfiguration(*other.getRoot());
    EXPECT_EQ(field->m_dustMinLevel, 3u);
    EXPECT_EQ(field->m_dustBaseSize, 4.0f);
    EXPECT_EQ(field->m_cacheMode, CDensityField::CacheNone);
    EXPECT_EQ(field->m_cacheTime, 2.5f);

    // Mesh 5 on an empty table: 0 to 4 are empty entries.
    field->addAsteroidMesh(5, nullptr, rockMesh().get());
    // The table grows to the highest id plus one. The gaps get the default entry of size 0.01
    // without meshes, so looking one up is valid and does not throw.
    ASSERT_EQ(field->getMeshes().getSize(), 6u);
    for (std::uint32_t id = 0; id < 5; ++id)
    {
        EXPECT_EQ(field->getAsteroidMesh(id)->m_size, 0.01f);
        EXPECT_EQ(field->getAsteroidMesh(id)->m_collisionMesh, nullptr);
    }
    EXPECT_FLOAT_EQ(field->getAsteroidMesh(5)->m_size, 13.0f);
    // Adding an id again replaces the whole entry, including its use count. That count says how
    // many asteroids show the mesh, so an entry should not be replaced while asteroids use it.
    field->getAsteroidMesh(5)->m_useCount = 3;
    field->addAsteroidMesh(5, nullptr, rockMesh().get());
    EXPECT_EQ(field->getAsteroidMesh(5)->m_useCount, 0);
    // The id is checked before the table grows, so a refused call leaves the size at 6.
    EXPECT_EQ(Testing::messageOf([&] { field->addAsteroidMesh(1024, nullptr, rockMesh().get()); }),
              "Invalid asteroid mesh ID\n");
    EXPECT_EQ(field->getMeshes().getSize(), 6u);
    // Id 6 equals the size of the table, the first one past its end.
    EXPECT_EQ(Testing::messageOf([&] { field->getAsteroidMesh(6); }), "Invalid mesh ID\n");
    // A render mesh alone gives its own diagonal; beside a collision mesh the collision mesh's counts.
    auto renderMesh = CRefPtr<CRenderMesh>::adopt(new CRenderMesh(
        CNameTag(), nullptr, nullptr, SBox3DD(SVec3DD(0.0, 0.0, 0.0), SVec3DD(2.0, 3.0, 6.0)),
        SSphere3DD(SVec3DD(1.0, 1.5, 3.0), 3.5), 0, 0));
    auto rock = CRefPtr<CRenderMeshInstance>::adopt(new CRenderMeshInstance(CNameTag(), nullptr, renderMesh.get()));
    field->addAsteroidMesh(3, rock.get(), nullptr);
    // sqrt(4 + 9 + 36) = 7, from the bounds of the render mesh.
    EXPECT_FLOAT_EQ(field->getAsteroidMesh(3)->m_size, 7.0f);
    EXPECT_EQ(field->getAsteroidMesh(3)->m_mesh, rock.get());
    field->addAsteroidMesh(4, rock.get(), rockMesh().get());
    EXPECT_FLOAT_EQ(field->getAsteroidMesh(4)->m_size, 13.0f);
    // With neither mesh the call does not throw: the failed condition goes to the log and the
    // entry keeps its default size.
    field->addAsteroidMesh(2, nullptr, nullptr);
    EXPECT_NE(log.read().find("mesh != nullptr || colMesh != nullptr"), std::string::npos);
    EXPECT_EQ(field->getAsteroidMesh(2)->m_size, 0.01f);

    // Asking for a level creates it and the ones below it, here 0 to 10, with a count of 0 and no
    // meshes. As in the mesh table, an index that is refused leaves the size alone.
    field->getLevel(10);
    ASSERT_EQ(field->getLevels().getSize(), 11u);
    EXPECT_EQ(field->getLevels()[7].m_count, 0u);
    EXPECT_EQ(field->getLevels()[10].m_meshes.getSize(), 0u);
    EXPECT_EQ(Testing::messageOf([&] { field->getLevel(64); }), "Invalid depth level\n");
    EXPECT_EQ(field->getLevels().getSize(), 11u);

    // Splitting is for nodes reaching into the slab.
    CDensityNode* root = field->getRoot();
    EXPECT_TRUE(field->canSplit(root));
    root->split();
    // Child 4 is the upper half in y and the lower in x and z. Its box starts at y = 0, so it
    // still reaches into the slab.
    EXPECT_TRUE(field->canSplit(root->getChild(4)));
    // At level 2 this node covers y from 6000 to 12000, far above the half thickness of 10, so
    // refining it could not produce anything.
    CDensityNode* above = descend(*field, SVec3DD(11000.0, 9000.0, 0.0), 2);
    EXPECT_FALSE(field->canSplit(above));
    EXPECT_EQ(above->getNodeData(), nullptr);
}

// Checks what a fresh node holds at levels on both sides of the dust and debris ranges, then that
// releasing the tree brings the counts back to zero.
TEST_F(AsteroidFieldTest, NodesFillWithSeededAsteroidsDustAndDebris)
{
    CRefPtr<CAsteroidField> field = makeFilledField();
    CParticleSystemInstance* instance = field->getParticleSystemInstance();
    std::uint32_t asteroidsSeen = 0;
    // Dust is made on levels 5 to 10, so 4, 5, 10 and 11 test both edges of that range and 8 its
    // middle. Level 15 is the one in this list that also has debris.
    for (std::uint32_t depth : {4u, 5u, 8u, 10u, 11u, 15u})
    {
        CDensityNode* node = descend(*field, RingPoint, depth);
        SAsteroidNodeData* data = dataOf(node);
        ASSERT_NE(data, nullptr) << depth;
        EXPECT_TRUE(data->m_impostorMode);
        const SBox3DD& box = node->getBox();
        // The box diagonal times the split factor 3 times 0.75. At level 8 the box side is 24000 /
        // 256 = 93.75 and the diagonal about 162.4, so g is about 365.4. The particle stream and
        // the dust's texture rectangle are both expected to carry it.
        const float g = static_cast<float>((box.max - box.min).length()) * 3.0f * 0.75f;
        // Shallow nodes are far thicker than the slab and mostly miss it.
        if (depth >= 11)
        {
            ASSERT_FALSE(data->m_asteroids.isEmpty()) << depth;
        }
        // One mesh is chosen per node, not per asteroid, so the first asteroid decides what the
        // others must have.
        const std::uint32_t meshID = data->m_asteroids.isEmpty() ? 0 : data->m_asteroids[0].m_meshID;
        const float minScale = meshID == 0 ? 1.0f : 3.0f, maxScale = minScale + 1.0f;
        for (std::uint64_t i = 0; i < data->m_asteroids.getSize(); ++i)
        {
            const SAsteroidObject& asteroid = data->m_asteroids[i];
            EXPECT_EQ(asteroid.m_meshID, meshID);
            // A scale is one of the two ends of the level's range, not a value in between: mesh 0
            // gives 1 or 2, mesh 1 gives 3 or 4.
            EXPECT_TRUE(asteroid.m_scale == minScale || asteroid.m_scale == maxScale);
            EXPECT_EQ(asteroid.m_position.x, asteroid.m_basePosition.x);
            // -1 stands for an asteroid that is not in the request queue.
            EXPECT_EQ(asteroid.m_queueIndex, -1);
            EXPECT_GE(asteroid.m_basePosition.y, box.min.y);
            EXPECT_LE(asteroid.m_basePosition.y, box.max.y);
            // Places with a density of 0.0001 or less get no asteroid, so a node can hold fewer
            // than the level's count.
            EXPECT_GT(field->density(asteroid.m_basePosition), 0.0001f);
            const SParticle& particle = instance->getParticle(asteroid.m_impostorParticle);
            EXPECT_EQ(particle.m_position.x, asteroid.m_basePosition.x);
            EXPECT_EQ(particle.m_position.z, asteroid.m_basePosition.z);
            EXPECT_FLOAT_EQ(particle.m_size.x, 0.001f * asteroid.m_scale);
            const SVec4DF* stream = instance->getParticleData(0, asteroid.m_impostorParticle);
            EXPECT_FLOAT_EQ(stream->x, g);
            EXPECT_FLOAT_EQ(stream->y, 1.0f / g);
            EXPECT_FLOAT_EQ(stream->z, 0.02f * g);
            EXPECT_EQ(stream->w, 0.0f);
        }
        asteroidsSeen += static_cast<std::uint32_t>(data->m_asteroids.getSize());

        // An opaque ring passes every dust attempt (unless the noise is at its very bottom).
        const std::uint64_t dust = data->m_dustParticles.getSize();
        if (depth >= 5 && depth <= 10)
        {
            // Level 5 gives 20 particles, level 8 gives 32 and level 10 gives 40.
            EXPECT_EQ(dust, 20u + 4u * (depth - 5)) << depth;
            // Each level up from 10 makes the dust 1.65 times larger to cover the bigger boxes: 2
            // at level 10, about 5.4 at level 8 and 24.5 at level 5.
            const float size = 2.0f * std::pow(1.65f, static_cast<float>(10 - depth));
            for (std::uint64_t i = 0; i < dust; ++i)
            {
                const SParticle& particle = instance->getParticle(data->m_dustParticles[i]);
                EXPECT_FLOAT_EQ(particle.m_size.y, size);
                // A level 5 box is 750 high, so this holds only because dust is placed inside the
                // slab and not anywhere in the box.
                EXPECT_LE(std::fabs(particle.m_position.y), 10.0);
                EXPECT_FLOAT_EQ(particle.m_texRect.x, g);
                EXPECT_NEAR(particle.m_alignDir.length(), 1.0f, 1e-5f);
                const double r = std::hypot(particle.m_position.x, particle.m_position.z);
                // The fourth stream value is the distance from the inner edge as a fraction of the
                // ring's width: a radius of 11000 gives 0.5.
                EXPECT_NEAR(instance->getParticleData(0, data->m_dustParticles[i])->w, (r - 10000.0) / 2000.0, 1e-5);
            }
        }
        else
        {
            EXPECT_EQ(dust, 0u) << depth;
        }
        if (depth == 15)
        {
            EXPECT_GT(data->m_debrisParticles.getSize(), 0u);
            EXPECT_LE(data->m_debrisParticles.getSize(), 50u);
            for (std::uint64_t i = 0; i < data->m_debrisParticles.getSize(); ++i)
            {
                const float size = instance->getParticle(data->m_debrisParticles[i]).m_size.x;
                EXPECT_GE(size, 0.0015f);
                EXPECT_LE(size, 0.006f);
            }
        }
        else
        {
            EXPECT_EQ(data->m_debrisParticles.getSize(), 0u) << depth;
        }
    }
    // The field counts the impostors of its whole tree, siblings of the visited nodes included, so
    // the sum gathered here is only a lower bound.
    EXPECT_GE(field->m_impostors, asteroidsSeen);

    // A level without an entry gives no data.
    EXPECT_EQ(descend(*field, RingPoint, 17)->getNodeData(), nullptr);

    // Merging everything releases every particle.
    field->getRoot()->merge();
    EXPECT_EQ(field->m_impostors, 0u);
    EXPECT_EQ(instance->getLiveParticleCount(), 0u);
}

// Merged nodes are not stored, so coming back to a place shows the same asteroids only if seed and
// node alone decide the content.
TEST_F(AsteroidFieldTest, ANodeRebuiltFromItsSeedIsTheSame)
{
    CRefPtr<CAsteroidField> field = makeFilledField();
    field->m_flags = CAsteroidField::OrbitFlag;
    // Flags and time are set before the first node is built, because an orbiting asteroid gets its
    // position from the time. They stay the same for the rebuild, so the positions can be compared
    // exactly too.
    field->m_time = 1234.5;
    CParticleSystemInstance* instance = field->getParticleSystemInstance();
    struct SSnapshot
    {
        std::vector<double> values;
    };
    // Copies the values out, since the node and its arrays are gone after the merge. Floats widen
    // to double without loss, which makes the later comparison exact.
    const auto snapshot = [&](CDensityNode* node)
    {
        SSnapshot shot;
        SAsteroidNodeData* data = dataOf(node);
        for (std::uint64_t i = 0; i < data->m_asteroids.getSize(); ++i)
        {
            const SAsteroidObject& a = data->m_asteroids[i];
            for (double v : {a.m_basePosition.x, a.m_basePosition.y, a.m_basePosition.z, a.m_position.x,
                             a.m_position.z, double(a.m_spin.x), double(a.m_spin.w), double(a.m_spinSpeed),
                             double(a.m_orbitMatrix.m[5]), double(a.m_orbitRadii.x), double(a.m_orbitRadii.y),
                             double(a.m_orbitSpeed), double(a.m_orbitPhase), double(a.m_scale)})
            {
                shot.values.push_back(v);
            }
        }
        for (const CArray<unsigned int>* list : {&data->m_dustParticles, &data->m_debrisParticles})
        {
            for (std::uint64_t i = 0; i < list->getSize(); ++i)
            {
                const SParticle& p = instance->getParticle((*list)[i]);
                shot.values.insert(shot.values.end(), {p.m_position.x, p.m_position.y, p.m_position.z});
            }
        }
        return shot;
    };
    CDensityNode* node = descend(*field, RingPoint, 15);
    const SSnapshot first = snapshot(node);
    // Makes sure that the comparison is not one of two nearly empty lists; an asteroid contributes
    // 14 values.
    ASSERT_GT(first.values.size(), 100u);
    // Orbiting asteroids sit on their ellipse around the base position.
    SAsteroidNodeData* data = dataOf(node);
    for (std::uint64_t i = 0; i < data->m_asteroids.getSize(); ++i)
    {
        const SAsteroidObject& a = data->m_asteroids[i];
        const double offset = (a.m_position - a.m_basePosition).length();
        // A point on an ellipse is no nearer to the centre than the smaller radius and no farther
        // than the larger. The 0.1 percent allows for float rounding in the orbit matrix.
        EXPECT_GE(offset, std::min(a.m_orbitRadii.x, a.m_orbitRadii.y) * 0.999);
        EXPECT_LE(offset, std::max(a.m_orbitRadii.x, a.m_orbitRadii.y) * 1.001);
        // The spin speed is drawn even though only the orbit flag is set; the flag decides about
        // showing the spin, not about having one.
        EXPECT_EQ(a.m_spinSpeed == 0.0f, false);
    }

    // The merge destroys the node, so node, data and the references into it must not be used from
    // here on. Only the last level is rebuilt while its ancestors stay.
    node->getParent()->merge();
    CDensityNode* again = descend(*field, RingPoint, 15);
    EXPECT_EQ(snapshot(again).values, first.values);

    // Another field seed gives another node.
    field->getRoot()->merge();
    field->m_seed = 99;
    EXPECT_NE(snapshot(descend(*field, RingPoint, 15)).values, first.values);
}

TEST_F(AsteroidFieldTest, MeshChoiceFallsBackToTheLastAndBadIdsThrowCleanly)
{
    CRefPtr<CAsteroidField> field = makeFilledField();
    for (std::uint32_t depth = 0; depth <= 16; ++depth)
    {
        SAsteroidLevel& level = field->getLevel(depth);
        // With both probabilities at zero neither entry can win the draw, and the last one is
        // taken. This also makes the second half predictable, as the choice always falls on the
        // entry that is broken there.
        level.m_meshes[0].m_probability = 0.0f;
        level.m_meshes[1].m_probability = 0.0f;
    }
    CDensityNode* node = descend(*field, RingPoint, 12);
    ASSERT_FALSE(dataOf(node)->m_asteroids.isEmpty());
    EXPECT_EQ(dataOf(node)->m_asteroids[0].m_meshID, 1u);

    // A level mesh beyond the table: the array's range error, and the half-built children leave nothing.
    CDensityNode* parent = node->getParent();
    // The node must go so that the next split builds level 12 anew. The counts are taken after
    // this merge, as they are what the failed split has to restore.
    parent->merge();
    const std::uint32_t live = field->getParticleSystemInstance()->getLiveParticleCount();
    const std::uint32_t impostors = field->m_impostors;
    // The table holds meshes 0 and 1 only. Level entries are plain data, so the wrong id is
    // noticed when a node is built, not here.
    field->getLevel(12).m_meshes[1].m_meshID = 9;
    EXPECT_EQ(Testing::messageOf([&] { parent->split(); }), "Accessing array element outside range\n");
    // The exception must leave the parent a leaf, with the particles of children already filled
    // released again. Otherwise those particles would have no owner left to free them.
    EXPECT_FALSE(parent->isSplit());
    EXPECT_EQ(field->m_impostors, impostors);
    EXPECT_EQ(field->getParticleSystemInstance()->getLiveParticleCount(), live);
}

TEST_F(AsteroidFieldTest, WithoutEmittersAsteroidsHaveNoImpostorParticle)
{
    CRefPtr<CAsteroidField> field = makeFilledField(false);
    CDensityNode* node = descend(*field, RingPoint, 8);
    SAsteroidNodeData* data = dataOf(node);
    ASSERT_FALSE(data->m_asteroids.isEmpty());
    // Level 8 would have dust with emitters. Without them asteroids are still created and counted
    // as impostors; they just have no particle to stand for them.
    EXPECT_EQ(data->m_asteroids[0].m_impostorParticle, SAsteroidObject::NoParticle);
    EXPECT_TRUE(data->m_dustParticles.isEmpty());
    EXPECT_GE(field->m_impostors, data->m_asteroids.getSize());
}

TEST_F(AsteroidFieldTest, MeshModeReleaseCancelsRequestsAndRenumbersTheQueue)
{
    CRefPtr<CAsteroidField> field = makeFilledField();
    CParticleEmitterInstance* impostors = field->getImpostorEmitter();
    CDensityNode* first = descend(*field, RingPoint, 12);
    // Any other child of the same parent will do: child 1 if the first is child 0, otherwise child
    // 0. Sharing a parent lets a single merge release both nodes below.
    CDensityNode* second = first->getParent()->getChild(first == first->getParent()->getChild(0) ? 1 : 0);
    // Puts a node in mesh mode with every asteroid queued, as the level of detail does.
    const auto queueAll = [&](CDensityNode* node)
    {
        SAsteroidNodeData* data = dataOf(node);
        data->m_impostorMode = false;
        for (std::uint64_t i = 0; i < data->m_asteroids.getSize(); ++i)
        {
            SAsteroidObject& a = data->m_asteroids[i];
            impostors->_killParticle(a.m_impostorParticle);
            a.m_impostorParticle = SAsteroidObject::NoParticle;
            // The queue's size before the request is added is the place the request will get.
            a.m_queueIndex = static_cast<std::int32_t>(field->getRequests().getSize());
            field->getRequests().add(SAsteroidRequest{node, static_cast<std::uint32_t>(i)});
            field->getAsteroidMesh(a.m_meshID)->m_useCount += 1;
            --field->m_impostors;
            ++field->m_meshObjects;
        }
        return data->m_asteroids.getSize();
    };
    const std::uint64_t firstCount = queueAll(first);
    const std::uint64_t secondCount = queueAll(second);
    ASSERT_GT(firstCount, 1u);
    ASSERT_GT(secondCount, 1u);

    field->_cancelRequest(0);
    // _cancelRequest removes the entry and renumbers those behind it, while marking the cancelled
    // asteroid is left to the caller. Without the -1 the merge below would cancel place 0 a second
    // time, which by then belongs to the next asteroid.
    dataOf(first)->m_asteroids[0].m_queueIndex = -1;
    EXPECT_EQ(field->getRequests().getSize(), firstCount + secondCount - 1);
    // Everything behind the removed entry moves down by one: asteroid 1 from place 1 to 0, and the
    // second node's first asteroid from firstCount to firstCount - 1.
    EXPECT_EQ(dataOf(first)->m_asteroids[1].m_queueIndex, 0);
    EXPECT_EQ(dataOf(second)->m_asteroids[0].m_queueIndex, static_cast<std::int32_t>(firstCount - 1));

    // Releasing both nodes cancels every request and gives the meshes back.
    first->getParent()->merge();
    EXPECT_TRUE(field->getRequests().isEmpty());
    EXPECT_EQ(field->m_meshObjects, 0u);
    EXPECT_EQ(field->getAsteroidMesh(0)->m_useCount, 0);
    EXPECT_EQ(field->getAsteroidMesh(1)->m_useCount, 0);

    // A request whose node has no data is refused.
    field->getRequests().add(SAsteroidRequest{field->getRoot(), 0});
    field->getRequests().add(SAsteroidRequest{field->getRoot(), 0});
    EXPECT_EQ(Testing::messageOf([&] { field->_cancelRequest(0); }), "Invalid node data\n");
}

TEST_F(AsteroidFieldTest, DestroyingTheFieldReleasesEveryNodesParticles)
{
    CRefPtr<CAsteroidField> field = makeFilledField();
    field->m_cacheMode = CDensityField::CacheNone;
    field->update(RingPoint, 0.0f);
    // Keeps the particle system readable after the field has gone; the nodes must release their
    // particles before the field lets go of it.
    CRefPtr<CParticleSystemInstance> instance(field->getParticleSystemInstance());
    EXPECT_GT(instance->getLiveParticleCount(), 100u);
    field = nullptr;
    EXPECT_EQ(instance->getLiveParticleCount(), 0u);
    EXPECT_EQ(instance->getParent(), nullptr);
}

// The camera at exactly the impostor factor times half a node's diagonal (measured in the parent's frame)
// shows meshes; one step further shows impostors again, and the bodies leave the physics space.
TEST_F(AsteroidLevelOfDetailTest, NodesSwitchAtTheImpostorDistanceInTheParentsFrame)
{
    // Depth 11 is the limit here, so the node tested is a leaf and a near camera cannot split it
    // further.
    CRefPtr<CAsteroidField> field = makeMeshField(true, true, 11);
    field->m_bodyOwnerTag = 77;
    field->m_bodyRayMask = 0x4;
    field->m_castShadows = false;
    m_parent->setPosition(SVec3DD(1000.0, 0.0, 0.0));
    CDensityNode* node = descend(*field, RingPoint, 11);
    SAsteroidNodeData* data = dataOf(node);
    const std::uint64_t count = data->m_asteroids.getSize();
    ASSERT_GT(count, 1u);

    const SVec3DD centre = node->getBox().getCenter();
    // 2.5 is the default impostor factor. The box side is 24000 / 2048 = 11.71875 and the diagonal
    // about 20.3, which puts the threshold near 25.4.
    const double threshold = (node->getBox().max - node->getBox().min).length() * 2.5 * 0.5;
    // Mostly along x, a little along z: steps of z move the distance by less than its own spacing, so
    // the distance can be made exactly the threshold.
    SVec3DD local(centre.x + std::sqrt(threshold * threshold - 1.0), centre.y, centre.z + 1.0);
    // Doubles near 11000 are about 1.8e-12 apart, too coarse to hit the threshold through x alone.
    // So x first steps back until the distance is just below it, and then z closes the rest in
    // much finer steps.
    while ((local - centre).length() >= threshold)
    {
        local.x = std::nextafter(local.x, -1e300);
    }
    while ((local - centre).length() < threshold)
    {
        local.z = std::nextafter(local.z, 1e300);
    }
    ASSERT_EQ((local - centre).length(), threshold);
    // Both x and x + 1000 lie between 8192 and 16384, where doubles have the same spacing, so the
    // addition is exact and the conversion into the parent's frame can give back the same
    // distance.
    const SVec3DD world = local + SVec3DD(1000.0, 0.0, 0.0);

    // At exactly the threshold the node shows meshes; the limit is inclusive.
    field->update(world, 0.0f);
    EXPECT_FALSE(data->m_impostorMode);
    const std::uint32_t impostorsInMeshMode = field->m_impostors;
    drain(*field);
    // A reference into the node's array, not a copy, so the checks after the next update see the
    // changed state.
    const SAsteroidObject& first = data->m_asteroids[0];
    ASSERT_TRUE(first.m_object);
    ASSERT_TRUE(first.m_body);
    EXPECT_EQ(first.m_impostorParticle, SAsteroidObject::NoParticle);
    EXPECT_EQ(first.m_object->getParent(), m_parent.get());
    EXPECT_FALSE(first.m_object->m_castShadows);
    EXPECT_NEAR(first.m_object->getScale().x, first.m_scale, 1e-6);
    const SVec3DD bodyAt = first.m_body->getCurrentState().position;
    // The object is a child of the moved parent and keeps local coordinates, while the body lives
    // in the world and carries the parent's 1000 in x.
    EXPECT_NEAR(bodyAt.x, first.m_basePosition.x + 1000.0, 1e-6);
    EXPECT_NEAR(bodyAt.z, first.m_basePosition.z, 1e-6);
    EXPECT_EQ(first.m_body->getUserData(), 77u);
    EXPECT_EQ(first.m_body->getCollisionMask(), 0x4u);
    EXPECT_EQ(first.m_body->getSpace(), m_physicsSpace.get());
    EXPECT_EQ(first.m_queueIndex, -1);
    EXPECT_GE(bodiesInSpace(), count);

    // A reference of its own, because the asteroid drops its body on the switch and the test still
    // asks the body for its space.
    CRefPtr<CPhysicsBody> firstBody = first.m_body;
    field->update(world + SVec3DD(1e-6, 0.0, 0.0), 0.0f);
    EXPECT_TRUE(data->m_impostorMode);
    EXPECT_EQ(firstBody->getSpace(), nullptr);
    EXPECT_EQ(first.m_object, nullptr);
    EXPECT_NE(first.m_impostorParticle, SAsteroidObject::NoParticle);
    // The use counts of the two meshes must add up to the number of mesh objects in the whole
    // field, whatever other nodes are showing.
    EXPECT_EQ(field->getAsteroidMesh(0)->m_useCount + field->getAsteroidMesh(1)->m_useCount,
              static_cast<std::int32_t>(field->m_meshObjects));
    EXPECT_EQ(field->m_impostors, impostorsInMeshMode + count);

    // Destroying the field takes every body out of the space.
    field = nullptr;
    EXPECT_EQ(bodiesInSpace(), 0u);
}

// Objects and bodies as the mesh entry and the field allow: a render mesh gives an object, a collision
// mesh a body only when the field has a physics space; an unknown mesh gives neither.
TEST_F(AsteroidLevelOfDetailTest, ObjectsAndBodiesFollowTheMeshEntryAndTheSpace)
{
    struct SCase
    {
        bool renderMesh;
        bool collisionMesh;
        bool space;
    };
    for (const SCase& c : {SCase{true, false, true}, SCase{false, true, true}, SCase{true, true, false},
                           SCase{true, true, true}})
    {
        // Set before the field is made, as makeField passes the pointer on at creation.
        m_space = c.space ? m_physicsSpace.get() : nullptr;
        CRefPtr<CAsteroidField> field = makeMeshField(c.renderMesh, c.collisionMesh);
        SAsteroidNodeData* data = dataOf(descend(*field, RingPoint, 8));
        // Puts the node in mesh mode and queues its asteroids without a camera position; drain
        // then serves what is left.
        field->updateAll(0.0f);
        drain(*field);
        // Three digits name the case in a failure message: 101 is a render mesh, no collision
        // mesh, and a space.
        const std::string label = std::to_string(c.renderMesh) + std::to_string(c.collisionMesh) + std::to_string(c.space);
        for (std::uint64_t i = 0; i < data->m_asteroids.getSize(); ++i)
        {
            const SAsteroidObject& asteroid = data->m_asteroids[i];
            EXPECT_EQ(static_cast<bool>(asteroid.m_object), c.renderMesh) << label;
            EXPECT_EQ(static_cast<bool>(asteroid.m_body), c.collisionMesh && c.space) << label;
            EXPECT_EQ(asteroid.m_queueIndex, -1) << label;
        }
        EXPECT_EQ(bodiesInSpace() > 0, c.collisionMesh && c.space) << label;
        // Dropping the field must empty the space, also because the next case counts the bodies in
        // the same one.
        field = nullptr;
        EXPECT_EQ(bodiesInSpace(), 0u) << label;
    }
    m_space = m_physicsSpace.get();
    CRefPtr<CAsteroidField> field = makeMeshField(true, true);
    SAsteroidObject asteroid;
    CRefPtr<CPhysicsBody> body;
    // The table has entries 0 and 1. Unlike getAsteroidMesh, which throws for an unknown id,
    // creation answers with null and leaves the body empty.
    EXPECT_EQ(field->_createAsteroidObject(2, asteroid, asteroid.m_spin, 1.0f, body), nullptr);
    EXPECT_EQ(body, nullptr);
    EXPECT_EQ(bodiesInSpace(), 0u);
}

// Creation slower than the 1 ms budget: one asteroid per update. The queue stays numbered by place while
// it is served and when a node with queued asteroids goes.
TEST_F(AsteroidLevelOfDetailTest, SlowCreationServesOneRequestPerUpdateAndTheQueueStaysNumbered)
{
    CRefPtr<CSlowMeshPhysics> slow = CRefPtr<CSlowMeshPhysics>::adopt(new CSlowMeshPhysics());
    slow->makeDefaultMaterial();
    CRefPtr<CPhysicsSpace> space = CRefPtr<CPhysicsSpace>::adopt(slow->createSpace());
    // Replaces the fixture's space for this test, so that bodies are made by the slow world and
    // the fixture's own world stays idle.
    m_space = space.get();
    CRefPtr<CAsteroidField> field = makeMeshField(false, true);
    // Three branches of the tree with their siblings, so that the queue holds requests from many
    // nodes and a wrong renumbering would show.
    descend(*field, RingPoint, 12);
    descend(*field, RingPoint + SVec3DD(300.0, 0.0, 0.0), 12);
    descend(*field, RingPoint + SVec3DD(-300.0, 0.0, 300.0), 12);
    field->updateAll(0.0f);
    const std::uint64_t queued = field->getRequests().getSize();
    // The update that fills the queue already serves one request, so what it queued is one more
    // than what is left.
    ASSERT_GE(queued + 1, 200u);
    for (std::uint64_t served = 1; served <= 3; ++served)
    {
        field->updateAll(0.0f);
        EXPECT_EQ(field->getRequests().getSize(), queued - served);
        expectQueueNumbered(*field);
    }
    // The node at the head of the queue goes, with its siblings, while some of its asteroids are queued.
    CDensityNode* head = field->getRequests()[0].m_node;
    ASSERT_NE(head->getParent(), nullptr);
    head->getParent()->merge();
    // Three requests have been served, so queued - 3 were left. Being below queued - 4 means that
    // the merge cancelled at least two more.
    EXPECT_LT(field->getRequests().getSize(), queued - 4);
    expectQueueNumbered(*field);
    // The field goes while its space still exists, and the fixture's pointer is cleared because
    // the space is local to this test.
    field = nullptr;
    m_space = nullptr;
}

// Flags 2 spin without orbit, 1 orbit without spin, 0 neither visibly though the angles advance; the
// bodies follow their objects in the parent's frame.
TEST_F(AsteroidLevelOfDetailTest, FlagsChooseSpinAndOrbit)
{
    for (std::uint32_t flags : {0u, 1u, 2u, 3u})
    {
        CRefPtr<CAsteroidField> field = makeMeshField(true, true);
        field->m_flags = flags;
        SAsteroidNodeData* data = dataOf(descend(*field, RingPoint, 8));
        ASSERT_FALSE(data->m_asteroids.isEmpty());
        field->updateAll(0.0f);
        // Objects and bodies exist only once their requests are served, and the rotation is read
        // from the object next.
        drain(*field);
        SAsteroidObject& asteroid = data->m_asteroids[0];
        const SQuaternionF turn = asteroid.m_object->getRotation();
        // The w of m_spin is the current angle, not a quaternion part. It advances by m_spinSpeed
        // per second with any flags, so three frames of 10 seconds add 30 times the speed.
        const float angle = asteroid.m_spin.w;
        ASSERT_NE(asteroid.m_spinSpeed, 0.0f);
        for (int frame = 0; frame < 3; ++frame)
        {
            field->updateAll(10.0f);
        }
        EXPECT_FLOAT_EQ(asteroid.m_spin.w, angle + 30.0f * asteroid.m_spinSpeed) << flags;
        const SVec3DD at = asteroid.m_object->getPosition();
        const double moved = (at - asteroid.m_basePosition).length();
        if ((flags & CAsteroidField::OrbitFlag) != 0)
        {
            EXPECT_GT(moved, 1.0) << flags;
            EXPECT_NEAR((at - field->getAsteroidPosition(asteroid)).length(), 0.0, 1e-9) << flags;
        }
        else
        {
            EXPECT_EQ(moved, 0.0) << flags;
        }
        const SQuaternionF now = asteroid.m_object->getRotation();
        // For unit quaternions the dot product is 1 or -1 when they mean the same rotation, since
        // q and -q turn alike; hence the absolute value.
        const float dot = std::fabs(now.x * turn.x + now.y * turn.y + now.z * turn.z + now.w * turn.w);
        if ((flags & CAsteroidField::SpinFlag) != 0)
        {
            EXPECT_LT(dot, 0.99999f) << flags;
        }
        else
        {
            EXPECT_FLOAT_EQ(dot, 1.0f) << flags;
        }
        // The parent is at the origin in this test, so world and parent coordinates agree and can
        // be compared directly.
        const SVec3DD bodyAt = asteroid.m_body->getLatestState().position;
        EXPECT_NEAR((bodyAt - at).length(), 0.0, 1e-9) << flags;
    }
}

// Animation by apparent size: a node the camera is inside moves every frame, one at b = 0.51 every 25th,
// one so far that b vanishes every 51st.
TEST_F(AsteroidLevelOfDetailTest, AnimationIsThrottledByApparentSize)
{
    CRefPtr<CAsteroidField> field = makeMeshField(false, false, 8);
    CDensityNode* node = descend(*field, RingPoint, 8);
    SAsteroidNodeData* data = dataOf(node);
    ASSERT_FALSE(data->m_asteroids.isEmpty());
    const SVec3DD centre = node->getBox().getCenter();
    const double g = (node->getBox().max - node->getBox().min).length();
    struct SCase
    {
        double distance;
        std::uint32_t period;
    };
    // The middle distance solves b = (g * 0.5 / distance) to the power 1/4 for b = 0.51. As 0.51
    // to the fourth is about 0.0677, that is about 7.4 diagonals, or 1200 units at level 8.
    for (const SCase& c : {SCase{0.0, 1}, SCase{g * 0.5 / std::pow(0.51, 4.0), 25}, SCase{1e36, 51}})
    {
        // The throttle counts frames, so each case starts from zero and the first update is frame
        // 1.
        field->m_frameCount = 0;
        const SVec3DD camera = centre + SVec3DD(0.0, c.distance, 0.0);
        std::vector<std::uint32_t> moves;
        // 102 is twice the longest period, so even the slowest case must move twice. The period of
        // 25 is expected at frames 25, 50, 75 and 100.
        for (std::uint32_t frame = 1; frame <= 102; ++frame)
        {
            // An animated frame changes the spin angle, which makes the angle a marker for whether
            // the node was moved at all.
            const float before = data->m_asteroids[0].m_spin.w;
            field->update(camera, 1.0f);
            if (data->m_asteroids[0].m_spin.w != before)
            {
                moves.push_back(frame);
            }
        }
        std::vector<std::uint32_t> expected;
        for (std::uint32_t frame = c.period; frame <= 102; frame += c.period)
        {
            expected.push_back(frame);
        }
        EXPECT_EQ(moves, expected) << c.period;
    }
}

// The animation's threads set bodies while the world steps them on its own task: every frame moves every
// asteroid and no body leaves its space (under ThreadSanitizer this is the race check).
TEST_F(AsteroidLevelOfDetailTest, AnimationRunsWhilePhysicsStepsTheBodies)
{
    CRefPtr<CAsteroidField> field = makeMeshField(true, true);
    field->m_flags = CAsteroidField::OrbitFlag | CAsteroidField::SpinFlag;
    for (const SVec3DD& at : {RingPoint, RingPoint + SVec3DD(300.0, 0.0, 0.0), RingPoint + SVec3DD(0.0, 0.0, 300.0)})
    {
        descend(*field, at, 12);
    }
    field->updateAll(0.0f);
    drain(*field);
    const std::uint32_t bodies = bodiesInSpace();
    ASSERT_GT(bodies, 20u);
    CArray<CDensityNode*> nodes;
    field->getRoot()->collect(nodes);
    // The pointers go into the nodes' arrays and stay valid only while no node is merged or split,
    // which the long cache time and camera-free updates are meant to ensure.
    std::vector<std::pair<SAsteroidObject*, float>> angles;
    for (std::uint64_t i = 0; i < nodes.getSize(); ++i)
    {
        if (SAsteroidNodeData* data = dataOf(nodes[i]))
        {
            for (std::uint64_t k = 0; k < data->m_asteroids.getSize(); ++k)
            {
                angles.emplace_back(&data->m_asteroids[k], data->m_asteroids[k].m_spin.w);
            }
        }
    }
    for (int frame = 0; frame < 20; ++frame)
    {
        // The step is still working when the field is updated, so the animation writes bodies the
        // world is using at that moment.
        m_world->step(1.0f / 16.0f);
        field->updateAll(0.25f);
    }
    // The last step must be finished before the space and its bodies are read.
    m_world->completeStep();
    EXPECT_EQ(bodiesInSpace(), bodies);
    for (const auto& [asteroid, angle] : angles)
    {
        // Twenty frames of 0.25 seconds are 5 seconds of spin; an asteroid skipped in one frame
        // would fall short by a quarter of its speed.
        ASSERT_NEAR(asteroid->m_spin.w, angle + 20.0f * 0.25f * asteroid->m_spinSpeed, 1e-4f);
        ASSERT_EQ(asteroid->m_body->getSpace(), m_physicsSpace.get());
    }
}

// A world box is refined in the parent's frame: with the ring node lifted by 500, a box lifted as much
// refines the slab to the deepest level, and its new nodes are impostors; time and frames stay.
TEST_F(AsteroidLevelOfDetailTest, UpdateBoxRefinesInTheParentsFrameOnly)
{
    CRefPtr<CAsteroidField> field = makeMeshField(true, true, 8);
    m_parent->setPosition(SVec3DD(0.0, 500.0, 0.0));
    const SVec3DD lifted = RingPoint + SVec3DD(0.0, 500.0, 0.0);
    // In the parent's frame this box is RingPoint plus or minus 1. Taken as it stands it would lie
    // near y = 500, far outside the slab of half thickness 10, and would refine nothing there.
    field->updateBox(SBox3DD(lifted - SVec3DD(1.0, 1.0, 1.0), lifted + SVec3DD(1.0, 1.0, 1.0)));
    CDensityNode* node = field->getRoot();
    // Unlike descend this walk splits nothing, so the level it ends on shows how far updateBox
    // itself has refined. The child number is built the same way.
    while (node->isSplit())
    {
        const SVec3DD centre = node->getBox().getCenter();
        node = node->getChild((RingPoint.x >= centre.x ? 1u : 0u) | (RingPoint.z >= centre.z ? 2u : 0u) |
                              (RingPoint.y >= centre.y ? 4u : 0u));
    }
    EXPECT_EQ(node->getLevel(), 8u);
    ASSERT_NE(dataOf(node), nullptr);
    EXPECT_TRUE(dataOf(node)->m_impostorMode);
    // Refining a box is not a frame: it leaves the clock and the frame count alone, so orbits and
    // the animation throttle are not disturbed.
    EXPECT_EQ(field->m_time, 0.0);
    EXPECT_EQ(field->m_frameCount, 0u);
    // The new nodes stay impostors, and no mesh is queued until an ordinary update decides so.
    EXPECT_TRUE(field->getRequests().isEmpty());
    EXPECT_EQ(field->m_meshObjects, 0u);
}
