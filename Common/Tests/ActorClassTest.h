#pragma once
// A test world whose actor classes are files the test writes into a temporary folder.

#include "Common/TestSupport/CTestGame.h"
#include "IKernel/Patterns/CNameManager.h"
#include "IKernel/Resources/CResourceLocationManager.h"
#include "IKernel/Tests/LogCapture.h"
#include "IKernel/Tests/TempFolder.h"
#include "IPhysics/Mesh/CPhysicsManager.h"
#include "IRenderer/TestSupport/StaticMeshFileWriter.h"

#include <gtest/gtest.h>

#include <fstream>
#include <initializer_list>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace Orvane::Engine::Testing
{
    class CActorClassTest : public ::testing::Test
    {
    protected:
        explicit CActorClassTest(bool authority = false) : m_world(authority) {}

        std::string write(const std::string& name, const std::string& text) const
        {
            writeText(m_folder / name, text);
            return m_folder / name;
        }

        // A static mesh file of only these sockets.
        std::string writeMesh(const std::string& name, std::vector<SStaticMeshFileSocket> sockets) const
        {
            SStaticMeshFileWriter file;
            file.sockets = std::move(sockets);
            const CArray<char> bytes = file.write()->copyData();
            std::ofstream(m_folder / name, std::ios::binary)
                .write(bytes.getData(), static_cast<std::streamsize>(bytes.getSize()));
            return m_folder / name;
        }

        // One class per description, in order; class i is "Class<i>".
        void loadClasses(std::initializer_list<std::string> descriptions)
        {
            std::string list = "<Actors>";
            int i = 0;
            for (const std::string& description : descriptions)
            {
                const std::string file = write("class" + std::to_string(i) + ".xml", description);
                list += "<ActorType ClassName='Class" + std::to_string(i++) + "' ConfigFile='" + file + "'/>";
            }
            ASSERT_TRUE(manager().loadActorClasses(CString(write("ActorsList.xml", list + "</Actors>").c_str())));
        }

        // The given list entries ("<ActorType .../>") first, then one class per name and description, in order.
        void loadClassList(const std::string& entries,
                           const std::vector<std::pair<const char*, std::string>>& classes)
        {
            std::string list = "<Actors>" + entries;
            for (const auto& [name, text] : classes)
            {
                list += "<ActorType ClassName='" + std::string(name) + "' ConfigFile='" +
                        write(std::string(name) + ".xml", text) + "'/>";
            }
            EXPECT_TRUE(manager().loadActorClasses(CString(write("ActorsList.xml", list + "</Actors>").c_str())));
        }

        CTestActorManager& manager() const { return *m_world.m_manager; }

        template <typename T> T* component(CMyEntity* entity) const { return *entity->getComponent<T>(); }

        // The collision-mesh services the physics install gives.
        void installCollisionMeshes()
        {
            m_locations = std::make_unique<CResourceLocationManager>();
            m_physicsManager = std::make_unique<CPhysicsManager>();
            CNameManager::registerTypeManager(CNameTag("CollisionMesh"), CPhysicsManager::getResourceCallbacks(),
                                              m_physicsManager.get());
        }

        CLogCapture m_log;
        CTempFolder m_folder;
        // The name table holds their objects: the world goes first.
        std::unique_ptr<CResourceLocationManager> m_locations;
        std::unique_ptr<CPhysicsManager> m_physicsManager;
        CTestWorld m_world;
    };
} // namespace Orvane::Engine::Testing
