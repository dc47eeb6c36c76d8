/*
 * Reads game controllers from the /dev/input/event* nodes through libevdev and offers them behind
 * the engine's input interfaces. The constructor of the input system scans the nodes once:
 * gamepads stay open and are polled by user number, while joysticks are remembered by identifier
 * and path and opened again when a device is created. Events flow from a node's drain into a state
 * object, which the getters then copy out. Force feedback goes the other way, as an effect
 * uploaded to the kernel and then played or stopped by its id.
 */
#include "Platform/Input/CEvdevState.h"
#include "Platform/Input/CInputSystem.h"

#include <libevdev/libevdev.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <string>

namespace Orvane::Platform::Input
{
    namespace
    {
        // One /dev/input/event* node, opened with libevdev.
        struct SEvdevNode
        {
            SEvdevNode() = default;
            // The destructor frees the device and closes the descriptor, so a copy would release
            // both twice; nodes are handed around by unique_ptr instead.
            SEvdevNode(const SEvdevNode&) = delete;
            SEvdevNode& operator=(const SEvdevNode&) = delete;
            // libevdev_free does not close the descriptor it was given, so that is done separately
            // and afterwards. Both checks let a node that failed half-way through open be
            // destroyed as usual.
            ~SEvdevNode()
            {
                if (device != nullptr)
                {
                    libevdev_free(device);
                }
                if (fd >= 0)
                {
                    close(fd);
                }
            }

            // To be called once on a new node: it overwrites fd without closing an older one.
            // After false the node may hold a descriptor but no device, so the queries below must
            // not be used.
            bool open(const std::string& nodePath)
            {
                path = nodePath;
                // Writing is needed for force feedback, so read-write is tried first; with read
                // permission alone the input still works and the effects fail. O_NONBLOCK lets
                // drain end with -EAGAIN instead of waiting for the next event.
                fd = ::open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
                if (fd < 0)
                {
                    fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
                }
                return fd >= 0 && libevdev_new_from_fd(fd, &device) == 0;
            }

            // Gamepads announce themselves with BTN_GAMEPAD, which is the same code as the south
            // face button.
            bool isPad() const { return libevdev_has_event_code(device, EV_KEY, BTN_GAMEPAD) == 1; }
            // A joystick has an X axis and at least one button of the joystick block, and is not a
            // pad. The axis alone would not do, since touchpads and tablets report ABS_X too.
            bool isJoystick() const
            {
                if (isPad() || libevdev_has_event_code(device, EV_ABS, ABS_X) != 1)
                {
                    return false;
                }
                // The sixteen codes from BTN_JOYSTICK, 0x120 to 0x12f, end just before BTN_GAMEPAD
                // at 0x130.
                for (unsigned code = BTN_JOYSTICK; code < BTN_JOYSTICK + 16; ++code)
                {
                    if (libevdev_has_event_code(device, EV_KEY, code) == 1)
                    {
                        return true;
                    }
                }
                return false;
            }

            // Bus, vendor, product and version, with the port's hash so that two alike devices differ.
            SGuid guid() const
            {
                SGuid guid;
                // Bus in the upper half and vendor in the lower: bus 3 with vendor 0x1234 gives
                // 0x00031234. The vendor is cut to 16 bits so that it cannot spill into the bus.
                guid.data1 = (static_cast<std::uint32_t>(libevdev_get_id_bustype(device)) << 16) |
                    static_cast<std::uint16_t>(libevdev_get_id_vendor(device));
                guid.data2 = static_cast<std::uint16_t>(libevdev_get_id_product(device));
                guid.data3 = static_cast<std::uint16_t>(libevdev_get_id_version(device));
                const char* phys = libevdev_get_phys(device);
                std::uint64_t hash = 1469598103934665603ull;
                // The physical path names the port, so the identifier stays the same while the
                // device stays plugged in there. A device without one is hashed by its node path,
                // which can change between boots. The product of each step wraps in 64 bits, as
                // unsigned arithmetic allows.
                for (const char* c = phys != nullptr ? phys : path.c_str(); *c != '\0'; ++c)
                {
                    hash = (hash ^ static_cast<unsigned char>(*c)) * 1099511628211ull;
                }
                for (int i = 0; i < 8; ++i)
                {
                    // The lowest byte goes first whatever the machine's byte order, as the shift
                    // works on the value and not on its memory.
                    guid.data4[i] = static_cast<std::uint8_t>(hash >> (8 * i));
                }
                return guid;
            }

            // Indexed directly by axis code, with ABS_CNT entries. Codes the device lacks keep the
            // default range, so a lookup by a valid code never leaves the vector.
            std::vector<SAxisRange> ranges() const
            {
                std::vector<SAxisRange> result(ABS_CNT);
                for (unsigned code = 0; code < ABS_CNT; ++code)
                {
                    if (const input_absinfo* info = libevdev_get_abs_info(device, code))
                    {
                        result[code] = {info->minimum, info->maximum};
                    }
                }
                return result;
            }

            // Codes in ascending order, starting at BTN_MISC to leave out the ordinary keyboard
            // keys below it. A code's position in this list is the button number reported to the
            // engine, so the order has to stay stable.
            std::vector<std::uint16_t> buttons() const
            {
                std::vector<std::uint16_t> result;
                for (unsigned code = BTN_MISC; code < KEY_CNT; ++code)
                {
                    if (libevdev_has_event_code(device, EV_KEY, code) == 1)
                    {
                        result.push_back(static_cast<std::uint16_t>(code));
                    }
                }
                return result;
            }

            // Hands every waiting event to the sink; false when the device went away.
            template <typename Sink>
            bool drain(Sink sink)
            {
                input_event event;
                int flags = LIBEVDEV_READ_FLAG_NORMAL;
                for (;;)
                {
                    // SYNC is returned when the kernel's queue overflowed and events were lost.
                    // Reading then goes on in sync mode, in which libevdev makes up the events
                    // that lead from the last known state to the present one. Without this a
                    // button released during the gap would stay pressed.
                    int result = libevdev_next_event(device, flags, &event);
                    if (result == LIBEVDEV_READ_STATUS_SYNC)
                    {
                        flags = LIBEVDEV_READ_FLAG_SYNC;
                        sink(event);
                        continue;
                    }
                    if (result == LIBEVDEV_READ_STATUS_SUCCESS)
                    {
                        sink(event);
                        continue;
                    }
                    // In sync mode -EAGAIN means that the differences are used up, not that the
                    // queue is empty, so reading returns to normal mode and carries on.
                    if (result == -EAGAIN && flags == LIBEVDEV_READ_FLAG_SYNC)
                    {
                        flags = LIBEVDEV_READ_FLAG_NORMAL;
                        continue;
                    }
                    // Nothing left to read is the normal end. Another error, such as -ENODEV after
                    // unplugging, tells the caller that the device is lost.
                    return result == -EAGAIN;
                }
            }

            // Uploads a force-feedback effect (id -1 for a new one); false when the device refuses.
            bool upload(ff_effect& effect) { return fd >= 0 && ioctl(fd, EVIOCSFF, &effect) == 0; }
            // Starts or stops an uploaded effect by writing an event whose code is the effect's
            // id. The value is the number of times to play it, and 0 stops it. A partial write
            // counts as failure.
            bool play(std::int16_t id, bool on)
            {
                input_event event{};
                event.type = EV_FF;
                event.code = static_cast<std::uint16_t>(id);
                event.value = on ? 1 : 0;
                return fd >= 0 && write(fd, &event, sizeof(event)) == static_cast<ssize_t>(sizeof(event));
            }

            // Kept after opening because guid falls back to it.
            std::string path;
            int fd = -1;
            libevdev* device = nullptr;
        };

        // Lists the event nodes in numeric order, which decides the pads' user numbers. A missing
        // or unreadable folder gives an empty list, and thus a system without controllers.
        std::vector<std::string> eventNodes()
        {
            std::vector<std::string> nodes;
            if (DIR* folder = opendir("/dev/input"))
            {
                while (dirent* entry = readdir(folder))
                {
                    // Skips the other entries of the folder, such as js0 or mice, which do not
                    // speak the evdev protocol.
                    if (std::strncmp(entry->d_name, "event", 5) == 0)
                    {
                        nodes.push_back(std::string("/dev/input/") + entry->d_name);
                    }
                }
                closedir(folder);
            }
            // event2 before event10.
            std::sort(nodes.begin(), nodes.end(), [](const std::string& a, const std::string& b)
                      { return a.size() != b.size() ? a.size() < b.size() : a < b; });
            return nodes;
        }

        // A handle to one effect already uploaded to the kernel. It borrows the node from the
        // joystick that made it, so the effect must not be used after that joystick is destroyed.
        class CEvdevEffect : public IEffect
        {
        public:
            CEvdevEffect(SEvdevNode* node, std::int16_t id) : m_node(node), m_id(id) {}
            TResult setConstantForce(std::int32_t magnitude, std::int32_t directionX, std::int32_t directionY) override
            {
                ff_effect effect{};
                effect.type = FF_CONSTANT;
                // Uploading with an id already given out changes that effect in place, so its
                // force can be updated without creating another one.
                effect.id = m_id;
                // evdev directions are 0x0000 down, 0x4000 left, 0x8000 up; the Cartesian (0, 0) means none.
                effect.direction = directionX == 0 && directionY == 0 ? 0x8000 : static_cast<std::uint16_t>(0x8000);
                // Scales -10000..10000 to the 16-bit level: 5000 becomes 5000 * 32767 / 10000 =
                // 16383. Clamping first keeps the product, at most 327,670,000, within 32 bits and
                // the result within the signed 16-bit range.
                effect.u.constant.level = static_cast<std::int16_t>(std::clamp(magnitude, -10000, 10000) * 32767 / 10000);
                return m_node->upload(effect) ? Results::Ok : Results::Generic;
            }
            TResult start() override { return m_node->play(m_id, true) ? Results::Ok : Results::Generic; }
            TResult stop() override { return m_node->play(m_id, false) ? Results::Ok : Results::Generic; }

        private:
            SEvdevNode* m_node;
            std::int16_t m_id;
        };

        // One opened joystick. Events reach m_state through poll, and getState copies it out; both
        // need acquire first. Axes are numbered twice: by slot, 0 to 7, and by position in m_axes,
        // which skips the slots the device lacks.
        class CEvdevJoystick : public IJoystickDevice
        {
        public:
            explicit CEvdevJoystick(std::unique_ptr<SEvdevNode> node)
                : m_node(std::move(node)), m_state(m_node->ranges(), m_node->buttons())
            {
                // A device with slots 0, 1 and 5 gets m_axes {0, 1, 5}, so its object 2 is slot 5.
                for (std::uint32_t axis = 0; axis < 8; ++axis)
                {
                    if (libevdev_has_event_code(m_node->device, EV_ABS, CEvdevJoystickState::axisCode(axis)) == 1)
                    {
                        m_axes.push_back(axis);
                    }
                }
                for (unsigned hat = 0; hat < 4; ++hat)
                {
                    // Every hat takes two codes, X then Y, hence the step of 2. The X code alone
                    // decides whether the hat counts.
                    if (libevdev_has_event_code(m_node->device, EV_ABS, ABS_HAT0X + 2 * hat) == 1)
                    {
                        ++m_hats;
                    }
                }
            }

            TResult setDataFormat(TDataFormat format) override
            {
                return format == TDataFormat::Joystick ? Results::Ok : Results::InvalidParam;
            }
            // Accepted and ignored: the node is read without regard to a window or to focus.
            TResult setCooperativeLevel(WindowHandle, std::uint32_t) override { return Results::Ok; }
            TResult setAutoCenter(bool enabled) override
            {
                if (libevdev_has_event_code(m_node->device, EV_FF, FF_AUTOCENTER) != 1)
                {
                    return enabled ? Results::Ok : Results::Unsupported;
                }
                input_event event{};
                event.type = EV_FF;
                event.code = FF_AUTOCENTER;
                // The value is the strength of the centring force, from 0 for none up to 0xFFFF
                // for full.
                event.value = enabled ? 0xFFFF : 0;
                return write(m_node->fd, &event, sizeof(event)) == static_cast<ssize_t>(sizeof(event)) ? Results::Ok
                                                                                                      : Results::Generic;
            }
            TResult getCapabilities(SDeviceCaps& caps) override
            {
                caps.axes = static_cast<std::uint32_t>(m_axes.size());
                // Cut at 128, the same limit enumObjects applies, so that the count agrees with
                // the objects listed.
                caps.buttons = static_cast<std::uint32_t>(std::min<std::size_t>(m_node->buttons().size(), 128));
                caps.povs = m_hats;
                caps.forceFeedback = libevdev_has_event_code(m_node->device, EV_FF, FF_CONSTANT) == 1;
                return Results::Ok;
            }
            // Lists axes, then buttons, then hats under one running index. Because axes come
            // first, the index of an axis is also its position in m_axes, which setAxisRange
            // relies on. A callback that returns false ends the listing early, and that still
            // counts as success.
            TResult enumObjects(const std::function<bool(const SDeviceObject&, std::uint32_t)>& callback) override
            {
                // Indexed by slot and not by position in m_axes; slots 6 and 7 are both sliders.
                static const TObjectKind kinds[8] = {TObjectKind::XAxis,  TObjectKind::YAxis,  TObjectKind::ZAxis,
                                                     TObjectKind::RxAxis, TObjectKind::RyAxis, TObjectKind::RzAxis,
                                                     TObjectKind::Slider, TObjectKind::Slider};
                std::uint32_t index = 0;
                for (std::uint32_t axis : m_axes)
                {
                    SDeviceObject object{kinds[axis], ObjectFlags::AbsAxis, axis,
                                         libevdev_event_code_get_name(EV_ABS, CEvdevJoystickState::axisCode(axis))};
                    if (!callback(object, index++))
                    {
                        return Results::Ok;
                    }
                }
                const std::vector<std::uint16_t> buttons = m_node->buttons();
                for (std::size_t b = 0; b < buttons.size() && b < 128; ++b)
                {
                    // libevdev has no name for some codes and answers null for them, which must
                    // not reach the object's name.
                    const char* name = libevdev_event_code_get_name(EV_KEY, buttons[b]);
                    SDeviceObject object{TObjectKind::Button, ObjectFlags::PushButton, static_cast<std::uint32_t>(b),
                                         name != nullptr ? name : "Button"};
                    if (!callback(object, index++))
                    {
                        return Results::Ok;
                    }
                }
                for (std::uint32_t hat = 0; hat < m_hats; ++hat)
                {
                    SDeviceObject object{TObjectKind::POV, ObjectFlags::POV, hat, "Hat"};
                    if (!callback(object, index++))
                    {
                        return Results::Ok;
                    }
                }
                return Results::Ok;
            }
            TResult setAxisRange(std::uint32_t objectIndex, std::int32_t minimum, std::int32_t maximum) override
            {
                // The index is checked but selects nothing. An empty or reversed range is refused,
                // so the output range has a minimum below its maximum.
                if (objectIndex >= m_axes.size() || minimum >= maximum)
                {
                    return Results::InvalidParam;
                }
                // One range for every axis, as the engine sets them all alike.
                m_state.setOutputRange(minimum, maximum);
                return Results::Ok;
            }
            // Sets a flag and nothing more: the node has been open since creation. Events that
            // queued up meanwhile are applied by the next poll.
            TResult acquire() override
            {
                m_acquired = true;
                return Results::Ok;
            }
            TResult unacquire() override
            {
                m_acquired = false;
                return Results::Ok;
            }
            TResult poll() override
            {
                if (!m_acquired)
                {
                    return Results::NotAcquired;
                }
                // Applies all waiting events in order, so that the state ends up as the latest
                // one.
                if (!m_node->drain([this](const input_event& event) { m_state.apply(event); }))
                {
                    // The device counts as released after a loss, so later calls report
                    // NotAcquired until acquire is called again. That does not reopen the node; a
                    // device plugged in again needs a new joystick object.
                    m_acquired = false;
                    return Results::InputLost;
                }
                return Results::Ok;
            }
            // Hands out the state as the last poll left it and reads nothing itself, so callers
            // poll first.
            TResult getState(SJoystickState& state) override
            {
                if (!m_acquired)
                {
                    return Results::NotAcquired;
                }
                state = m_state.getState();
                return Results::Ok;
            }
            TResult createConstantForceEffect(std::uint32_t, std::unique_ptr<IEffect>& effect) override
            {
                if (libevdev_has_event_code(m_node->device, EV_FF, FF_CONSTANT) != 1)
                {
                    return Results::Unsupported;
                }
                ff_effect upload{};
                upload.type = FF_CONSTANT;
                // An id of -1 asks the kernel for a new effect; on success it writes the id it
                // chose back into the structure. The level is still zero, so the effect exerts no
                // force until setConstantForce.
                upload.id = -1;
                upload.direction = 0x8000;
                if (!m_node->upload(upload))
                {
                    return Results::Generic;
                }
                effect = std::make_unique<CEvdevEffect>(m_node.get(), upload.id);
                return Results::Ok;
            }

        private:
            // Must stay declared before m_state, whose initializer already reads ranges and
            // buttons through this pointer.
            std::unique_ptr<SEvdevNode> m_node;
            CEvdevJoystickState m_state;
            std::vector<std::uint32_t> m_axes;
            std::uint32_t m_hats = 0;
            bool m_acquired = false;
        };

        // Pads are XInput users 0 to 3 in the order their nodes are found; other joysticks are listed.
        class CEvdevInputSystem : public IInputSystem
        {
        public:
            // The one scan for devices; what is plugged in later is not picked up. Nodes that
            // cannot be opened, often for lack of permission, are passed over. A joystick's node
            // closes at the end of its round, and only its description and path are kept.
            CEvdevInputSystem()
            {
                for (const std::string& path : eventNodes())
                {
                    auto node = std::make_unique<SEvdevNode>();
                    if (!node->open(path))
                    {
                        continue;
                    }
                    // Once all users are taken, a further pad goes on to the joystick test, which
                    // rejects pads, and so is left out altogether.
                    if (node->isPad() && m_pads.size() < XInputUserCount)
                    {
                        SPad pad;
                        // The ranges have to be read before the node is moved into the pad on the
                        // next line.
                        pad.state = std::make_unique<CEvdevPadState>(node->ranges());
                        pad.node = std::move(node);
                        m_pads.push_back(std::move(pad));
                    }
                    else if (node->isJoystick())
                    {
                        SDeviceInstance instance;
                        instance.instance = node->guid();
                        instance.product = instance.instance;
                        const char* name = libevdev_get_name(node->device);
                        instance.instanceName = name != nullptr ? name : "Joystick";
                        instance.productName = instance.instanceName;
                        m_joysticks.push_back({instance, path});
                    }
                }
            }

            TResult enumJoysticks(const std::function<bool(const SDeviceInstance&)>& callback) override
            {
                for (const auto& joystick : m_joysticks)
                {
                    if (!callback(joystick.first))
                    {
                        break;
                    }
                }
                return Results::Ok;
            }

            // Looks up the identifier from enumJoysticks and opens the node anew, so every
            // joystick object owns its own descriptor. The device may have gone since the scan, in
            // which case opening fails and it counts as not registered.
            TResult createJoystick(const SGuid& instance, std::unique_ptr<IJoystickDevice>& device) override
            {
                for (const auto& joystick : m_joysticks)
                {
                    if (joystick.first.instance == instance)
                    {
                        auto node = std::make_unique<SEvdevNode>();
                        if (!node->open(joystick.second))
                        {
                            return Results::DeviceNotRegistered;
                        }
                        device = std::make_unique<CEvdevJoystick>(std::move(node));
                        return Results::Ok;
                    }
                }
                return Results::DeviceNotRegistered;
            }

            TResult createMouse(std::unique_ptr<IMouseDevice>& device) override
            {
                // The mouse is not read from evdev; it has a class of its own.
                device = std::make_unique<CWindowMouse>();
                return Results::Ok;
            }

            // Reads and answers in one step: waiting events are applied and the resulting state is
            // copied out. On failure the caller's state is left untouched.
            std::uint32_t getPadState(std::uint32_t user, SPadState& state) override
            {
                if (user >= m_pads.size() || !m_pads[user].node)
                {
                    return XInputNotConnected;
                }
                SPad& pad = m_pads[user];
                if (!pad.node->drain([&pad](const input_event& event) { pad.state->apply(event); }))
                {
                    // The node is dropped but its entry stays, so the pads after it keep their
                    // user numbers. From then on this user reports not connected.
                    pad.node.reset();
                    return XInputNotConnected;
                }
                state = pad.state->getState();
                return XInputSuccess;
            }

            // A pad without rumble motors still answers success, so a caller cannot tell from the
            // result whether it shook.
            std::uint32_t setPadVibration(std::uint32_t user, const SPadVibration& vibration) override
            {
                if (user >= m_pads.size() || !m_pads[user].node)
                {
                    return XInputNotConnected;
                }
                SPad& pad = m_pads[user];
                if (libevdev_has_event_code(pad.node->device, EV_FF, FF_RUMBLE) != 1)
                {
                    return XInputSuccess;
                }
                ff_effect effect{};
                effect.type = FF_RUMBLE;
                // -1 the first time, later the id stored below. One effect is thus updated again
                // and again, instead of each call using up another of the device's few effect
                // slots.
                effect.id = pad.rumble;
                effect.u.rumble.strong_magnitude = vibration.leftMotor;
                effect.u.rumble.weak_magnitude = vibration.rightMotor;
                if (pad.node->upload(effect))
                {
                    pad.rumble = effect.id;
                    // Both motors at zero stop the effect; otherwise it is started with the new
                    // strengths.
                    pad.node->play(effect.id, vibration.leftMotor != 0 || vibration.rightMotor != 0);
                }
                return XInputSuccess;
            }

        private:
            struct SPad
            {
                // Null once the pad has been lost, which both pad functions check before they use
                // it.
                std::unique_ptr<SEvdevNode> node;
                std::unique_ptr<CEvdevPadState> state;
                std::int16_t rumble = -1;
            };
            std::vector<SPad> m_pads;
            // Each description is paired with the path of its node, from which createJoystick
            // opens it.
            std::vector<std::pair<SDeviceInstance, std::string>> m_joysticks;
        };
    } // namespace

    std::shared_ptr<IInputSystem> makeEvdevInputSystem()
    {
        return std::make_shared<CEvdevInputSystem>();
    }
} // namespace Orvane::Platform::Input
