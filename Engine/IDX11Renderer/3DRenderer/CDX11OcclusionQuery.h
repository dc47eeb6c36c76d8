#pragma once

#include "IDX11Renderer/3DRenderer/IDX11RendererAccess.h"
#include "IRenderer/3DRenderer/CBuffer.h"
#include "Platform/D3D11/CQuery.h"

#include <cstdint>

namespace Orvane::Engine
{
    // Counts the samples that pass depth and stencil between begin and end on the renderer's immediate
    // context. Polling and reading never flush, so a result is read frames later without stalling.
    class CDX11OcclusionQuery : public COcclusionQuery
    {
    public:
        // Named "OcclusionQuery_" and the id in hexadecimal. A query the device refuses is logged and stays
        // without a device query: it then counts nothing and never has a result.
        CDX11OcclusionQuery(IDX11RendererAccess* access, std::uint32_t id);
        ~CDX11OcclusionQuery() override;

        // The passed samples modulo 2^32; 0 while the result is not there.
        std::uint64_t getResult() override;
        bool isResultAvailable() override;
        void begin() override;
        void end() override;

        std::uint32_t getID() const { return m_id; }
        D3D11::CQuery* getD3DQuery() const { return m_query.get(); }

    private:
        IDX11RendererAccess* m_access;
        std::uint32_t m_id;
        D3D11::CRef<D3D11::CQuery> m_query;
    };
} // namespace Orvane::Engine
