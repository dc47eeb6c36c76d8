#pragma once

#include "Client/CClient.h"
#include "Client/SLoginParameters.h"

#include "IEngine/CApplication.h"
#include "IKernel/Debugging/CException.h"
#include "IKernel/Fuzz/FileInput.h"
#include "IKernel/Patterns/CNameManager.h"
#include "IKernel/Resources/CXML.h"
#include "IKernel/Resources/CXMLNode.h"
#include "IKernel/Tests/TempFolder.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace Orvane::Engine::Fuzzing
{
    // A client with its application outside the engine main, and the path aliases (made here unless a test made
    // them), kept for a whole run. The input files go in the aliases' folder.
    struct SGameConfigWorld
    {
        SGameConfigWorld()
        {
            m_ownNames = !CNameManager::isInstalled();
            if (m_ownNames)
            {
                CNameManager::install();
            }
            client = CRefPtr<CClient>::adopt(new CClient(SLoginParameters(), CString((folder / "none.xml").c_str())));
            application = CRefPtr<CApplication>::adopt(new CApplication(client.get()));
            application->m_isMainApplication = false;
        }

        ~SGameConfigWorld()
        {
            application->shutdown();
            application = nullptr;
            client = nullptr;
            if (m_ownNames)
            {
                CNameManager::uninstall();
            }
        }

        SGameConfigWorld(const SGameConfigWorld&) = delete;
        SGameConfigWorld& operator=(const SGameConfigWorld&) = delete;

        Testing::CAliasScope aliases;
        const Testing::CTempFolder& folder = aliases.folder();
        bool m_ownNames = false;
        CRefPtr<CClient> client;
        CRefPtr<CApplication> application;
    };

    // Runs bytes as the game configuration file, loaded as the engine main loads it, and walks its Game node as
    // the engine main (the game's path and the mod paths) and the client's start-up (the certificate check and
    // the private mode) do. Engine exceptions are orderly refusals; a crash, a sanitizer report or a private
    // mode other than 0 or 1 is a finding.
    inline void runGameConfigInput(SGameConfigWorld& world, const std::uint8_t* data, std::size_t size)
    {
        const std::string path = world.folder / "ClientConfig.xml";
        if (!writeInputFile(path, data, size))
        {
            return;
        }
        CClient& client = *world.client;
        client.m_certificate = SClientCertificate();
        client.m_privateMode = 0;
        try
        {
            CXML config{CString(path.c_str())};
            CXMLNode* game = config.getRoot()->getChild("Game");
            CApplication::logUnloadableGame(game->getChild("Path")->getValue());
            world.application->loadGames(game->getChild("Mods"));
            client.readGameConfig(game);
        }
        catch (const CException&)
        {
        }
        if (client.m_privateMode > 1)
        {
            __builtin_trap();
        }
    }
} // namespace Orvane::Engine::Fuzzing
