/*
 * Keeps a joystick's state in fixed arrays and hands it out through range-checked getters. poll()
 * is empty here, so filling the arrays from hardware is left to a deriving class. calibrate() and
 * setAxisIdle() set the idle values that resetState() copies back into the axes. calibrate()
 * samples the current axes, so it needs a completed read with the controls at rest.
 */
#include "IInput/CInputDevice.h"

#include "IKernel/Debugging/CException.h"
#include "IKernel/Debugging/CLog.h"

#include <algorithm>

namespace Orvane::Engine
{
    namespace
    {
        void checkButton(std::uint32_t button)
        {
            if (button >= CJoystick::C_MAX_BUTTONS)
            {
                ORVANE_RAISE(CInvalidArgumentException, "Invalid button ID\n");
            }
        }

        void checkAxis(std::uint32_t axis)
        {
            if (axis >= CJoystick::MaxAxes)
            {
                ORVANE_RAISE(CInvalidArgumentException, "Invalid axis ID\n");
            }
        }

        void checkArrow(std::uint32_t arrow)
        {
            if (arrow >= CJoystick::MaxArrows)
            {
                ORVANE_RAISE(CInvalidArgumentException, "Invalid arrow ID\n");
            }
        }
    } // namespace

    CJoystick::CJoystick(WindowHandle window, bool foreground, bool forceFeedback)
        : CInputDevice(window, foreground), m_forceFeedback(forceFeedback ? 1 : 0)
    {
        // -1 marks a button that no hat stands behind; the mapper tests for this value. The array
        // has no initializer in the class, so it must be filled here.
        std::fill(std::begin(m_buttonHatSources), std::end(m_buttonHatSources), -1);
        resetState();
    }

    void CJoystick::poll(float) {}

    void CJoystick::setForceFeedback(float a, float b)
    {
        m_forceFeedbackStrengths[0] = std::clamp(a, 0.0f, 1.0f);
        m_forceFeedbackStrengths[1] = std::clamp(b, 0.0f, 1.0f);
    }

    void CJoystick::resetState()
    {
        std::fill(std::begin(m_buttons), std::end(m_buttons), 0);
        // Idle values rather than zeros, because a control resting at -1 would otherwise look half
        // pressed after a reset.
        std::copy(std::begin(m_axisIdle), std::end(m_axisIdle), std::begin(m_axes));
        std::fill(std::begin(m_arrows), std::end(m_arrows), -1.0f);
    }

    void CJoystick::calibrate()
    {
        // Runs once per device; a second call would take a control held at that moment for its
        // resting place.
        if (m_calibrated || m_calibrationMode != TCalibrationMode::Automatic)
        {
            return;
        }
        logPrint("Calibrating axes ranges..\n");
        m_calibrated = true;
        for (std::uint32_t axis = 0; axis < MaxAxes; ++axis)
        {
            const float v = m_axes[axis];
            // Snaps the reading to the nearest plausible rest position: -0.93 becomes -1, 0.3
            // becomes 0 and 0.8 becomes 1. Small offsets of a centred stick therefore do not end
            // up in the idle value.
            m_axisIdle[axis] = v < -0.8f ? -1.0f : (v >= 0.8f ? 1.0f : 0.0f);
            logPrint("    Axis %d: %f [%f]\n", axis, m_axisIdle[axis], v);
        }
    }

    CString CJoystick::dumpState() const
    {
        CString text(m_acquired ? "* " : "! ");
        text += "Axis: ";
        for (std::uint32_t axis = 0; axis < MaxAxes; ++axis)
        {
            if (m_axisPresent[axis])
            {
                text += CString(m_axes[axis]);
                text += " ";
            }
        }
        text += "Buttons: ";
        // Stops at 32 of the 256 buttons, the same range that the mapper reads.
        for (std::uint32_t button = 0; button < 32; ++button)
        {
            text += m_buttons[button] != 0 ? "O " : "X ";
        }
        text += "Angles: ";
        for (std::uint32_t arrow = 0; arrow < MaxArrows; ++arrow)
        {
            if (m_arrowPresent[arrow])
            {
                text += CString(m_arrows[arrow]);
                text += " ";
            }
        }
        return text;
    }

    bool CJoystick::getButton(std::uint32_t button) const
    {
        checkButton(button);
        // The check above has to come first, since the index goes straight into the array.
        return m_buttons[button] != 0;
    }

    std::int32_t CJoystick::getButtonHatSource(std::uint32_t button) const
    {
        checkButton(button);
        return m_buttonHatSources[button];
    }

    bool CJoystick::isAxisPresent(std::uint32_t axis) const
    {
        checkAxis(axis);
        return m_axisPresent[axis];
    }

    float CJoystick::getAxis(std::uint32_t axis) const
    {
        checkAxis(axis);
        return m_axes[axis];
    }

    float CJoystick::getAxisIdle(std::uint32_t axis) const
    {
        checkAxis(axis);
        return m_axisIdle[axis];
    }

    void CJoystick::setAxisIdle(std::uint32_t axis, float idle)
    {
        checkAxis(axis);
        // The current axis reading stays as it is until resetState() or a new read. An automatic
        // calibration that has not run yet will overwrite this value.
        m_axisIdle[axis] = idle;
    }

    bool CJoystick::isArrowPresent(std::uint32_t arrow) const
    {
        checkArrow(arrow);
        return m_arrowPresent[arrow];
    }

    float CJoystick::getArrow(std::uint32_t arrow) const
    {
        checkArrow(arrow);
        return m_arrows[arrow];
    }
} // namespace Orvane::Engine
