/*
 * Brings the engine's modules up and down by a use count, and runs a game from its configuration
 * to an exit code. A run picks the config file, sets path aliases, loads tables of contents,
 * builds the application section by section, then initialises the games, runs the frame loop and
 * tears everything down. One recursive lock guards changes to the use count; a run holds it
 * through setup and teardown, but not while games initialise or frames run.
 */
#include "IEngine/IEngine.h"

#include "IDX11Renderer/IDX11Renderer.h"
#include "IEngine/CApplication.h"
#include "IEngine/IGame.h"
#include "IGUI/IGUI.h"
#include "IInput/IInput.h"
#include "IKernel/Debugging/CException.h"
#include "IKernel/Debugging/CLog.h"
#include "IKernel/IKernel.h"
#include "IKernel/Patterns/CNameManager.h"
#include "IKernel/Resources/CTableOfContents.h"
#include "IKernel/Resources/CXML.h"
#include "IKernel/Resources/CXMLNode.h"
#include "IKernel/System/CCriticalSectionGuard.h"
#include "IKernel/System/CFileUtils.h"
#include "IKernel/System/CProfiler.h"
#include "INetwork/INetwork.h"
#include "IODEPhysics/IODEPhysics.h"
#include "IPhysics/IPhysics.h"
#include "IPlanet/IPlanet.h"
#include "ISound/ISound.h"

#include <memory>

namespace Orvane::Engine
{
    namespace
    {
        // Changed only under getModuleLock(). The modules go up on the step from 0 to 1 and down
        // on the step from 1 to 0.
        std::uint32_t s_engineUseCount = 0;
    }

    std::recursive_mutex& getModuleLock()
    {
        // A local static is constructed on first use, so the lock is ready even for a caller that
        // runs during static initialisation. It is recursive because runEngine holds it while
        // calling installIEngine and uninstallIEngine, which lock it again.
        static std::recursive_mutex lock;
        return lock;
    }

    // Only the call that raises the count from 0 installs anything; the arguments and settings of
    // later calls are ignored. Each call needs its own uninstallIEngine: after two installs the
    // first uninstall just lowers the count to 1, and the second takes the modules down.
    void installIEngine(char** arguments, int count, const SKernelSettings* settings)
    {
        CCriticalSectionGuard guard(&getModuleLock());
        if (++s_engineUseCount > 1)
        {
            return;
        }
        // The kernel goes first and is the last to be uninstalled, so it is there for the other
        // modules and for the log lines at both ends.
        IKernel::install(arguments, count, settings);
        logPrint("Installing IEngine\n");
        installIDX11Renderer();
        installIPlanet();
        IPhysics::install();
        IODEPhysics::install();
        IInput::install();
        installINetwork();
        ISound::install();
        installIGUI();
    }

    void uninstallIEngine()
    {
        CCriticalSectionGuard guard(&getModuleLock());
        // Checked before the decrement, since the unsigned count would otherwise wrap from 0 to
        // its largest value.
        if (s_engineUseCount == 0)
        {
            ORVANE_RAISE(CInvalidOperationException, "Module has not been installed properly\n");
        }
        if (--s_engineUseCount != 0)
        {
            return;
        }
        // Exact reverse of the order in installIEngine, so a module goes before those installed
        // ahead of it. A module added there belongs at the mirrored place here.
        uninstallIGUI();
        ISound::uninstall();
        uninstallINetwork();
        IInput::uninstall();
        IODEPhysics::uninstall();
        IPhysics::uninstall();
        uninstallIPlanet();
        uninstallIDX11Renderer();
        logPrint("IEngine uninstalled\n");
        IKernel::uninstall();
    }

    std::uint32_t getIEngineUseCount()
    {
        return s_engineUseCount;
    }
} // namespace Orvane::Engine

namespace Orvane::Engine
{
    namespace
    {
        // Exit code when no game was passed in, when a setup step threw a CException or when a
        // game's init() returned false.
        constexpr int RunFailed = 1;

        struct SRunPaths
        {
            CString config;
            CString game;
        };

        // Settles the config and game paths. An existing file in configPath beats the command
        // line; otherwise the first non-empty -config value wins, while for -game the last one
        // wins. For example, "-config a -config b -game x -game y" gives a and y. A configPath
        // that does not exist is dropped silently, leaving the choice to the arguments; a -config
        // value is not checked for existence here.
        SRunPaths decidePaths(char** arguments, int count, const char* configPath)
        {
            SRunPaths paths;
            if (configPath != nullptr && configPath[0] != '\0' && CFileUtils::exists(CString(configPath)))
            {
                paths.config = CString(configPath);
            }
            for (int i = 0; arguments != nullptr && i < count; ++i)
            {
                if (arguments[i] == nullptr)
                {
                    continue;
                }
                // Lower-casing applies to the option name only, so -Config matches while the value
                // below keeps its case.
                const CString token = CString(arguments[i]).toLower();
                const bool isConfig = token == "-config";
                if (!isConfig && !(token == "-game"))
                {
                    continue;
                }
                // An option at the very end has no value and yields an empty string, which for
                // -game also clears an earlier path.
                const CString value =
                    i + 1 < count && arguments[i + 1] != nullptr ? CString(arguments[i + 1]) : CString();
                // Steps over the value so it is not read as an option itself: in "-config -game x"
                // the config path is "-game" and x is ignored.
                ++i;
                if (!isConfig)
                {
                    paths.game = value;
                }
                else if (paths.config.getLength() == 0)
                {
                    paths.config = value;
                }
            }
            return paths;
        }

        // Resolves each target by entering it and reading back the current directory, which also
        // proves that it exists. The working directory is process-wide, so it changes briefly for
        // other threads too.
        void setPathAliases(CXMLNode* application)
        {
            const CString saved = CFileUtils::getCurrentDirectory();
            const CArray<CXMLNode*> aliases = application->getChildren("PathAlias");
            for (std::uint64_t i = 0; i < aliases.getSize(); ++i)
            {
                const CString name = aliases[i]->getAttribute("Name", CString());
                const CString target = aliases[i]->getAttribute("Target", CString());
                if (name.getLength() == 0 || target.getLength() == 0)
                {
                    continue;
                }
                const bool found = CFileUtils::setCurrentDirectory(target);
                if (found)
                {
                    CFileUtils::setAlias(name, CFileUtils::getCurrentDirectory());
                }
                // Restored before the next alias, so relative targets all start from the same
                // directory, and before the throw below, so a missing target does not leave the
                // process elsewhere.
                CFileUtils::setCurrentDirectory(saved);
                if (!found)
                {
                    ORVANE_RAISE(CNotFoundException, CString("Path alias target cannot be found: ") + target + "\n");
                }
            }
        }

        // Takes ownership: the table is deleted after registration, and the caller's pointer must
        // not be used again.
        void registerTable(CTableOfContents* table)
        {
            CNameManager::registerTableOfContents(*table);
            delete table;
        }

        // The engine's own table is optional and its absence is only logged. A table listed in the
        // configuration must exist, or the call throws; an existing file for which the loader
        // returns null is skipped without a message.
        void loadTablesOfContents(CXMLNode* assets)
        {
            if (CTableOfContents* engine = loadTableOfContents("$Engine/toc.xml"))
            {
                logPrint("Installing engine assets/TOC\n");
                registerTable(engine);
            }
            else
            {
                logPrint("Engine assets/TOC not found !\n");
            }
            const CArray<CXMLNode*> entries = assets->getChildren("PathTOC");
            for (std::uint64_t i = 0; i < entries.getSize(); ++i)
            {
                const CString path = entries[i]->getValue();
                if (path.getLength() == 0)
                {
                    continue;
                }
                if (!CFileUtils::exists(path))
                {
                    ORVANE_RAISE(CInvalidOperationException, CString("TOC file cannot be found: ") + path + "\n");
                }
                if (CTableOfContents* table = loadTableOfContents(path.getBuffer()))
                {
                    logPrint("Loading toc '%s'\n", path.getBuffer());
                    registerTable(table);
                }
            }
        }
    } // namespace

    int runEngine(char** arguments, int count, const char* configPath, IGame* game, void* /*reserved*/, void* userData)
    {
        std::unique_lock moduleLock(getModuleLock());
        // Decided while the lock is held, so no other thread can install in between. If the
        // modules are already up, this run leaves the use count alone and the caller must keep
        // them installed until it returns.
        const bool installedHere = s_engineUseCount == 0;
        if (installedHere)
        {
            installIEngine(arguments, count, nullptr);
        }
        // Modules this call installed go again on every path that returns.
        auto uninstallOwn = [installedHere]
        {
            if (installedHere)
            {
                uninstallIEngine();
            }
        };
        logPrint("Loading game config and settings..\n");

        const SRunPaths paths = decidePaths(arguments, count, configPath);
        std::unique_ptr<CXML> config;
        if (paths.config.getLength() == 0)
        {
            logPrint("Warning: invalid config path, can't load game config, using defaults..\n");
            config = std::make_unique<CXML>();
        }
        else
        {
            config = std::make_unique<CXML>(paths.config);
        }
        // The nodes belong to the configuration, so config must outlive their use. gameNode is
        // still passed to each game's init() long after setup, which is why config is reset only
        // once the application is gone.
        CXMLNode* root = config->getRoot();
        CXMLNode* application = root->getChild("Application");
        CXMLNode* assets = root->getChild("Assets");
        CXMLNode* window = root->getChild("Window");
        CXMLNode* renderer = root->getChild("Renderer");
        CXMLNode* gameNode = root->getChild("Game");
        CXMLNode* scene = root->getChild("Scene");
        CXMLNode* pipeline = root->getChild("Pipeline");
        CXMLNode* physics = root->getChild("Physics");
        CXMLNode* planetEngine = root->getChild("PlanetEngine");
        CXMLNode* input = root->getChild("Input");
        CXMLNode* network = root->getChild("Network");
        CXMLNode* mods = gameNode->getChild("Mods");
        CXMLNode* sound = root->getChild("Sound");
        CXMLNode* settings = root->getChild("Settings");

        // Comes before any table of contents is opened, so the paths used there can go through the
        // aliases.
        setPathAliases(application);

        CString description = application->getChild("Description")->getValue();
        if (description.getLength() == 0)
        {
            description = "User Application";
        }
        getApplicationStrings().title = description;
        const std::uint32_t cacheVersion =
            static_cast<std::uint32_t>(application->getChild("CacheVersion")->getIntValue(0));
        const CString& profiling = application->getChild("Profiling")->getValue();
        // An empty value leaves the profiling switch as it was instead of turning it off.
        if (profiling.getLength() != 0)
        {
            setProfilingEnabled(profiling.toBool());
        }

        // The game has to come from the caller: paths from the configuration or from -game are
        // only logged. This leaves before an application exists, so only the configuration and the
        // modules need undoing.
        if (game == nullptr)
        {
            CApplication::logUnloadableGame(gameNode->getChild("Path")->getValue());
            if (paths.game.getLength() != 0)
            {
                CApplication::logUnloadableGame(paths.game);
            }
            logPrint("Error: cannot locate an IGame to execute, aborting..\n");
            config.reset();
            uninstallOwn();
            return RunFailed;
        }

        loadTablesOfContents(assets);

        // Declared outside the try block so that the handler can shut down an application that was
        // only partly set up.
        CRefPtr<CApplication> app;
        try
        {
            app = CRefPtr<CApplication>::adopt(new CApplication(game));
            app->loadLocalization(application);
            app->loadQualitySettings(settings);
            app->checkCacheVersion(cacheVersion);
            app->createWindow(window);
            // The renderer's splash thread draws the loading screen under the application lock: each step
            // that may use the renderer holds it too, so the thread draws between the steps.
            const auto locked = [&app](auto&& step)
            {
                // The guard is also released when a step throws, so the handler's shutdown() does
                // not run with it held.
                std::lock_guard<std::recursive_mutex> guard(app->m_lock);
                step();
            };
            locked([&] { app->createRenderer(renderer); });
            locked([&] { app->createScene(scene); });
            locked([&] { app->createPipeline(pipeline); });
            locked([&] { app->createPhysics(physics); });
            locked([&] { app->createPlanetEngine(planetEngine); });
            locked([&] { app->createInput(input); });
            locked([&] { app->createNetwork(network); });
            locked([&] { app->createSound(sound); });
            locked([&] { app->loadGames(mods); });
            locked([&] { app->applySettings(); });
        }
        catch (const CException& exception)
        {
            exception.showReport(nullptr);
            // Null when the constructor itself threw, and then there is nothing to shut down.
            if (app != nullptr)
            {
                app->shutdown();
            }
            // The application is released before the modules its objects come from are
            // uninstalled; the normal exit below keeps the same order.
            app = nullptr;
            config.reset();
            uninstallOwn();
            return RunFailed;
        }
        // Released for the games' init() and the frame loop, which may last long, so other threads
        // can install or uninstall in the meantime.
        moduleLock.unlock();

        logPrint("Initializing IGame: '%s'\n", description.getBuffer());
        app->m_state = CApplication::StateInitialising;
        if (app->m_renderer != nullptr)
        {
            app->setLoadingScreenEnabled(false);
        }
        bool initialised = true;
        for (std::uint64_t i = 0; i < app->m_games.getSize(); ++i)
        {
            // A game loads behind the loading screen too.
            std::lock_guard<std::recursive_mutex> guard(app->m_lock);
            // The first refusal stops the loop, so later games are not initialised and the frame
            // loop is skipped. With no games at all the flag stays true and the frame loop runs.
            if (!app->m_games[i]->init(app.get(), gameNode, userData))
            {
                logPrint("Application initialization failed\n");
                initialised = false;
                break;
            }
        }
        if (initialised)
        {
            app->runFrameLoop();
        }

        logPrint("Shutting down IGame: '%s'\n", description.getBuffer());
        app->m_state = CApplication::StateQuitting;
        // Runs over the whole list even after a failed start, so shutdown() also reaches the game
        // whose init() returned false and those after it that were never initialised.
        for (std::uint64_t i = 0; i < app->m_games.getSize(); ++i)
        {
            app->m_games[i]->shutdown();
        }
        logPrint("Closing IGame: '%s'\n", description.getBuffer());

        // Taken again before the teardown, so the application's shutdown and the uninstall happen
        // as one step for other threads using the module lock.
        moduleLock.lock();
        app->shutdown();
        app = nullptr;
        config.reset();
        uninstallOwn();
        return initialised ? 0 : RunFailed;
    }
} // namespace Orvane::Engine
