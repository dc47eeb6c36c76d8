/*
 * Brings the user's input profiles, XML files under $User/Profiles, up to the newest layout one
 * version step at a time. upgradeInputProfiles first has the user copy of each default profile
 * checked, then hands each listed user profile to upgradeProfile. That reads the version, finds
 * the row of C_STEPS that starts from it and runs this row and the later ones, saving after each.
 * The steps edit the XML tree through the helpers at the end, which compare event names without
 * regard to ASCII case. A CException in one profile is logged and the next one is still handled.
 */
#include "Client/Input/InputProfileUpgrade.h"

#include "IKernel/Debugging/CException.h"
#include "IKernel/Debugging/CLog.h"
#include "IKernel/Resources/CXML.h"
#include "IKernel/Resources/CXMLNode.h"
#include "IKernel/System/CFileUtils.h"

#include <cstdio>
#include <initializer_list>
#include <string>
#include <utility>

using namespace Orvane::Engine;

namespace InputProfiles
{
    namespace
    {
        using SAttributes = std::initializer_list<std::pair<const char*, CString>>;

        // Appends an "Input" with the attributes in the order given.
        void addInput(CXMLNode* root, SAttributes attributes)
        {
            CXMLNode* input = root->createChild("Input");
            for (const auto& [name, value] : attributes)
            {
                input->setAttribute(name, value);
            }
        }

        void addButton(CXMLNode* root, const char* event, const char* keys, int groupID)
        {
            addInput(root, {{"Event", event}, {"Keys", keys}, {"Type", "ToggleButton"}, {"GroupID", CString().format("%d", groupID)}});
        }

        // An event already in the profile keeps its node untouched, whatever keys the player gave
        // it.
        void addButtonIfMissing(CXMLNode* root, const char* event, const char* keys, int groupID)
        {
            if (findEventNode(root, event) == nullptr)
            {
                addButton(root, event, keys, groupID);
            }
        }

        // Adds its nodes without looking for existing ones. The version check keeps it from
        // running again on a file already saved as 0.0.0.7. The buttons belong to the new group
        // through the ID 6, so both numbers must stay equal.
        void toSpectatorControls(CXMLNode* root, const CString&)
        {
            CXMLNode* group = root->createChild("Group");
            setIntAttribute(group, "ID", 6);
            group->setAttribute("Name", "Spectator controls");
            group->setAttribute("ExcludeGroups", "0;1;2;3");
            addButton(root, "Spectator", "f8", 6);
            addButton(root, "Respawn", "space", 6);
            addButton(root, "NextSpectator", "mousebuttonleft", 6);
            addButton(root, "PrevSpectator", "mousebuttonright", 6);
            addButton(root, "Record", "f7", 6);
        }

        void toSpecialMode(CXMLNode* root, const CString&) { addButtonIfMissing(root, "SpecialMode", "N", 3); }

        void toCameraNextMode(CXMLNode* root, const CString&)
        {
            // Not addButtonIfMissing, because that always writes a Keys attribute and this event
            // is added without one.
            if (findEventNode(root, "CameraNextMode") == nullptr)
            {
                addInput(root, {{"Event", "CameraNextMode"}, {"Type", "ToggleButton"}, {"GroupID", "4"}});
            }
        }

        void toRadar(CXMLNode* root, const CString&) { addButtonIfMissing(root, "Radar", "quote", 2); }

        void toCapshipAutoTurn(CXMLNode* root, const CString& name)
        {
            // Space goes to the capital ship's auto turn; on an AZERTY keyboard the backslash key is elsewhere.
            replaceEventKeys(root, "AutoAssist", "Space", equalsNoCaseAscii(name, "azerty") ? "RightShift" : "Backslash");
            addButtonIfMissing(root, "CapshipAutoTurn", "Space", 2);
        }

        void toScanFrequencies(CXMLNode* root, const CString&)
        {
            addButtonIfMissing(root, "NextScanFreq", "leftctrl+u", 3);
            addButtonIfMissing(root, "PrevScanFreq", "leftctrl+y", 3);
            addButtonIfMissing(root, "RotationAssist", "", 2);
        }

        // Only the Event attribute changes, so the player's keys for the old name carry over to
        // the new one.
        void toGameMenu(CXMLNode* root, const CString&) { renameEvent(root, "Leaderboard", "GameMenu"); }

        // One cursor axis from the absolute event, else from the relative one; an event the profile lacks
        // counts as unbound.
        void mergeCursorAxis(CXMLNode* root, const char* axis, const char* type)
        {
            const CString setName = CString("SetCursor") + axis;
            const CString addName = CString("AddCursor") + axis;
            CXMLNode* setNode = findEventNode(root, setName);
            CXMLNode* addNode = findEventNode(root, addName);
            const auto keysOf = [](CXMLNode* node, const char* attribute)
            { return node != nullptr ? node->getAttribute(attribute, CString()) : CString(); };
            CString keys = keysOf(setNode, "Keys");
            CString secondary = keysOf(setNode, "SecKeys");
            // Both key attributes are taken from the same event. With SetCursorX on one axis and
            // AddCursorX on another, the former wins and the latter's binding is dropped.
            if (keys.isEmpty())
            {
                keys = keysOf(addNode, "Keys");
                secondary = keysOf(addNode, "SecKeys");
            }
            addInput(root, {{"Event", CString("Cursor") + axis},
                            {"Keys", keys},
                            {"SecKeys", secondary},
                            {"Type", type},
                            {"GroupID", "1"}});
        }

        void toCursorAxes(CXMLNode* root, const CString&)
        {
            // Both merges must come before the removal below, since they read their keys from the
            // old nodes.
            mergeCursorAxis(root, "X", "AxisX");
            mergeCursorAxis(root, "Y", "AxisY");
            for (const char* old : {"AddCursorX", "AddCursorY", "SetCursorX", "SetCursorY"})
            {
                if (CXMLNode* node = findEventNode(root, old))
                {
                    // The node is detached first, so the tree no longer refers to it when it is
                    // deleted.
                    root->removeChild(node);
                    delete node;
                }
            }
        }

        void toBrakeAndWeaponGroups(CXMLNode* root, const CString&)
        {
            addInput(root, {{"Event", "Brake"},
                            {"Keys", "space"},
                            {"Type", "ToggleButton"},
                            {"GroupID", "2"},
                            {"IgnoreConflicts", "CapshipAutoTurn"}});
            for (int group = 0; group < 8; ++group)
            {
                // Fills in only groups whose Keys are still unset, so the player's own choices
                // remain. Keys count from 1 and groups from 0: WeaponGroup0 gets LeftCtrl + 1 and
                // WeaponGroup7 gets LeftCtrl + 8.
                replaceEventKeys(root, CString().format("WeaponGroup%d", group), CString(),
                                 CString().format("LeftCtrl + %d", group + 1));
            }
            addButton(root, "WeaponGroup8", "LeftCtrl + 9", 3);
            addButton(root, "WeaponGroup9", "LeftCtrl + 0", 3);
        }

        // One row of the upgrade chain: the version it starts from, the version it writes and the
        // edit between them.
        struct SUpgradeStep
        {
            const char* from;
            const char* to;
            // The root and the file's name without extension.
            void (*apply)(CXMLNode* root, const CString& name);
        };

        // Rows must stay in ascending order, each "to" equal to the next row's "from". Once a row
        // has matched, the later ones run without comparing versions. A new layout is appended as
        // a last row.
        constexpr SUpgradeStep C_STEPS[] = {
            {"0.0.0.6", "0.0.0.7", toSpectatorControls}, {"0.0.0.7", "0.0.0.8", toSpecialMode},
            {"0.0.0.8", "0.0.0.9", toCameraNextMode},    {"0.0.0.9", "0.0.1.0", toRadar},
            {"0.0.1.0", "0.0.1.1", toCapshipAutoTurn},   {"0.0.1.1", "0.0.1.2", toScanFrequencies},
            {"0.0.1.2", "0.0.1.3", toGameMenu},          {"0.0.1.3", "0.0.1.4", toCursorAxes},
            {"0.0.1.4", "0.0.1.5", toBrakeAndWeaponGroups},
        };

        // The file name after the last separator, without its extension.
        CString baseName(const CString& path)
        {
            std::string text = path.getBuffer();
            // The folder is cut off before the dot is sought, so a dot in a folder name is not
            // taken for the extension. Both slash kinds count, and only the last extension goes:
            // "a/b.c.xml" gives "b.c".
            const std::size_t slash = text.find_last_of("\\/");
            if (slash != std::string::npos)
            {
                text = text.substr(slash + 1);
            }
            const std::size_t dot = text.rfind('.');
            if (dot != std::string::npos)
            {
                text = text.substr(0, dot);
            }
            return CString(text.c_str());
        }

        // "%d.%d.%d.%d" of the root's "Version"; an unreadable one prints as four -1.
        CString readVersion(const CString& path)
        {
            CXML document(path);
            const CString text = document.getRoot()->getAttribute("Version", "0.0.0.0");
            int numbers[4] = {-1, -1, -1, -1};
            const int count = std::sscanf(text.getBuffer(), "%d.%d.%d.%d", &numbers[0], &numbers[1], &numbers[2],
                                          &numbers[3]);
            if (count < 4 || numbers[0] == -1 || numbers[1] == -1 || numbers[2] == -1 || numbers[3] == -1)
            {
                numbers[0] = numbers[1] = numbers[2] = numbers[3] = -1;
            }
            return CString().format("%d.%d.%d.%d", numbers[0], numbers[1], numbers[2], numbers[3]);
        }

        void reportFailure(const CString& path)
        {
            logPrint("Failed to check or upgrade input profile version: '%s'\n", path.getBuffer());
            // Flushed at once so that the message is not left in a buffer; without a main log
            // there is nothing to flush.
            if (CLog* log = CLog::getMainLog())
            {
                log->flush();
            }
        }

        void upgradeProfile(const CString& path)
        {
            CString userPath = path;
            CFileUtils::checkUserDataFile(userPath, CString(), SFileVersion(C_MINIMUM_VERSION));
            const CString version = readVersion(path);
            const CString name = baseName(path);
            bool running = false;
            for (const SUpgradeStep& step : C_STEPS)
            {
                running = running || version == step.from;
                if (!running)
                {
                    continue;
                }
                // Loaded anew for each step and saved only after the edit is done. If a step
                // throws, the file keeps the version and content of the last finished step, and
                // the next run goes on from there.
                CXML document(path);
                CXMLNode* root = document.getRoot();
                root->setAttribute("Version", step.to);
                step.apply(root, name);
                document.saveFile(path);
            }
        }
    } // namespace

    void upgradeInputProfiles(const CString& dataFolder)
    {
        const SFileVersion minimum(C_MINIMUM_VERSION);
        CArray<CString> defaults;
        CFileUtils::listFiles(dataFolder + "/Profiles", defaults, "xml");
        for (std::uint64_t i = 0; i < defaults.getSize(); ++i)
        {
            CString userPath = CString("$User/Profiles/") + baseName(defaults[i]) + ".xml";
            try
            {
                CFileUtils::checkUserDataFile(userPath, defaults[i], minimum);
            }
            catch (const CException&)
            {
                // A copy that cannot be made leaves the others to be checked.
                reportFailure(userPath);
            }
        }

        CArray<CString> profiles;
        // Listed only after the defaults were checked, so copies made above are upgraded too,
        // along with profiles that have no default.
        CFileUtils::listFiles("$User/Profiles", profiles, "xml");
        for (std::uint64_t i = 0; i < profiles.getSize(); ++i)
        {
            try
            {
                upgradeProfile(profiles[i]);
            }
            catch (const CException&)
            {
                reportFailure(profiles[i]);
            }
        }
    }

    // Changes each matching "Input" directly under the root, not just the first. The whole Keys
    // text must match apart from case, so "leftctrl+space" does not count as "Space".
    void replaceEventKeys(CXMLNode* root, const CString& event, const CString& oldKeys, const CString& newKeys)
    {
        CArray<CXMLNode*> inputs = root->getChildren("Input");
        for (std::uint64_t i = 0; i < inputs.getSize(); ++i)
        {
            CXMLNode* input = inputs[i];
            if (equalsNoCaseAscii(input->getAttribute("Event", CString()), event) &&
                equalsNoCaseAscii(input->getAttribute("Keys", CString()), oldKeys))
            {
                input->setAttribute("Keys", newKeys);
            }
        }
    }

    void renameEvent(CXMLNode* root, const CString& oldName, const CString& newName)
    {
        CArray<CXMLNode*> inputs = root->getChildren("Input");
        for (std::uint64_t i = 0; i < inputs.getSize(); ++i)
        {
            if (equalsNoCaseAscii(inputs[i]->getAttribute("Event", CString()), oldName))
            {
                inputs[i]->setAttribute("Event", newName);
            }
        }
    }

    // Returns the first match in the order of the root's children, or null. The node still belongs
    // to the tree; a caller that deletes it must remove it from its parent first.
    CXMLNode* findEventNode(CXMLNode* root, const CString& event)
    {
        CArray<CXMLNode*> inputs = root->getChildren("Input");
        for (std::uint64_t i = 0; i < inputs.getSize(); ++i)
        {
            if (equalsNoCaseAscii(inputs[i]->getAttribute("Event", CString()), event))
            {
                return inputs[i];
            }
        }
        return nullptr;
    }

    void setIntAttribute(CXMLNode* node, const CString& name, int value)
    {
        node->setAttribute(name, CString().format("%d", value));
    }
} // namespace InputProfiles
