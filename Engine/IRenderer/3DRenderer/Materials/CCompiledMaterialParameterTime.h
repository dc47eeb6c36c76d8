#pragma once

#include "IRenderer/3DRenderer/Materials/CCompiledMaterialParameter.h"

namespace Orvane::Engine
{
    // Four clocks that advance with the renderer's frame time while the parameter is applied, each at
    // its own rate and each wrapping to 0 at its own limit.
    class CCompiledMaterialParameterTime : public CCompiledMaterialParameter
    {
    public:
        CCompiledMaterialParameterTime(CCompiledMaterialTarget* target, const CString& name, int tracker, const SVec4DF& rates,
                                       int source, int bindingFlags, const SVec4DF& limits);
        // The time fields of a record; the value type is always Float4.
        static std::unique_ptr<CCompiledMaterialParameter> read(CCompiledMaterialTarget* target, const CString& name, int tracker,
                                                                int source, int bindingFlags, CStream& stream);

        // Advances once per renderer frame, by that frame's step, then pushes the four times.
        void pushValue(std::uint32_t subsystem, SCompiledMaterialParameterShaderEntry& entry) override;
        int getKind() const override { return 4; }
        std::unique_ptr<CCompiledMaterialParameter> clone() const override;
        void write(CStream& stream) const override;
        // Replaces the rates; the times run on from where they are.
        void setVector4(std::uint32_t subsystem, const SVec4DF& value) override;

        const SVec4DF& getTime() const { return m_time; }
        const SVec4DF& getRates() const { return m_rates; }
        const SVec4DF& getLimits() const { return m_limits; }

    private:
        std::uint32_t m_lastFrame = 0;
        SVec4DF m_rates;
        SVec4DF m_time{0.0f, 0.0f, 0.0f, 0.0f};
        SVec4DF m_limits;
    };

    // The world position of the camera being drawn, for the parameter named "_orvane_sceneCamPosWorld".
    class CCompiledMaterialParameterScene : public CCompiledMaterialParameter
    {
    public:
        using CCompiledMaterialParameter::CCompiledMaterialParameter;

        // (x, y, z, 1) of the target's camera position; zeros under any other name.
        void pushValue(std::uint32_t subsystem, SCompiledMaterialParameterShaderEntry& entry) override;
        int getKind() const override { return 5; }
        std::unique_ptr<CCompiledMaterialParameter> clone() const override;
    };
} // namespace Orvane::Engine
