/*
 * Measures what one frame costs when 3,000 looping sound slots are driven through the client's
 * sound pool. The fixture writes a sound bank and its definitions to a temporary folder, loads
 * them through a real audio manager and configures the slots from an XML document kept in memory.
 * The timed loop then repeats one step: each slot is updated with its ship's position, and after
 * that the pool is updated once. Building and tearing down the fixture stay outside the timing.
 */
#include "Client/Audio/CClientAudioManager.h"
#include "Client/Audio/CClientSoundPool.h"
#include "Client/CClient.h"
#include "Client/SLoginParameters.h"
#include "IEngine/CApplication.h"
#include "IFMODSound/CFMODSoundManager.h"
#include "IKernel/Patterns/CNameManager.h"
#include "IKernel/Resources/CXML.h"
#include "IKernel/System/CFileUtils.h"
#include "ISound/C3DSound.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

using namespace Orvane::Engine;

namespace
{
    constexpr int C_SHIPS = 300;
    constexpr int C_SLOTS_PER_SHIP = 10;

    // A client whose application holds the audio service on its null output, with ten looping engine and
    // thruster definitions, and 300 ships of ten configured slots.
    struct SBattle
    {
        SBattle()
        {
            // The file layer's path table, which reading the definitions needs (another benchmark may have made it).
            if (!CFileUtils::isInitialised())
            {
                CFileUtils::initialise();
            }
            // The matching uninstall is the destructor's last step, after the client, the
            // application and the audio manager have been let go.
            CNameManager::install();
            // mkdtemp rewrites the six X characters in place, so the template has to be a writable
            // array and not a string literal.
            char folder[] = "/tmp/orvane-sound-pool-XXXXXX";
            m_folder = mkdtemp(folder);
            std::string bank;
            std::string audio = "<Audio><Asset>" + m_folder + "/Ships.bank</Asset>";
            std::string slots = "<Ship>";
            for (int i = 0; i < C_SLOTS_PER_SHIP; ++i)
            {
                const std::string name = "Loop" + std::to_string(i);
                bank += "event event:/World/" + name + " 0 3d\n    parameter Muffle 0 1 0\n";
                audio += "<SoundEffect3D><Name>" + name + "</Name><Path>event:/World/" + name +
                         "</Path><Looping>true</Looping><DistRange X=\"20\" Y=\"2000\"/></SoundEffect3D>";
                slots += "<" + name + " Target=\"" + name + "\" FadeLength=\"0.5\"/>";
            }
            audio += "</Audio>";
            slots += "</Ship>";
            // The temporary stream is closed at the end of the statement, so the whole text is on
            // disk before load reads it.
            std::ofstream(m_folder + "/Ships.bank") << bank;
            std::ofstream(m_folder + "/Audio.xml") << audio;

            // Nothing writes none.xml into the new folder, so the settings path names a file that
            // does not exist.
            m_client = CRefPtr<CClient>::adopt(new CClient(SLoginParameters(), (m_folder + "/none.xml").c_str()));
            m_application = CRefPtr<CApplication>::adopt(new CApplication(m_client.get()));
            m_application->m_isMainApplication = false;
            m_application->m_soundManager = CRefPtr<CSound>::adopt(new CFMODSoundManager(4096, 0.001f, 1.0f, false));
            m_client->m_application = m_application.get();
            m_audio = CRefPtr<CClientAudioManager>::adopt(new CClientAudioManager(m_client.get()));
            m_audio->load((m_folder + "/Audio.xml").c_str());

            CXML document(slots.c_str(), static_cast<std::uint32_t>(slots.size()));
            // Sized once, before the first slot is configured, so no slot moves in memory while
            // the pool works with it.
            m_slots.resize(C_SHIPS * C_SLOTS_PER_SHIP);
            for (int ship = 0; ship < C_SHIPS; ++ship)
            {
                for (int i = 0; i < C_SLOTS_PER_SHIP; ++i)
                {
                    const std::string name = "Loop" + std::to_string(i);
                    // Slots lie ship by ship: slot 3 of ship 2 is element 2 * 10 + 3 = 23. frame
                    // uses the same formula.
                    m_audio->getSoundPool()->configureSound(m_slots[ship * C_SLOTS_PER_SHIP + i], document.getRoot(),
                                                            name.c_str());
                }
            }
        }

        ~SBattle()
        {
            // The slots go while the pool still exists, then the audio manager, and only then the
            // sound manager under it.
            m_slots.clear();
            m_audio = nullptr;
            m_application->m_soundManager = nullptr;
            m_application->shutdown();
            m_application = nullptr;
            m_client = nullptr;
            std::remove((m_folder + "/Ships.bank").c_str());
            std::remove((m_folder + "/Audio.xml").c_str());
            // rmdir removes only an empty folder, hence the two files are deleted first.
            rmdir(m_folder.c_str());
            CNameManager::uninstall();
        }

        // One frame: every slot of every ship driven once. Ships circle the listener at distances from 100 to
        // 1,600 (the slots' cut-off is 750), so with moving set some cross the cut-off each frame.
        void frame(double time, bool moving)
        {
            CClientSoundPool* pool = m_audio->getSoundPool();
            const SVec3DD listener(0.0, 0.0, 0.0);
            for (int ship = 0; ship < C_SHIPS; ++ship)
            {
                // Holding still, ship 0 is at 100 and ship 299 at 1,595. Moving adds up to 300
                // either way, with the ship number as phase so that they do not swing together. A
                // negative radius, such as -200 for ship 0, only puts the ship on the opposite
                // side at distance 200.
                const double radius = 100.0 + 5.0 * ship + (moving ? 300.0 * std::sin(time + ship) : 0.0);
                const SVec3DD position(radius * std::cos(ship), 0.0, radius * std::sin(ship));
                for (int i = 0; i < C_SLOTS_PER_SHIP; ++i)
                {
                    pool->updateSound(m_slots[ship * C_SLOTS_PER_SHIP + i], listener, position, SVec3DD(10.0, 0.0, 0.0),
                                      0.8f, 1.0f);
                }
            }
            pool->update();
        }

        std::string m_folder;
        CRefPtr<CClient> m_client;
        CRefPtr<CApplication> m_application;
        CRefPtr<CClientAudioManager> m_audio;
        std::vector<SClientAudioSound> m_slots;
    };
} // namespace

// 3,000 slots per frame; argument 0: ships hold their distance, 1: ships move across the cut-off.
static void BM_UpdateSound3000Slots(benchmark::State& state)
{
    SBattle battle;
    const bool moving = state.range(0) != 0;
    double time = 0.0;
    // One frame runs untimed, so the work of the slots' first update is not counted.
    battle.frame(time, moving);
    for (auto _ : state)
    {
        time += 1.0 / 60.0;
        battle.frame(time, moving);
    }
    state.SetItemsProcessed(state.iterations() * C_SHIPS * C_SLOTS_PER_SHIP);
    state.counters["pooled"] = static_cast<double>(battle.m_audio->getSoundPool()->getEntryCount());
}
BENCHMARK(BM_UpdateSound3000Slots)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
