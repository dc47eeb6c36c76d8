#pragma once
// An application whose scene (over the recording renderer) and test physics space are made directly,
// with its actor loader, and actor files written into a temporary folder by the tests themselves.

#include "IEngine/CActorLoader.h"
#include "IEngine/CApplication.h"
#include "IEngine/TestSupport/SetupGame.h"
#include "IKernel/Patterns/CNameManager.h"
#include "IKernel/Resources/CXML.h"
#include "IKernel/Resources/CXMLNode.h"
#include "IKernel/Tests/LogCapture.h"
#include "IPhysics/TestSupport/CTestPhysics.h"
#include "IRenderer/3DRenderer/CGeometryManager.h"
#include "IRenderer/3DRenderer/CRenderMesh.h"
#include "IRenderer/3DRenderer/Meshes/CStaticMesh.h"
#include "IRenderer/TestSupport/CRecordingRenderer.h"
#include "IRenderer/TestSupport/ExceptionMessage.h"
#include "ISceneGraph/CScene.h"
#include "ISceneGraph/Nodes/CTransformNode.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace Orvane::Engine::Testing
{
    // Keeps the sides of every box body it makes (the test world's bodies have no shape).
    class CBoxRecordingPhysics : public CTestPhysics
    {
    public:
        CPhysicsBody* _createBoxBody(const SVec3DF& size, std::uint32_t flags) override
        {
            m_boxSides.push_back(size);
            return CTestPhysics::_createBoxBody(size, flags);
        }

        std::vector<SVec3DF> m_boxSides;
    };

    class CActorLoaderTest : public ::testing::Test
    {
    protected:
        CActorLoaderTest()
        {
            CNameManager::install();
            m_renderer = new CRecordingRenderer();
            m_renderer->init();
            m_application = CRefPtr<CApplication>::adopt(new CApplication(&m_game));
            m_application->m_isMainApplication = false;
            m_application->m_scene = CRefPtr<CScene>::adopt(
                new CScene(CNameTag(), m_renderer, m_application->m_actorManager.get()));
            m_application->m_actorLoader = CRefPtr<CActorLoader>::adopt(new CActorLoader(m_application.get()));
        }

        ~CActorLoaderTest() override
        {
            m_nodes.clear();
            m_application->shutdown();
            m_application = nullptr;
            m_physics = nullptr;
            m_meshes.clear();
            m_renderer->release();
            CNameManager::uninstall();
        }

        CActorLoader& loader() const { return *m_application->m_actorLoader; }
        CScene* scene() const { return m_application->m_scene.get(); }

        // A physics world of the test kind with its space, as the application's.
        void makePhysics()
        {
            m_physics = CRefPtr<CBoxRecordingPhysics>::adopt(new CBoxRecordingPhysics());
            m_application->m_physics = m_physics;
            m_application->m_physicsSpace = CRefPtr<CPhysicsSpace>::adopt(m_physics->createSpace());
        }

        // A registered static mesh of one segment over the box.
        CStaticMesh* makeMesh(const char* name, const SBox3DD& box = SBox3DD(SVec3DD(-1, -1, -1), SVec3DD(1, 1, 1)))
        {
            const CRefPtr<CRenderMesh> segment = CRefPtr<CRenderMesh>::adopt(
                new CRenderMesh(CNameTag((std::string(name) + "Segment").c_str()), m_renderer, nullptr, box,
                                SSphere3DD::fromBox(box), 0, 0));
            m_meshes.push_back(m_renderer->getGeometryManager()->createStaticMesh(
                CNameTag(name), nullptr, &segment, 1, box, 0, 0, CArray<CRefPtr<CMeshSocket>>()));
            return m_meshes.back().get();
        }

        // Writes the text as a file of the temporary folder and gives its path.
        std::string writeFile(const std::string& name, const std::string& text) const
        {
            const std::string path = m_folder / name;
            writeText(path, text);
            return path;
        }

        // Builds the file's top element as a node under the parent (none by default).
        CRefPtr<CTransformNode> load(const std::string& text, CSceneNode* parent = nullptr,
                                     const char* conditions = "")
        {
            m_documents.push_back(std::make_unique<CXML>(CString(writeFile(nextName(), text).c_str())));
            CRefPtr<CTransformNode> node;
            return loader().loadNode(node, parent, *m_documents.back()->getRoot(), CString(conditions), nullptr);
        }

        std::string loadError(const std::string& text, const char* conditions = "")
        {
            return messageOf([&] { load(text, nullptr, conditions); });
        }

        std::string nextName() { return "actor" + std::to_string(m_files++) + ".xml"; }

        CLogCapture m_log;
        CTempFolder m_folder;
        CSetupGame m_game;
        CRecordingRenderer* m_renderer = nullptr;
        CRefPtr<CApplication> m_application;
        CRefPtr<CBoxRecordingPhysics> m_physics;
        std::vector<CRefPtr<CStaticMesh>> m_meshes;
        std::vector<std::unique_ptr<CXML>> m_documents;
        std::vector<CRefPtr<CTransformNode>> m_nodes;
        int m_files = 0;
    };

    // The first component of that class on the entity, or null.
    template <typename T> T* findComponent(const CEntity* entity)
    {
        const CPool<CRefPtr<CComponent>>* components = entity->getComponentPool();
        for (std::uint64_t i = 0; components != nullptr && i < components->getSize(); ++i)
        {
            if (auto* found = dynamic_cast<T*>((*components)[static_cast<unsigned int>(i)].get()))
            {
                return found;
            }
        }
        return nullptr;
    }

    template <typename T> std::uint32_t countComponents(const CEntity* entity)
    {
        const CPool<CRefPtr<CComponent>>* components = entity->getComponentPool();
        std::uint32_t count = 0;
        for (std::uint64_t i = 0; components != nullptr && i < components->getSize(); ++i)
        {
            count += dynamic_cast<T*>((*components)[static_cast<unsigned int>(i)].get()) != nullptr ? 1 : 0;
        }
        return count;
    }
} // namespace Orvane::Engine::Testing
