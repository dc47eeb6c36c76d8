#pragma once

#include "IKernel/Patterns/CNamed.h"
#include "IKernel/Types/CString.h"

namespace Orvane::Engine
{
    class C3DRenderer;

    // The renderer's record of what the device can do; the back end fills it.
    class CDeviceCaps : public CNamed
    {
    public:
        explicit CDeviceCaps(C3DRenderer* renderer);

        C3DRenderer* getRenderer() const { return m_renderer; }
        const CString& getGPUVendor() const { return m_gpuVendor; }
        void setGPUVendor(const CString& vendor) { m_gpuVendor = vendor; }
        // Reads the device's capabilities.
        virtual void query() = 0;

    private:
        C3DRenderer* m_renderer;
        CString m_gpuVendor;
    };
} // namespace Orvane::Engine
