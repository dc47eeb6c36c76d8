/*
 * Builds the shared scene for tests of light collection and object sorting, and keeps what the
 * makers create alive until the test ends. The makers return plain pointers while the fixture's
 * vectors hold the references, so a test can use them freely in its body. Lights go below a node
 * of their own, and collect starts a frame and gathers from that node. Teardown follows a fixed
 * order because the created things depend on the scene, the renderer and the name manager.
 */
#pragma once
// A scene on the recording renderer with a camera at the origin looking down +z, and makers of compiled
// materials, meshes, objects and lights for the render lists and the object sorters.

#include "IKernel/Entities/CEntityManager.h"
#include "IKernel/Patterns/CNameManager.h"
#include "IRenderer/3DRenderer/CRenderMesh.h"
#include "IRenderer/3DRenderer/CShaderManager.h"
#include "IRenderer/3DRenderer/CRenderMeshInstance.h"
#include "IRenderer/3DRenderer/Materials/CCompiledMaterial.h"
#include "IRenderer/3DRenderer/Materials/CCompiledMaterialInstance.h"
#include "IRenderer/TestSupport/CRecordingRenderer.h"
#include "ISceneGraph/CResourceManager.h"
#include "ISceneGraph/CScene.h"
#include "ISceneGraph/Nodes/CImageLight.h"
#include "ISceneGraph/Nodes/CInfiniteLight.h"
#include "ISceneGraph/Nodes/CLightOccluder.h"
#include "ISceneGraph/Nodes/CObject.h"
#include "ISceneGraph/Nodes/CPerspectiveCamera.h"
#include "ISceneGraph/Nodes/CPointLight.h"
#include "ISceneGraph/Nodes/CSpotLight.h"
#include "ISceneGraph/Pipes/CRenderLists.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace Orvane::Engine::Testing
{
    // A mesh instance that is a group of the given parts, like a static-mesh instance with segments.
    class CLightingPartGroup : public CRenderMeshInstance
    {
    public:
        // Takes over the references to the parts, so the group keeps them alive. The base gets no
        // mesh of its own; what there is to draw comes from the segments.
        explicit CLightingPartGroup(std::vector<CRefPtr<CRenderMeshInstance>> parts)
            : CRenderMeshInstance(CNameTag(), nullptr, nullptr), m_parts(std::move(parts))
        {
        }
        bool hasSegments() override { return true; }
        std::uint32_t getSegmentCount() override { return static_cast<std::uint32_t>(m_parts.size()); }
        // The index is not checked, so it must be below getSegmentCount. The pointer stays valid
        // as long as the group does.
        CRenderMeshInstance* getSegment(std::uint32_t index) override { return m_parts[index].get(); }

    private:
        std::vector<CRefPtr<CRenderMeshInstance>> m_parts;
    };

    // Settings that material() copies one by one into a compiled material. A test changes just the
    // fields it cares about, and the defaults give an unblended material without depth sorting.
    struct SLightingMaterial
    {
        int m_runtime = 1;
        std::uint32_t m_flags = 0;
        int m_sortOrder = 0;
        // 1: blended.
        int m_blendMode = 0;
        // 2: lit by infinite lights only.
        int m_lightingModel = 0;
        bool m_depthSort = false;
    };

    class CLightingTest : public ::testing::Test
    {
    protected:
        // The name manager must be there before the first name tag, and the sky-box shaders before
        // the first image light. The light root is attached last, once the scene exists.
        CLightingTest()
        {
            CNameManager::install();
            m_renderer = new CRecordingRenderer();
            m_renderer->init();
            // Image lights make their sky-box technique of these.
            CShaderManager* shaders = m_renderer->getShaderManager();
            // Held in members, so both shaders last until the destructor lets them go, after the
            // lights and the scene.
            m_skyVertex = shaders->createVertexShaderFromSource(CNameTag("_orvane_vsSkybox"), "vs", TShaderModel::SM50,
                                                                0, nullptr);
            m_skyPixel = shaders->createPixelShaderFromSource(CNameTag("_orvane_psSkyboxLightProbe"), "ps",
                                                              TShaderModel::SM50, 0, nullptr);
            m_scene = CRefPtr<CScene>::adopt(new CScene(CNameTag(), m_renderer, &m_entities));
            m_camera = resources()->createPerspectiveCamera(CNameTag("LightingTestEye"));
            // Moves the far plane out to 100000, so that things placed at large distances are
            // still within the view's depth.
            m_camera->setFarPlane(100000.0f);
            m_scene->setCamera(m_camera.get());
            m_lightRoot = resources()->createTransformNode(CNameTag("LightingTestLights"));
            m_scene->getRootNode()->addChild(m_lightRoot.get());
        }
        ~CLightingTest() override
        {
            // Done by hand, users before what they use: lists before objects, objects before
            // meshes, lights before the scene, and the scene before the renderer. Left to the
            // member destructors, these would run after this body, with the renderer already
            // released and the name manager uninstalled.
            m_occluders.clear();
            m_lists.reset();
            m_objects.clear();
            m_meshes.clear();
            m_lights.clear();
            m_lightRoot = nullptr;
            m_camera = nullptr;
            m_scene = nullptr;
            m_materials.clear();
            m_skyVertex = nullptr;
            m_skyPixel = nullptr;
            m_renderer->release();
            CNameManager::uninstall();
        }

        CResourceManager* resources() const { return m_scene->getResourceManager(); }

        CCompiledMaterialInstance* material(const std::string& name, const SLightingMaterial& settings = {})
        {
            // Name tags keep the first spelling of a name for the process: a prefix no other test uses.
            const std::string tag = "LightingTest " + name;
            auto compiled = CRefPtr<CCompiledMaterial>::adopt(new CCompiledMaterial(CNameTag(tag.c_str()), nullptr));
            compiled->setRuntime(settings.m_runtime);
            compiled->setFlags(settings.m_flags);
            compiled->setSortOrder(settings.m_sortOrder);
            compiled->setBlendMode(settings.m_blendMode);
            compiled->setLightingModel(settings.m_lightingModel);
            compiled->setDepthSort(settings.m_depthSort);
            m_materials.push_back(
                CRefPtr<CCompiledMaterialInstance>::adopt(new CCompiledMaterialInstance(CNameTag(), compiled.get())));
            // The pointer refers to the instance and not to the vector's element, so it stays
            // valid when the vector grows.
            return m_materials.back().get();
        }

        // A leaf mesh of the given radius around a local centre, drawn with the material instance.
        CRenderMeshInstance* leaf(CCompiledMaterialInstance* instance, double radius = 1.0,
                                  const SVec3DD& centre = SVec3DD())
        {
            // Box and sphere describe the same extent, with the box enclosing the sphere: radius 1
            // around (0, 0, 5) gives corners (-1, -1, 4) and (1, 1, 6).
            auto mesh = CRefPtr<CRenderMesh>::adopt(new CRenderMesh(
                CNameTag(), nullptr, nullptr, SBox3DD(centre - SVec3DD(radius), centre + SVec3DD(radius)),
                SSphere3DD(centre, radius), 0, 0));
            auto part = CRefPtr<CRenderMeshInstance>::adopt(new CRenderMeshInstance(CNameTag(), nullptr, mesh.get()));
            part->setMaterialInstance(instance);
            // Adds a reference of the fixture's own; the local one ends with this method, and the
            // returned pointer relies on this one.
            m_meshes.emplace_back(part.get());
            return part.get();
        }

        // The result can be passed to objectAt like a leaf, as both are kept in the same list of
        // meshes.
        CRenderMeshInstance* group(std::vector<CRefPtr<CRenderMeshInstance>> parts)
        {
            auto made = CRefPtr<CRenderMeshInstance>::adopt(new CLightingPartGroup(std::move(parts)));
            m_meshes.emplace_back(made.get());
            return made.get();
        }

        CObject* objectAt(CRenderObject* mesh, const SVec3DD& position)
        {
            // An object is positioned here but not attached to the scene's tree; a test that needs
            // it there must add it.
            CRefPtr<CObject> object = resources()->createObject(mesh, CNameTag());
            object->setPosition(position);
            m_objects.push_back(object);
            return object.get();
        }

        // Attaches the light below m_lightParent if a test has set one, otherwise below the light
        // root, and holds a reference to it. The other light makers end here, so lights they make
        // are reachable by collect as long as the chosen parent is below the light root.
        template <typename TLight> TLight* keep(CRefPtr<TLight> light)
        {
            // Queries skip nodes without a managed id.
            if (light->getManagedID() == CManaged::NoID)
            {
                light->setManager(&m_entities);
            }
            (m_lightParent != nullptr ? m_lightParent : m_lightRoot.get())->addChild(light.get());
            m_lights.emplace_back(light.get());
            return light.get();
        }

        // A bright light reaching exactly radius world units.
        CPointLight* pointLight(const SVec3DD& position, double radius, double intensity = 1e9)
        {
            CRefPtr<CPointLight> light = resources()->createPointLight();
            // A light's reach is its range x 0.001, so radius 10 needs a range of 10000. The
            // default intensity of 1e9 would carry about 5000 units at the default cutoff, so the
            // range decides for smaller radii. A faint intensity can fall short of the radius: 1
            // reaches just 0.16.
            light->setRange(radius * 1000.0);
            light->setIntensity(intensity);
            light->setPosition(position);
            return keep(light);
        }

        // Sized like pointLight, with the radius as the cone's depth. The light is made directly,
        // so keep is what registers it.
        CSpotLight* spotLight(const SVec3DD& position, double radius, double intensity = 1e9)
        {
            auto light = CRefPtr<CSpotLight>::adopt(new CSpotLight(m_scene.get()));
            light->setRange(radius * 1000.0);
            light->setIntensity(intensity);
            light->setPosition(position);
            return keep(light);
        }

        CInfiniteLight* infiniteLight(double intensity)
        {
            auto light = CRefPtr<CInfiniteLight>::adopt(
                new CInfiniteLight(CNameTag(), m_scene.get(), SVec3DF(0.0f, 1.0f, 0.0f), 2));
            // Lowered before the intensity is set, because setIntensity raises values below the
            // cutoff up to it. In this order, faint intensities down to 1e-9 are kept as given.
            light->setCutoffIntensity(1e-9);
            light->setIntensity(intensity);
            return keep(light);
        }

        // A sphere occluder around a local centre, or a ring in the node's xz plane with half the radius
        // inside, registered so the octree files it, below the parent.
        CLightOccluder* lightOccluder(bool ring, const SVec3DD& position, CSceneNode* parent, double radius,
                                      const SVec3DD& centre = SVec3DD())
        {
            CRefPtr<CLightOccluder> made;
            if (ring)
            {
                // The ring lies around the y axis of its node. A radius of 4 gives an inner radius
                // of 2 and an outer one of 4.
                auto r = CRefPtr<CRingLightOccluder>::adopt(new CRingLightOccluder(m_scene.get()));
                r->setRing(centre, SVec3DF(0.0f, 1.0f, 0.0f), 0.5f * static_cast<float>(radius),
                           static_cast<float>(radius));
                made = r;
            }
            else
            {
                auto s = CRefPtr<CSphereLightOccluder>::adopt(new CSphereLightOccluder(m_scene.get()));
                s->setSphere(SSphere3DD(centre, radius));
                made = s;
            }
            // Registered and positioned before it joins the parent, so it enters the tree with an
            // id and its final place.
            made->setManager(&m_entities);
            made->setPosition(position);
            parent->addChild(made.get());
            m_occluders.push_back(made);
            return made.get();
        }

        // Depends on the two sky-box shaders that the constructor has made.
        CImageLight* imageLight() { return keep(resources()->createImageLight(CNameTag(), nullptr)); }

        // Made on first use and then returned again, so calls within one test see the same lists
        // and whatever they have gathered so far.
        CRenderLists& lists()
        {
            if (!m_lists)
            {
                m_lists = std::make_unique<CRenderLists>();
            }
            return *m_lists;
        }

        // One frame's light collection from the light root.
        void collect(CRenderLists& into)
        {
            // Starts a new frame before collecting, so that repeated calls stand for successive
            // frames. The lists are a parameter, which lets a test fill others than those from
            // lists().
            into.beginFrame();
            into.collectLights(m_lightRoot.get(), m_camera.get(), m_scene->getPipeManager());
        }

        // Declared before the scene that gets its address, so it outlives it.
        CEntityManager m_entities{1};
        CRecordingRenderer* m_renderer = nullptr;
        CRefPtr<CVertexShader> m_skyVertex;
        CRefPtr<CPixelShader> m_skyPixel;
        CRefPtr<CScene> m_scene;
        CRefPtr<CPerspectiveCamera> m_camera;
        CRefPtr<CTransformNode> m_lightRoot;
        // Where new lights go; the light root when null.
        CSceneNode* m_lightParent = nullptr;
        std::vector<CRefPtr<CCompiledMaterialInstance>> m_materials;
        // Holds leaves and groups alike through their common base type.
        std::vector<CRefPtr<CRenderObject>> m_meshes;
        std::vector<CRefPtr<CObject>> m_objects;
        std::vector<CRefPtr<CLight>> m_lights;
        std::vector<CRefPtr<CLightOccluder>> m_occluders;
        std::unique_ptr<CRenderLists> m_lists;
    };
} // namespace Orvane::Engine::Testing
