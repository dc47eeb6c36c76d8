/*
 * Wraps one DXGI adapter for the engine: it describes the adapter, hands out its display outputs
 * and creates Direct3D 11 devices on it. The constructor asks the adapter for its parent factory
 * and tries that factory for interface versions 2 to 4; the destructor gives these references
 * back. createDevice() reads the description, creates the device with a fallback, installs a
 * message filter when the rendering system has debug flags set, and wraps the result. A failed
 * construction throws, whereas the later calls answer a failure with an empty, false or reset
 * result.
 */
#include "IDX11Renderer/CDX11Adapter.h"

#include "ID3DShared/CD3DDisplayOutput.h"
#include "ID3DShared/CD3DUtil.h"
#include "IDX11Renderer/CDX11Exception.h"
#include "IDX11Renderer/Device/CDX11RenderingDevice.h"
#include "IDX11Renderer/Device/CDX11RenderingSystem.h"
#include "IKernel/Debugging/CLog.h"
#include "IKernel/Types/CUCString.h"
#include "Platform/D3D11/CDevice.h"

#include <cstdio>
#include <cstdlib>
#include <numeric>
#include <vector>

namespace Orvane::Engine
{
    namespace DX11AdapterDetail
    {
        // Takes the pointer by reference so that the caller's member is cleared too; a second call
        // on it then does nothing.
        void releaseInterface(D3D11::CDxgiFactory*& factory)
        {
            if (factory != nullptr)
            {
                factory->release();
                factory = nullptr;
            }
        }

        // UTF-8 text of a NUL-terminated UTF-16 description.
        std::string narrow(const char16_t* text)
        {
            std::string result;
            // The converted buffer is given back with std::free, so wideToUtf8() has to allocate
            // it to match. A null result gives an empty string.
            if (char* utf8 = wideToUtf8(text))
            {
                result = utf8;
                std::free(utf8);
            }
            return result;
        }

        const char* featureLevelName(D3D11::TFeatureLevel level)
        {
            switch (level)
            {
            case D3D11::TFeatureLevel::Level9_1:
                return "D3D_FEATURE_LEVEL_9_1";
            case D3D11::TFeatureLevel::Level9_2:
                return "D3D_FEATURE_LEVEL_9_2";
            case D3D11::TFeatureLevel::Level9_3:
                return "D3D_FEATURE_LEVEL_9_3";
            case D3D11::TFeatureLevel::Level10_0:
                return "D3D_FEATURE_LEVEL_10_0";
            case D3D11::TFeatureLevel::Level10_1:
                return "D3D_FEATURE_LEVEL_10_1";
            case D3D11::TFeatureLevel::Level11_0:
                return "D3D_FEATURE_LEVEL_11_0";
            case D3D11::TFeatureLevel::Level11_1:
                return "D3D_FEATURE_LEVEL_11_1";
            }
            return "Unknown";
        }

        // Debug-layer message categories 1 to 10, and every message id the layer knows.
        constexpr std::uint32_t LastMessageCategory = 10;
        constexpr std::uint32_t MessageIdCount = 0x200110;

        void pushDebugFilter(D3D11::CDevice* device, std::uint32_t debugFlags)
        {
            D3D11::CInfoQueue* queue = nullptr;
            // The info queue exists just on devices created with the debug layer; on others the
            // query fails and no filter is installed.
            if (D3D11::failed(device->getInfoQueue(&queue)) || queue == nullptr)
            {
                return;
            }
            std::vector<std::uint32_t> categories;
            for (std::uint32_t category = 1; category <= LastMessageCategory; ++category)
            {
                categories.push_back(category);
            }
            // Severities: 0 corruption, 1 error, 2 warning, 3 information, 4 message.
            std::vector<std::uint32_t> severities{0};
            // Corruption is let through whatever the flags are, and the bits add to it. Flags 0x3,
            // for example, give the severities 0, 3, 4 and 1; warnings join in when bit 0x4 or 0x8
            // is set.
            if (debugFlags & 0x1)
            {
                severities.push_back(3);
                severities.push_back(4);
            }
            if (debugFlags & 0x2)
            {
                severities.push_back(1);
            }
            if (debugFlags & 0xC)
            {
                severities.push_back(2);
            }
            // 8 MiB of ids, made once per process rather than per device.
            static const std::vector<std::uint32_t> ids = []
            {
                std::vector<std::uint32_t> all(MessageIdCount);
                std::iota(all.begin(), all.end(), 0u);
                return all;
            }();
            // The filter holds bare pointers into the vectors, so these must stay alive and
            // unchanged until both push calls have returned.
            D3D11::SInfoQueueFilter filter;
            filter.m_allowList.m_numCategories = static_cast<std::uint32_t>(categories.size());
            filter.m_allowList.m_categoryList = categories.data();
            filter.m_allowList.m_numSeverities = static_cast<std::uint32_t>(severities.size());
            filter.m_allowList.m_severityList = severities.data();
            filter.m_allowList.m_numIds = MessageIdCount;
            filter.m_allowList.m_idList = ids.data();
            queue->pushRetrievalFilter(&filter);
            queue->pushStorageFilter(&filter);
            queue->release();
        }
    } // namespace DX11AdapterDetail

    CDX11Adapter::CDX11Adapter(CRenderingSystem* system, D3D11::CDxgiAdapter* adapter, bool isPrimary)
        : CAdapter(system), m_adapter(adapter), m_isPrimary(isPrimary)
    {
        const Platform::TResult result =
            m_adapter != nullptr ? m_adapter->getParent(&m_factory1) : Platform::TResult::InvalidArg;
        if (D3D11::failed(result))
        {
            CD3DUtil::reportError(result, "Failed to retrieve DXGI 1.1 factory from adapter!\n");
            // The destructor does not run for an object whose constructor throws, so the adapter
            // reference taken over from the caller is released here.
            if (m_adapter != nullptr)
            {
                m_adapter->release();
            }
            ORVANE_RAISE(CDX11Exception, "Failed to retrieve DXGI 1.1 factory from adapter!\n");
        }
        // A failed query is no error here, so users of getFactory2() to getFactory4() have to test
        // for null.
        D3D11::queryInterface(m_factory1, 2, &m_factory2);
        D3D11::queryInterface(m_factory1, 3, &m_factory3);
        D3D11::queryInterface(m_factory1, 4, &m_factory4);
    }

    CDX11Adapter::~CDX11Adapter()
    {
        DX11AdapterDetail::releaseInterface(m_factory4);
        DX11AdapterDetail::releaseInterface(m_factory3);
        DX11AdapterDetail::releaseInterface(m_factory2);
        if (m_adapter != nullptr)
        {
            m_adapter->release();
        }
        DX11AdapterDetail::releaseInterface(m_factory1);
    }

    void CDX11Adapter::getDesc(SAdapterDesc& desc)
    {
        D3D11::SAdapterDesc1 source;
        if (m_adapter == nullptr || D3D11::failed(m_adapter->getDesc1(&source)))
        {
            // Resets the whole description, so that the caller does not go on with values from an
            // earlier adapter.
            desc = SAdapterDesc();
            logPrint("IDXGIAdapter::GetDesc() failed!\n");
            return;
        }
        desc.vendorID = source.m_vendorId;
        desc.deviceID = source.m_deviceId;
        // snprintf() cuts a long text to the size of the array and still ends it with a NUL. The
        // temporary string lives until the call is over, which keeps c_str() valid.
        std::snprintf(desc.description, sizeof(desc.description), "%s",
                      DX11AdapterDetail::narrow(source.m_description).c_str());
    }

    bool CDX11Adapter::getOutput(std::uint32_t index, CRefPtr<CDisplayOutput>& output)
    {
        D3D11::CDxgiOutput* dxgiOutput = nullptr;
        // Enumeration fails once the index is past the last output, so a caller can count up from
        // 0 until it gets false.
        if (m_adapter == nullptr || D3D11::failed(m_adapter->enumOutputs(index, &dxgiOutput)))
        {
            output = nullptr;
            return false;
        }
        output = CRefPtr<CDisplayOutput>::adopt(new CD3DDisplayOutput(dxgiOutput));
        // Drops the reference that enumOutputs() returned; the display output object has to hold
        // its own to go on using the interface.
        dxgiOutput->release();
        return true;
    }

    CRefPtr<CRenderingDevice> CDX11Adapter::createDevice(std::uint32_t flags)
    {
        ORVANE_ASSERT(m_adapter != nullptr);
        if (m_adapter == nullptr)
        {
            return nullptr;
        }
        D3D11::SAdapterDesc1 adapterDesc;
        Platform::TResult result = m_adapter->getDesc1(&adapterDesc);
        if (D3D11::failed(result))
        {
            CD3DUtil::reportError(
                result, "Failed to create D3D11 device because the adapter description could not be retrieved.\n");
            return nullptr;
        }
        logPrint("Creating D3D11 device for adapter '%s' with ID 0x%x.\n",
                 DX11AdapterDetail::narrow(adapterDesc.m_description).c_str(), adapterDesc.m_deviceId);

        std::uint32_t creationFlags = D3D11::CreateFlag::BgraSupport;
        if (flags & 0x1)
        {
            creationFlags |= D3D11::CreateFlag::Debug;
        }
        static constexpr D3D11::TFeatureLevel FeatureLevels[] = {
            D3D11::TFeatureLevel::Level11_1, D3D11::TFeatureLevel::Level11_0, D3D11::TFeatureLevel::Level10_1,
            D3D11::TFeatureLevel::Level10_0, D3D11::TFeatureLevel::Level9_3,  D3D11::TFeatureLevel::Level9_2,
            D3D11::TFeatureLevel::Level9_1,
        };
        D3D11::CDevice* device = nullptr;
        D3D11::TFeatureLevel level = D3D11::TFeatureLevel::Level9_1;
        // Direct3D requires the Unknown driver type when an explicit adapter is given. The levels
        // are tried in array order, so the highest supported one wins and comes back in level. The
        // last null means that no immediate context is returned here.
        result = D3D11::createDevice(m_adapter, D3D11::TDriverType::Unknown, creationFlags, FeatureLevels,
                                     static_cast<std::uint32_t>(std::size(FeatureLevels)), D3D11::SdkVersion, &device,
                                     &level, nullptr);
        if (D3D11::failed(result))
        {
            CD3DUtil::reportError(result, "Failed to create new D3D11.1 device!\n");
            // A runtime that does not know level 11_1 rejects the whole list as an invalid
            // argument. Without a list it uses its default one, which starts at 11_0.
            result = D3D11::createDevice(m_adapter, D3D11::TDriverType::Unknown, creationFlags, nullptr, 0,
                                         D3D11::SdkVersion, &device, &level, nullptr);
            if (D3D11::failed(result))
            {
                CD3DUtil::reportError(result, "Failed to create fallback D3D11.0 device!\n");
                return nullptr;
            }
        }
        logPrint("Created new D3D11 device with feature level '%s'!\n", DX11AdapterDetail::featureLevelName(level));

        auto* system = dynamic_cast<CDX11RenderingSystem*>(getSystem());
        if (system != nullptr && system->getDebugFlags() != 0)
        {
            DX11AdapterDetail::pushDebugFilter(device, system->getDebugFlags());
        }
        // owned takes over the creation reference and releases it on return, also when the
        // constructor below throws. CDX11RenderingDevice must therefore hold a reference of its
        // own.
        auto owned = D3D11::CRef<D3D11::CDevice>::adopt(device);
        return CRefPtr<CRenderingDevice>::adopt(new CDX11RenderingDevice(this, owned.get()));
    }
} // namespace Orvane::Engine
