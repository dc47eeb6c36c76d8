/*
 * Walks the DXGI adapters and passes each one, wrapped in a CDX11Adapter, to a callback. The
 * factory made in the constructor serves every enumeration, and the adapters of one
 * enumerateAdapters() call share one new rendering system.
 */
#include "IDX11Renderer/CDX11AdapterAllocator.h"

#include "ID3DShared/CD3DUtil.h"
#include "IDX11Renderer/CDX11Adapter.h"
#include "IDX11Renderer/CDX11Exception.h"
#include "IDX11Renderer/DXGIFactory.h"
#include "IDX11Renderer/Device/CDX11RenderingSystem.h"

namespace Orvane::Engine
{
    CDX11AdapterAllocator::CDX11AdapterAllocator()
    {
        Platform::TResult result = Platform::TResult::Ok;
        m_factory = createDXGIFactory(false, result);
        if (!m_factory)
        {
            CD3DUtil::reportError(result, "Failed to create DXGI 1.1 factory!\n");
            ORVANE_RAISE(CDX11Exception, "Failed to create DXGI 1.1 factory!\n");
        }
    }

    CDX11AdapterAllocator::~CDX11AdapterAllocator() = default;

    void CDX11AdapterAllocator::enumerateAdapters(const TAdapterCallback& callback)
    {
        if (!callback)
        {
            ORVANE_RAISE(CInvalidArgumentException, "Invalid callback.\n");
        }
        auto system = CRefPtr<CDX11RenderingSystem>::adopt(new CDX11RenderingSystem());
        D3D11::CDxgiAdapter* dxgiAdapter = nullptr;
        // The loop ends at the first failed call, normally the index past the last adapter.
        for (std::uint32_t i = 0; D3D11::succeeded(m_factory->enumAdapters1(i, &dxgiAdapter)); ++i)
        {
            // This reference ends with the iteration, so a callback that wants the adapter later
            // has to take its own.
            auto adapter = CRefPtr<CDX11Adapter>::adopt(new CDX11Adapter(system.get(), dxgiAdapter, i == 0));
            // Every adapter is offered: selection looks at all of them, whatever an earlier answer was.
            callback(adapter.get());
        }
    }
} // namespace Orvane::Engine
