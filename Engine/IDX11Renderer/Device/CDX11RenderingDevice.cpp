/*
 * Sets up the Direct3D 11 device for the explicit layer and runs the jobs that other threads hand
 * to the rendering thread. The constructor gathers the device and context interfaces, fills the
 * limits and measures the time-stamp period. Afterwards submitJob() takes jobs from any thread,
 * and update(), called on the rendering thread, runs them and keeps the unfinished ones for its
 * next call. The job queue is the state shared between threads and is guarded by a spin lock,
 * which is not held while jobs run.
 */
#include "IDX11Renderer/Device/CDX11RenderingDevice.h"

#include "ID3DShared/CD3DUtil.h"
#include "IKernel/Debugging/CException.h"
#include "IKernel/System/CSpinLockGuard.h"
#include "IKernel/System/CSpinWait.h"
#include "Platform/D3D11/CQuery.h"

#include <chrono>
#include <exception>

namespace Orvane::Engine
{
    namespace DX11RenderingDeviceDetail
    {
        // How long the time-stamp frequency is waited for at most.
        constexpr std::int64_t TimestampWaitNanoseconds = 100'000'000;

        // The steady clock does not jump when the system time is set, so differences between two
        // readings are reliable for timeouts.
        std::int64_t nowNanoseconds()
        {
            return std::chrono::duration_cast<std::chrono::nanoseconds>(
                       std::chrono::steady_clock::now().time_since_epoch())
                .count();
        }

        // Takes the pointer by reference and clears it, so a second call on the same member does
        // nothing.
        template <class T> void releaseInterface(T*& object)
        {
            if (object != nullptr)
            {
                object->release();
                object = nullptr;
            }
        }
    } // namespace DX11RenderingDeviceDetail

    // The constructing thread is recorded as the rendering thread, so the device must be created
    // on the thread that will call update().
    CDX11RenderingDevice::CDX11RenderingDevice(CAdapter* adapter, D3D11::CDevice* device)
        : CRenderingDevice(adapter), m_device(device), m_jobLock(10000),
          m_renderingThreadId(std::this_thread::get_id())
    {
        // The device keeps its own reference next to the caller's; the destructor releases it. The
        // contexts fetched below arrive with a reference already added.
        m_device->addRef();
        m_device->getImmediateContext(&m_context);
        // Newer interfaces in a chain that stops at the first one the runtime does not offer.
        if (D3D11::succeeded(D3D11::queryInterface(m_device, 1, &m_device1)))
        {
            m_device1->getImmediateContext1(&m_context1);
            if (D3D11::succeeded(D3D11::queryInterface(m_device, 2, &m_device2)))
            {
                m_device2->getImmediateContext2(&m_context2);
                if (D3D11::succeeded(D3D11::queryInterface(m_device, 3, &m_device3)))
                {
                    // The result is not needed: this is the last link of the chain and nothing
                    // else depends on it.
                    D3D11::queryInterface(m_device, 4, &m_device4);
                    m_device3->getImmediateContext3(&m_context3);
                }
            }
        }
        if (D3D11::failed(m_device->checkFeatureSupport(D3D11::TFeature::D3D11Options, &m_options, sizeof(m_options))))
        {
            // A failed query falls back to the default options instead of whatever the call may
            // have left in the structure.
            m_options = D3D11::SFeatureDataOptions();
        }
        _fillLimits();
        // Needs the immediate context fetched above, and writes its result into the limits.
        _measureTimestampPeriod();
    }

    CDX11RenderingDevice::~CDX11RenderingDevice()
    {
        // Waiting jobs are dropped without being run. They go before the interfaces, so whatever
        // they captured is destroyed while the device still exists.
        m_jobsRetry.clear();
        m_jobsRunning.clear();
        m_jobQueue.clear();
        // Contexts are released before devices, and in each group the newest interface first.
        DX11RenderingDeviceDetail::releaseInterface(m_context3);
        DX11RenderingDeviceDetail::releaseInterface(m_context2);
        DX11RenderingDeviceDetail::releaseInterface(m_context1);
        DX11RenderingDeviceDetail::releaseInterface(m_context);
        DX11RenderingDeviceDetail::releaseInterface(m_device4);
        DX11RenderingDeviceDetail::releaseInterface(m_device3);
        DX11RenderingDeviceDetail::releaseInterface(m_device2);
        DX11RenderingDeviceDetail::releaseInterface(m_device1);
        DX11RenderingDeviceDetail::releaseInterface(m_device);
    }

    // The values are fixed and not asked of the adapter; the image sizes are those of Direct3D
    // feature level 11. The time-stamp period is not set here but by _measureTimestampPeriod().
    void CDX11RenderingDevice::_fillLimits()
    {
        SDeviceLimits& l = m_limits;
        l.maxImageDimension1D = 16384;
        l.maxImageDimension2D = 16384;
        l.maxImageDimension3D = 2048;
        l.maxImageDimensionCube = 16384;
        l.maxImageArrayLayers = 2048;
        // 1u << 27 is 134,217,728 elements.
        l.maxTexelBufferElements = 1u << 27;
        // In bytes: 4096 constants of 16 bytes each, the most a Direct3D 11 shader sees of one
        // constant buffer.
        l.maxUniformBufferRange = 65536;
        l.maxStorageBufferRange = 1u << 27;
        l.maxPushConstantsSize = 128;
        // The largest 32-bit value, so in effect no limit.
        l.maxMemoryAllocationCount = 0xFFFFFFFF;
        l.maxSamplerAllocationCount = 4096;
        l.bufferImageGranularity = 131072;
        // The 32-bit 0x80000000 sign-extended.
        l.sparseAddressSpaceSize = static_cast<std::uint64_t>(static_cast<std::int64_t>(std::int32_t(0x80000000)));
        l.maxBoundDescriptorSets = 8;
        l.maxPerStageDescriptorSamplers = 16;
        l.maxPerStageDescriptorUniformBuffers = 15;
        l.maxPerStageDescriptorStorageBuffers = 8;
        l.maxPerStageDescriptorSampledImages = 128;
        l.maxPerStageDescriptorStorageImages = 8;
        l.maxPerStageDescriptorInputAttachments = 8;
        l.maxPerStageResources = 128;
        l.maxDescriptorSetSamplers = 16;
        l.maxDescriptorSetUniformBuffers = 15;
        l.maxDescriptorSetUniformBuffersDynamic = 15;
        l.maxDescriptorSetStorageBuffers = 8;
        l.maxDescriptorSetStorageBuffersDynamic = 8;
        l.maxDescriptorSetSampledImages = 128;
        l.maxDescriptorSetStorageImages = 8;
        l.maxDescriptorSetInputAttachments = 8;
        l.maxVertexInputAttributes = 32;
        l.maxVertexInputBindings = 32;
        l.maxVertexInputAttributeOffset = 2047;
        l.maxVertexInputBindingStride = 2048;
        l.maxVertexOutputComponents = 128;
        l.maxTessellationGenerationLevel = 64;
        l.maxTessellationPatchSize = 32;
        l.maxTessellationControlPerVertexInputComponents = 128;
        l.maxTessellationControlPerVertexOutputComponents = 128;
        l.maxTessellationControlPerPatchOutputComponents = 32768;
        l.maxTessellationControlTotalOutputComponents = 32768;
        l.maxTessellationEvaluationInputComponents = 32768;
        l.maxTessellationEvaluationOutputComponents = 128;
        l.maxGeometryShaderInvocations = 32;
        l.maxGeometryInputComponents = 128;
        l.maxGeometryOutputComponents = 128;
        l.maxGeometryOutputVertices = 256;
        l.maxGeometryTotalOutputComponents = 32768;
        l.maxFragmentInputComponents = 128;
        l.maxFragmentOutputAttachments = 8;
        l.maxFragmentDualSrcAttachments = 0;
        l.maxFragmentCombinedOutputResources = 8;
        l.maxComputeSharedMemorySize = 16384;
        l.maxComputeWorkGroupCount[0] = 1024;
        l.maxComputeWorkGroupCount[1] = 1024;
        l.maxComputeWorkGroupCount[2] = 64;
        l.maxComputeWorkGroupInvocations = 128;
        l.maxComputeWorkGroupSize[0] = 1024;
        l.maxComputeWorkGroupSize[1] = 1024;
        l.maxComputeWorkGroupSize[2] = 1024;
        l.subPixelPrecisionBits = 4;
        l.subTexelPrecisionBits = 4;
        l.mipmapPrecisionBits = 4;
        l.maxDrawIndexedIndexValue = 0xFFFFFFFF;
        l.maxDrawIndirectCount = 65535;
        l.maxSamplerLodBias = 15.99f;
        l.maxSamplerAnisotropy = 16.0f;
        l.maxViewports = 16;
        l.maxViewportDimensions[0] = 16384;
        l.maxViewportDimensions[1] = 16384;
        // The range Direct3D 11 allows for viewport coordinates.
        l.viewportBoundsRange[0] = -32768.0f;
        l.viewportBoundsRange[1] = 32767.0f;
        l.viewportSubPixelBits = 0;
        l.minMemoryMapAlignment = 64;
        l.minTexelBufferOffsetAlignment = 256;
        // 256 bytes are 16 constants of 16 bytes, the step in which Direct3D 11.1 offsets constant
        // buffers.
        l.minUniformBufferOffsetAlignment = 256;
        l.minStorageBufferOffsetAlignment = 256;
        // Direct3D shader instructions hold texel offsets as signed 4-bit numbers, hence -8 to 7.
        l.minTexelOffset = -8;
        l.maxTexelOffset = 7;
        l.minTexelGatherOffset = -8;
        l.maxTexelGatherOffset = 7;
        l.minInterpolationOffset = -8.0f;
        l.maxInterpolationOffset = 7.0f;
        l.subPixelInterpolationOffsetBits = 1024;
        l.maxFramebufferWidth = 16384;
        l.maxFramebufferHeight = 16384;
        l.maxFramebufferLayers = 256;
        l.framebufferColorSampleCounts = 32;
        l.framebufferDepthSampleCounts = 32;
        l.framebufferStencilSampleCounts = 32;
        l.framebufferNoAttachmentsSampleCounts = 32;
        l.maxColorAttachments = 8;
        l.sampledImageColorSampleCounts = 32;
        l.sampledImageIntegerSampleCounts = 32;
        l.sampledImageDepthSampleCounts = 32;
        l.sampledImageStencilSampleCounts = 32;
        l.storageImageSampleCounts = 32;
        l.maxSampleMaskWords = 1;
        l.maxClipDistances = 8;
        l.maxCullDistances = 8;
        l.maxCombinedClipAndCullDistances = 8;
        l.discreteQueuePriorities = 2;
        l.pointSizeRange[0] = 1.0f;
        l.pointSizeRange[1] = 64.0f;
        l.lineWidthRange[0] = 1.0f;
        l.lineWidthRange[1] = 8.0f;
        l.pointSizeGranularity = 1.0f;
        l.lineWidthGranularity = 1.0f;
        l.strictLines = 1;
        l.standardSampleLocations = 0;
        l.optimalBufferCopyOffsetAlignment = 1;
        l.optimalBufferCopyRowPitchAlignment = 256;
        l.capabilities[0] = 1;
        l.capabilities[1] = 1;
        l.capabilities[2] = 1;
    }

    // Runs a disjoint query, which reports the counter frequency and whether it was steady, and
    // polls it for a limited time. The constructor therefore blocks for about 100 ms at worst, and
    // a failure leaves a status flag rather than raising.
    void CDX11RenderingDevice::_measureTimestampPeriod()
    {
        D3D11::SQueryDesc desc;
        desc.m_query = D3D11::TQuery::TimestampDisjoint;
        D3D11::CQuery* query = nullptr;
        const Platform::TResult result = m_device->createQuery(&desc, &query);
        if (D3D11::failed(result))
        {
            CD3DUtil::reportError(result, "Warning: Failed to retrieve GPU counter frequency. All time stamps will be "
                                          "unreliable.\n");
            m_statusFlags |= StatusUnreliableTimestamps;
            return;
        }
        // Nothing has to be drawn between the two calls: the query reports the frequency even for
        // an empty span.
        m_context->begin(query);
        m_context->end(query);
        const std::int64_t start = DX11RenderingDeviceDetail::nowNanoseconds();
        // Set in advance and cleared only by a steady reading, so running out of time leaves the
        // time stamps marked unreliable.
        m_statusFlags |= StatusUnreliableTimestamps;
        std::uint64_t frequency = 0;
        CSpinWait wait(10000);
        for (;;)
        {
            D3D11::SQueryDataTimestampDisjoint data;
            // Compared with Ok rather than tested for success, because a result that is not ready
            // yet also comes back as a success code. Flags of 0 let the call flush the context, so
            // the query does reach the GPU.
            if (m_context->getData(query, &data, sizeof(data), 0) == Platform::TResult::Ok)
            {
                // Kept even from a disjoint reading: if time runs out, the period is still
                // computed from it while the flag stays set.
                frequency = data.m_frequency;
                if (data.m_disjoint == 0)
                {
                    m_statusFlags &= ~StatusUnreliableTimestamps;
                    break;
                }
                // The counter was disturbed during the span, so the same query is started again
                // for a new reading.
                m_context->begin(query);
                m_context->end(query);
            }
            wait.step();
            // Tested after the poll, so the query is read at least once however late it is.
            if (DX11RenderingDeviceDetail::nowNanoseconds() - start >= DX11RenderingDeviceDetail::TimestampWaitNanoseconds)
            {
                break;
            }
        }
        if (frequency != 0)
        {
            // Nanoseconds per tick: a frequency of 10,000,000 ticks per second gives 100.0.
            m_limits.timestampPeriod = 1'000'000'000.0 / static_cast<double>(frequency);
        }
        else
        {
            // No usable frequency arrived. The flag is set again because a steady reading with
            // frequency 0 has just cleared it, and the period keeps its earlier value.
            m_statusFlags |= StatusUnreliableTimestamps;
        }
        query->release();
    }

    // On the rendering thread the job runs at once, ahead of those already queued, and an
    // exception from it goes straight to the caller. On other threads it is only queued.
    void CDX11RenderingDevice::submitJob(const TJob& job)
    {
        if (!job)
        {
            return;
        }
        // Runs before the lock is taken, so the job may itself call submitJob(). A job that does
        // not finish is queued and called again from its start, so it must cope with repeated
        // calls.
        if (isRenderingThread() && job(*this) == TJobState::Finished)
        {
            return;
        }
        CSpinLockGuard guard(&m_jobLock);
        m_jobQueue.add(job);
    }

    // Runs each waiting job once. The answer is false when at least one job reported a stall, and
    // true otherwise, even if some jobs were put back to be tried again.
    bool CDX11RenderingDevice::update()
    {
        if (!isRenderingThread())
        {
            ORVANE_RAISE(CInvalidOperationException, "update() has been called from an invalid thread.");
        }
        {
            // The queue is emptied into a separate list under the lock, so jobs can run without it
            // and other threads can go on submitting. Jobs submitted meanwhile wait for the next
            // update().
            CSpinLockGuard guard(&m_jobLock);
            for (std::uint64_t i = 0; i < m_jobQueue.getSize(); ++i)
            {
                m_jobsRunning.add(std::move(m_jobQueue[i]));
            }
            m_jobQueue.clear();
        }
        if (m_jobsRunning.isEmpty())
        {
            return true;
        }

        bool answer = true;
        CArray<std::exception_ptr> failures;
        for (std::uint64_t i = 0; i < m_jobsRunning.getSize(); ++i)
        {
            TJob& job = m_jobsRunning[i];
            // Engine exceptions are gathered like standard ones, so that the queue stays consistent.
            try
            {
                // A job that throws never reaches the add below, so it is dropped and not retried,
                // and the loop goes on with the next one.
                const TJobState state = job(*this);
                if (state == TJobState::Finished)
                {
                    continue;
                }
                if (state == TJobState::Stalled)
                {
                    // Only the answer changes; a stalled job is retried like any other unfinished
                    // one.
                    answer = false;
                }
                m_jobsRetry.add(std::move(job));
            }
            catch (const std::exception&)
            {
                failures.add(std::current_exception());
            }
            catch (const CException&)
            {
                failures.add(std::current_exception());
            }
        }
        m_jobsRunning.clear();

        {
            // Unfinished jobs go back ahead of those that arrived meanwhile. If A, B and C ran, B
            // did not finish and D was submitted during the run, the queue becomes B, D.
            CSpinLockGuard guard(&m_jobLock);
            for (std::uint64_t i = 0; i < m_jobQueue.getSize(); ++i)
            {
                m_jobsRetry.add(std::move(m_jobQueue[i]));
            }
            m_jobQueue.clear();
            for (std::uint64_t i = 0; i < m_jobsRetry.getSize(); ++i)
            {
                m_jobQueue.add(std::move(m_jobsRetry[i]));
            }
        }
        m_jobsRetry.clear();

        if (!failures.isEmpty())
        {
            // Thrown only after the queue is rebuilt, so unfinished jobs are kept and update() can
            // be called again. The stall answer is lost in this case.
            throw CAggregateException(failures);
        }
        return answer;
    }

    std::uint64_t CDX11RenderingDevice::getQueuedJobCount()
    {
        // Jobs that update() has taken out to run are not counted until it puts them back, so a
        // count of 0 does not mean that all work is done.
        CSpinLockGuard guard(&m_jobLock);
        return m_jobQueue.getSize();
    }
} // namespace Orvane::Engine
