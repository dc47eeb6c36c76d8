/*
 * Builds and tears down an application's physics, network, sound and input from the XML nodes of
 * its configuration. The network, sound and input builders first call their _release method, and
 * the physics builder clears its two members itself, so each starts from nothing. Physics, network
 * or sound that the configuration does not ask for leaves its members null. For input, most values
 * from the file are loaded into a variable and then offered to getSetting(), which can replace
 * them. createInput() depends on m_window, since the mouse and joysticks are tied to its handle,
 * and passes each Joystick node to _createJoystick().
 */
#include "IEngine/CApplication.h"
#include "IEngine/ConfigValues.h"

#include "IFMODSound/CFMODSoundManager.h"
#include "IInput/CInputDevice.h"
#include "IInput/CInputMapper.h"
#include "IInput/Windows/CWin32InputManager.h"
#include "IKernel/Debugging/CException.h"
#include "IKernel/Debugging/CLog.h"
#include "IKernel/Resources/CXML.h"
#include "IKernel/Resources/CXMLNode.h"
#include "IKernel/System/CFileUtils.h"
#include "INetwork/CNetwork.h"
#include "INetwork/Http/Windows/CWinHttpManager.h"
#include "IODEPhysics/CODEPhysics.h"
#include "IPhysics/CPhysicsSpace.h"
#include "IRenderer/Windows/CWindow.h"
#include "ISound/CSoundListener.h"
#include "Platform/Win32/CMessageBox.h"

#include <cstdio>
#include <mutex>

namespace Orvane::Engine
{
    namespace
    {
        using Config::ApplicationSource;
        // The code passed to getSetting() tells it what the pointer beside it refers to, so the
        // two must agree: SettingFloat goes with a float, SettingBool with a bool.
        constexpr std::uint32_t SettingFloat = 1;
        constexpr std::uint32_t SettingBool = 3;

        using Config::childBool;
        using Config::childFloat;
        using Config::childInt;
        using Config::childText;
        using Config::isSwitchedOn;
        using Config::lowerAttribute;

        // The mapper's press and release callbacks both lead to the application's handler.
        void onInputPressed(void* application, SInputEvent& event, std::uint32_t)
        {
            // The application pointer is the one createInput() stored in the callback. The last
            // argument tells the two cases apart: false for a press, true for a release.
            CApplication::onInputAction(application, event, false);
        }

        void onInputReleased(void* application, SInputEvent& event, std::uint32_t)
        {
            CApplication::onInputAction(application, event, true);
        }
    } // namespace

    // Chooses the backend by the lower-cased Type attribute. A missing Type reads as "off" and,
    // like an unknown word, ends in the last branch with both members null. The two disabled
    // backends throw, also with both members null.
    void CApplication::createPhysics(CXMLNode* physics)
    {
        // The space was made by the physics object, so it is let go before its maker.
        m_physicsSpace = nullptr;
        m_physics = nullptr;
        const CString type = lowerAttribute(physics, "Type", CString("off"));
        const float timeStep = childFloat(physics, "TimeStep", 0.01f);
        const float ttp = childFloat(physics, "TTP", 15.0f);
        if (type == "default" || type == "ode")
        {
            m_physics = CRefPtr<CPhysics>::adopt(new CODEPhysics(timeStep, ttp));
        }
        else if (type == "physx")
        {
            throw CNotSupportedException(CString("Physx is currently disabled."), ApplicationSource, __LINE__);
        }
        else if (type == "bullet")
        {
            throw CNotSupportedException(CString("Bullet physics is currently disabled."), ApplicationSource, __LINE__);
        }
        else
        {
            return;
        }
        m_physicsSpace = CRefPtr<CPhysicsSpace>::adopt(m_physics->createSpace());
        m_physics->setGravity(physics->getVec3DF("Gravity", SVec3DF(0.0f, 0.0f, 0.0f)));
        // The application starts listening last, so a step callback finds m_physicsSpace filled
        // and gravity set.
        m_physics->setStepListener(this);
    }

    // Reads two switches in turn: the network node's own, then its WinHttp child's. With the first
    // off neither object exists; with only the second off, m_network is created and m_winHttp
    // stays null.
    void CApplication::createNetwork(CXMLNode* network)
    {
        logPrint("Creating Network manager\n");
        // The release comes before the switch is read, so a call with the network switched off
        // also shuts down an existing one.
        _releaseNetwork();
        if (!isSwitchedOn(network))
        {
            logPrint("No network manager requested\n");
            return;
        }
        m_network = new CNetwork();
        logPrint("Network manager created\n");
        CXMLNode* winHttp = network->getChild("WinHttp");
        if (!isSwitchedOn(winHttp))
        {
            return;
        }
        logPrint("Creating WinHTTP manager\n");
        m_winHttp = CRefPtr<CWinHttpManager>::adopt(new CWinHttpManager(u"Orvane application"));
        logPrint("Overriding WinHTTP settings\n");
        // A setting missing from the node still overwrites the manager's field, with the default
        // given here.
        m_winHttp->m_reportErrors = childBool(winHttp, "ReportErrors", false);
        m_winHttp->m_autoCookies = childBool(winHttp, "AutoCookies", true);
        m_winHttp->m_timeout = childFloat(winHttp, "Timeout", 30.0f);
        logPrint("WinHTTP ready\n");
    }

    void CApplication::createSound(CXMLNode* sound)
    {
        logPrint("Initializing sound manager\n");
        _releaseSound();
        // A missing Type gives an empty string, which matches neither name, so sound stays off
        // unless the file asks for it.
        const CString type = lowerAttribute(sound, "Type", CString());
        if (type == "default" || type == "fmod")
        {
            const std::int32_t maxChannels = childInt(sound, "MaxChannels", 1024);
            const float unitsScale = childFloat(sound, "UnitsScale", 0.001f);
            const float dopplerScale = childFloat(sound, "DopplerScale", 1.0f);
            const bool profile = childBool(sound, "Profile", false);
            try
            {
                m_soundManager = CRefPtr<CSound>::adopt(
                    new CFMODSoundManager(static_cast<std::uint32_t>(maxChannels), unitsScale, dopplerScale, profile));
            }
            catch (const CException&)
            {
                // A failed FMOD start is not fatal: the user sees a message and the application
                // goes on without sound.
                Platform::CMessageBox::showMessage(nullptr, "Error while initializing FMOD..", "Could not launch FMOD");
                m_soundManager = nullptr;
                return;
            }
            logPrint("Starting sound thread..\n");
            m_soundManager->start();
            logPrint("Sound thread started..\n");
        }
        // _releaseSound() left the manager null, so it is still null here when Type named no known
        // backend.
        if (m_soundManager == nullptr)
        {
            logPrint("No sound manager\n");
            return;
        }
        logPrint("Creating sound listener\n");
        m_soundListener = m_soundManager->addListener();
        {
            // The sound thread is already running, so position and orientation change together
            // under the listener's lock.
            std::lock_guard<std::recursive_mutex> guard(*m_soundListener->getLock());
            m_soundListener->setPosition(SVec3DD(0.0, 0.0, 0.0));
            m_soundListener->setOrientation(SMatrix44F());
        }
        // The listener becomes the manager's current one only after it has been placed.
        m_soundManager->setListener(m_soundListener.get());
        logPrint("Sound listener created\n");
    }

    void CApplication::loadGames(CXMLNode* mods)
    {
        if (mods == nullptr)
        {
            return;
        }
        CArray<CXMLNode*> paths = mods->getChildren("Path");
        for (std::uint64_t i = 0; i < paths.getSize(); ++i)
        {
            logUnloadableGame(paths[i]->getValue());
        }
    }

    void CApplication::logUnloadableGame(const CString& path)
    {
        // Both formats take exactly one string, so the same argument serves whichever is chosen.
        logPrint(CFileUtils::exists(path) ? "Warning: couldn't load IGame from path '%s'\n"
                                          : "Warning: invalid game path '%s'\n",
                 path.getBuffer());
    }

    // The mapper comes first because mouse sensitivity, joystick axes and the profile are all
    // written to it. Without a window the method stops early, leaving a manager and a mapper but
    // no devices and no events.
    void CApplication::createInput(CXMLNode* input)
    {
        _releaseInput();
        m_inputManager = CRefPtr<CInputManager>::adopt(new CWin32InputManager());
        m_inputMapper = m_inputManager->createInputMapper();
        if (m_window == nullptr)
        {
            logPrint("Could not initialize input: no window specified\n");
            return;
        }
        const CInputDevice::WindowHandle handle = m_window->getHandle();
        m_mouse = m_inputManager->createMouse(handle, true);

        // The variable goes into getSetting() already holding the file's value, or 5.0 when there
        // is none, and that value stands unless it is overwritten.
        float sensitivity = childFloat(input->getChild("Mouse"), "Sensitivity", 5.0f);
        getSetting(CNameTag("Input.Mouse.Sensitivity"), SettingFloat, &sensitivity);
        m_inputMapper->setMouseSensitivity(sensitivity);

        CArray<CXMLNode*> joysticks = input->getChildren("Joystick");
        for (std::uint64_t i = 0; i < joysticks.getSize(); ++i)
        {
            _createJoystick(joysticks[i], handle);
        }

        // The file's Profile text is the fallback for the setting. An empty name and a name whose
        // file does not exist both end in the warning below.
        const CString profile = getStringSetting(CNameTag("Input.Profile"), childText(input, "Profile", CString()));
        if (!profile.isEmpty() && CFileUtils::exists(profile))
        {
            {
                // The document is needed only while the mapper loads from it, so this scope frees
                // it right afterwards.
                CXML document(profile);
                CString errorText;
                m_inputMapper->loadXML(document.getRoot(), errorText);
            }
            const SInputEventCallback press{this, onInputPressed};
            const SInputEventCallback release{this, onInputReleased};
            // The profile has to be loaded before this loop, which hooks the same pair of
            // callbacks to each event the mapper then holds.
            for (std::uint64_t i = 0; i < m_inputMapper->getEventCount(); ++i)
            {
                m_inputMapper->setEventCallbacks(m_inputMapper->getEvent(i).nameTag, press, release);
            }
            m_inputMapper->reportConflicts(reinterpret_cast<void*>(handle));
        }
        else
        {
            logPrint("Warning: Input mapper profile '%s' was not found\n", profile.getBuffer());
        }

        // The current rate serves as the default, so a node without LogJoysticksRate leaves it as
        // it was unless the setting overrides it.
        float logRate = childFloat(input, "LogJoysticksRate", m_logJoysticksRate);
        getSetting(CNameTag("Input.LogJoysticksRate"), SettingFloat, &logRate);
        m_logJoysticksRate = logRate;
    }

    // Sets up one joystick slot in three steps: it gathers the settings, resolves which device is
    // meant, then gives dead zone and power to the mapper and calibration to the device.
    // createInput() must have made the manager and the mapper before.
    void CApplication::_createJoystick(CXMLNode* joystick, CInputDevice::WindowHandle handle)
    {
        const CString idText = joystick->getAttribute("ID", CString());
        // A missing ID means slot 0, so of two nodes without an ID the later one replaces the
        // device of the earlier.
        const std::int32_t slot = idText.isEmpty() ? 0 : parseIntC(idText.getBuffer());
        // Builds the setting's name from the slot: slot 2 with ".DeadZone" gives
        // "Input.Joystick2.DeadZone".
        const auto settingName = [slot](const char* suffix)
        {
            char name[64];
            std::snprintf(name, sizeof(name), "Input.Joystick%u%s", static_cast<unsigned>(slot), suffix);
            return CNameTag(name);
        };
        const CString identifier =
            getStringSetting(settingName(".Identifier"), childText(joystick, "Identifier", CString("First")));
        float deadZone = childFloat(joystick, "DeadZone", 0.075f);
        getSetting(settingName(".DeadZone"), SettingFloat, &deadZone);
        float power = childFloat(joystick, "Power", 1.0f);
        getSetting(settingName(".Power"), SettingFloat, &power);
        bool forceFeedback = childBool(joystick, "ForceFeedback", false);
        getSetting(settingName(".ForceFeedback"), SettingBool, &forceFeedback);
        // The slot indexes m_joysticks further down, so it is checked first: 0 to 3 pass, 4
        // throws.
        if (slot < 0 || slot > 3)
        {
            throw CInvalidOperationException(CString("Invalid joystick ID\n"), ApplicationSource, __LINE__);
        }

        // "First" and "Second" are keywords only as written; any other text is a device key.
        SJoystickDescriptor descriptor{identifier, identifier};
        if (identifier == "First" || identifier == "Second")
        {
            CArray<SJoystickDescriptor> found;
            m_inputManager->enumerateJoysticks(found);
            // "Second" needs index 1. With a single device found, 1 > 1 fails and the descriptor
            // keeps the word itself as its key.
            const std::uint64_t wanted = identifier == "First" ? 0 : 1;
            if (found.getSize() > wanted)
            {
                descriptor = found[wanted];
            }
        }
        logPrint("Initializing joystick %d: %s\n", slot, descriptor.displayName.getBuffer());
        CRefPtr<CJoystick>& device = m_joysticks[slot];
        device = m_inputManager->selectJoystick(handle, descriptor, true, forceFeedback);
        // Without a device the slot stays null and the mapper's axes are not touched.
        if (device == nullptr)
        {
            return;
        }
        // Dead zone and power go to these four axes only; axes 2 and 5 are left as the mapper has
        // them.
        constexpr std::uint32_t StickAxes[] = {0, 1, 3, 4};
        for (const std::uint32_t axis : StickAxes)
        {
            m_inputMapper->setJoystickDeadzone(static_cast<std::uint32_t>(slot), axis, deadZone);
        }
        for (const std::uint32_t axis : StickAxes)
        {
            m_inputMapper->setJoystickPower(static_cast<std::uint32_t>(slot), axis, power);
        }

        // The index of the matching name is cast to TCalibrationMode, so the order here must
        // follow that enum. Index 0, "Automatic", is the default.
        static const char* const CalibrationModes[] = {"Automatic", "Disabled"};
        CXMLNode* calibration = joystick->getChild("AxisCalibration");
        CXMLNode* modeNode = calibration->getChild("Mode");
        const auto mode = static_cast<TCalibrationMode>(modeNode->getEnum(CalibrationModes, 2, 0));
        device->setCalibrationMode(mode);
        // The idle positions below are read from the file only when calibration is disabled.
        if (mode != TCalibrationMode::Disabled)
        {
            return;
        }
        CArray<CXMLNode*> axes = calibration->getChildren("Axis");
        for (std::uint64_t i = 0; i < axes.getSize(); ++i)
        {
            const CString axisText = axes[i]->getAttribute("ID", CString());
            // Unlike the joystick's own ID, a missing axis ID does not mean 0: the entry is
            // skipped.
            if (axisText.isEmpty())
            {
                continue;
            }
            const std::int32_t axis = parseIntC(axisText.getBuffer());
            if (axis >= 0 && axis <= 5)
            {
                device->setAxisIdle(static_cast<std::uint32_t>(axis), axes[i]->getAttributeFloat("Idle", 0.0f));
            }
        }
    }

    void CApplication::_releaseInput()
    {
        // The manager's devices go with it: the references to them first.
        m_mouse = nullptr;
        for (CRefPtr<CJoystick>& joystick : m_joysticks)
        {
            joystick = nullptr;
        }
        m_inputMapper = nullptr;
        m_inputManager = nullptr;
    }

    void CApplication::_releaseSound()
    {
        if (m_soundManager != nullptr)
        {
            // The sound thread is stopped before its listener is detached and released.
            m_soundManager->stop();
            if (m_soundListener != nullptr)
            {
                m_soundManager->setListener(nullptr);
            }
        }
        m_soundListener = nullptr;
        m_soundManager = nullptr;
    }

    void CApplication::_releaseNetwork()
    {
        m_winHttp = nullptr;
        // m_network is a plain pointer, so it is deleted by hand. Deleting null does nothing,
        // which lets createNetwork() call this before the first network exists, and the reset to
        // null prevents a second delete.
        delete m_network;
        m_network = nullptr;
    }
} // namespace Orvane::Engine
