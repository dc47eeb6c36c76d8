#pragma once

#include "IRenderer/3DRenderer/Device/CDisplayOutput.h"
#include "Platform/D3D11/CDxgi.h"

namespace Orvane::Engine
{
    // A display output of a DXGI adapter.
    class CD3DDisplayOutput : public CDisplayOutput
    {
    public:
        // Adds a reference to the output.
        explicit CD3DDisplayOutput(D3D11::CDxgiOutput* output) : m_output(output) {}

        void getDesc(SDisplayOutputDesc& desc) override;
        D3D11::CDxgiOutput* getOutput() const { return m_output.get(); }

    private:
        D3D11::CRef<D3D11::CDxgiOutput> m_output;
    };
} // namespace Orvane::Engine
