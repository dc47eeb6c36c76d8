// Input profiles (XML) and the binding-conflict check of CInputMapper.
#include "IInput/CInputMapper.h"

#include "IKernel/Debugging/CLog.h"
#include "IKernel/Resources/CXMLNode.h"
#include "Platform/Win32/CMessageBox.h"

namespace Orvane::Engine
{
    namespace InputMapperProfile
    {
        // Profile names of the event types, in TInputEventType order.
        const char* const TypeNames[] = {"Unknown", "ToggleButton", "AnalogButton", "AxisX", "AxisY", "Arrow", "Throttle"};
        // Taken from the array, so a new name only has to be added to TypeNames. With the seven
        // names there now, the usable indexes run from 1 to 6; loadXML and saveXML both treat
        // index 0 as having no type.
        constexpr std::uint32_t TypeCount = sizeof(TypeNames) / sizeof(TypeNames[0]);

        // The pieces of a ";"-separated list, the one after the last ";" included.
        CArray<CString> splitList(const CString& text)
        {
            // Gives at least one piece even for empty text, because the loop body runs before
            // popToken has reported anything. Callers therefore have to deal with an empty text or
            // empty pieces themselves.
            CArray<CString> pieces;
            CString rest(text);
            CString piece;
            bool more = true;
            while (more)
            {
                // The result is kept instead of being tested at once: when popToken returns false,
                // the piece still holds what is left and has to be added. For "3;5" the first pass
                // adds "3" and goes on, the second adds "5" and ends.
                more = rest.popToken(";", piece);
                piece.trim(";");
                pieces.add(piece);
            }
            return pieces;
        }

        // Counterpart of splitList for saving: the separator goes only between pieces, so there is
        // no trailing ";" that would come back as an extra empty piece. An empty array gives an
        // empty text.
        CString joinList(const CArray<CString>& pieces)
        {
            CString text;
            for (std::uint64_t i = 0; i < pieces.getSize(); ++i)
            {
                if (i != 0)
                {
                    text += ";";
                }
                text += pieces[i];
            }
            return text;
        }

        // Linear search, which suits the short key lists of a binding. An empty list, as used for
        // an event without a binding, gives false.
        bool holdsKey(const CArray<TKeyCode>& keys, TKeyCode code)
        {
            for (std::uint64_t i = 0; i < keys.getSize(); ++i)
            {
                if (keys[i] == code)
                {
                    return true;
                }
            }
            return false;
        }

        // One arrow code anywhere in the set is enough; the other keys in it don't matter.
        bool holdsArrowKey(const CArray<TKeyCode>& keys)
        {
            for (std::uint64_t i = 0; i < keys.getSize(); ++i)
            {
                if (KeyCodes::isJoystickArrow(keys[i]))
                {
                    return true;
                }
            }
            return false;
        }

        // Wider than a plain axis test: it takes the mouse codes from MouseAxisX to MouseWheel,
        // joystick axes and also joystick arrows, so a hat may be bound to an axis event. The
        // range relies on those mouse codes being consecutive; the key-name table lists them as
        // 256, 257 and 258, while wheel up (259) and wheel down (260) fall outside it.
        bool holdsAxisKey(const CArray<TKeyCode>& keys)
        {
            for (std::uint64_t i = 0; i < keys.getSize(); ++i)
            {
                const TKeyCode code = keys[i];
                if ((code >= KeyCodes::MouseAxisX && code <= KeyCodes::MouseWheel) || KeyCodes::isJoystickAxis(code) ||
                    KeyCodes::isJoystickArrow(code))
                {
                    return true;
                }
            }
            return false;
        }

        bool holdsName(const CArray<CNameTag>& names, const CNameTag& name)
        {
            for (std::uint64_t i = 0; i < names.getSize(); ++i)
            {
                if (names[i] == name)
                {
                    return true;
                }
            }
            return false;
        }

        // Looks in one direction only, so checkConflicts calls it twice with the groups swapped. A
        // null group, which _findGroup returns for an unknown ID, excludes nothing.
        bool excludes(const SInputEventGroup* group, std::int32_t otherID)
        {
            if (group == nullptr)
            {
                return false;
            }
            for (std::uint64_t i = 0; i < group->excludeGroups.getSize(); ++i)
            {
                // Widened to 64 bits so that a large unsigned entry can't match a negative ID:
                // 4294967295 stays that number here and differs from -1.
                if (static_cast<std::int64_t>(group->excludeGroups[i]) == otherID)
                {
                    return true;
                }
            }
            return false;
        }

        // The second text has a default, so messages with a single %s can use the same helper; the
        // surplus argument is then ignored by the format.
        CString formatted(const char* format, const char* a, const char* b = "")
        {
            CString text;
            text.format(format, a, b);
            return text;
        }
    } // namespace InputMapperProfile

    // Reads settings, then groups, then inputs into this mapper. A bad input neither stops the
    // loading nor undoes what was already applied: the remaining inputs are still added, and the
    // false result only says that at least one of them had a problem. The root must not be null.
    bool CInputMapper::loadXML(CXMLNode* root, CString& errorText)
    {
        using namespace InputMapperProfile;
        bool failed = false;
        // Keeps the first message only, since later ones would overwrite the error the user should
        // look at first. errorText stays untouched when nothing fails.
        auto fail = [&](const CString& message)
        {
            if (!failed)
            {
                failed = true;
                errorText = message;
            }
        };

        CXMLNode* settings = root->getChild("Settings");
        // The current value is passed as the default, so a setting without a usable value keeps
        // what the mapper already has.
        m_mouseSensitivity = settings->getChild("MouseSensitivity")->getFloatValue(m_mouseSensitivity);
        m_wheelSensitivity = settings->getChild("WheelSensitivity")->getFloatValue(m_wheelSensitivity);
        const CArray<CXMLNode*> joysticks = settings->getChildren("Joystick");
        for (std::uint64_t ji = 0; ji < joysticks.getSize(); ++ji)
        {
            CXMLNode* joystick = joysticks[ji];
            const CString joystickText = joystick->getAttribute("ID", CString::getEmpty());
            // A missing ID becomes -1 and is dropped by the range check below, so it can't be
            // mistaken for joystick 0.
            const int j = joystickText.isEmpty() ? -1 : parseIntC(joystickText.getBuffer());
            // Has to come before the cast to unsigned and before m_deadzones and m_powers are
            // indexed with this number. Joysticks out of range are skipped without an error.
            if (j < 0 || j >= static_cast<int>(KeyCodes::JoystickCount))
            {
                continue;
            }
            const CArray<CXMLNode*> axes = joystick->getChildren("Axis");
            for (std::uint64_t ai = 0; ai < axes.getSize(); ++ai)
            {
                CXMLNode* axis = axes[ai];
                const CString axisText = axis->getAttribute("ID", CString::getEmpty());
                const int a = axisText.isEmpty() ? -1 : parseIntC(axisText.getBuffer());
                // Same guard for the second index of both arrays; only this axis is skipped, the
                // joystick's other axes are still read.
                if (a < 0 || a >= static_cast<int>(KeyCodes::JoystickAxisCount))
                {
                    continue;
                }
                // Through the setters, so a hand-edited profile cannot give a dead zone or power that
                // makes the axis formulas divide by zero or blow up.
                const auto jj = static_cast<std::uint32_t>(j);
                const auto aa = static_cast<std::uint32_t>(a);
                setJoystickDeadzone(jj, aa, axis->getAttributeFloat("Deadzone", m_deadzones[jj][aa]));
                setJoystickPower(jj, aa, axis->getAttributeFloat("Power", m_powers[jj][aa]));
            }
        }

        const CArray<CXMLNode*> groups = root->getChildren("Group");
        for (std::uint64_t gi = 0; gi < groups.getSize(); ++gi)
        {
            CXMLNode* group = groups[gi];
            const CString idText = group->getAttribute("ID", CString::getEmpty());
            // Groups without an ID are skipped silently; unlike a bad input, this doesn't make
            // loadXML return false.
            if (idText.isEmpty())
            {
                continue;
            }
            CArray<unsigned int> excludeGroups;
            const CString excludeText = group->getAttribute("ExcludeGroups", CString::getEmpty());
            // Needed because splitList returns one piece even for an empty text, and that piece
            // would be parsed and added as a group ID.
            if (!excludeText.isEmpty())
            {
                const CArray<CString> pieces = splitList(excludeText);
                for (std::uint64_t k = 0; k < pieces.getSize(); ++k)
                {
                    excludeGroups.add(static_cast<unsigned int>(parseIntC(pieces[k].getBuffer())));
                }
            }
            setGroup(static_cast<std::uint32_t>(parseIntC(idText.getBuffer())),
                     group->getAttribute("Name", CString("Unknown")), excludeGroups);
        }

        CArray<CXMLNode*> inputs;
        root->_collectChildren("Input", inputs, true);
        for (std::uint64_t ii = 0; ii < inputs.getSize(); ++ii)
        {
            CXMLNode* input = inputs[ii];
            const CString eventText = input->getAttribute("Event", CString::getEmpty());
            const CString userText = input->getAttribute("UserID", CString::getEmpty());
            const CString groupText = input->getAttribute("GroupID", CString::getEmpty());
            const CString typeText = input->getAttribute("Type", CString::getEmpty());

            // 0 doubles as "not found". The search starts at 1, so a profile that literally says
            // "Unknown" is rejected as well. Letter case is ignored: "axisx" matches index 3,
            // which is then cast to TInputEventType, so the name order has to follow the enum.
            std::uint32_t type = 0;
            for (std::uint32_t i = 1; i < TypeCount; ++i)
            {
                if (equalsNoCaseAscii(typeText, CString(TypeNames[i])))
                {
                    type = i;
                }
            }
            // Only records the error; the event still reaches addEvent below, with type 0.
            if (type == 0)
            {
                fail(formatted("Invalid value type for event '%s': expecting ToggleButton, AnalogButton, AxisX, "
                               "AxisY, Arrow or Throttle\n",
                               eventText.getBuffer()));
            }

            CArray<CNameTag> ignoreConflicts;
            const CArray<CString> ignored = splitList(input->getAttribute("IgnoreConflicts", CString::getEmpty()));
            for (std::uint64_t k = 0; k < ignored.getSize(); ++k)
            {
                // A missing attribute arrives here as one empty piece, and a trailing ";" leaves
                // one too. Neither may become an empty name in the ignore list.
                if (!ignored[k].isEmpty())
                {
                    ignoreConflicts.add(CNameTag(ignored[k]));
                }
            }

            // Missing attributes turn into the neutral values that saveXML leaves out: group -1
            // for no group, user 0, false flags and empty texts. Changing a default here means
            // changing the matching condition there.
            const bool added = addEvent(
                CNameTag(eventText), groupText.isEmpty() ? -1 : parseIntC(groupText.getBuffer()),
                input->getAttribute("Keys", CString::getEmpty()), input->getAttribute("SecKeys", CString::getEmpty()),
                userText.isEmpty() ? 0u : static_cast<std::uint32_t>(parseIntC(userText.getBuffer())),
                input->getAttribute("Reverse", CString::getEmpty()).toBool(),
                input->getAttribute("DoubleTap", CString::getEmpty()).toBool(), static_cast<TInputEventType>(type),
                input->getAttribute("Data", CString::getEmpty()), ignoreConflicts);
            if (!added)
            {
                fail(formatted("Event '%s' has already been assigned..\n", eventText.getBuffer()));
            }
        }
        return !failed;
    }

    // Writes the same elements and attributes that loadXML reads, so names and defaults in the two
    // methods must stay in step. Values that loadXML restores from a missing attribute are omitted
    // to keep the profile short.
    void CInputMapper::saveXML(CXMLNode* root) const
    {
        using namespace InputMapperProfile;
        CXMLNode* settings = root->createChild("Settings");
        settings->createChild("MouseSensitivity")->setValue(CString(m_mouseSensitivity));
        settings->createChild("WheelSensitivity")->setValue(CString(m_wheelSensitivity));
        // Every joystick and axis is written, whether or not its values were changed, so a saved
        // profile carries the whole dead zone and power table.
        for (std::uint32_t j = 0; j < KeyCodes::JoystickCount; ++j)
        {
            CXMLNode* joystick = settings->createChild("Joystick");
            joystick->setAttributeUInt64("ID", j);
            for (std::uint32_t a = 0; a < KeyCodes::JoystickAxisCount; ++a)
            {
                CXMLNode* axis = joystick->createChild("Axis");
                axis->setAttributeUInt64("ID", a);
                axis->setAttribute("Deadzone", CString(m_deadzones[j][a]));
                axis->setAttribute("Power", CString(m_powers[j][a]));
            }
        }

        for (std::uint64_t i = 0; i < m_groups.getSize(); ++i)
        {
            const SInputEventGroup& group = m_groups[i];
            // m_groups is indexed by group ID, as _findGroup shows, and -1 marks an unused slot.
            // If only groups 0 and 3 are set, slots 1 and 2 are passed over here.
            if (group.groupID == -1)
            {
                continue;
            }
            CXMLNode* node = root->createChild("Group");
            node->setAttributeUInt64("ID", static_cast<std::uint32_t>(group.groupID));
            node->setAttribute("Name", group.name);
            if (!group.excludeGroups.isEmpty())
            {
                CArray<CString> ids;
                for (std::uint64_t k = 0; k < group.excludeGroups.getSize(); ++k)
                {
                    ids.add(CString::fromUInt(group.excludeGroups[k]));
                }
                node->setAttribute("ExcludeGroups", joinList(ids));
            }
        }

        for (std::uint64_t i = 0; i < m_events.getSize(); ++i)
        {
            const SInputEvent& event = m_events[i];
            CXMLNode* node = root->createChild("Input");
            node->setAttribute("Event", event.nameTag.getString());
            // A negative index means that the event has no such binding. The test must come before
            // m_bindings is indexed; without the attribute, loadXML hands addEvent an empty key
            // text.
            if (event.primaryBinding >= 0)
            {
                // Writes names, not codes, joined with " + ": codes 162 and 65 become "leftctrl +
                // a".
                node->setAttribute("Keys", m_keyNames.keysToString(m_bindings[event.primaryBinding].keys, "+"));
            }
            if (event.secondaryBinding >= 0)
            {
                node->setAttribute("SecKeys", m_keyNames.keysToString(m_bindings[event.secondaryBinding].keys, "+"));
            }
            if (event.userID != 0)
            {
                node->setAttributeUInt64("UserID", event.userID);
            }
            if (event.reverse)
            {
                node->setAttribute("Reverse", "true");
            }
            if (event.doubleTap)
            {
                node->setAttribute("DoubleTap", "true");
            }
            const auto type = static_cast<std::uint32_t>(event.type);
            // Type 0 has no name that loadXML would accept, so it isn't written. The upper bound
            // keeps the index inside TypeNames.
            if (type != 0 && type < TypeCount)
            {
                node->setAttribute("Type", TypeNames[type]);
            }
            if (!event.data.isEmpty())
            {
                node->setAttribute("Data", event.data);
            }
            // Group 0 is a valid ID, so the test is against -1 and not against 0.
            if (event.groupID != -1)
            {
                node->setAttribute("GroupID", CString().format("%d", event.groupID));
            }
            // Written back so that saving a loaded profile keeps the pairs allowed to share keys.
            if (!event.ignoreConflicts.isEmpty())
            {
                CArray<CString> names;
                for (std::uint64_t k = 0; k < event.ignoreConflicts.getSize(); ++k)
                {
                    names.add(event.ignoreConflicts[k].getString());
                }
                node->setAttribute("IgnoreConflicts", joinList(names));
            }
        }
    }

    // The ID is used directly as the index, and the slot must also carry a groupID other than -1
    // to count as existing. The negative test comes first because the cast would turn -1 into a
    // huge unsigned number. The pointer leads into m_groups, so don't keep it across changes to
    // that array.
    const SInputEventGroup* CInputMapper::_findGroup(std::int32_t groupID) const
    {
        if (groupID < 0 || static_cast<std::uint64_t>(groupID) >= m_groups.getSize() || m_groups[groupID].groupID == -1)
        {
            return nullptr;
        }
        return &m_groups[groupID];
    }

    // Checks each event by itself, then against the events before it, then its keys against its
    // type. Messages are appended to the caller's array, and eventName ends up as the event of the
    // last message, or empty when there is none. Nothing is repaired; the bindings may only be
    // sorted.
    bool CInputMapper::checkConflicts(CNameTag& eventName, CArray<CString>& messages)
    {
        using namespace InputMapperProfile;
        // Done before any keys are read, because keysOf hands out references into m_bindings that
        // must not be disturbed by a sort during the check.
        if (m_bindingsDirty)
        {
            _sortBindings();
        }
        eventName = CNameTag();
        // The caller's array may already hold messages, so the result is judged by growth and not
        // by the array being non-empty.
        const std::uint64_t before = messages.getSize();
        // Stands in for the keys of a missing binding. It lives as long as the whole check because
        // keysOf returns a reference to it.
        const CArray<TKeyCode> none;
        auto keysOf = [&](std::int32_t binding) -> const CArray<TKeyCode>&
        { return binding >= 0 ? m_bindings[binding].keys : none; };

        for (std::uint64_t pi = 0; pi < m_events.getSize(); ++pi)
        {
            const SInputEvent& p = m_events[pi];
            const char* pName = p.name.getBuffer();
            // Adding the message and noting the event belong together; each call replaces the
            // event noted before.
            auto report = [&](const CString& message)
            {
                messages.add(message);
                eventName = p.nameTag;
            };
            const CArray<TKeyCode>& primary = keysOf(p.primaryBinding);
            const CArray<TKeyCode>& secondary = keysOf(p.secondaryBinding);

            // Gives one message for each shared key: with leftctrl + a as primary and a as
            // secondary, only a is reported.
            for (std::uint64_t k = 0; k < primary.getSize(); ++k)
            {
                if (holdsKey(secondary, primary[k]))
                {
                    report(formatted("Conflict in event %s: primary key %s is also a secondary key", pName,
                                     m_keyNames.getKeyName(primary[k]).getString().getBuffer()));
                }
            }
            if (isMouseAxisEvent(p.nameTag) && isJoystickAxisEvent(p.nameTag))
            {
                report(formatted("Conflict in event %s: can't mix mouse and joystick axis", pName));
            }

            // Looking only at earlier events visits each pair once and never compares an event
            // with itself. Four events give 0 + 1 + 2 + 3 = 6 comparisons.
            for (std::uint64_t qi = 0; qi < pi; ++qi)
            {
                const SInputEvent& q = m_events[qi];
                // The same name is fine for different users. This test stands before the
                // exemptions below, so double tap, groups or ignore lists can't hide a duplicate.
                // The pair then still goes on to the key comparison.
                if (q.nameTag == p.nameTag && q.userID == p.userID)
                {
                    CString message;
                    message.format("Event %s for user %d is not unique", pName, static_cast<int>(p.userID));
                    report(message);
                }
                // A single tap and a double tap can be told apart, so such a pair may share its
                // keys.
                if (p.doubleTap != q.doubleTap)
                {
                    continue;
                }
                // One side is enough: if group 2 lists 5, the pair is exempt even though 5 doesn't
                // list 2. Events without a group never get this exemption.
                if (p.groupID != -1 && q.groupID != -1 &&
                    (excludes(_findGroup(p.groupID), q.groupID) || excludes(_findGroup(q.groupID), p.groupID)))
                {
                    continue;
                }
                // Also works from either side, so the exception needs to be entered for only one
                // of the two events.
                if (holdsName(p.ignoreConflicts, q.nameTag) || holdsName(q.ignoreConflicts, p.nameTag))
                {
                    continue;
                }
                const CArray<TKeyCode>& qPrimary = keysOf(q.primaryBinding);
                const CArray<TKeyCode>& qSecondary = keysOf(q.secondaryBinding);
                // Primary and secondary bindings are compared crosswise, since either one triggers
                // its event. One match among the four is enough for a conflict, and the pair is
                // reported once however many match.
                if (!keySetsEqual(primary, qPrimary) && !keySetsEqual(primary, qSecondary) &&
                    !keySetsEqual(secondary, qPrimary) && !keySetsEqual(secondary, qSecondary))
                {
                    continue;
                }
                // One hat may drive both axes.
                const bool axisPair = (p.type == TInputEventType::AxisX && q.type == TInputEventType::AxisY) ||
                                      (p.type == TInputEventType::AxisY && q.type == TInputEventType::AxisX);
                // Holds for AxisX with AxisY in either order; two AxisX events on the same hat are
                // still reported.
                if (axisPair && holdsArrowKey(primary))
                {
                    continue;
                }
                report(formatted("Conflict between events %s and %s: same keys are assigned", pName,
                                 q.name.getBuffer()));
            }

            // Checks whether the keys can deliver what the type needs. An empty binding is
            // accepted, since an event may be left unassigned, and one suitable key in the set is
            // enough. Types not named in either branch, such as the buttons, have no requirement.
            if (p.type == TInputEventType::Arrow)
            {
                if (!primary.isEmpty() && !holdsArrowKey(primary))
                {
                    report(formatted("Event %s is an arrow, but does not have any primary arrow key assigned to it",
                                     pName));
                }
                if (!secondary.isEmpty() && !holdsArrowKey(secondary))
                {
                    report(formatted("Event %s is an arrow, but does not have any secondary arrow key assigned to it",
                                     pName));
                }
            }
            else if (p.type == TInputEventType::AxisX || p.type == TInputEventType::AxisY ||
                     p.type == TInputEventType::Throttle)
            {
                // Hats pass here as well, through holdsAxisKey, whereas an arrow event takes
                // nothing but a hat. An AxisX event bound to the letter a alone is reported.
                if (!primary.isEmpty() && !holdsAxisKey(primary))
                {
                    report(formatted("Event %s is an axis, but does not have any primary axis key assigned to it",
                                     pName));
                }
                if (!secondary.isEmpty() && !holdsAxisKey(secondary))
                {
                    report(formatted("Event %s is an axis, but does not have any secondary axis key assigned to it",
                                     pName));
                }
            }
        }
        return messages.getSize() > before;
    }

    // Returns true when conflicts were found and shown, not when all is well. The event name from
    // checkConflicts is dropped, because the messages already name their events.
    bool CInputMapper::reportConflicts(void* ownerWindow)
    {
        CNameTag eventName;
        CArray<CString> messages;
        if (!checkConflicts(eventName, messages))
        {
            return false;
        }
        CString text;
        for (std::uint64_t i = 0; i < messages.getSize(); ++i)
        {
            if (i != 0)
            {
                text += "\n\r";
            }
            text += messages[i];
        }
        // The text goes in as an argument and not as the format, so a percent sign in an event
        // name is printed as it is.
        logPrint("Warning: input mapper key conflicts: %s\n", text.getBuffer());
        Platform::CMessageBox::showMessage(ownerWindow, text.getBuffer(), "Key bindings / mapping conflict");
        return true;
    }
} // namespace Orvane::Engine
