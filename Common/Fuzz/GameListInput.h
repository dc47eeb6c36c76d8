#pragma once
// The game's list readers (weapons, actor classes, equipments) run on outside bytes in the test world, as
// their fuzz targets and the corpus replay in Common's tests run them. Engine exceptions are orderly
// refusals; anything else (a crash, a sanitizer report, a hang) is a finding.

#include "Common/Game/CGameWeaponManager.h"
#include "Common/TestSupport/CTestGame.h"
#include "IKernel/Debugging/CException.h"
#include "IKernel/Fuzz/FileInput.h"
#include "IKernel/Tests/TempFolder.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace Orvane::Engine::Fuzzing
{
    // A server-side world with test physics and the path aliases (made here unless a test made them: without
    // them no path resolves), kept for a whole run. The input files go in the aliases' folder.
    struct SGameListWorld
    {
        Testing::CAliasScope aliases;
        const Testing::CTempFolder& folder = aliases.folder();
        Testing::CTestWorld world{true, "Server"};
        SGameListWorld() { world.makePhysics(); }
    };

    // The bytes as a weapons list, read by a fresh weapon manager.
    inline void runWeaponsInput(SGameListWorld& world, const std::uint8_t* data, std::size_t size)
    {
        const std::string path = world.folder.path() + "/Weapons.xml";
        if (!writeInputFile(path, data, size))
        {
            return;
        }
        try
        {
            auto manager = CRefPtr<CGameWeaponManager>::adopt(new CGameWeaponManager(world.world.m_game.get()));
            manager->loadWeapons(CString(path.c_str()));
        }
        catch (const CException&)
        {
        }
    }

    // The bytes as the description of an actor class: listed, read, and an actor of it made and destroyed.
    inline void runActorClassInput(SGameListWorld& world, const std::uint8_t* data, std::size_t size)
    {
        const std::string path = world.folder.path() + "/Class.xml";
        const std::string list = world.folder.path() + "/ActorsList.xml";
        const std::string text = "<Actors><ActorType ClassName='Fuzzed' ConfigFile='" + path + "'/></Actors>";
        if (!writeInputFile(path, data, size) ||
            !writeInputFile(list, reinterpret_cast<const std::uint8_t*>(text.data()), text.size()))
        {
            return;
        }
        Testing::CTestActorManager& manager = *world.world.m_manager;
        try
        {
            manager.loadActorClasses(CString(list.c_str()));
            const std::uint32_t classID = manager.findActorClass("Fuzzed");
            if (classID != CGameActorManager::C_NO_ID)
            {
                manager.createActor(1, classID);
            }
        }
        catch (const CException&)
        {
        }
        manager.removeAllActors();
        manager.m_actorClassIDs.clear();
        manager.m_actorClasses.clear();
    }

    // The bytes as an equipments list, read into an empty table.
    inline void runEquipmentsInput(SGameListWorld& world, const std::uint8_t* data, std::size_t size)
    {
        const std::string path = world.folder.path() + "/Equipments.xml";
        if (!writeInputFile(path, data, size))
        {
            return;
        }
        Testing::CTestActorManager& manager = *world.world.m_manager;
        try
        {
            manager.loadEquipments(CString(path.c_str()));
        }
        catch (const CException&)
        {
        }
        manager.m_equipmentIDs.clear();
        manager.m_equipments.clear();
        manager.m_equipmentsXML.clear();
    }
} // namespace Orvane::Engine::Fuzzing
