#pragma once
// The game data's static meshes and particle systems (not its materials), read from its table of contents
// "$Dev/toc.xml": the meshes into the renderer's geometry, the particle systems into the scene, each findable by its
// name while the returned references live. A resource location manager must exist meanwhile.

#include "IKernel/Patterns/CNameManager.h"
#include "IKernel/Resources/CFileResourceLocation.h"
#include "IKernel/Resources/CResourceLocationManager.h"
#include "IKernel/Resources/CTableOfContents.h"
#include "IKernel/TestSupport/CPattern.h"
#include "IRenderer/3DRenderer/Meshes/CStaticMesh.h"
#include "ISceneGraph/CScene.h"
#include "ISceneGraph/Effects/Particles/CParticleSystem.h"
#include "OrvaneTestPaths.h"

#include <cstdint>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace Orvane::Engine::Testing
{
    // The renderer's depth mode the shipped client configuration selects: 3 for reversed depth, else 0. The game
    // data's compiled materials keep that mode's depth comparisons, so tests drawing them use a renderer in it.
    // Read without the kernel, so that a suite can make its renderer in the mode.
    inline std::int32_t shippedDepthMode()
    {
        std::ifstream file(ORVANE_SOURCE_DIR "/Data/Dev/ClientConfig.xml");
        const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        static const CPattern reversed("<Renderer>[^]*<DepthMode>\\s*reversed\\s*</DepthMode>[^]*</Renderer>", true);
        return reversed.foundIn(text) ? 3 : 0;
    }

    // Empty when the table cannot be read.
    inline std::vector<CRefPtr<CNamed>> readGameDataAssets(C3DRenderer* renderer, CScene* scene)
    {
        CResourceLocationManager::registerFactory(CNameTag("File"), &CFileResourceLocation::createFromXML);
        std::vector<CRefPtr<CNamed>> assets;
        std::unique_ptr<CTableOfContents> table(loadTableOfContents("$Dev/toc.xml"));
        if (table == nullptr)
        {
            return assets;
        }
        table->visit(CTableOfContents::TVisitor(
                         [&](CNameTag id, const STOCEntry& entry, void*)
                         {
                             CRefPtr<CStream> stream = entry.location->openStream();
                             if (entry.type == static_cast<std::int32_t>(CNameTag("StaticMesh").getID()))
                             {
                                 assets.push_back(CRefPtr<CNamed>(CStaticMesh::read(id, renderer, *stream).get()));
                                 return;
                             }
                             // Materials are the renderer's to load.
                             if (entry.type != static_cast<std::int32_t>(CNameTag(CParticleSystem::TypeName).getID()))
                             {
                                 return;
                             }
                             auto system = CRefPtr<CParticleSystem>::adopt(new CParticleSystem(scene, id, 0));
                             system->loadStream(*stream);
                             assets.push_back(CRefPtr<CNamed>(system.get()));
                         }),
                     nullptr);
        return assets;
    }

    // Registers the table's materials, material instances and textures with the name manager, as the client's start
    // does, so that the renderer loads each when it is first looked up (a mesh read afterwards finds the material
    // its segments name, a planet's ground its layers' textures). False when the table cannot be read.
    inline bool registerGameDataMaterials()
    {
        CResourceLocationManager::registerFactory(CNameTag("File"), &CFileResourceLocation::createFromXML);
        std::unique_ptr<CTableOfContents> table(loadTableOfContents("$Dev/toc.xml"));
        if (table == nullptr)
        {
            return false;
        }
        table->visit(CTableOfContents::TVisitor(
                         [](CNameTag id, const STOCEntry& entry, void*)
                         {
                             const CNameTag type = CNameTag::fromID(static_cast<std::uint32_t>(entry.type));
                             if (type == CNameTag("Material") || type == CNameTag("MaterialInstance") ||
                                 type == CNameTag("Texture"))
                             {
                                 CNameManager::registerNamed(id, type, entry.location.get(), nullptr, true);
                             }
                         }),
                     nullptr);
        return true;
    }
} // namespace Orvane::Engine::Testing
