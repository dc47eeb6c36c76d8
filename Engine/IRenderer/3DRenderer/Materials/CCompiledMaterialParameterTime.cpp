/*
 * Implements two shader parameters whose value is worked out when it is pushed: a set of four
 * clocks, and the camera position. For the clocks, pushValue moves m_time on by the renderer's
 * frame step and then hands it to the entry's constant. m_lastFrame is what lets several entries
 * be pushed in one frame without the clocks running faster. Rates and limits travel through read,
 * write and clone, while the running times do not.
 */
#include "IRenderer/3DRenderer/Materials/CCompiledMaterialParameterTime.h"

#include "IRenderer/3DRenderer/C3DRenderer.h"
#include "IRenderer/3DRenderer/CShaderConstant.h"
#include "IRenderer/3DRenderer/CShaderTechnique.h"
#include "IRenderer/3DRenderer/Materials/CCompiledMaterialTarget.h"

#include "IKernel/Resources/CStream.h"

namespace Orvane::Engine
{
    CCompiledMaterialParameterTime::CCompiledMaterialParameterTime(CCompiledMaterialTarget* target, const CString& name,
                                                                   int tracker, const SVec4DF& rates, int source,
                                                                   int bindingFlags, const SVec4DF& limits)
        : CCompiledMaterialParameter(target, name, tracker, source, bindingFlags, 2), m_rates(rates), m_limits(limits)
    {
    }

    // Consumes eight floats, the four rates and then the four limits, which is the order write
    // puts them in after the base fields.
    std::unique_ptr<CCompiledMaterialParameter> CCompiledMaterialParameterTime::read(CCompiledMaterialTarget* target,
                                                                                     const CString& name, int tracker, int source,
                                                                                     int bindingFlags, CStream& stream)
    {
        float values[8];
        // Reading in a loop fixes the order; calls placed directly in the constructor's argument
        // list could be evaluated in any order.
        for (float& value : values)
        {
            value = stream.readFloat();
        }
        return std::make_unique<CCompiledMaterialParameterTime>(target, name, tracker, SVec4DF(values[0], values[1], values[2], values[3]),
                                                                source, bindingFlags,
                                                                SVec4DF(values[4], values[5], values[6], values[7]));
    }

    void CCompiledMaterialParameterTime::pushValue(std::uint32_t, SCompiledMaterialParameterShaderEntry& entry)
    {
        const C3DRenderer* renderer = entry.m_technique ? entry.m_technique->getRenderer() : nullptr;
        // Without a technique or renderer the clocks stand still, but their present times are
        // still pushed below. m_lastFrame starts at 0, so a frame counter of 0 does not advance
        // them either.
        if (renderer != nullptr && renderer->getFrameCounter() != m_lastFrame)
        {
            const float step = renderer->getFrameTime();
            float* time[4] = {&m_time.x, &m_time.y, &m_time.z, &m_time.w};
            const float rates[4] = {m_rates.x, m_rates.y, m_rates.z, m_rates.w};
            const float limits[4] = {m_limits.x, m_limits.y, m_limits.z, m_limits.w};
            for (int i = 0; i < 4; ++i)
            {
                *time[i] += step * rates[i];
            }
            // With rate 2, limit 1 and a step of 0.25, a clock goes 0, 0.5, and then reaches 1.0
            // and is set to 0. The negated comparison also resets a time that has become NaN.
            for (int i = 0; i < 4; ++i)
            {
                // Wraps to exactly 0, not to the remainder.
                if (!(limits[i] > *time[i]))
                {
                    *time[i] = 0.0f;
                }
            }
            // Stored after the step, so further entries pushed in this frame get the same four
            // times.
            m_lastFrame = renderer->getFrameCounter();
        }
        if (entry.m_constant != nullptr)
        {
            entry.m_constant->setVector4(m_time);
        }
    }

    // The copy starts with its clocks at 0 and takes this object as its parent.
    std::unique_ptr<CCompiledMaterialParameter> CCompiledMaterialParameterTime::clone() const
    {
        auto copy = std::make_unique<CCompiledMaterialParameterTime>(m_target, m_name, m_tracker, m_rates, m_source, m_bindingFlags,
                                                                     m_limits);
        copy->m_parent = const_cast<CCompiledMaterialParameterTime*>(this);
        return copy;
    }

    void CCompiledMaterialParameterTime::write(CStream& stream) const
    {
        CCompiledMaterialParameter::write(stream);
        const float values[8] = {m_rates.x, m_rates.y, m_rates.z, m_rates.w, m_limits.x, m_limits.y, m_limits.z, m_limits.w};
        for (const float value : values)
        {
            stream.writeFloat(value);
        }
    }

    void CCompiledMaterialParameterTime::setVector4(std::uint32_t, const SVec4DF& value)
    {
        m_rates = value;
    }

    void CCompiledMaterialParameterScene::pushValue(std::uint32_t, SCompiledMaterialParameterShaderEntry& entry)
    {
        if (entry.m_constant == nullptr)
        {
            return;
        }
        // Built once, on the first call that gets here, and compared as a tag on each push.
        static const CNameTag cameraPosition("_orvane_sceneCamPosWorld");
        SVec4DF value(0.0f, 0.0f, 0.0f, 0.0f);
        if (m_nameTag == cameraPosition && m_target != nullptr)
        {
            const SVec3DF& position = m_target->getCameraPosition();
            // A w of 1 marks a point, so a matrix applied in the shader also translates it.
            value = SVec4DF(position.x, position.y, position.z, 1.0f);
        }
        entry.m_constant->setVector4(value);
    }

    std::unique_ptr<CCompiledMaterialParameter> CCompiledMaterialParameterScene::clone() const
    {
        auto copy = std::make_unique<CCompiledMaterialParameterScene>(m_target, m_name, m_tracker, m_source, m_bindingFlags,
                                                                      m_valueType);
        copy->m_parent = const_cast<CCompiledMaterialParameterScene*>(this);
        return copy;
    }
} // namespace Orvane::Engine
