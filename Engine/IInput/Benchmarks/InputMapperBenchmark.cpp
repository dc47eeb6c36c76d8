/*
 * Measures how fast the input mapper handles key changes, using a synthetic profile of 150 events.
 * One benchmark presses and releases single keys while a modifier is held, the other replays whole
 * frames of joystick input. Each builds its own mapper before the timed loop and releases it
 * afterwards, so the setup cost stays out of the timing.
 */
#include "IInput/CInputMapper.h"

#include <benchmark/benchmark.h>

#include <string>

using namespace Orvane::Engine;

namespace
{
    // 150 events over letters, digits and modifiers: chords of one to three keys, every tenth a double tap,
    // plus a few joystick buttons and axes as a game profile has.
    CInputMapper* makeProfileMapper()
    {
        static const char* modifiers[] = {"LeftCtrl", "LeftShift", "LeftAlt"};
        auto* mapper = new CInputMapper;
        for (int i = 0; i < 150; ++i)
        {
            // Event 1 gets "LeftShift + b" and event 2 "LeftAlt + c + 2"; event 3 is the plain key
            // "d".
            std::string key(1, static_cast<char>('a' + i % 26));
            std::string keys = key;
            const int chord = i % 3;
            if (chord >= 1)
            {
                keys = std::string(modifiers[i % 3]) + " + " + keys;
            }
            if (chord == 2)
            {
                keys += " + " + std::to_string(i % 10);
            }
            // Events 0 to 39 get a joystick button as second binding, 40 to 59 an axis, the rest
            // none: event 5 has "Joystick1Button5", event 41 "Joystick1Axis1".
            std::string secondary = i < 40 ? "Joystick" + std::to_string(i % 4) + "Button" + std::to_string(i % 32)
                                           : (i < 60 ? "Joystick" + std::to_string(i % 4) + "Axis" +
                                                           std::to_string(i % 8)
                                                     : "");
            std::string name = "BenchEvent" + std::to_string(i);
            mapper->addEvent(CNameTag(name.c_str()), -1, keys.c_str(), secondary.c_str(), 0, false, i % 10 == 0,
                             i < 60 && i >= 40 ? TInputEventType::AxisX : TInputEventType::ToggleButton, "",
                             CArray<CNameTag>());
        }
        return mapper;
    }
} // namespace

// One press and one release per iteration, cycling over keys that the profile binds.
static void BM_KeyPressAndRelease(benchmark::State& state)
{
    CInputMapper* mapper = makeProfileMapper();
    static const TKeyCode codes[] = {'A', 'E', 'K', 'Q', '1', '5', 'Z', 'M'};
    std::size_t next = 0;
    // Held for the whole run so that chords such as event 4's "LeftShift + e" can complete. This
    // first call also makes the mapper sort its new bindings outside the timed loop.
    mapper->keyDown(KeyCodes::LeftShift);
    for (auto _ : state)
    {
        const TKeyCode code = codes[next++ % std::size(codes)];
        mapper->setKeyState(code, true, 1.0f, TInputSource::Keyboard);
        // The release makes the next press of the same key a real change again; repeating a
        // pressed state would skip the binding search.
        mapper->setKeyState(code, false, 0.0f, TInputSource::Keyboard);
    }
    state.SetItemsProcessed(state.iterations() * 2);
    mapper->release();
}
BENCHMARK(BM_KeyPressAndRelease);

// One frame of four joysticks: 32 buttons, 8 axes and 4 hats each, as the per-frame poll hands them over.
static void BM_JoystickFrame(benchmark::State& state)
{
    CInputMapper* mapper = makeProfileMapper();
    int frame = 0;
    for (auto _ : state)
    {
        ++frame;
        for (std::uint32_t j = 0; j < KeyCodes::JoystickCount; ++j)
        {
            for (std::uint32_t b = 0; b < 32; ++b)
            {
                // The pattern moves on every eight frames, so most frames repeat the previous
                // button states. At frame 8 buttons 6, 13, 20 and 27 are down.
                const bool pressed = ((frame >> 3) + b) % 7 == 0;
                mapper->setKeyState(KeyCodes::joystickButton(j, b), pressed, pressed ? 1.0f : 0.0f,
                                    TInputSource::JoystickButton);
            }
            for (std::uint32_t a = 0; a < KeyCodes::JoystickAxisCount; ++a)
            {
                // Sweeps from -1 to 1 in steps of 0.1 over 21 frames; remainder 10 gives exactly
                // 0, which counts as released.
                const float value = static_cast<float>((frame + a) % 21) / 10.0f - 1.0f;
                mapper->setKeyState(KeyCodes::joystickAxis(j, a), value != 0.0f, value, TInputSource::JoystickAxis);
            }
            for (std::uint32_t h = 0; h < KeyCodes::JoystickArrowCount; ++h)
            {
                mapper->setKeyState(KeyCodes::joystickArrow(j, h), false, -1.0f, TInputSource::JoystickArrow);
            }
        }
    }
    state.SetItemsProcessed(state.iterations());
    // Four joysticks times 32 + 8 + 4 inputs make 176 calls per frame.
    state.counters["setKeyState/s"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * 4 * 44, benchmark::Counter::kIsRate);
    mapper->release();
}
BENCHMARK(BM_JoystickFrame);
