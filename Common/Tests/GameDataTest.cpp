// The game's data folder "Data/Dev": its files made again by their generators, read by the loaders of both
// sides, every name they give found, and copies with a fault refused with the file's name.
#include "Common/Actors/CBodyComponent.h"
#include "Common/Actors/CCarrierComponent.h"
#include "Common/Actors/CFrontLightComponent.h"
#include "Common/Actors/CGameActorManager.h"
#include "Common/Actors/CHardpointComponent.h"
#include "Common/Actors/CModulesComponent.h"
#include "Common/Actors/CPlanetComponent.h"
#include "Common/Actors/CResupplyComponent.h"
#include "Common/Actors/CScannerComponent.h"
#include "Common/Actors/CTurboBoostComponent.h"
#include "Common/CGameMeshCache.h"
#include "Common/Game/CGameSettings.h"
#include "Common/Game/CGameWeapon.h"
#include "Common/Game/CGameWeaponManager.h"
#include "Common/TestSupport/CTestGame.h"
#include "IKernel/Debugging/CException.h"
#include "IKernel/Entities/CEntityManager.h"
#include "IKernel/Patterns/CNameManager.h"
#include "IKernel/Resources/CFileResourceLocation.h"
#include "IKernel/Resources/CResourceLocationManager.h"
#include "IKernel/Resources/CStringTable.h"
#include "IKernel/Resources/CTableOfContents.h"
#include "IKernel/Resources/CXML.h"
#include "IKernel/Resources/CXMLNode.h"
#include "IKernel/Resources/Procedural/Noise.h"
#include "IKernel/System/CFileStream.h"
#include "IKernel/System/CFileUtils.h"
#include "IKernel/System/CSystem.h"
#include "IKernel/TestSupport/CPattern.h"
#include "IKernel/Tests/LogCapture.h"
#include "IKernel/Tests/PythonRunner.h"
#include "IKernel/Tests/TempFolder.h"
#include "IPhysics/Mesh/CCollisionMesh.h"
#include "IPhysics/Mesh/CPhysicsManager.h"
#include "IPlanet/Planets/CPlanetManager.h"
#include "IPlanet/Planets/CStar.h"
#include "IRenderer/3DRenderer/CVertexFormat.h"
#include "IRenderer/3DRenderer/Meshes/CMeshSocket.h"
#include "IRenderer/3DRenderer/Meshes/CStaticMesh.h"
#include "ISceneGraph/CScene.h"
#include "OrvaneTestPaths.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

using namespace Orvane::Engine;
using namespace Orvane::Engine::Testing;

namespace
{
    // The committed folder itself, by its real path. The tests read and list committed files
    // through it, while CDataCheck and the loaders go through the alias "$Dev". That split lets a
    // test point "$Dev" at a spoilt copy and run the same check and loaders over it, with the
    // committed files untouched.
    const std::string C_DEV = std::string(ORVANE_SOURCE_DIR) + "/Data/Dev";

    // Every XML file of the folder with the name its root element must have.
    const std::map<std::string, std::string> C_XML_ROOTS = {
        {"ClientConfig.xml", "Config"},
        {"toc.xml", "TableOfContents"},
        {"Config/ActorsList.xml", "ActorsList"},
        {"Config/Actors/Fighter.xml", "Fighter"},
        {"Config/Actors/Carrier.xml", "Carrier"},
        {"Config/Actors/Station.xml", "Station"},
        {"Config/Actors/Terrestrial.xml", "Terrestrial"},
        {"Config/Actors/Icy.xml", "Icy"},
        {"Config/Actors/Corvette.xml", "Corvette"},
        {"Config/Actors/Interceptor.xml", "Interceptor"},
        {"Config/Actors/Bomber.xml", "Bomber"},
        {"Config/Actors/Destroyer.xml", "Destroyer"},
        {"Config/Actors/Cruiser.xml", "Cruiser"},
        {"Config/Equipments.xml", "Equipments"},
        {"Config/Weapons.xml", "Weapons"},
        {"Config/Game.xml", "Game"},
        {"Config/Materials.xml", "Materials"},
        {"Config/planets/star.xml", "Star"},
        {"Config/Audio.xml", "Audio"},
        {"Config/Music.xml", "Music"},
        {"Config/Thrusters/Fighter.xml", "ThrusterModel"},
        {"Config/Thrusters/Corvette.xml", "ThrusterModel"},
        {"Config/Effects.xml", "Effects"},
        {"Effects/BattleSmog.xml", "ParticleSystem"},
        {"Effects/ChaffCloud.xml", "ParticleSystem"},
        {"Effects/Debris.xml", "ParticleSystem"},
        {"Effects/Dust.xml", "ParticleSystem"},
        {"Effects/Explosion.xml", "ParticleSystem"},
        {"Effects/Fire.xml", "ParticleSystem"},
        {"Effects/Fireflies.xml", "ParticleSystem"},
        {"Effects/Flash.xml", "ParticleSystem"},
        {"Effects/Shrapnel.xml", "ParticleSystem"},
        {"Effects/Smoke.xml", "ParticleSystem"},
        {"Effects/Sparks.xml", "ParticleSystem"},
        {"Effects/WarpJam.xml", "ParticleSystem"},
        {"Effects/WindDust.xml", "ParticleSystem"},
        {"Particles/MiningOp/Effect/P_MiningDegassing_optimized.xml", "ParticleSystem"},
        {"Effects/GunShot.xml", "ParticleSystem"},
        {"Effects/BoltShot.xml", "ParticleSystem"},
        {"Effects/GunMuzzle.xml", "ParticleSystem"},
        {"Effects/MissileShot.xml", "ParticleSystem"},
        {"Profiles/Qwerty.xml", "InputMapper"},
        {"Client/GUI/HUD/Icons.xml", "Icons"},
        {"Localization/en/Strings.xml", "Strings"},
    };
    // Its "Value" attributes are texts, not numbers.
    const std::string C_STRINGS_FILE = "Localization/en/Strings.xml";

    // Attributes and elements the readers take as a number (atof or atoi: other text reads as 0).
    const std::set<std::string> C_NUMBER_ATTRIBUTES = {"ID", "X", "Y", "Z", "W", "Value", "Group", "name", "type"};
    // Matched by exact element name in every checked file, whatever the parent element is. A name
    // that holds a number in one file and a word in another therefore cannot stand here. An
    // element newly read as a number has to be added, or a mistyped value in it passes CDataCheck
    // and reads as 0 in the game.
    const std::set<std::string> C_NUMBER_ELEMENTS = {"Width",
                                                     "Height",
                                                     "TimeStep",
                                                     "Emissive",
                                                     "Mass",
                                                     "Bounce",
                                                     "Friction",
                                                     "RampUpFactor",
                                                     "CapSpeed",
                                                     "EnergyPoints",
                                                     "RechargeRate",
                                                     "HeatPoints",
                                                     "DechargeHeatPoints",
                                                     "HitPoints",
                                                     "ArmorPoints",
                                                     "DyingDuration",
                                                     "DeathCredits",
                                                     "ShieldPoints",
                                                     "MinWarpSpeed",
                                                     "EnergyTurboCost",
                                                     "TurboThrustRate",
                                                     "TurboTimerDecay",
                                                     "TurboInitialBoost",
                                                     "GroupID",
                                                     "Amount",
                                                     "AuraRadius",
                                                     "HullRepairRate",
                                                     "AmmoRate",
                                                     "MinDamageTime",
                                                     "Radius",
                                                     "RotationSpeed",
                                                     "GravityMass",
                                                     "Density",
                                                     "Decay",
                                                     "Power",
                                                     "FireRate",
                                                     "Spread",
                                                     "LockTime",
                                                     "MaxLockDistance",
                                                     "Cost",
                                                     "Max",
                                                     "Damage",
                                                     "LifeTime",
                                                     "Speed",
                                                     "SplashRadius",
                                                     "Heat",
                                                     "SoundSpeed",
                                                     "Volume",
                                                     "Pitch",
                                                     "RandomOffset",
                                                     "Variations",
                                                     "FadeLength",
                                                     "CutoffRange",
                                                     "DopplerLimit",
                                                     "Offset",
                                                     "Scale",
                                                     "LightQuality",
                                                     "LightCutoff",
                                                     "LightIntensity",
                                                     "LightDuration",
                                                     "PostFixRandomCount",
                                                     "DistRangeScale",
                                                     "SmokeDamageScale",
                                                     "ScaleSelf",
                                                     "BounceEffectScale",
                                                     "DistOffsetSort",
                                                     "LightMLQ",
                                                     "LightOffset",
                                                     "LightShadows",
                                                     "DuplicateRange",
                                                     "DuplicateLength",
                                                     "Gain",
                                                     "MaxDupedCount",
                                                     "Amplitude",
                                                     "Size",
                                                     "Duration",
                                                     "Lacunarity",
                                                     "Rough",
                                                     "Freq"};

    // Paths under the folder of the files whose names end so.
    std::set<std::string> filesUnder(const std::string& folder, const std::string& ending)
    {
        // Paths are kept relative to the folder, so that the sets of two folders, generated and
        // committed, can be compared directly.
        std::set<std::string> files;
        // The iterator throws when the folder does not exist, so a missing folder ends the test
        // instead of giving an empty set.
        for (const auto& entry : std::filesystem::recursive_directory_iterator(folder))
        {
            const std::string path = entry.path().string();
            // The length is tested first because the subtraction is unsigned: a path of 3
            // characters less an ending of 5 would wrap to a huge position. An empty ending
            // matches every regular file, which is how the mesh folder is listed whole.
            if (entry.is_regular_file() && path.size() >= ending.size() &&
                path.compare(path.size() - ending.size(), ending.size(), ending) == 0)
            {
                files.insert(std::filesystem::relative(entry.path(), folder).string());
            }
        }
        return files;
    }

    // Copies the node pointers, not the nodes, which stay with their document. The range loops
    // need the copy: the returned vector lives as long as the loop, whereas an array given as a
    // temporary is gone before the first round.
    std::vector<CXMLNode*> list(const CArray<CXMLNode*>& nodes)
    {
        return std::vector<CXMLNode*>(nodes.getData(), nodes.getData() + nodes.getSize());
    }

    // Stricter than the readers' atof: the whole text has to be used up. "12.5" leaves the end
    // pointer at the terminator and passes; "12abc" stops at the "a" and fails, though atof would
    // read 12.
    bool isNumber(const CString& text)
    {
        char* end = nullptr;
        std::strtod(text.getBuffer(), &end);
        // The test for an empty text is needed on its own: with nothing to convert, strtod leaves
        // the end pointer at the start, which is then also the terminator and would look like
        // success.
        return !text.isEmpty() && end != nullptr && *end == '\0';
    }

    // The sockets of a static mesh file, by name tag id; false when it is no static mesh file.
    bool readSockets(const CString& path, std::set<std::uint32_t>& sockets)
    {
        // A missing file answers false before a stream is opened on it. The set is filled only
        // after a successful parse, so on false it is as the caller passed it.
        if (!CFileUtils::exists(path))
        {
            return false;
        }
        // The alias is expanded at each call, so "$Dev/Meshes/..." leads to whichever folder the
        // alias names at that moment, the committed one or a copy.
        CFileStream file(TStreamAccess::Read, CFileUtils::expandAliases(path).getBuffer());
        SStaticMeshFileContents contents;
        if (CStaticMesh::parse(file, contents, true) != TStaticMeshParseResult::Ok)
        {
            return false;
        }
        // A mesh without sockets still gives true with nothing added. _sockets relies on this to
        // tell "no sockets" from "not readable".
        for (std::uint64_t i = 0; i < contents.m_sockets.getSize(); ++i)
        {
            sockets.insert(contents.m_sockets[i]->m_nameID);
        }
        return true;
    }

    // What the data folder that "$Dev" names holds against itself: every file of the table with its root
    // element and numbers, and every file, mesh, socket, weapon, equipment and team that one file names of
    // another. One line per fault, "<file>: <what>".
    class CDataCheck
    {
    public:
        // Three passes in a fixed order: the form check fills m_documents, _readNames gathers from
        // them the names that may be referred to, and _checkReferences looks every reference up in
        // those sets. Faults, names and read sockets stay in the object, so each check of changed
        // files takes a new CDataCheck.
        std::vector<std::string> run()
        {
            for (const auto& [file, root] : C_XML_ROOTS)
            {
                _checkForm(file, root);
            }
            _readNames();
            // The reference pass uses the documents without testing for null, so it may run only
            // when every file has parsed. It also keeps results short: a table of contents entry
            // with a missing file, found in _readNames, stays the only fault instead of drawing
            // further ones after it.
            if (m_faults.empty())
            {
                _checkReferences();
            }
            return m_faults;
        }

    private:
        // Null both for a file that is not in C_XML_ROOTS and for one that failed to parse. The
        // document stays owned by the map, and the pointer is good as long as the check object
        // lives.
        CXML* _document(const std::string& file)
        {
            auto found = m_documents.find(file);
            return found != m_documents.end() ? found->second.get() : nullptr;
        }

        // Each fault once: a file several classes share (a thruster model) is checked against each of their hulls.
        void _fault(const std::string& file, const std::string& what)
        {
            const std::string fault = file + ": " + what;
            // A search through the vector rather than a set, because the order of finding matters:
            // the test of malformed copies expects the first fault to name the spoilt file.
            if (std::find(m_faults.begin(), m_faults.end(), fault) == m_faults.end())
            {
                m_faults.push_back(fault);
            }
        }

        void _checkForm(const std::string& file, const std::string& root)
        {
            // A file that does not open or parse becomes a fault with the loader's own message,
            // and the check goes on to the next file. There is no root to look at in that case,
            // hence the early return.
            try
            {
                m_documents[file] = std::make_unique<CXML>(CString(("$Dev/" + file).c_str()));
            }
            catch (const CException& exception)
            {
                _fault(file, exception.getMessage().getBuffer());
                return;
            }
            CXMLNode* top = m_documents[file]->getRoot();
            // A wrong root does not end the check of the file: its numbers are still looked at, so
            // one file can give several faults.
            if (!(top->getName() == root.c_str()))
            {
                _fault(file, "root element '" + std::string(top->getName().getBuffer()) + "' instead of '" + root + "'");
            }
            if (file != C_STRINGS_FILE)
            {
                _checkNumbers(file, *top);
            }
        }

        // Walks the element and everything below it. Attributes and element texts differ on empty
        // values: an empty number attribute is a fault, since isNumber refuses an empty text,
        // while an empty number element is accepted.
        void _checkNumbers(const std::string& file, CXMLNode& element)
        {
            const CArray<SXMLAttribute>& attributes = element.getAttributes();
            for (std::uint64_t i = 0; i < attributes.getSize(); ++i)
            {
                if (C_NUMBER_ATTRIBUTES.count(attributes[i].name.getBuffer()) && !isNumber(attributes[i].value))
                {
                    _fault(file, "'" + std::string(attributes[i].value.getBuffer()) + "' is not a number in " +
                                     element.getName().getBuffer() + "/@" + attributes[i].name.getBuffer());
                }
            }
            const CArray<CXMLNode*>& children = element.getChildArray();
            // Only a leaf has a text of its own to check. An element with children is passed over
            // here and its children are checked by the recursion. One that gives its values as
            // attributes has an empty text and is covered by the attribute loop above.
            if (children.isEmpty() && C_NUMBER_ELEMENTS.count(element.getName().getBuffer()) && !element.getValue().isEmpty() &&
                !isNumber(element.getValue()))
            {
                _fault(file, "'" + std::string(element.getValue().getBuffer()) + "' is not a number in " +
                                 element.getName().getBuffer());
            }
            for (std::uint64_t i = 0; i < children.getSize(); ++i)
            {
                _checkNumbers(file, *children[i]);
            }
        }

        // Runs even when a document failed to parse, so each one is tested for null here, unlike
        // in _checkReferences. What is gathered are the targets: a name missing from these sets is
        // later reported against the file that refers to it.
        void _readNames()
        {
            if (CXML* weapons = _document("Config/Weapons.xml"))
            {
                for (CXMLNode* weapon : list(weapons->getRoot()->getChildren("Weapon")))
                {
                    m_weapons.insert(weapon->getChild("ID")->getValue().getBuffer());
                }
            }
            if (CXML* equipments = _document("Config/Equipments.xml"))
            {
                for (CXMLNode* equipment : list(equipments->getRoot()->getChildren("Equipment")))
                {
                    m_equipments.insert(equipment->getAttribute("Name", CString()).getBuffer());
                }
            }
            if (CXML* audio = _document("Config/Audio.xml"))
            {
                // The two kinds differ only in the character at index 11: "SoundEffect" is 11
                // letters long, so kind[11] is '2' or '3' and picks the set. A sound defined as 3D
                // is therefore not found where a 2D one is needed, and the other way round.
                for (const char* kind : {"SoundEffect2D", "SoundEffect3D"})
                {
                    for (CXMLNode* sound : list(audio->getRoot()->getChildren(kind)))
                    {
                        (kind[11] == '2' ? m_sounds2D : m_sounds3D).insert(sound->getChild("Name")->getValue().getBuffer());
                    }
                }
            }
            if (CXML* toc = _document("toc.xml"))
            {
                for (CXMLNode* entry : list(toc->getRoot()->getChildren("Entry")))
                {
                    const CString& path = entry->getChild("File")->getValue();
                    if (!CFileUtils::exists(path))
                    {
                        _fault("toc.xml", std::string("missing file '") + path.getBuffer() + "'");
                    }
                    // The entry's name is a name tag id written as a signed decimal number. The
                    // cast brings ids with the top bit set back: the text "-2" becomes 4294967294,
                    // which is the form getID() has. The type below is compared the other way,
                    // with the id cast to signed.
                    const auto id = static_cast<std::uint32_t>(std::atoi(entry->getAttribute("name", CString()).getBuffer()));
                    m_tableOfContents.insert(id);
                    // Particle systems are noted a second time in a set of their own, so that an
                    // effect naming a mesh of the table is still a fault.
                    if (std::atoi(entry->getAttribute("type", CString()).getBuffer()) ==
                        static_cast<std::int32_t>(CNameTag("ParticleSystem").getID()))
                    {
                        m_particleSystems.insert(id);
                    }
                }
            }
        }

        // The kind goes into the reported text, which the test of the spoilt copies compares word
        // for word. Changing a kind here or at a caller means changing the expected faults too.
        void _needFile(const std::string& file, const char* kind, const CString& path)
        {
            if (!CFileUtils::exists(path))
            {
                _fault(file, std::string("missing ") + kind + " '" + path.getBuffer() + "'");
            }
        }

        // The sockets of the mesh file, read once; a file that is no static mesh is a fault, and null.
        const std::set<std::uint32_t>* _sockets(const std::string& file, const CString& path)
        {
            // Looked up by the path as it is written, alias included. Fighter and thruster checks
            // ask for the same mesh more than once, and the file is parsed only the first time.
            auto found = m_sockets.find(path.getBuffer());
            if (found == m_sockets.end())
            {
                std::set<std::uint32_t> sockets;
                const bool read = readSockets(path, sockets);
                if (!read)
                {
                    _fault(file, std::string("missing static mesh '") + path.getBuffer() + "'");
                }
                // A failed read is stored too, as an empty optional. Later callers then get null
                // without parsing again and without another report, so an unreadable mesh is
                // reported once, against the first file that named it.
                found = m_sockets.emplace(path.getBuffer(), read ? std::make_optional(sockets) : std::nullopt).first;
            }
            // The pointer leads into the map's element. Elements of a std::map keep their place
            // when others are added, so it stays good while further meshes are read.
            return found->second ? &*found->second : nullptr;
        }

        // Sockets of a mesh that could not be read are not looked for.
        void _needSocket(const std::string& file, const std::set<std::uint32_t>* sockets, const CString& name)
        {
            // An empty set is not the same as null: with an empty set every name is looked for and
            // reported. _checkClass uses this for a class without a hull mesh, where any hardpoint
            // is a fault.
            if (sockets != nullptr && !sockets->count(CNameTag(name).getID()))
            {
                _fault(file, std::string("missing socket '") + name.getBuffer() + "'");
            }
        }

        void _needName(const std::string& file, const char* kind, const std::set<std::string>& names, const CString& name)
        {
            // Compares the text letter by letter, unlike the mesh, socket and effect checks, which
            // compare name tag ids. An empty name is looked up like any other, so a hardpoint
            // group without a weapon is a fault.
            if (!names.count(name.getBuffer()))
            {
                _fault(file, std::string("missing ") + kind + " '" + name.getBuffer() + "'");
            }
        }

        // Every element of the scene description: meshes by name, modules with their socket files.
        void _walkScene(const std::string& file, CXMLNode& element, std::set<std::uint32_t>& moduleSockets)
        {
            // Goes depth first through the whole description and looks closer only at "Object" and
            // "Module" elements, whose names match in either case. The sockets of all modules end
            // up in one set, which _checkClass needs afterwards for the weapon targets.
            const CString name = element.getName();
            if (equalsNoCaseAscii(name, "Object"))
            {
                const CString mesh = element.getAttribute("Mesh", CString());
                if (!m_tableOfContents.count(CNameTag(mesh).getID()))
                {
                    _fault(file, std::string("missing mesh '") + mesh.getBuffer() + "'");
                }
                // Each thruster of the object's model sits at a socket of its mesh.
                for (CXMLNode* model : list(element.getChildren("ThrusterModel")))
                {
                    const CString path = model->getAttribute("ConfigFile", CString());
                    _needFile(file, "thruster model", path);
                    // Turns the path into a key of m_documents by cutting the first five
                    // characters: "$Dev/Config/Thrusters/Fighter.xml" becomes
                    // "Config/Thrusters/Fighter.xml". The cut goes by length alone, so the
                    // attribute has to begin with "$Dev/".
                    const std::string modelFile = std::string(path.getBuffer()).substr(std::string("$Dev/").size());
                    // A missing mesh is reported above; its sockets are not looked for.
                    const std::set<std::uint32_t>* sockets =
                        m_tableOfContents.count(CNameTag(mesh).getID())
                            ? _sockets(file, CString("$Dev/Meshes/") + mesh + ".orsm")
                            : nullptr;
                    // Null when the model file does not exist or is not in the table. A missing
                    // file is already reported by _needFile above, so it gives one fault and no
                    // list of missing sockets.
                    if (CXML* thrusters = _document(modelFile))
                    {
                        for (CXMLNode* thruster : list(thrusters->getRoot()->getChildren("Thruster")))
                        {
                            // Reported against the model file and not the class file, since the
                            // wrong name stands in the model. Several classes may share the model;
                            // _fault then keeps the line once.
                            _needSocket(modelFile, sockets, thruster->getAttribute("Name", CString()));
                        }
                    }
                }
            }
            else if (equalsNoCaseAscii(name, "Module"))
            {
                // An absent child is handled as an empty node, not as null, here and throughout
                // the check. A module without sockets is thus simply skipped.
                CXMLNode* sockets = element.getChild("Sockets");
                if (!sockets->isEmpty())
                {
                    const std::set<std::uint32_t>* found = _sockets(file, sockets->getChild("FileName")->getValue());
                    for (CXMLNode* socket : list(sockets->getChildren("Socket")))
                    {
                        const CString socketName = socket->getAttribute("Name", CString());
                        _needSocket(file, found, socketName);
                        // Added even when the mesh lacks the socket. The line above has reported
                        // it then, and a weapon target that names the same socket does not give a
                        // second fault for one mistake.
                        moduleSockets.insert(CNameTag(socketName).getID());
                    }
                }
            }
            // Children are visited below every element, also below objects and modules, so nesting
            // does not hide a mesh or a module from the check.
            for (CXMLNode* child : list(element.getChildArray()))
            {
                _walkScene(file, *child, moduleSockets);
            }
        }

        // Checks one actor class against what the earlier passes gathered. The scene is walked
        // first because the weapon targets further down are compared with the module sockets it
        // collects. Hardpoints and the front light are compared with the hull mesh instead.
        void _checkClass(const std::string& file, CXMLNode& root)
        {
            std::set<std::uint32_t> moduleSockets;
            _walkScene(file, *root.getChild("CNodeComponent"), moduleSockets);
            CXMLNode* body = root.getChild("CBodyComponent");
            for (const char* part : {"PhysicsBody", "CollisionBody", "HitMesh"})
            {
                // Each of the three parts may leave its collision file out; only a file that is
                // named has to exist.
                const CString& collision = body->getChild(part)->getChild("CollisionFile")->getValue();
                if (!collision.isEmpty())
                {
                    _needFile(file, "collision mesh", collision);
                }
            }
            CXMLNode* hardpoints = root.getChild("CHardpointComponent");
            const CString& hullMesh = hardpoints->getChild("Mesh")->getValue();
            const std::set<std::uint32_t> none;
            // Three outcomes: no hull mesh named gives the empty set, so any hardpoint socket is
            // missing; a mesh that cannot be read gives null, so only the mesh itself is reported;
            // otherwise the mesh's own sockets.
            const std::set<std::uint32_t>* hull = hullMesh.isEmpty() ? &none : _sockets(file, hullMesh);
            for (CXMLNode* group : list(hardpoints->getChildren("Group")))
            {
                _needName(file, "weapon", m_weapons, group->getChild("Weapon")->getValue());
            }
            for (CXMLNode* hardpoint : list(hardpoints->getChildren("Hardpoint")))
            {
                _needSocket(file, hull, hardpoint->getChild("Socket")->getValue());
            }
            const CString& light = root.getChild("CFrontLightComponent")->getChild("Socket")->getValue();
            // The light is optional, but when it names a socket, that socket has to be on the same
            // hull mesh as the hardpoints.
            if (!light.isEmpty())
            {
                _needSocket(file, hull, light);
            }
            for (CXMLNode* target : list(root.getChild("CModulesComponent")->getChild("Weapons")->getChildren("Target")))
            {
                _needName(file, "weapon", m_weapons, target->getAttribute("Weapon", CString()));
                // Looked up among the modules' sockets and not the hull's: a socket that exists
                // only on the hull is still a fault here.
                if (!moduleSockets.count(CNameTag(target->getAttribute("Socket", CString())).getID()))
                {
                    _fault(file, std::string("missing module socket '") +
                                     target->getAttribute("Socket", CString()).getBuffer() + "'");
                }
            }
            for (CXMLNode* equipment : list(root.getChild("CShipComponent")->getChildren("Equipment")))
            {
                _needName(file, "equipment", m_equipments, equipment->getValue());
            }
            // The ship's sound slots name sounds of the definitions: friction a 2D one, the others 3D ones.
            for (CXMLNode* slot : list(root.getChild("CClientAudioComponent")->getChildArray()))
            {
                // The slot's element name decides which set is searched, not the sound's name.
                // With "AtmoFriction" as the slot, a target missing from the 2D sounds is reported
                // as a missing 2D sound even if a 3D sound has that name.
                const bool flat = equalsNoCaseAscii(slot->getName(), "AtmoFriction");
                _needName(file, flat ? "2D sound" : "3D sound", flat ? m_sounds2D : m_sounds3D,
                          slot->getAttribute("Target", CString()));
            }
        }

        // Relies on run() having found no fault before: the documents are used here without a test
        // for null. Only class files named by the actors list are looked up with one, since the
        // list may name a file outside the table.
        void _checkReferences()
        {
            for (CXMLNode* type : list(_document("Config/ActorsList.xml")->getRoot()->getChildren("ActorType")))
            {
                const CString config = type->getAttribute("ConfigFile", CString());
                _needFile("Config/ActorsList.xml", "class file", config);
                const std::string file = std::string(config.getBuffer()).substr(std::string("$Dev/").size());
                if (CXML* document = _document(file))
                {
                    _checkClass(file, *document->getRoot());
                }
                else if (CFileUtils::exists(config))
                {
                    // The class file exists but C_XML_ROOTS does not list it, so its form was
                    // never checked. A new class needs its entry there. When the file does not
                    // exist either, _needFile has reported it and nothing is added.
                    _fault("Config/ActorsList.xml", "class file '" + file + "' is not among the data files");
                }
            }
            for (CXMLNode* weapon : list(_document("Config/Weapons.xml")->getRoot()->getChildren("Weapon")))
            {
                for (const char* part : {"Attach", "Base", "Barrel"})
                {
                    const CString& mesh = weapon->getChild("Sockets")->getChild(part)->getValue();
                    if (!mesh.isEmpty())
                    {
                        // Called for its report alone: the mesh has to be readable as a static
                        // mesh, while its sockets are not compared with anything here.
                        _sockets("Config/Weapons.xml", mesh);
                    }
                    // The client draws the part with the named static mesh and its levels of detail.
                    CXMLNode* drawn = weapon->getChild("Mesh")->getChild(part);
                    // The part itself is put in front of its levels of detail so that one loop
                    // checks them all: a part with two "LOD" children gives three meshes to look
                    // up.
                    std::vector<CXMLNode*> meshes = list(drawn->getChildren("LOD"));
                    meshes.insert(meshes.begin(), drawn);
                    for (CXMLNode* level : meshes)
                    {
                        const CString name = level->getAttribute("Mesh", CString());
                        // An empty node stands for a part the weapon does not have, which needs no
                        // mesh. A part that is there has to name an entry of the table of
                        // contents.
                        if (!level->isEmpty() && !m_tableOfContents.count(CNameTag(name).getID()))
                        {
                            _fault("Config/Weapons.xml", std::string("missing mesh '") + name.getBuffer() + "'");
                        }
                    }
                }
                // The shot sound, with the number the client appends when the weapon names a variant count.
                CXMLNode* sound = weapon->getChild("Sound");
                const CString& soundName = sound->getChild("Name")->getValue();
                // The default of -1 means that the weapon gives no count, and the name is then
                // used as it stands.
                const int variants = sound->getChild("PostFixRandomCount")->getIntValue(-1);
                std::vector<CString> soundNames;
                // The lower bound of 1 gives one round for a count of -1 or 0. For "WeaponGun"
                // this yields "WeaponGun" with -1, "WeaponGun0" with 0 or 1, and "WeaponGun0" to
                // "WeaponGun2" with 3. An empty sound name gives no round at all, as a weapon may
                // be silent.
                for (int variant = 0; !soundName.isEmpty() && variant < std::max(variants, 1); ++variant)
                {
                    CString number;
                    number.format("%d", variant);
                    soundNames.push_back(variants == -1 ? soundName : soundName + number);
                }
                for (const CString& name : soundNames)
                {
                    _needName("Config/Weapons.xml", "3D sound", m_sounds3D, name);
                }
                const CString& muzzle = weapon->getChild("Muzzle")->getChild("Effect")->getValue();
                CXMLNode* shot = weapon->getChild("Shot");
                // A shot without a type counts as a projectile, so its name has to be a particle
                // system as well.
                const bool projectile = shot->getChild("Type")->getValue().isEmpty() ||
                                        equalsNoCaseAscii(shot->getChild("Type")->getValue(), "Projectile");
                // For a shot of another type the empty string takes the place of the name, and the
                // loop passes over it. Its name is thus not looked for among the particle systems.
                for (const CString& effect : {muzzle, projectile ? shot->getChild("Name")->getValue() : CString()})
                {
                    if (!effect.isEmpty() && !m_particleSystems.count(CNameTag(effect).getID()))
                    {
                        _fault("Config/Weapons.xml", std::string("missing particle system '") + effect.getBuffer() + "'");
                    }
                }
            }
            // The effects list names registered particle systems; the weapons' impacts name its effects.
            std::set<std::uint32_t> effects;
            for (CXMLNode* effect : list(_document("Config/Effects.xml")->getRoot()->getChildren("Effect")))
            {
                // The name is noted even if the effect's particle system is missing, so that
                // impacts using the effect do not report the same mistake again.
                effects.insert(CNameTag(effect->getChild("Name")->getValue()).getID());
                const CString& system = effect->getChild("ParticleSystem")->getValue();
                if (!system.isEmpty() && !m_particleSystems.count(CNameTag(system).getID()))
                {
                    _fault("Config/Effects.xml", std::string("missing particle system '") + system.getBuffer() + "'");
                }
            }
            // A second pass over the weapons, because the effects their impacts name are known
            // only after the loop above.
            for (CXMLNode* weapon : list(_document("Config/Weapons.xml")->getRoot()->getChildren("Weapon")))
            {
                // Every child of "Impact" is taken as a material, whatever its element name, and
                // each of its three effect names may be left out.
                for (CXMLNode* material : list(weapon->getChild("Impact")->getChildArray()))
                {
                    for (const char* key : {"Effect", "EffectSelf", "BounceEffect"})
                    {
                        const CString& name = material->getChild(key)->getValue();
                        if (!name.isEmpty() && !effects.count(CNameTag(name).getID()))
                        {
                            _fault("Config/Weapons.xml", std::string("missing effect '") + name.getBuffer() + "'");
                        }
                    }
                }
            }
            for (CXMLNode* equipment : list(_document("Config/Equipments.xml")->getRoot()->getChildren("Equipment")))
            {
                const std::string component = equipment->getAttribute("Component", CString()).getBuffer();
                // An equipment may do without a component. The two accepted names are written out
                // here, so a new component class for equipment has to be added to this condition.
                if (!component.empty() && component != "CScannerComponent" && component != "CWarpJamComponent")
                {
                    _fault("Config/Equipments.xml", "missing equipment component '" + component + "'");
                }
            }
            std::set<int> teams;
            for (CXMLNode* team : list(_document("Config/Game.xml")->getRoot()->getChild("Teams")->getChildren("Team")))
            {
                const int id = std::atoi(team->getAttribute("ID", CString()).getBuffer());
                // The order of the tests matters: an id outside 0 to 2 is never inserted, and for
                // one inside, insert().second is false if the id came before, which catches
                // duplicates. Text that is no number cannot arrive here as team 0, since the form
                // check refuses an "ID" that is not numeric.
                if (id < 0 || id > 2 || !teams.insert(id).second || team->getChild("Name")->getValue().isEmpty())
                {
                    _fault("Config/Game.xml", "team " + std::to_string(id) + " is not one of three named teams");
                }
            }
            // Any "Damage" entry is a fault, whatever material it names, so the list has to stay
            // empty for as long as this loop reports without looking anything up.
            for (CXMLNode* damage : list(_document("Config/Materials.xml")->getRoot()->getChildren("Damage")))
            {
                // Materials come from the meshes' segments; the generated meshes name only the hull material,
                // which has no damaged variant.
                _fault("Config/Materials.xml", std::string("missing material '") +
                                                   damage->getAttribute("To", CString()).getBuffer() + "'");
            }
        }

        // Owns the parsed documents. All node pointers used during the check lead into them.
        std::map<std::string, std::unique_ptr<CXML>> m_documents;
        // Three states for a path: no entry means not read yet, an entry without a value means not
        // readable, and a set, possibly empty, holds the sockets that were read.
        std::map<std::string, std::optional<std::set<std::uint32_t>>> m_sockets;
        std::set<std::string> m_weapons;
        std::set<std::string> m_sounds2D;
        std::set<std::string> m_sounds3D;
        std::set<std::string> m_equipments;
        // Name tag ids of all entries of the table of contents; the meshes are looked up here.
        std::set<std::uint32_t> m_tableOfContents;
        std::set<std::uint32_t> m_particleSystems;
        // In the order of finding, which the tests compare as it is.
        std::vector<std::string> m_faults;
    };

    // The alias names the folder while the scope lasts.
    class CDevAlias
    {
    public:
        // The old value is read in the initialiser list, before the body overwrites the alias. The
        // name is kept as a bare pointer, so it has to outlive the object; the callers pass
        // literals.
        explicit CDevAlias(const std::string& folder, const char* name = "Dev")
            : m_name(name), m_saved(CFileUtils::getAlias(name))
        {
            CFileUtils::setAlias(name, CString(folder.c_str()));
        }
        ~CDevAlias()
        {
            // An empty saved value is taken to mean that the alias was not set before, so it is
            // removed instead of being set to an empty path. Scopes can be nested: the fixture
            // sets "Dev" to the committed folder, a test sets it to its copy, and the inner scope
            // ends first and gives the fixture's value back.
            if (m_saved.isEmpty())
            {
                CFileUtils::removeAlias(m_name);
            }
            else
            {
                CFileUtils::setAlias(m_name, m_saved);
            }
        }
        // A copy would put the saved value back a second time, possibly after another scope has
        // set the alias anew.
        CDevAlias(const CDevAlias&) = delete;
        CDevAlias& operator=(const CDevAlias&) = delete;

    private:
        const char* m_name;
        CString m_saved;
    };

    // The target folder is made by the copy itself, but its parent has to exist. A file already
    // present at the target makes the copy throw, so each copy goes to a fresh temporary folder.
    void copyFolder(const std::string& from, const std::string& to)
    {
        std::filesystem::copy(from, to, std::filesystem::copy_options::recursive);
    }

    // The replacement may use the pattern's groups, as "$1abc$2" does below. A text in which
    // nothing matches comes back unchanged, which the test of malformed copies uses to see that a
    // kind of fault does not apply.
    std::string replaceFirst(const std::string& text, const std::string& pattern, const std::string& replacement)
    {
        return CPattern(pattern).replacedIn(text, replacement, true);
    }

    // Log lines that report a fault: warnings, failures and failed assertions.
    std::vector<std::string> complaints(const std::string& log)
    {
        std::vector<std::string> lines;
        std::size_t start = 0;
        // In the step, start is moved past the newline before the next search, which begins from
        // it. A line counts once its newline has been written.
        for (std::size_t end = log.find('\n'); end != std::string::npos; start = end + 1, end = log.find('\n', start))
        {
            const std::string line = log.substr(start, end - start);
            // The words are compared with their case, hence the pairs. The break lists a line once
            // even if it contains several of them.
            for (const char* word : {"Warning", "WARNING", "Failed", "failed", "Error", "Cannot", "cannot"})
            {
                if (line.find(word) != std::string::npos)
                {
                    lines.push_back(line);
                    break;
                }
            }
        }
        return lines;
    }
} // namespace

// Runs the four generators into an empty folder and compares with the committed files in two
// steps: first the lists of names for each kind of file, then the contents of every file gathered
// in "made". Whoever changes a generator has to commit its new output too, and add new files to
// the lists here.
TEST(GameDataFiles, TheGeneratorsMakeEveryCommittedFileByteForByte)
{
    CTempFolder temp;
    // The runs are asserted and not merely expected, since comparing the output of a failed
    // generator would only bury the cause under many differences.
    ASSERT_EQ(runPython("/usr/bin/python3 '" + C_DEV + "/make_game_data.py' '" + temp.path() + "'"), 0);
    ASSERT_EQ(runPython("/usr/bin/python3 '" + C_DEV + "/make_world_textures.py' '" + temp.path() + "'"), 0);
    ASSERT_EQ(std::system(("'" + C_DEV + "/make_game_meshes.sh' '" ORVANE_GAME_MESH_TOOL "' '" + temp.path() + "'").c_str()),
              0);
    ASSERT_EQ(
        std::system(("'" + C_DEV + "/make_game_materials.sh' '" ORVANE_GAME_MATERIAL_TOOL "' '" + temp.path() + "'").c_str()),
        0);
    // Starts with the XML files and grows by each further kind below. Only what is in this set is
    // compared byte for byte at the end.
    std::set<std::string> made = filesUnder(temp.path(), ".xml");
    // No committed file is left over from an older generator, and none is missing.
    EXPECT_EQ(made, filesUnder(C_DEV, ".xml"));
    std::set<std::string> expected;
    // The third list to agree is the table CDataCheck works from. An XML file that is generated
    // and committed but missing from the table would otherwise go without a form check.
    for (const auto& [file, root] : C_XML_ROOTS)
    {
        expected.insert(file);
    }
    EXPECT_EQ(made, expected);
    // The empty ending takes in every file of the folder, so a stray file of any kind is noticed.
    const std::set<std::string> meshes = filesUnder(temp.path() + "/Meshes", "");
    EXPECT_EQ(meshes, filesUnder(C_DEV + "/Meshes", ""));
    // The 28 are the 20 static meshes that the winding test counts and the 8 collision meshes of
    // the cases marked so in the next test.
    EXPECT_EQ(meshes.size(), 28u);
    for (const std::string& mesh : meshes)
    {
        // The names are relative to the mesh folder, while the final comparison works from the
        // data folder, so the prefix is put back. The textures below need the same.
        made.insert("Meshes/" + mesh);
    }
    std::set<std::string> materials = filesUnder(temp.path(), ".cmat");
    materials.merge(filesUnder(temp.path(), ".mati"));
    std::set<std::string> committedMaterials = filesUnder(C_DEV, ".cmat");
    committedMaterials.merge(filesUnder(C_DEV, ".mati"));
    EXPECT_EQ(materials, committedMaterials);
    // The names are written out because the comparison above would also pass if a material had
    // vanished from both the generator and the committed files.
    EXPECT_EQ(materials, (std::set<std::string>{"Materials/Ships/M_Hull.cmat", "Materials/Ships/M_CockpitFrame.cmat",
                                                "Materials/Ships/M_CockpitScreen.cmat", "Particles/Warp/M_WarpTunnel.cmat",
                                                "Particles/Effects/M_Glow.cmat", "Particles/Effects/M_Streak.cmat",
                                                "Textures/Effects/M_TradeRoute.cmat",
                                                "Textures/Effects/M_TradeRouteInstance.mati"}));
    made.insert(materials.begin(), materials.end());
    const std::set<std::string> banks = filesUnder(temp.path(), ".bank");
    EXPECT_EQ(banks, filesUnder(C_DEV, ".bank"));
    EXPECT_EQ(banks, (std::set<std::string>{"Config/Sounds/Interface.bank", "Config/Sounds/Music.bank",
                                             "Config/Sounds/World.bank"}));
    made.insert(banks.begin(), banks.end());
    // The world's textures (the GUI's pictures have generators of their own).
    std::set<std::string> textures = filesUnder(temp.path() + "/Textures", ".png");
    textures.merge(filesUnder(temp.path() + "/Textures", ".txb"));
    std::set<std::string> committedTextures = filesUnder(C_DEV + "/Textures", ".png");
    committedTextures.merge(filesUnder(C_DEV + "/Textures", ".txb"));
    EXPECT_EQ(textures, committedTextures);
    EXPECT_EQ(textures, (std::set<std::string>{"Planets/GroundDiffuse.txb", "Planets/GroundNormals.txb",
                                               "Space/GalaxyDensity.png"}));
    for (const std::string& texture : textures)
    {
        made.insert("Textures/" + texture);
    }
    for (const std::string& file : made)
    {
        // Each file is compared as a whole and named on failure; the loop goes on, so one run
        // shows every file that differs.
        EXPECT_EQ(readText(temp / file), readText(C_DEV + "/" + file)) << file;
    }
}

// Parses each listed mesh directly from its file, without a renderer, and compares format,
// segments, materials and sockets with the table. For hulls with a collision mesh, that second
// file is checked against the first.
TEST(GameDataFiles, EachMeshReadsBackWithItsSocketsAndTriangles)
{
    CAliasScope aliases;
    // The name table has to be there before the first name tag is made, and it is taken down again
    // as the last step of the test.
    CNameManager::install();
    const struct
    {
        const char* file;
        std::vector<const char*> sockets;
        // True when a collision mesh (".ocm") lies beside the static mesh under the same name.
        bool collision;
        // Cases that leave the number out have one segment; the corvette and the destroyer have
        // three, the cockpit's interior two.
        std::uint32_t segments = 1;
    } cases[] = {
        {"Ships/Fighter",
         {"hp_gun_left", "hp_gun_right", "hp_missile", "hp_chaff", "s_frontlight", "t_main", "t_left", "t_right", "s_cockpit"},
         true},
        {"Ships/Carrier", {"hp_turret_top", "hp_turret_bottom", "hp_missile", "s_frontlight", "s_cockpit"}, true},
        {"Ships/CarrierModule", {"hp_module_turret"}, false},
        {"Stations/Station", {"hp_defense_0", "hp_defense_1"}, true},
        {"Ships/Corvette", {"hp_fixed", "hp_gimbal", "hp_turret", "s_frontlight", "t_main", "t_left", "t_right", "s_cockpit"},
         true, 3},
        {"Ships/Interceptor",
         {"hp_gun_left", "hp_gun_right", "hp_missile", "hp_chaff", "s_frontlight", "t_main", "t_left", "t_right", "s_cockpit"},
         true},
        {"Ships/Bomber",
         {"hp_gun_left", "hp_gun_right", "hp_missile", "hp_chaff", "s_frontlight", "t_main", "t_left", "t_right", "s_cockpit"},
         true},
        {"Ships/Destroyer", {"hp_fixed", "hp_gimbal", "hp_turret", "s_frontlight", "t_main", "t_left", "t_right", "s_cockpit"},
         true, 3},
        {"Ships/Cruiser", {"hp_turret_top", "hp_turret_bottom", "hp_missile", "s_frontlight", "s_cockpit"}, true},
        {"Weapons/Gun", {"s_muzzle"}, false},
        {"Weapons/Blaster", {"s_muzzle"}, false},
        {"Weapons/TurretMount", {"s_base"}, false},
        {"Weapons/TurretBase", {"s_barrel"}, false},
        {"Weapons/TurretBarrel", {"s_muzzle"}, false},
        {"Ships/Cockpits/Interior", {}, false, 2},
        {"Ships/Cockpits/Pilot", {}, false},
        {"Structures/LandingMarkers/fighterbomber", {}, false},
        {"Structures/LandingMarkers/corvette", {}, false},
        {"Structures/LandingMarkers/cruisermarker", {}, false},
    };
    for (const auto& test : cases)
    {
        SCOPED_TRACE(test.file);
        const std::string path = C_DEV + "/Meshes/" + test.file;
        CFileStream file(TStreamAccess::Read, (path + ".orsm").c_str());
        SStaticMeshFileContents contents;
        ASSERT_EQ(CStaticMesh::parse(file, contents, true), TStaticMeshParseResult::Ok);
        // The segments follow one another over all the triangles (the corvette's hull, wings and engines apart).
        ASSERT_EQ(contents.m_segments.getSize(), test.segments);
        // The texture coordinates are where materials read their first set (uv0): the third texture component,
        // after the two a tangent frame takes.
        const auto texture = [](int k) { return static_cast<std::int32_t>(TVertexComponent::TexCoord0) + k; };
        ASSERT_NE(contents.m_vertexFormat, nullptr);
        // A size of 0 means the component is not in the format. The coordinates therefore sit in
        // the third set alone and not in the first, where a reader might look for them.
        EXPECT_EQ(contents.m_vertexFormat->getComponentSize(texture(0)), 0u);
        EXPECT_EQ(contents.m_vertexFormat->getComponentType(texture(2)), TVertexComponentType::Float2);
        // Where the next segment has to begin. If the first has 300 indices, the second has to
        // start at 300; after the last one the value has to equal the index count, so there are
        // neither gaps nor overlaps.
        std::uint32_t next = 0;
        for (std::uint32_t i = 0; i < test.segments; ++i)
        {
            EXPECT_EQ(contents.m_segments[i].m_startIndex, next);
            EXPECT_GT(contents.m_segments[i].m_indexCount, 0u);
            next += contents.m_segments[i].m_indexCount;
            // Hulls and weapons draw with the lit hull material; the landing pads have none yet; the cockpit's frame
            // and what glows in it have materials of their own.
            const bool pad = std::string(test.file).rfind("Structures/LandingMarkers/", 0) == 0;
            const char* material = std::string(test.file) == "Ships/Cockpits/Interior"
                                       ? (i == 0 ? "Materials/Ships/M_CockpitFrame" : "Materials/Ships/M_CockpitScreen")
                                       : "Materials/Ships/M_Hull";
            // A material id of 0 is what a segment without a material carries, as the landing pads
            // do.
            EXPECT_EQ(contents.m_segments[i].m_materialID, pad ? 0u : CNameTag(material).getID());
        }
        EXPECT_EQ(next, contents.m_indexCount);
        // Asserted because the loop below indexes both lists. The names are compared position by
        // position, so the table has to give them in the order of the file.
        ASSERT_EQ(contents.m_sockets.getSize(), test.sockets.size());
        for (std::size_t i = 0; i < test.sockets.size(); ++i)
        {
            EXPECT_EQ(contents.m_sockets[static_cast<unsigned int>(i)]->m_nameID, CNameTag(test.sockets[i]).getID())
                << test.sockets[i];
            // Every socket lies within the hull's bounds.
            const SVec3DF& at = contents.m_sockets[static_cast<unsigned int>(i)]->m_position;
            const SBox3DD& box = contents.m_boundingBox;
            EXPECT_TRUE(at.x >= box.min.x && at.x <= box.max.x && at.y >= box.min.y && at.y <= box.max.y &&
                        at.z >= box.min.z && at.z <= box.max.z)
                << test.sockets[i];
        }
        if (test.collision)
        {
            CFileStream collisionFile(TStreamAccess::Read, (path + ".ocm").c_str());
            CCollisionMesh collision{CNameTag(test.file)};
            ASSERT_TRUE(collision.read(&collisionFile));
            // The same triangles.
            EXPECT_EQ(collision.getIndices().getSize(), contents.m_indexCount);
            // The bounds are worked out from the mesh just read before they are compared. The
            // comparison is exact, without tolerance, so both files have to come from the same
            // vertex positions.
            collision.computeBounds();
            EXPECT_EQ(collision.getBounds().max.x, contents.m_boundingBox.max.x);
            EXPECT_EQ(collision.getBounds().min.z, contents.m_boundingBox.min.z);
        }
    }

    // The warp tunnel: an open tube of 24 sides (its seam's edge twice), drawn with the tunnel's material.
    CFileStream tunnelFile(TStreamAccess::Read, (C_DEV + "/Meshes/Particles/Warp/SM_WarpTunnelRound.orsm").c_str());
    SStaticMeshFileContents tunnel;
    ASSERT_EQ(CStaticMesh::parse(tunnelFile, tunnel, true), TStaticMeshParseResult::Ok);
    // Two rings of 24 + 1 vertices, as the first is repeated at the seam, make 50. Each of the 24
    // sides is two triangles, so there are 24 * 2 * 3 = 144 indices.
    EXPECT_EQ(tunnel.m_vertexCount, 50u);
    EXPECT_EQ(tunnel.m_indexCount, 144u);
    ASSERT_EQ(tunnel.m_segments.getSize(), 1u);
    EXPECT_EQ(tunnel.m_segments[0].m_materialID, CNameTag("Particles/Warp/M_WarpTunnel").getID());
    // The bounds are doubles, and 0.05 has no exact value in either type. Casting to float and
    // comparing with a tolerance takes the difference out.
    EXPECT_FLOAT_EQ(static_cast<float>(tunnel.m_boundingBox.max.x), 0.05f);
    EXPECT_FLOAT_EQ(static_cast<float>(tunnel.m_boundingBox.min.z), -0.5f);
    EXPECT_EQ(tunnel.m_sockets.getSize(), 0u);
    CNameManager::uninstall();
}

// Every shipped mesh shows its outside: the engine culls triangles wound clockwise on screen, so seen from
// outside each triangle (a, b, c) has (c - a) x (b - a) pointing out. Each hull is closed (every edge met once
// each way), its normals agree with its winding, and each of its connected parts encloses a positive volume
// reckoned that way. The warp tunnel, an open tube, faces its inside. Ships have the sizes of their kinds.
TEST(GameDataFiles, EveryMeshShowsItsOutsideAndShipsHaveTheSizesOfTheirKinds)
{
    // Works on every static mesh found in the folder, so a new mesh is covered without an entry
    // here. Only the count below and, for ships, the table of lengths need to follow.
    CAliasScope aliases;
    CNameManager::install();
    // Lengths (the longest side, along z) in kilometres.
    const std::map<std::string, std::pair<double, double>> lengths = {
        {"Ships/Fighter", {0.010, 0.015}},  {"Ships/Interceptor", {0.010, 0.015}}, {"Ships/Bomber", {0.017, 0.025}},
        {"Ships/Corvette", {0.05, 0.08}},   {"Ships/Destroyer", {0.15, 0.3}},      {"Ships/Cruiser", {0.15, 0.3}},
        {"Ships/Carrier", {0.35, 0.45}},    {"Stations/Station", {0.5, 2.0}},
    };
    const std::set<std::string> files = filesUnder(C_DEV + "/Meshes", ".orsm");
    ASSERT_EQ(files.size(), 20u);
    for (const std::string& file : files)
    {
        SCOPED_TRACE(file);
        CFileStream stream(TStreamAccess::Read, (C_DEV + "/Meshes/" + file).c_str());
        SStaticMeshFileContents contents;
        ASSERT_EQ(CStaticMesh::parse(stream, contents, true), TStaticMeshParseResult::Ok);
        const CVertexFormat& format = *contents.m_vertexFormat;
        // Reads a component as three floats straight from the raw vertex bytes. With a vertex size
        // of 48 and an offset of 12, for instance, vertex 3 is read from byte 156. The copy avoids
        // reading floats from an address that may not be aligned, and the cast to 64 bits keeps
        // the product from overflowing in a large mesh.
        const auto at = [&](std::uint32_t vertex, TVertexComponent component)
        {
            float read[3];
            std::memcpy(read,
                        &contents.m_vertices[static_cast<std::uint64_t>(vertex) * format.getVertexSize() +
                                             format.getComponentOffset(static_cast<std::int32_t>(component))],
                        sizeof(read));
            return SVec3DD(read[0], read[1], read[2]);
        };
        const bool tunnel = file == "Particles/Warp/SM_WarpTunnelRound.orsm";
        // Counts directed edges between positions, not vertex indices: hard edges and texture
        // seams repeat a vertex at the same place, and by index a closed hull would look torn
        // there. The positions are compared exactly, so vertices that meet have to be equal to the
        // last bit.
        std::map<std::pair<std::array<double, 3>, std::array<double, 3>>, int> edges;
        // Connected parts by shared positions, each with its volume.
        std::map<std::array<double, 3>, std::size_t> partOf;
        // A union-find over triangles: parent[i] leads towards the triangle that stands for the
        // part, and a triangle that is its own parent is such a root.
        std::vector<std::size_t> parent;
        const auto root = [&](std::size_t i)
        {
            while (parent[i] != i)
            {
                // Shortens the path while walking it: each visited entry is set to its
                // grandparent. With 3 -> 2 -> 1, a call for 3 makes it point to 1 directly, so
                // later searches stay short.
                i = parent[i] = parent[parent[i]];
            }
            return i;
        };
        // Kept per triangle with its own number, not with its part's root: which triangles belong
        // together is settled only when all of them have been read.
        std::vector<std::pair<std::size_t, double>> volumes;
        int disagreeing = 0;
        for (std::uint32_t t = 0; t + 2 < contents.m_indexCount; t += 3)
        {
            std::array<SVec3DD, 3> p;
            std::array<std::array<double, 3>, 3> key;
            // Every triangle begins as a part of its own, numbered like the triangle.
            std::size_t part = parent.size();
            parent.push_back(part);
            for (int k = 0; k < 3; ++k)
            {
                p[k] = at(contents.m_indices[t + k], TVertexComponent::Position);
                key[k] = {p[k].x, p[k].y, p[k].z};
                // The first triangle at a position is recorded for it; each later one that touches
                // the position is joined with that triangle's part. Joining two that are already
                // in the same part sets a root to itself and changes nothing.
                const auto [found, added] = partOf.try_emplace(key[k], part);
                if (!added)
                {
                    parent[root(found->second)] = root(part);
                }
            }
            // The order of the factors follows the engine's winding. For a = (0,0,0), b = (1,0,0),
            // c = (0,1,0) it gives (0,0,-1): the triangle shows its outside towards negative z.
            const SVec3DD outward = (p[2] - p[0]).cross(p[1] - p[0]);
            for (int k = 0; k < 3; ++k)
            {
                // Counted for each corner, as the corners may have different normals. A product of
                // exactly 0 counts as disagreeing, so a triangle without area, whose cross product
                // is zero, is found here too.
                disagreeing += outward.dot(at(contents.m_indices[t + k], TVertexComponent::Normal)) > 0.0 ? 0 : 1;
                ++edges[{key[k], key[(k + 1) % 3]}];
            }
            // The signed volume of the tetrahedron between the triangle and the origin. For a =
            // (1,0,0), b = (0,0,1), c = (0,1,0), which faces away from the origin, it is 1/6.
            // Single values may be negative; only the sum over a closed part is its volume,
            // wherever the origin lies.
            volumes.emplace_back(part, p[0].dot(p[2].cross(p[1])) / 6.0);
        }
        EXPECT_EQ(disagreeing, 0) << "corners whose normal faces away from the side their triangle shows";
        // The tube's open ends have edges without a partner and it encloses nothing, so only the
        // normals are checked for it.
        if (tunnel)
        {
            continue;
        }
        int unmatched = 0;
        for (const auto& [edge, count] : edges)
        {
            // Neighbours wound alike run along their shared edge in opposite directions, so each
            // direction has to occur equally often. Comparing the counts instead of asking for 1
            // allows parts that touch along an edge, where each direction occurs twice.
            const auto back = edges.find({edge.second, edge.first});
            unmatched += back == edges.end() || back->second != count ? 1 : 0;
        }
        EXPECT_EQ(unmatched, 0) << "edges not met once each way";
        std::map<std::size_t, double> partVolumes;
        // The roots are final now, so the triangles' volumes can be added up by part. Summing over
        // the whole mesh instead would let a large part hide a small one that is turned inside
        // out.
        for (const auto& [part, volume] : volumes)
        {
            partVolumes[root(part)] += volume;
        }
        for (const auto& [part, volume] : partVolumes)
        {
            EXPECT_GT(volume, 0.0) << "a part seen from inside";
        }
        // Cuts the five characters of ".orsm" to get the key, "Ships/Fighter.orsm" becoming
        // "Ships/Fighter". Meshes without an entry, such as weapons, have no length to keep.
        const auto length = lengths.find(file.substr(0, file.size() - 5));
        if (length != lengths.end())
        {
            const SBox3DD& box = contents.m_boundingBox;
            const double z = box.max.z - box.min.z;
            // In kilometres, so a fighter between 0.010 and 0.015 is 10 to 15 metres long. The two
            // checks after these make sure that z is the longest side.
            EXPECT_GE(z, length->second.first);
            EXPECT_LE(z, length->second.second);
            EXPECT_GT(z, box.max.x - box.min.x);
            EXPECT_GT(z, box.max.y - box.min.y);
        }
    }
    CNameManager::uninstall();
}

// Starts the path set-up as a client run from its build folder would, and checks that the data
// folder it finds is the repository's.
TEST(GameDataFiles, SetupPathsFromTheBuildsClientFolderFindsTheLinkedDataFolder)
{
    CSystem::initialize(nullptr, 0);
    CLogCapture log;
    // A Documents folder of the test's own: the paths' set-up moves an old user folder it finds there.
    CTempFolder documents;
    // The alias and the working directory belong to the whole process. Both are put back straight
    // after the call and before the first check, so later tests do not depend on how this one
    // turns out.
    const CString savedDocuments = CFileUtils::getAlias("Documents");
    const CString saved = CFileUtils::getCurrentDirectory();
    CFileUtils::setAlias("Documents", CString(documents.path().c_str()));
    ASSERT_TRUE(CFileUtils::setCurrentDirectory(CString(ORVANE_BUILD_DIR "/Client")));
    const SGameSettingsPaths paths = CGameSettings::setupPaths("Korvessa", "ClientConfig.xml", "UserClientConfig.xml");
    CFileUtils::setCurrentDirectory(saved);
    CFileUtils::setAlias("Documents", savedDocuments);

    // Normalising takes out steps such as "Client/..", so the comparison is about the place and
    // not the spelling.
    EXPECT_EQ(std::filesystem::path(paths.m_pathDev.getBuffer()).lexically_normal(),
              std::filesystem::path(ORVANE_BUILD_DIR "/Dev"));
    // The link leads to the repository's data folder.
    EXPECT_TRUE(std::filesystem::equivalent(paths.m_pathAppConfig.getBuffer(), C_DEV + "/ClientConfig.xml"));
    // The set-up has to be silent: any line in the log fails the test.
    EXPECT_EQ(log.read(), "");
}

namespace
{
    // A game of one side over the data folder: the actor manager with its physics world, collision meshes,
    // mesh cache, weapon manager and planet manager, as the side's game sets them up.
    class GameDataLoadTest : public ::testing::Test
    {
    protected:
        // The noise tables are shared by the process and made once for all tests of the fixture.
        // Releasing first clears what an earlier test may have left behind.
        static void SetUpTestSuite()
        {
            releaseNoiseImages();
            initNoiseTables();
            initRandomNoiseImage();
        }

        static void TearDownTestSuite() { releaseNoiseImages(); }

        struct SSide
        {
            // The world and the planet scene are already built when the body runs, as members are
            // set up first. The collision mesh callbacks have to be registered before anything is
            // loaded, since the class files name collision meshes.
            explicit SSide(bool server) : world(server, server ? "Server" : "Client")
            {
                locations = std::make_unique<CResourceLocationManager>();
                physicsManager = std::make_unique<CPhysicsManager>();
                // The name table is given a bare pointer to the physics manager, which therefore
                // has to live longer than the world. The order of the members below sees to that.
                CNameManager::registerTypeManager(CNameTag("CollisionMesh"), CPhysicsManager::getResourceCallbacks(),
                                                  physicsManager.get());
                world.makePhysics();
                CTestGame& game = *world.m_game;
                game.m_meshCache = CRefPtr<CGameMeshCache>::adopt(new CGameMeshCache(&game));
                game.m_weaponManager = CRefPtr<CGameWeaponManager>::adopt(new CGameWeaponManager(&game));
                world.m_application->m_planetManager =
                    CRefPtr<CPlanetManager>::adopt(new CPlanetManager(planetScene.get(), nullptr, true));
            }

            ~SSide()
            {
                // Takes things down from the users to the used, while the world still stands:
                // first the actors, then the static meshes, which were read for the world's
                // renderer, then the managers. The members themselves are destroyed after this, in
                // reverse order of declaration.
                actors.clear();
                world.m_manager->removeAllActors();
                staticMeshes.clear();
                world.m_application->m_planetManager = nullptr;
                world.m_game->m_weaponManager = nullptr;
                world.m_game->m_meshCache = nullptr;
            }

            // The static meshes the table of contents names, read into the renderer as the client's start does.
            void readStaticMeshes()
            {
                // The kernel's install registers the file locations the table's entries name.
                CResourceLocationManager::registerFactory(CNameTag("File"), &CFileResourceLocation::createFromXML);
                // The alias "$Dev" has to be set by now, and the factory for "File" registered,
                // because the table's entries are turned into locations while it loads.
                std::unique_ptr<CTableOfContents> table(loadTableOfContents("$Dev/toc.xml"));
                ASSERT_NE(table, nullptr);
                table->visit(CTableOfContents::TVisitor(
                                 [this](CNameTag id, const STOCEntry& entry, void*)
                                 {
                                     // Only static meshes are read; other entries, such as
                                     // particle systems, are passed over. The type is stored as a
                                     // signed number, hence the cast of the id.
                                     if (entry.type != static_cast<std::int32_t>(CNameTag("StaticMesh").getID()))
                                     {
                                         return;
                                     }
                                     CRefPtr<CStream> stream = entry.location->openStream();
                                     ASSERT_NE(stream, nullptr);
                                     CRefPtr<CStaticMesh> mesh = CStaticMesh::read(id, world.m_renderer, *stream);
                                     ASSERT_NE(mesh, nullptr);
                                     // Held so that the meshes stay loaded until the side is taken
                                     // down. A failed assertion above leaves only this visitor, so
                                     // the caller also checks the number of meshes.
                                     staticMeshes.push_back(mesh);
                                 }),
                             nullptr);
            }

            // The files in the order the client's start reads them.
            void load()
            {
                // A failed assertion ends this function but not the test that called it. The
                // callers therefore check the number of classes, equipments and weapons before
                // they index into them, or compare against the numbers.
                CTestActorManager& manager = *world.m_manager;
                ASSERT_TRUE(manager.loadActorClasses("$Dev/Config/ActorsList.xml"));
                ASSERT_TRUE(manager.loadEquipments("$Dev/Config/Equipments.xml"));
                ASSERT_TRUE(world.m_game->m_weaponManager->loadWeapons("$Dev/Config/Weapons.xml"));
            }

            CTestActorManager& manager() { return *world.m_manager; }
            CGameWeaponManager& weapons() { return *world.m_game->m_weaponManager; }

            // The name table holds their objects: the world goes first.
            std::unique_ptr<CResourceLocationManager> locations;
            // Created in the constructor's body, but declared before the world and thus destroyed
            // after it.
            std::unique_ptr<CPhysicsManager> physicsManager;
            CTestWorld world;
            CEntityManager planetEntities{1};
            // The scene is given the address of the entity manager above, so that one has to be
            // declared first: it is then built earlier and destroyed later.
            CRefPtr<CScene> planetScene = CRefPtr<CScene>::adopt(new CScene(CNameTag(), nullptr, &planetEntities));
            std::vector<CRefPtr<CStaticMesh>> staticMeshes;
            std::vector<CRefPtr<CMyEntity>> actors;
        };

        // Declared first, so it takes in everything the aliases and the sides of a test write,
        // including what is logged while a side is taken down.
        CLogCapture m_log;
        // A fixture member and so still in place when the sides, which are local to the tests, are
        // destroyed.
        CDevAlias m_dev{C_DEV};
        // The engine's data, which the client's configuration names beside the game's.
        CDevAlias m_engine{std::string(ORVANE_SOURCE_DIR) + "/Data/Engine", "Engine"};
    };
} // namespace

// Loads everything once as a client and once as a server and makes one actor of every class. The
// log is judged at the very end, so a loader that only warns and carries on fails the test as
// well.
TEST_F(GameDataLoadTest, EveryFileLoadsThroughItsLoaderOnBothSides)
{
    for (const bool server : {false, true})
    {
        SCOPED_TRACE(server ? "server" : "client");
        // Lives for one round only: the client's side is gone, with its name table and managers,
        // before the server's is set up.
        SSide side(server);
        if (!server)
        {
            side.readStaticMeshes();
            // All 20 meshes of the folder are in the table of contents. This also catches a failed
            // assertion inside readStaticMeshes, which would not stop the test.
            EXPECT_EQ(side.staticMeshes.size(), 20u);
        }
        side.load();
        CTestActorManager& manager = side.manager();
        // Asserted because the actors are picked by fixed positions below. Those follow the order
        // of the actors list: 0 is the fighter, 1 the carrier, 2 the station, 3 the terrestrial
        // planet and 4 the ice world.
        ASSERT_EQ(manager.m_actorClasses.getSize(), 10u);
        EXPECT_EQ(manager.m_equipments.getSize(), 3u);
        ASSERT_EQ(side.weapons().getWeapons().getSize(), 6u);
        // The muzzle comes from the barrel mesh's socket.
        EXPECT_FLOAT_EQ(static_cast<float>(side.weapons().getWeapons()[0]->m_muzzlePosition.z), 0.0012f);
        side.world.m_game->m_meshCache->preload(server ? "Server" : "Client");
        EXPECT_EQ(side.world.m_game->m_meshCache->getCollisionMeshes().getSize(), 9u);

        for (std::uint32_t classID = 0; classID < manager.m_actorClasses.getSize(); ++classID)
        {
            SCOPED_TRACE(manager.getActorClass(classID)->m_className.getBuffer());
            side.actors.push_back(manager.createActor(classID, classID));
            ASSERT_NE(side.actors.back(), nullptr);
            EXPECT_TRUE(manager.m_lastCreateResult);
            // The HUD's indicators assert a body component on every actor, planets included.
            EXPECT_NE(*side.actors.back()->getComponent<CBodyComponent>(), nullptr);
        }
        CMyEntity* fighter = side.actors[0].get();
        // getComponent gives the entity's slot for the type, and the slot's content is null when
        // the actor has no such component. That is why the result is dereferenced once and then
        // compared with null.
        CHardpointComponent* fighterHardpoints = *fighter->getComponent<CHardpointComponent>();
        ASSERT_NE(fighterHardpoints, nullptr);
        EXPECT_EQ(fighterHardpoints->m_hardpoints.getSize(), 4u);
        EXPECT_NE(*fighter->getComponent<CFrontLightComponent>(), nullptr);
        EXPECT_NE(*fighter->getComponent<CTurboBoostComponent>(), nullptr);
        // The server owns the equipment and attaches the scanner it names.
        EXPECT_EQ(*fighter->getComponent<CScannerComponent>() != nullptr, server);
        CMyEntity* carrier = side.actors[1].get();
        CModulesComponent* modules = *carrier->getComponent<CModulesComponent>();
        ASSERT_NE(modules, nullptr);
        EXPECT_EQ(modules->m_modules.getSize(), 2u);
        // The carrier's three hardpoints and the hangar's turret, which carries the gun.
        CHardpointComponent* carrierHardpoints = *carrier->getComponent<CHardpointComponent>();
        // The module's turret comes after the three hardpoints of the hull, so it is the one at
        // index 3, read on the next line.
        ASSERT_EQ(carrierHardpoints->m_hardpoints.getSize(), 4u);
        EXPECT_EQ(carrierHardpoints->m_hardpoints[3].getWeaponID(), 0u);
        EXPECT_NE(*carrier->getComponent<CCarrierComponent>(), nullptr);
        CMyEntity* station = side.actors[2].get();
        EXPECT_TRUE((*station->getComponent<CModulesComponent>())->m_hasSpawnPoints);
        EXPECT_NE(*station->getComponent<CResupplyComponent>(), nullptr);
        CPlanetComponent* planet = *side.actors[3]->getComponent<CPlanetComponent>();
        ASSERT_NE(planet, nullptr);
        EXPECT_EQ(planet->Type, TPlanetType::Terrestrial);
        EXPECT_GT(planet->Density, 0.0);
        // The main menu's ice world builds a planet of its own, on either side.
        CPlanetComponent* menuPlanet = *side.actors[4]->getComponent<CPlanetComponent>();
        ASSERT_NE(menuPlanet, nullptr);
        EXPECT_NE(menuPlanet->m_planet, nullptr);
        EXPECT_EQ(menuPlanet->Radius, 3000.0);

        CRefPtr<CStar> star = side.world.m_application->m_planetManager->loadStar(CNameTag(), "$Dev/Config/planets/star.xml",
                                                                                   nullptr);
        ASSERT_NE(star, nullptr);
    }
    // Outside the loop, so that both sides have been destroyed and their teardown has been logged
    // too.
    EXPECT_EQ(complaints(m_log.read()), std::vector<std::string>());
}

// Searches the client's sources for quoted text ids and looks each one up in the English table.
// Ids are found by their spelling alone, so a new id in the code needs its text in the table
// without any entry here.
TEST_F(GameDataLoadTest, EveryTextIdTheClientNamesHasAnEnglishText)
{
    CRefPtr<CStringTable> table = CRefPtr<CStringTable>::adopt(new CStringTable());
    ASSERT_TRUE(table->loadXML(CString(("$Dev/" + C_STRINGS_FILE).c_str())));
    // The font ids may stay unset (the UI manager falls back to its own font); an id ending in "_" is a stem
    // the client completes.
    const std::set<std::string> optional = {"UI_Font_Main_Name", "UI_Font_Main_Path"};
    // The last character has to be a letter or digit, which leaves out stems: "UI_Play" matches,
    // "UI_Team_" does not. Group 1 is the id without its quotes.
    const CPattern quotedId("\"((UI|Tip|HUD)_[A-Za-z0-9_]*[A-Za-z0-9])\"");
    std::set<std::string> ids;
    const std::filesystem::path client = std::filesystem::path(ORVANE_SOURCE_DIR) / "Client";
    for (const auto& entry : std::filesystem::recursive_directory_iterator(client))
    {
        // The generic form has forward slashes on every platform, which the folder tests below
        // rely on. Tests and fuzzing code are left out, since their ids need not exist in the
        // table.
        const std::string path = entry.path().generic_string();
        const std::string extension = entry.path().extension().string();
        if (!entry.is_regular_file() || (extension != ".cpp" && extension != ".h") ||
            path.find("/Tests/") != std::string::npos || path.find("/Fuzz/") != std::string::npos)
        {
            continue;
        }
        // Only the lines that quote such an id go through the pattern, which cannot match across a line: the
        // unoptimised regular expression took most of the test's time over the whole client.
        std::istringstream source(readText(path));
        for (std::string line; std::getline(source, line);)
        {
            // Has to name the same prefixes as the pattern. A prefix added to the pattern alone
            // would never be reached, because its lines are dropped here.
            if (line.find("\"UI_") == std::string::npos && line.find("\"Tip_") == std::string::npos &&
                line.find("\"HUD_") == std::string::npos)
            {
                continue;
            }
            // A line may quote several ids, and each is taken. The set keeps one of each, so an id
            // used in many places is looked up and reported once.
            for (const std::vector<std::string>& match : quotedId.allIn(line))
            {
                ids.insert(match[1]);
            }
        }
    }
    // The HUD's, the menus' and the input handlers' ids at least.
    EXPECT_GT(ids.size(), 100u);
    for (const std::string& id : ids)
    {
        if (!optional.count(id))
        {
            // An empty text counts as missing, so an entry left blank in the table fails like one
            // that is not there.
            EXPECT_FALSE(table->lookup(CNameTag(id.c_str()).getID()).isEmpty()) << id;
        }
    }
}

// First the committed folder has to be without a fault, which makes sure that every fault reported
// afterwards comes from the one replacement made in the copy.
TEST_F(GameDataLoadTest, TheDataFolderNamesOnlyWhatItHolds)
{
    EXPECT_EQ(CDataCheck().run(), std::vector<std::string>());

    // Each copy loses one target: the check names the file that names it and the name.
    const struct
    {
        const char* file;
        // Only the first place where this text occurs is replaced, so it has to be long enough to
        // hit the intended one. The station's collision file, for example, is told from its other
        // uses by the element on the next line, indentation included.
        const char* from;
        const char* to;
        const char* fault;
    } cases[] = {
        {"Config/ActorsList.xml", "Actors/Station.xml", "Actors/Outpost.xml",
         "Config/ActorsList.xml: missing class file '$Dev/Config/Actors/Outpost.xml'"},
        {"Config/Actors/Fighter.xml", "Mesh=\"Ships/Fighter\"", "Mesh=\"Ships/Hauler\"",
         "Config/Actors/Fighter.xml: missing mesh 'Ships/Hauler'"},
        {"Config/Actors/Station.xml", "Stations/Station.ocm</CollisionFile>\n            <Dynamic>",
         "Stations/Outpost.ocm</CollisionFile>\n            <Dynamic>",
         "Config/Actors/Station.xml: missing collision mesh '$Dev/Meshes/Stations/Outpost.ocm'"},
        {"Config/Actors/Fighter.xml", "Ships/Fighter.ocm", "Ships/Wreck.ocm",
         "Config/Actors/Fighter.xml: missing collision mesh '$Dev/Meshes/Ships/Wreck.ocm'"},
        {"Config/Actors/Carrier.xml", "<Mesh>$Dev/Meshes/Ships/Carrier.orsm", "<Mesh>$Dev/Meshes/Ships/Hauler.orsm",
         "Config/Actors/Carrier.xml: missing static mesh '$Dev/Meshes/Ships/Hauler.orsm'"},
        {"Config/Actors/Fighter.xml", "<Socket>hp_chaff", "<Socket>hp_flare",
         "Config/Actors/Fighter.xml: missing socket 'hp_flare'"},
        {"Config/Actors/Carrier.xml", "Socket=\"hp_module_turret\" Weapon", "Socket=\"hp_module_gun\" Weapon",
         "Config/Actors/Carrier.xml: missing module socket 'hp_module_gun'"},
        {"Config/Actors/Station.xml", "<Weapon>Gun", "<Weapon>Laser",
         "Config/Actors/Station.xml: missing weapon 'Laser'"},
        {"Config/Actors/Fighter.xml", "<Equipment>Scanner", "<Equipment>Radar",
         "Config/Actors/Fighter.xml: missing equipment 'Radar'"},
        {"Config/Actors/Fighter.xml", "Target=\"EngineFast\"", "Target=\"EngineRoar\"",
         "Config/Actors/Fighter.xml: missing 3D sound 'EngineRoar'"},
        {"Config/Actors/Fighter.xml", "Target=\"AtmoFriction\"", "Target=\"Thruster\"",
         "Config/Actors/Fighter.xml: missing 2D sound 'Thruster'"},
        {"Config/Thrusters/Fighter.xml", "Name=\"t_left\"", "Name=\"t_wing\"",
         "Config/Thrusters/Fighter.xml: missing socket 't_wing'"},
        {"Config/Actors/Fighter.xml", "Thrusters/Fighter.xml", "Thrusters/Bomber.xml",
         "Config/Actors/Fighter.xml: missing thruster model '$Dev/Config/Thrusters/Bomber.xml'"},
        {"Config/Weapons.xml", "Weapons/Gun.orsm", "Weapons/Cannon.orsm",
         "Config/Weapons.xml: missing static mesh '$Dev/Meshes/Weapons/Cannon.orsm'"},
        {"Config/Equipments.xml", "CWarpJamComponent", "CCloakComponent",
         "Config/Equipments.xml: missing equipment component 'CCloakComponent'"},
        {"Config/Game.xml", "ID=\"1\"", "ID=\"3\"", "Config/Game.xml: team 3 is not one of three named teams"},
        {"Config/Materials.xml", "<Materials />", "<Materials><Damage From=\"Hull\" To=\"HullDamaged\"/></Materials>",
         "Config/Materials.xml: missing material 'HullDamaged'"},
        {"Config/Weapons.xml", "<Attach Mesh=\"Weapons/Gun\"", "<Attach Mesh=\"Weapons/Cannon\"",
         "Config/Weapons.xml: missing mesh 'Weapons/Cannon'"},
        {"Config/Weapons.xml", "<Effect>Effects/GunMuzzle", "<Effect>Effects/GunSmoke",
         "Config/Weapons.xml: missing particle system 'Effects/GunSmoke'"},
        {"Config/Weapons.xml", "<Name>Effects/MissileShot", "<Name>Effects/Rocket",
         "Config/Weapons.xml: missing particle system 'Effects/Rocket'"},
        {"Config/Effects.xml", "<ParticleSystem>Effects/Shrapnel", "<ParticleSystem>Effects/Splinters",
         "Config/Effects.xml: missing particle system 'Effects/Splinters'"},
        {"Config/Weapons.xml", "<Effect>ImpactDust", "<Effect>ImpactMud",
         "Config/Weapons.xml: missing effect 'ImpactMud'"},
        {"Config/Weapons.xml", "<Name>WeaponGun</Name>", "<Name>WeaponGun</Name><PostFixRandomCount>1</PostFixRandomCount>",
         "Config/Weapons.xml: missing 3D sound 'WeaponGun0'"},
        {"toc.xml", "Stations/Station.orsm", "Stations/Outpost.orsm",
         "toc.xml: missing file '$Dev/Meshes/Stations/Outpost.orsm'"},
    };
    CTempFolder copy;
    copyFolder(C_DEV, copy / "Dev");
    // Declared after the temporary folder, so the alias is given back before the folder it names
    // is removed.
    CDevAlias dev(copy / "Dev");
    for (const auto& test : cases)
    {
        SCOPED_TRACE(test.fault);
        const std::string path = copy / (std::string("Dev/") + test.file);
        const std::string text = readText(path);
        // The splice below needs a position that was found. The assertion also tells when the data
        // has changed so that a case no longer applies.
        ASSERT_NE(text.find(test.from), std::string::npos);
        // Everything before the first occurrence, the new text, then everything after it: in
        // Config/Game.xml, ID="1" becomes ID="3" and the rest stays.
        writeText(path, text.substr(0, text.find(test.from)) + test.to + text.substr(text.find(test.from) + std::strlen(test.from)));
        // Compares the whole list, so a replacement has to give exactly its own fault. That is
        // what the quiet paths of the check are for, such as not looking for the sockets of a
        // missing mesh.
        EXPECT_EQ(CDataCheck().run(), std::vector<std::string>{test.fault});
        // All cases share one copy, so the file is put back before the next one. The check above
        // is an expectation and not an assertion, so this line is reached even when it fails.
        writeText(path, text);
    }
}

// Spoils one file of a copy at a time, in up to three ways. The data check has to refuse each, and
// where the file no longer parses, the loader has to throw with the file's name and leave the
// loaded lists as they were.
TEST_F(GameDataLoadTest, AMalformedCopyIsRefusedByNameAndTheManagerKeepsWhatItHad)
{
    // Loaded from the committed folder, before "$Dev" is turned to the copy further down. The
    // numbers taken next are thus those of unspoilt data.
    SSide side(true);
    side.load();
    CTestActorManager& manager = side.manager();
    const std::uint64_t classes = manager.m_actorClasses.getSize();
    const std::uint64_t equipments = manager.m_equipments.getSize();
    const std::uint64_t weapons = side.weapons().getWeapons().getSize();
    // The station is the third class: the two before it must not be added either.
    const std::string files[] = {"Config/ActorsList.xml", "Config/Actors/Station.xml", "Config/Equipments.xml",
                                 "Config/Weapons.xml",    "Config/Game.xml",           "Config/Materials.xml",
                                 "Config/planets/star.xml"};
    const struct
    {
        const char* name;
        // Gives the spoilt text, or the same text when the kind does not apply. The number kind
        // turns <Mass>12.5</Mass> into <Mass>abc</Mass> and ID="1" into ID="abc", at the first
        // number only.
        std::function<std::string(const std::string&)> spoil;
        // The loaders read the list's root by position and numbers as atof does: only a file that does not
        // parse stops them.
        bool loaderRefuses;
    } kinds[] = {
        {"truncated", [](const std::string& text) { return text.substr(0, text.size() / 2); }, true},
        {"wrong root",
         [](const std::string& text)
         {
             // Both tags are renamed, so the file still parses and only its root is wrong. In a
             // file that is a single <Materials /> the second pattern finds nothing, and <Wrong />
             // is well formed as it is.
             return replaceFirst(replaceFirst(text, "^<[A-Za-z]+", "<Wrong"), "</[A-Za-z]+>\n$", "</Wrong>\n");
         },
         false},
        {"abc in a number",
         [](const std::string& text) { return replaceFirst(text, "(>|=\")-?[0-9][0-9.e+-]*(<|\")", "$1abc$2"); }, false},
    };
    CTempFolder copy;
    copyFolder(C_DEV, copy / "Dev");
    CDevAlias dev(copy / "Dev");
    for (const std::string& file : files)
    {
        const std::string path = copy / ("Dev/" + file);
        const std::string text = readText(path);
        for (const auto& kind : kinds)
        {
            SCOPED_TRACE(file + ", " + kind.name);
            // Undoes the previous kind. Each kind works on the intact text, so the faults do not
            // add up.
            writeText(path, text);
            const std::string spoilt = kind.spoil(text);
            // Nothing was changed, so there is nothing to refuse.
            if (spoilt == text)
            {
                // A file without numbers.
                continue;
            }
            writeText(path, spoilt);
            const std::string name = std::filesystem::path(file).filename();

            // The data check refuses every such copy, naming the file.
            const std::vector<std::string> faults = CDataCheck().run();
            ASSERT_FALSE(faults.empty());
            // rfind with position 0 looks only at the start, so this asks whether the first fault
            // begins with the spoilt file's path, not merely whether the path occurs somewhere in
            // it.
            EXPECT_EQ(faults[0].rfind(file + ": ", 0), 0u) << faults[0];

            // Only a file cut in half is tried on the loaders; the other two kinds still parse,
            // and the data check alone reports them.
            if (!kind.loaderRefuses)
            {
                continue;
            }
            const CString loaded(("$Dev/" + file).c_str());
            std::string message;
            try
            {
                // Each file goes through the loader that reads it in the game. The spoilt station
                // is reached through the actors list, which names it. Config/Game.xml and
                // Config/Materials.xml have no loader here, so parsing them has to fail.
                if (file == "Config/Equipments.xml")
                {
                    manager.loadEquipments(loaded);
                }
                else if (file == "Config/Weapons.xml")
                {
                    side.weapons().loadWeapons(loaded);
                }
                else if (file == "Config/planets/star.xml")
                {
                    side.world.m_application->m_planetManager->loadStar(CNameTag(), loaded, nullptr);
                }
                else if (file == "Config/ActorsList.xml" || file == "Config/Actors/Station.xml")
                {
                    manager.loadActorClasses("$Dev/Config/ActorsList.xml");
                }
                else
                {
                    CXML document(loaded);
                }
                // Reached only if the loader returned without throwing. The message then stays
                // empty, and the search for the file's name fails as well.
                ADD_FAILURE() << "no exception";
            }
            catch (const CException& exception)
            {
                message = exception.getMessage().getBuffer();
            }
            EXPECT_NE(message.find(name), std::string::npos) << message;
            // The refused load must not leave part of its entries behind. For the station this
            // means that the two classes read before it in the list are not added either.
            EXPECT_EQ(manager.m_actorClasses.getSize(), classes);
            EXPECT_EQ(manager.m_equipments.getSize(), equipments);
            EXPECT_EQ(side.weapons().getWeapons().getSize(), weapons);
        }
        // Puts the file back for the rounds that follow, also when the last kind was skipped. The
        // actors list, for one, has to be whole again when the station is spoilt, or the loader
        // would stop at the wrong file.
        writeText(path, text);
    }
}
