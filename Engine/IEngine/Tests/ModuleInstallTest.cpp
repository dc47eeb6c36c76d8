/*
 * Checks the reference counting of the engine's install and uninstall across the modules below it.
 * The first install brings the modules up, a further one raises the engine's own count, and the
 * last uninstall takes everything back to where it began. Snapshots of the use counts are compared
 * between these steps, so the calls have to stay balanced within a test. The other tests cover an
 * uninstall without an install and the lock that an install waits for.
 */
#include "IEngine/IEngine.h"

#include "IDX11Renderer/IDX11Renderer.h"
#include "IDX11Renderer/TestSupport/DX11TestSupport.h"
#include "IGUI/IGUI.h"
#include "IGUI/New/CTextBlock.h"
#include "IInput/IInput.h"
#include "IKernel/Debugging/CException.h"
#include "IKernel/IKernel.h"
#include "INetwork/INetwork.h"
#include "IODEPhysics/IODEPhysics.h"
#include "IPhysics/IPhysics.h"
#include "IPlanet/IPlanet.h"
#include "IRenderer/IRenderer.h"
#include "ISound/ISound.h"
#include "ISpace/ISpace.h"

#include <gtest/gtest.h>

#include <thread>

namespace Orvane::Engine::Testing
{
    namespace
    {
        struct SModuleCounts
        {
            std::uint32_t engine, dx11, planet, space, physics, ode, network, sound, gui;
            std::int32_t input;

            static SModuleCounts read()
            {
                // The values are matched to the fields by position, so this list has to keep their
                // declaration order, with the signed input count last.
                return {getIEngineUseCount(),  IDX11Renderer::_getUseCount(), getIPlanetUseCount(),
                        getISpaceUseCount(),   IPhysics::getUseCount(),       IODEPhysics::getUseCount(),
                        getINetworkUseCount(), ISound::getUseCount(),         getIGUIUseCount(),
                        IInput::_getUseCount()};
            }
        };

        // Gives the message as a value, so that it can be compared in one line. The text "no
        // exception" stands for an uninstall that went through, and exceptions of another type
        // pass on to the test.
        std::string uninstallMessage()
        {
            try
            {
                uninstallIEngine();
            }
            catch (const CInvalidOperationException& exception)
            {
                return exception.getMessage().getBuffer();
            }
            return "no exception";
        }
    } // namespace

    class ModuleInstallTest : public CDX11Test
    {
    };

    TEST_F(ModuleInstallTest, InstallsCountedAndTheLastUninstallTakesEveryModuleDown)
    {
        // Kernel and input may already be in use when the test starts, so both are checked against
        // their starting counts instead of fixed numbers.
        const std::int32_t kernelBefore = IKernel::_getUseCount();
        const std::int32_t inputBefore = IInput::_getUseCount();
        installIEngine(nullptr, 0, nullptr);
        SModuleCounts once = SModuleCounts::read();
        EXPECT_EQ(1u, once.engine);
        EXPECT_EQ(1u, once.dx11);
        EXPECT_EQ(1u, once.planet);
        EXPECT_EQ(1u, once.space);
        // The ODE back end installs the physics module a second time.
        EXPECT_EQ(2u, once.physics);
        EXPECT_EQ(1u, once.ode);
        EXPECT_EQ(1u, once.network);
        EXPECT_EQ(1u, once.sound);
        EXPECT_EQ(1u, once.gui);
        // The renderer's install counts input in, and the engine counts it once more.
        EXPECT_EQ(inputBefore + 2, once.input);
        // A lower bound only: the kernel's count has to rise by at least ten.
        EXPECT_GT(IKernel::_getUseCount(), kernelBefore + 9);
        EXPECT_NE(nullptr, CTextBlock::FontWeightProperty);

        installIEngine(nullptr, 0, nullptr);
        const std::int32_t kernelTwice = IKernel::_getUseCount();
        // The second install stops at the engine's own counter: physics stays at 2 and the GUI at
        // 1.
        EXPECT_EQ(2u, getIEngineUseCount());
        EXPECT_EQ(2u, IPhysics::getUseCount());
        EXPECT_EQ(1u, getIGUIUseCount());

        uninstallIEngine();
        SModuleCounts stays = SModuleCounts::read();
        EXPECT_EQ(1u, stays.engine);
        EXPECT_EQ(2u, stays.physics);
        EXPECT_EQ(1u, stays.gui);
        EXPECT_EQ(1u, stays.planet);
        EXPECT_EQ(kernelTwice, IKernel::_getUseCount());

        uninstallIEngine();
        SModuleCounts gone = SModuleCounts::read();
        EXPECT_EQ(0u, gone.engine);
        EXPECT_EQ(0u, gone.dx11);
        EXPECT_EQ(0u, gone.planet);
        EXPECT_EQ(0u, gone.space);
        EXPECT_EQ(0u, gone.physics);
        EXPECT_EQ(0u, gone.ode);
        EXPECT_EQ(0u, gone.network);
        EXPECT_EQ(0u, gone.sound);
        EXPECT_EQ(0u, gone.gui);
        EXPECT_EQ(inputBefore, gone.input);
        EXPECT_EQ(kernelBefore, IKernel::_getUseCount());
        // One uninstall more than there were installs throws and does not wrap the unsigned count.
        EXPECT_EQ("Module has not been installed properly\n", uninstallMessage());

        // A later install works again: the registrations stay and are not repeated.
        installIEngine(nullptr, 0, nullptr);
        EXPECT_EQ(1u, getIGUIUseCount());
        uninstallIEngine();
        EXPECT_EQ(kernelBefore, IKernel::_getUseCount());
    }

    TEST_F(ModuleInstallTest, UnbalancedModuleUninstallsThrowOneMessage)
    {
        using FUninstall = void (*)();
        const FUninstall uninstalls[] = {&uninstallIGUI, &uninstallINetwork, &uninstallIPlanet, &ISound::uninstall,
                                         &IODEPhysics::uninstall};
        // Each function is called with its module not installed. A missing exception is recorded
        // without leaving the loop, so the remaining modules are still tried.
        for (FUninstall uninstall : uninstalls)
        {
            try
            {
                uninstall();
                ADD_FAILURE() << "no exception";
            }
            catch (const CInvalidOperationException& exception)
            {
                EXPECT_STREQ("Module has not been installed properly\n", exception.getMessage().getBuffer());
            }
        }
    }

    TEST_F(ModuleInstallTest, InstallHoldsTheModuleLock)
    {
        // Taken before the thread starts, so its install has to wait.
        std::unique_lock held(getModuleLock());
        bool installed = false;
        std::thread other(
            [&]
            {
                installIEngine(nullptr, 0, nullptr);
                installed = true;
            });
        // Gives the thread time to reach the lock. One that starts late leaves the flag false too,
        // so timing cannot make the next check fail.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        EXPECT_FALSE(installed);
        // Has to come before the join, which would otherwise wait for a thread that waits for this
        // lock.
        held.unlock();
        other.join();
        EXPECT_TRUE(installed);
        // Balances the install made by the other thread.
        uninstallIEngine();
    }
} // namespace Orvane::Engine::Testing
