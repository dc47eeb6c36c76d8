/*
 * Counts the samples that pass the depth and stencil tests between begin and end, using a Direct3D
 * 11 occlusion query. Callers draw between the two calls, poll isResultAvailable and then read
 * getResult.
 */
#include "IDX11Renderer/3DRenderer/CDX11OcclusionQuery.h"

#include "ID3DShared/CD3DUtil.h"
#include "IKernel/Types/CString.h"
#include "Platform/D3D11/CDevice.h"
#include "Platform/D3D11/CDeviceContext.h"

namespace Orvane::Engine
{
    // The id appears in hexadecimal in the name, so id 26 gives "OcclusionQuery_1a".
    CDX11OcclusionQuery::CDX11OcclusionQuery(IDX11RendererAccess* access, std::uint32_t id)
        : COcclusionQuery(CNameTag(CString().format("OcclusionQuery_%x", id))), m_access(access), m_id(id)
    {
        D3D11::SQueryDesc desc;
        desc.m_query = D3D11::TQuery::Occlusion;
        desc.m_miscFlags = 0;
        D3D11::CQuery* query = nullptr;
        const Platform::TResult result = access->getD3DDevice()->createQuery(&desc, &query);
        if (D3D11::failed(result) || query == nullptr)
        {
            CD3DUtil::reportError(result, "Failed to create occlusion query with ID %d!\n", static_cast<int>(id));
            // m_query stays empty, so no result ever becomes available and getResult returns 0.
            return;
        }
        m_query = D3D11::CRef<D3D11::CQuery>::adopt(query);
        query->setDebugName(getName().getString().getBuffer());
    }

    CDX11OcclusionQuery::~CDX11OcclusionQuery() = default;

    std::uint64_t CDX11OcclusionQuery::getResult()
    {
        std::uint64_t samples = 0;
        if (m_query)
        {
            // DoNotFlush keeps a read from pushing queued commands to the GPU.
            m_access->getD3DContext()->getData(m_query.get(), &samples, sizeof(samples),
                                               D3D11::AsyncGetDataFlag::DoNotFlush);
        }
        // Keeps the low 32 bits: 0x100000005 comes back as 5.
        return samples & 0xffffffffu;
    }

    bool CDX11OcclusionQuery::isResultAvailable()
    {
        // Compares with Ok because a pending query answers S_FALSE, which also counts as success.
        // The null pointer and zero size ask for the status alone.
        return m_query && m_access->getD3DContext()->getData(
                              m_query.get(), nullptr, 0, D3D11::AsyncGetDataFlag::DoNotFlush) == Platform::TResult::Ok;
    }

    void CDX11OcclusionQuery::begin()
    {
        m_access->getD3DContext()->begin(m_query.get());
    }

    void CDX11OcclusionQuery::end()
    {
        m_access->getD3DContext()->end(m_query.get());
    }
} // namespace Orvane::Engine
