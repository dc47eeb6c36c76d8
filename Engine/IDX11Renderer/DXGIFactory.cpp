/*
 * Obtains the factory from createDxgiFactory2 where that exists and otherwise, or when a step of
 * that attempt fails, from createDxgiFactory1. A factory once obtained is owned by a CRef, so no
 * path has to release one by hand.
 */
#include "IDX11Renderer/DXGIFactory.h"

#include "Platform/Win32/CWindowsVersion.h"

namespace Orvane::Engine
{
    D3D11::CRef<D3D11::CDxgiFactory> createDXGIFactory(bool debug, Platform::TResult& result)
    {
        if (Platform::isWindowsVersionOrGreater(6, 3, 0) && D3D11::isCreateDxgiFactory2Available())
        {
            D3D11::CDxgiFactory* factory2 = nullptr;
            result = D3D11::createDxgiFactory2(debug ? D3D11::FactoryFlag::Debug : 0, &factory2);
            if (D3D11::succeeded(result))
            {
                // The version 1.1 interface of the same factory; the version 2 reference goes.
                auto owned = D3D11::CRef<D3D11::CDxgiFactory>::adopt(factory2);
                D3D11::CDxgiFactory* factory1 = nullptr;
                result = D3D11::queryInterface(owned.get(), 1, &factory1);
                if (D3D11::succeeded(result))
                {
                    return D3D11::CRef<D3D11::CDxgiFactory>::adopt(factory1);
                }
            }
        }
        // Also reached when the first attempt failed; its result is overwritten here, so the
        // caller sees only the outcome of this call.
        D3D11::CDxgiFactory* factory1 = nullptr;
        result = D3D11::createDxgiFactory1(&factory1);
        return D3D11::CRef<D3D11::CDxgiFactory>::adopt(D3D11::succeeded(result) ? factory1 : nullptr);
    }
} // namespace Orvane::Engine
