/*
 * Gives shader tests a recording renderer that builds real Direct3D 11 constant buffers and
 * texture units, plus a fixture that owns it. SetUp makes the device, then the access object over
 * it, then the renderer over the access, and TearDown releases them in reverse. A test calls
 * bindTarget, draws through the device's immediate context, and then calls pixel, which copies the
 * target to readable memory.
 */
#pragma once
// A renderer whose constant buffers and texture units are the Direct3D 11 ones, over a device of the
// stand-in, with a small render target to read drawn pixels back from.

#include "IDX11Renderer/TestSupport/DX11TestSupport.h"

#include "IDX11Renderer/3DRenderer/CDX11ShaderConstantBuffer.h"
#include "IDX11Renderer/3DRenderer/CDX11TextureUnit.h"
#include "IRenderer/TestSupport/CRecordingRenderer.h"
#include "Platform/D3D11/CTexture.h"
#include "Platform/D3D11/CViews.h"

#include <array>
#include <cstring>
#include <memory>
#include <vector>

namespace Orvane::Engine::Testing
{
    class CDX11ShaderTestRenderer : public CRecordingRenderer
    {
    public:
        // The access pointer is stored before init runs. Calling init here, and not in the base
        // constructor, means virtual calls made from it reach this class's overrides.
        CDX11ShaderTestRenderer(IDX11RendererAccess* access, std::uint32_t units) : m_access(access)
        {
            init();
            for (std::uint32_t i = 0; i < units; ++i)
            {
                // The loop index is passed as the last argument, so each unit is created with its
                // own number, from 0 to units - 1.
                m_textureUnits.add(new CDX11TextureUnit(access, CNameTag::fromID(CNameTag::UnnamedID), 2, i));
            }
        }

        // Returns a newly allocated buffer and keeps no pointer to it, so its lifetime is up to
        // the caller.
        CShaderConstantBuffer* createShaderConstantBuffer(const CString& name, std::uint8_t* block,
                                                          std::uint32_t byteSize, CShaderConstant** constants,
                                                          std::uint32_t count) override
        {
            return new CDX11ShaderConstantBuffer(this, m_access, name, block, byteSize, constants, count);
        }

    private:
        // Borrowed, not owned: the access object must outlive this renderer.
        IDX11RendererAccess* m_access;
    };

    class CDX11ShaderTest : public CDX11Test
    {
    protected:
        static constexpr std::uint32_t TargetSize = 4;

        // If no device can be made, the ASSERT leaves SetUp early. gtest then skips the test body
        // but still runs TearDown, which copes because resetting empty pointers does nothing.
        void SetUp() override
        {
            CDX11Test::SetUp();
            m_device = createDevice();
            ASSERT_TRUE(m_device);
            m_access = std::make_unique<CDX11TestRendererAccess>(m_device.get());
            m_renderer = std::make_unique<CDX11ShaderTestRenderer>(m_access.get(), 16);
        }

        void TearDown() override
        {
            // The renderer goes before the access object it points to, and everything goes before
            // the base class uninstalls the back end. Left to the fixture's destructor, these
            // objects would outlive that step.
            m_target.reset();
            m_renderer.reset();
            m_access.reset();
            m_device = nullptr;
            CDX11Test::TearDown();
        }

        D3D11::CDevice* device() const { return m_device->getDevice(); }
        D3D11::CDeviceContext* context() const { return m_device->getImmediateContext(); }

        // An RGBA8 target cleared to black, bound with a viewport over it.
        void bindTarget()
        {
            D3D11::STexture2DDesc desc;
            desc.m_width = TargetSize;
            desc.m_height = TargetSize;
            desc.m_format = 28;
            desc.m_bindFlags = D3D11::Bind::RenderTarget;
            D3D11::CTexture2D* texture = nullptr;
            ASSERT_EQ(device()->createTexture2D(&desc, nullptr, &texture), Platform::TResult::Ok);
            // Adopting takes over the reference that creation returned without adding another. A
            // second call of bindTarget replaces the earlier target.
            m_target = D3D11::CRef<D3D11::CTexture2D>::adopt(texture);
            D3D11::CRenderTargetView* view = nullptr;
            ASSERT_EQ(device()->createRenderTargetView(texture, nullptr, &view), Platform::TResult::Ok);
            // Drops the creation reference when the function returns, so from then on the
            // context's binding has to keep the view alive for later draws.
            auto owned = D3D11::CRef<D3D11::CRenderTargetView>::adopt(view);
            const float black[4] = {0.0f, 0.0f, 0.0f, 1.0f};
            context()->clearRenderTargetView(view, black);
            context()->omSetRenderTargets(1, &view, nullptr);
            const D3D11::SViewport viewport{0.0f, 0.0f, float(TargetSize), float(TargetSize), 0.0f, 1.0f};
            context()->rsSetViewports(1, &viewport);
        }

        // The RGBA bytes of the top-left pixel of the target (or of another RGBA8 texture of its size).
        std::array<std::uint8_t, 4> pixel(D3D11::CTexture2D* texture = nullptr)
        {
            // A render target cannot be mapped by the CPU, so its contents go through a staging
            // texture. Size and format repeat those of bindTarget because copyResource needs
            // matching resources.
            D3D11::STexture2DDesc desc;
            desc.m_width = TargetSize;
            desc.m_height = TargetSize;
            desc.m_format = 28;
            desc.m_usage = D3D11::TUsage::Staging;
            desc.m_cpuAccessFlags = D3D11::CpuAccess::Read;
            D3D11::CTexture2D* staging = nullptr;
            EXPECT_EQ(device()->createTexture2D(&desc, nullptr, &staging), Platform::TResult::Ok);
            auto owned = D3D11::CRef<D3D11::CTexture2D>::adopt(staging);
            // Without an argument this reads m_target, so bindTarget must have run first.
            context()->copyResource(staging, texture != nullptr ? texture : m_target.get());
            D3D11::SMappedSubresource mapped;
            EXPECT_EQ(context()->map(staging, 0, D3D11::TMap::Read, 0, &mapped), Platform::TResult::Ok);
            std::array<std::uint8_t, 4> result{};
            // The top-left pixel is the first four bytes of the first row, so the row pitch is not
            // needed.
            std::memcpy(result.data(), mapped.m_data, 4);
            context()->unmap(staging, 0);
            return result;
        }

        // Declared in order of dependence, so that destruction in reverse order would also release
        // the users before what they use.
        CRefPtr<CDX11RenderingDevice> m_device;
        std::unique_ptr<CDX11TestRendererAccess> m_access;
        std::unique_ptr<CDX11ShaderTestRenderer> m_renderer;
        D3D11::CRef<D3D11::CTexture2D> m_target;
    };
} // namespace Orvane::Engine::Testing
