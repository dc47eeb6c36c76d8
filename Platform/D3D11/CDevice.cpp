/*
 * Implements a Direct3D 11 style device on top of OpenGL: caller threads check descriptors and
 * make the C++ objects, while the OpenGL half is run by one queue, m_gl, on its own thread.
 * createDevice picks a feature level and an adapter, starts that queue and hands it to the device.
 * Buffer and texture creation then validate, allocate and post a _glCreate that keeps its object
 * alive until it has run, whereas shader creation waits for the OpenGL compile to report its
 * result. Lifetime rests on two counts, outside references and m_internalRefs, so children can
 * outlive the owner's last release. Separate locks guard the children, the state cache, the shader
 * data and the frame list.
 */
#include "Platform/D3D11/CDevice.h"

#include "Platform/D3D11/CBuffer.h"
#include "Platform/D3D11/CDeviceContext.h"
#include "Platform/D3D11/CDxgi.h"
#include "Platform/D3D11/CGLExecutor.h"
#include "Platform/D3D11/CGLPipeline.h"
#include "Platform/D3D11/CGLQueue.h"
#include "Platform/D3D11/CQuery.h"
#include "Platform/D3D11/CStateObjects.h"
#include "Platform/D3D11/CTexture.h"
#include "Platform/D3D11/CViews.h"
#include "Platform/D3D11/Format.h"
#include "Platform/D3D11/RuntimeOptions.h"
#include "Platform/D3DCompiler/ShaderTranslation.h"

// Has to be defined before glcorearb.h is included, since that header declares the OpenGL function
// prototypes only when it sees this macro.
#define GL_GLEXT_PROTOTYPES 1
#include <GL/glcorearb.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <strings.h>

namespace Orvane::D3D11
{
    namespace
    {
        // Guards g_lastError, which lives outside the device because a failed createDevice leaves
        // no device to ask.
        std::mutex g_errorLock;
        std::string g_lastError;

        // Largest width or height of a 1D or 2D texture at a feature level. The comparisons rely
        // on the enumerators growing with the level: 10_1 is below 11_0 but not below 10_0, so it
        // gets 8192, while 9_3 gets 4096 and 9_1 gets 2048.
        std::uint32_t maxTextureSize(TFeatureLevel level)
        {
            if (level >= TFeatureLevel::Level11_0)
            {
                return 16384;
            }
            if (level >= TFeatureLevel::Level10_0)
            {
                return 8192;
            }
            return level == TFeatureLevel::Level9_3 ? 4096 : 2048;
        }

        // The stand-in's samples: 1, 2, 4 and 8 when OpenGL offers them.
        GLint g_maxSamples = 0;

        // Levels come from the caller's array and may hold a value outside the enumeration. Such a
        // value matches no case and falls through to false.
        bool knownLevel(TFeatureLevel l)
        {
            switch (l)
            {
            case TFeatureLevel::Level9_1:
            case TFeatureLevel::Level9_2:
            case TFeatureLevel::Level9_3:
            case TFeatureLevel::Level10_0:
            case TFeatureLevel::Level10_1:
            case TFeatureLevel::Level11_0:
            case TFeatureLevel::Level11_1:
                return true;
            }
            return false;
        }

    } // namespace

    // Returns a copy made under the lock, so the text stays valid while another thread fails.
    // createDevice sets it just when the OpenGL queue does not start; its other failures, and
    // later successes, leave the previous text in place.
    std::string lastDeviceError()
    {
        std::lock_guard lock(g_errorLock);
        return g_lastError;
    }

    // ---------------------------------------------------------------------------------------------------

    TResult CDebug::reportLiveDeviceObjects(std::uint32_t flags)
    {
        // The text is built first and the child lock is released by the time the sink runs, so a
        // sink may call back into the device.
        std::string report = m_device->reportLiveObjects(flags);
        const auto& sink = runtimeOptions().m_liveObjectSink;
        if (sink)
        {
            sink(report);
        }
        else
        {
            std::fputs(report.c_str(), stderr);
        }
        return TResult::Ok;
    }

    TResult CDebug::validateContext(CDeviceContext* context)
    {
        return context != nullptr ? TResult::Ok : TResult::InvalidArg;
    }

    namespace
    {
        // Copies the lists out of the caller's descriptor, so its arrays may go once the push
        // returns. A null list counts as empty whatever its count says.
        CInfoQueue::SFilterCopy copyFilter(const SInfoQueueFilterDesc& d)
        {
            CInfoQueue::SFilterCopy c;
            if (d.m_categoryList)
            {
                c.m_categories.assign(d.m_categoryList, d.m_categoryList + d.m_numCategories);
            }
            if (d.m_severityList)
            {
                c.m_severities.assign(d.m_severityList, d.m_severityList + d.m_numSeverities);
            }
            // The last list of ids is kept and shared: a filter whose ids equal the previous one,
            // in the same order, points at the same vector instead of a new copy. Pushing one long
            // list repeatedly thus stores it once. The vector is const because several filters may
            // hold it.
            static std::mutex idsLock;
            static std::shared_ptr<const std::vector<std::uint32_t>> lastIds;
            const std::uint32_t* ids = d.m_idList;
            // A null list is forced to zero ids, so that ids + count stays a valid empty range in
            // the comparison and the copy below.
            const std::uint32_t count = ids != nullptr ? d.m_numIds : 0;
            // Held to the end of the function, since lastIds is shared by all info queues and is
            // read once more for the result.
            std::lock_guard lock(idsLock);
            if (!lastIds || lastIds->size() != count || !std::equal(ids, ids + count, lastIds->begin()))
            {
                lastIds = std::make_shared<const std::vector<std::uint32_t>>(ids, ids + count);
            }
            c.m_ids = lastIds;
            return c;
        }
    } // namespace

    TResult CInfoQueue::pushRetrievalFilter(const SInfoQueueFilter* filter)
    {
        if (filter == nullptr)
        {
            return TResult::InvalidArg;
        }
        m_retrievalFilters.push_back(copyFilter(filter->m_allowList));
        return TResult::Ok;
    }

    TResult CInfoQueue::pushStorageFilter(const SInfoQueueFilter* filter)
    {
        if (filter == nullptr)
        {
            return TResult::InvalidArg;
        }
        m_storageFilters.push_back(copyFilter(filter->m_allowList));
        return TResult::Ok;
    }

    // ---------------------------------------------------------------------------------------------------

    TResult createDevice(CDxgiAdapter* adapter, TDriverType driverType, std::uint32_t flags,
                         const TFeatureLevel* featureLevels, std::uint32_t levelCount, std::uint32_t sdkVersion,
                         CDevice** device, TFeatureLevel* chosenLevel, CDeviceContext** immediateContext)
    {
        const SRuntimeOptions& opts = runtimeOptions();
        if (device)
        {
            *device = nullptr;
        }
        if (immediateContext)
        {
            *immediateContext = nullptr;
        }
        // An adapter and a driver type exclude each other: with an adapter the type has to be
        // Unknown, without one it must not be. A level list that is given but has length zero is
        // refused too, whereas a null list selects the defaults below.
        if (sdkVersion != SdkVersion || (adapter != nullptr && driverType != TDriverType::Unknown) ||
            (adapter == nullptr && driverType == TDriverType::Unknown) || (featureLevels != nullptr && levelCount == 0))
        {
            return TResult::InvalidArg;
        }
        if ((flags & CreateFlag::Debug) && !opts.m_debugLayerAvailable)
        {
            return TResult::DxgiSdkComponentMissing;
        }
        // Used when the caller gives no list. It starts at 11_0, so 11_1 is reached only by asking
        // for it. levelCount below has to match the number of entries.
        static const TFeatureLevel defaults[] = {TFeatureLevel::Level11_0, TFeatureLevel::Level10_1,
                                                 TFeatureLevel::Level10_0, TFeatureLevel::Level9_3,
                                                 TFeatureLevel::Level9_2,  TFeatureLevel::Level9_1};
        if (featureLevels == nullptr)
        {
            featureLevels = defaults;
            levelCount = 6;
        }
        bool found = false;
        TFeatureLevel level = TFeatureLevel::Level9_1;
        // Takes the first level in the caller's order that does not exceed m_maxFeatureLevel, not
        // the highest one: with a maximum of 10_0, the list 11_0, 10_0, 9_1 gives 10_0, but 9_1,
        // 10_0 gives 9_1. The loop goes on after a match so that an unknown entry later in the
        // list still fails the whole call.
        for (std::uint32_t i = 0; i < levelCount; ++i)
        {
            // With m_featureLevel11_1Known off, 11_1 is an invalid argument rather than a level to
            // skip, so a list of 11_1 and 11_0 fails as a whole. The caller has to try again
            // without it.
            if (!knownLevel(featureLevels[i]) ||
                (featureLevels[i] == TFeatureLevel::Level11_1 && !opts.m_featureLevel11_1Known))
            {
                return TResult::InvalidArg;
            }
            if (!found && featureLevels[i] <= opts.m_maxFeatureLevel)
            {
                level = featureLevels[i];
                found = true;
            }
        }
        if (!found)
        {
            return TResult::Fail;
        }

        // Keeps the adapter referenced until the function returns; the device constructor takes a
        // reference of its own. With no adapter given, the first one of a temporary factory is
        // used, and adopt takes over the reference that enumAdapters1 handed out without adding
        // another.
        CRef<CDxgiAdapter> chosenAdapter(adapter);
        if (!chosenAdapter)
        {
            CDxgiFactory* factory = nullptr;
            if (failed(createDxgiFactory1(&factory)))
            {
                return TResult::Fail;
            }
            CDxgiAdapter* first = nullptr;
            TResult r = factory->enumAdapters1(0, &first);
            factory->release();
            if (failed(r))
            {
                return TResult::Fail;
            }
            chosenAdapter = CRef<CDxgiAdapter>::adopt(first);
        }
        if (chosenAdapter->script().m_deviceCreationFails)
        {
            return TResult::Fail;
        }
        // Written before the two outputs are looked at, so a caller passing neither can learn the
        // level that would be used. That probe ends in False and starts no OpenGL thread.
        if (chosenLevel)
        {
            *chosenLevel = level;
        }
        if (device == nullptr && immediateContext == nullptr)
        {
            return TResult::False;
        }

        std::string error;
        // Starting the queue can fail when OpenGL is not to be had. Its message goes to
        // lastDeviceError, as the result code alone would not tell why.
        std::shared_ptr<CGLQueue> gl = CGLQueue::start(error);
        if (!gl)
        {
            std::lock_guard lock(g_errorLock);
            g_lastError = error;
            return TResult::Fail;
        }
        auto* d = new CDevice(chosenAdapter.get(), level, flags, std::move(gl));
        // The context reference is taken before the device reference may be dropped below. With no
        // device pointer the context pointer is known to be set, because the case of both null has
        // returned already.
        if (immediateContext)
        {
            d->getImmediateContext(immediateContext);
        }
        if (device)
        {
            *device = d;
        }
        else
        {
            // The caller did not ask for the device, so the reference from its creation would have
            // no owner and has to be given back here.
            d->release();
        }
        return TResult::Ok;
    }

    // Runs on the creating thread with the queue already started. The adapter reference taken here
    // is given back in the destructor. The options reported by checkFeatureSupport are filled in
    // once and then just copied out.
    CDevice::CDevice(CDxgiAdapter* adapter, TFeatureLevel level, std::uint32_t flags, std::shared_ptr<CGLQueue> gl)
        : m_adapter(adapter), m_featureLevel(level), m_creationFlags(flags), m_gl(std::move(gl))
    {
        const SRuntimeOptions& opts = runtimeOptions();
        m_adapter->addRef();
        m_interfaceVersion = opts.m_deviceVersion;
        m_resourceVersion = opts.m_resourceVersion;
        m_options.m_outputMergerLogicOp = 1;
        m_options.m_constantBufferPartialUpdate = 1;
        m_options.m_constantBufferOffsetting = 1;
        m_options.m_mapNoOverwriteOnDynamicConstantBuffer = opts.m_mapNoOverwriteOnDynamicConstantBuffer;
        m_options.m_mapNoOverwriteOnDynamicBufferSRV = opts.m_mapNoOverwriteOnDynamicBufferSrv;
        m_options.m_extendedDoublesShaderInstructions = opts.m_doublePrecisionShaderOps;
        // Waits for the OpenGL thread, because the limit has to be known before the first
        // checkMultisampleQualityLevels. g_maxSamples is shared by all devices of the process and
        // is zero until one has been made, which leaves a sample count of 1 as the only supported
        // one.
        m_gl->sync([](CGLExecutor&) { glGetIntegerv(GL_MAX_SAMPLES, &g_maxSamples); });
        m_immediate = new CDeviceContext(this, TDeviceContextType::Immediate, opts.m_contextVersion);
        // Without the debug flag both pointers stay null, and getDebug and getInfoQueue answer
        // NoInterface from that.
        if ((flags & CreateFlag::Debug) && opts.m_debugLayerAvailable)
        {
            m_debugLayer = true;
            m_debug = new CDebug(this);
            m_infoQueue = new CInfoQueue(this);
        }
    }

    // The context and the debug objects go while m_gl still exists, since OpenGL objects freed on
    // the way are posted to it through _glDelete. The exchange clears each member before its
    // object is destroyed, so nothing reached from that destructor finds a half-destroyed object.
    // The queue is retired last of the OpenGL work.
    CDevice::~CDevice()
    {
        delete std::exchange(m_immediate, nullptr);
        delete std::exchange(m_debug, nullptr);
        delete std::exchange(m_infoQueue, nullptr);
        CGLQueue::retire(std::move(m_gl));
        m_adapter->release();
    }

    // Handles the end of the outside references, which need not be the end of the device: children
    // still holding it keep it in memory. One of them can bring it back through addRef, so this
    // may run more than once for the same device.
    void CDevice::_onLastRelease()
    {
        // Bindings of the immediate context and commands still in flight hold references of their own;
        // they go first so that the report names only what the owner forgot. Commands not yet started are
        // dropped, not run: with no outside reference left nothing can read what they draw, and a long
        // queue of draws (six large sky-cube faces on a software rasteriser) would hold the release for
        // minutes. A command list already running (a whole frame, or a table of hundreds of passes) stops
        // before its next command for the same reason. The bindings are cleared after the drop, so that the
        // OpenGL thread's copy of them lets go too: dropped with the rest behind a command still running, it
        // kept what was bound last alive.
        const bool elsewhere = !m_gl->onGLThread();
        // On the OpenGL thread itself the drop and the wait are left out: a command waiting for
        // the end of its own queue would never return.
        if (elsewhere)
        {
            m_gl->discardPending();
        }
        m_immediate->clearState();
        if (elsewhere)
        {
            // The unbinding posted by clearState has to have run before objects are counted, or
            // those the OpenGL thread still had bound would be reported as left over.
            m_gl->waitFor(m_gl->lastPosted());
        }
        std::size_t live = liveObjectCount();
        if (live > 0)
        {
            std::string report = reportLiveObjects(ReportLiveFlag::Summary | ReportLiveFlag::Detail);
            const auto& sink = runtimeOptions().m_liveObjectSink;
            if (sink)
            {
                sink(report);
            }
            else
            {
                std::fputs(report.c_str(), stderr);
            }
        }
        // Every child holds the device (and its OpenGL thread): it goes with the last of them, its own
        // children (the immediate context, the debug interfaces) with it.
        _releaseInternalRef();
    }

    // The outside references together are worth one internal reference. _onLastRelease gives that
    // one up when the outside count reaches zero, and the step from zero to one takes it again.
    // Without this, the next last release would take away a reference belonging to a child.
    std::uint32_t CDevice::addRef()
    {
        const std::uint32_t count = CObject::addRef();
        if (count == 1)
        {
            // Back from zero through a child: the outside references hold the device again.
            _addInternalRef();
        }
        return count;
    }

    // m_internalRefs holds one for the outside references as a group and one for each child added
    // with holdsDevice. Two outside references and three such children make 4, and the device goes
    // when all of these are gone.
    void CDevice::_addInternalRef()
    {
        ++m_internalRefs;
    }

    // May destroy the device. A caller must not touch any member afterwards, nor hold one of the
    // device's locks.
    void CDevice::_releaseInternalRef()
    {
        if (--m_internalRefs == 0)
        {
            delete this;
        }
    }

    // The device reference is taken before the child becomes visible in the set. _removeChild has
    // to be given the same holdsDevice value, or the internal count ends too high or too low.
    void CDevice::_addChild(CDeviceChild* child, bool holdsDevice)
    {
        if (holdsDevice)
        {
            _addInternalRef();
        }
        std::lock_guard lock(m_childLock);
        m_children.insert(child);
    }

    void CDevice::_removeChild(CDeviceChild* child, bool holdsDevice)
    {
        {
            // The inner scope ends the lock before the device reference is dropped: if that was
            // the last one, the device is deleted and m_childLock with it, which must not happen
            // while it is held.
            std::lock_guard lock(m_childLock);
            m_children.erase(child);
        }
        if (holdsDevice)
        {
            _releaseInternalRef();
        }
    }

    // Takes a dying state object out of the cache that lets equal descriptions share one object.
    // m_stateEntries leads from the object to its cache entry, so no search by key is needed.
    void CDevice::_forgetState(const void* object)
    {
        std::lock_guard lock(m_stateLock);
        // An object whose entry a newer one took over has none left.
        auto entry = m_stateEntries.find(object);
        if (entry != m_stateEntries.end())
        {
            // The first character of the cache key selects the counter of unique states. It has to
            // be read before the cache entry is erased, and the cache entry erased before the
            // record that holds the iterator to it.
            --m_uniqueStates[entry->second->first[0]];
            m_stateCache.erase(entry->second);
            m_stateEntries.erase(entry);
        }
    }

    // Runs the deletion at once on the OpenGL thread and posts it from any other. Posted, it comes
    // after the commands already queued, which may still use the OpenGL object.
    void CDevice::_glDelete(std::function<void()> deletion)
    {
        if (m_gl->onGLThread())
        {
            deletion();
        }
        else
        {
            m_gl->post([deletion = std::move(deletion)](CGLExecutor&) { deletion(); });
        }
    }

    // Counts the registered children without the context, debug object and info queue that the
    // device makes for itself, as these live as long as the device and say nothing about
    // leftovers.
    std::size_t CDevice::liveObjectCount() const
    {
        std::lock_guard lock(m_childLock);
        std::size_t count = 0;
        for (CDeviceChild* c : m_children)
        {
            if (c != m_immediate && c != m_debug && c != m_infoQueue)
            {
                ++count;
            }
        }
        return count;
    }

    std::string CDevice::reportLiveObjects(std::uint32_t flags) const
    {
        // Held while names and counts are read, so that a child cannot leave the set and be
        // destroyed in between. Nothing called in this loop may therefore take m_childLock again.
        std::lock_guard lock(m_childLock);
        std::vector<CDeviceChild*> live;
        for (CDeviceChild* c : m_children)
        {
            if (c != m_immediate && c != m_debug && c != m_infoQueue)
            {
                live.push_back(c);
            }
        }
        std::string text;
        char line[256];
        std::snprintf(line, sizeof(line), "Live device objects: %zu\n", live.size());
        text += line;
        // The line with the total is written for any flags; Detail adds one line per object with
        // its type, debug name and reference count.
        if (flags & ReportLiveFlag::Detail)
        {
            for (CDeviceChild* c : live)
            {
                std::string name = c->hasDebugName() ? c->getDebugName() : std::string("<unnamed>");
                std::snprintf(line, sizeof(line), "  %s '%s' references %u\n", c->getTypeName(), name.c_str(),
                              c->getRefCount());
                text += line;
            }
        }
        return text;
    }

    void CDevice::setScriptedBusyMaps(std::uint32_t count)
    {
        m_busyMaps = count;
    }

    void CDevice::setScriptedEventPolls(std::uint32_t count)
    {
        m_scriptedEventPolls = count;
    }

    // Takes one scripted busy answer if any are left. With a count of 2, two calls return true and
    // the third false, whichever threads they come from.
    bool CDevice::_consumeBusyMap()
    {
        std::uint32_t left = m_busyMaps.load();
        // A failed exchange loads the current count into left, so the empty body is enough to
        // retry. The loop ends either with one taken, left holding the value before the decrement,
        // or with left at zero; a plain decrement could pass below zero when two threads race for
        // the last one.
        while (left > 0 && !m_busyMaps.compare_exchange_weak(left, left - 1))
        {
        }
        return left > 0;
    }

    std::uint32_t CDevice::uavSlotLimit() const
    {
        return m_featureLevel >= TFeatureLevel::Level11_1 ? UnorderedAccessSlots : 8;
    }

    // Adds a reference that the caller has to release. A null pointer is ignored.
    void CDevice::getImmediateContext(CDeviceContext** context)
    {
        if (context)
        {
            m_immediate->addRef();
            *context = m_immediate;
        }
    }

    // The numbered variants hand out the same context object and differ in the version they demand
    // of both the device and the context. When either is too old, the output pointer is left as it
    // was.
    TResult CDevice::getImmediateContext1(CDeviceContext** context)
    {
        if (m_interfaceVersion < 1 || m_immediate->getInterfaceVersion() < 1)
        {
            return TResult::NoInterface;
        }
        getImmediateContext(context);
        return TResult::Ok;
    }

    TResult CDevice::getImmediateContext2(CDeviceContext** context)
    {
        if (m_interfaceVersion < 2 || m_immediate->getInterfaceVersion() < 2)
        {
            return TResult::NoInterface;
        }
        getImmediateContext(context);
        return TResult::Ok;
    }

    TResult CDevice::getImmediateContext3(CDeviceContext** context)
    {
        if (m_interfaceVersion < 3 || m_immediate->getInterfaceVersion() < 3)
        {
            return TResult::NoInterface;
        }
        getImmediateContext(context);
        return TResult::Ok;
    }

    TResult CDevice::getAdapter(CDxgiAdapter** adapter)
    {
        if (adapter == nullptr)
        {
            return TResult::InvalidArg;
        }
        *adapter = nullptr;
        // The adapter is reached through the DXGI side of the device, so an environment set up
        // without it gets NoInterface and a null output.
        if (!runtimeOptions().m_dxgiDeviceAvailable)
        {
            return TResult::NoInterface;
        }
        m_adapter->addRef();
        *adapter = m_adapter;
        return TResult::Ok;
    }

    // Zero restores the default, and getMaximumFrameLatency then returns that default rather than
    // zero. Values above MaxFrameLatency are refused and leave the setting unchanged. A frame
    // already waiting in _paceFrame sees a new bound on its next turn of the loop.
    TResult CDevice::setMaximumFrameLatency(std::uint32_t frames)
    {
        if (frames > MaxFrameLatency)
        {
            return TResult::InvalidArg;
        }
        m_maxFrameLatency = frames == 0 ? DefaultFrameLatency : frames;
        return TResult::Ok;
    }

    TResult CDevice::getMaximumFrameLatency(std::uint32_t* frames) const
    {
        if (frames == nullptr)
        {
            return TResult::InvalidArg;
        }
        *frames = m_maxFrameLatency.load();
        return TResult::Ok;
    }

    // Holds the caller back at the end of a frame until no more than m_maxFrameLatency frame ends
    // are on the list. With a bound of 3 and frames ending at 10, 20, 30 and 40, the fourth call
    // waits for 10, removes it and returns with three left.
    void CDevice::_paceFrame(std::uint64_t sequence)
    {
        std::unique_lock lock(m_frameLock);
        m_frameEnds.push_back(sequence);
        // Without a bound the caller records frames far faster than a software rasteriser draws them:
        // every queued command, upload and read-back waits behind them and memory grows.
        while (m_frameEnds.size() > m_maxFrameLatency.load())
        {
            const std::uint64_t oldest = m_frameEnds.front();
            // The lock is given up during the wait, which may last as long as a whole frame takes
            // to draw, so that other threads can still call _framesQueued.
            lock.unlock();
            m_gl->waitFor(oldest);
            lock.lock();
            // Another thread may have waited for the same frame and removed it meanwhile. Popping
            // without this check would drop a newer frame nobody has waited for.
            if (!m_frameEnds.empty() && m_frameEnds.front() == oldest)
            {
                m_frameEnds.pop_front();
            }
        }
    }

    // The list may still hold frames that are finished, as _paceFrame removes entries only above
    // the bound. Its size would count too many, so each entry is checked against the queue.
    std::size_t CDevice::_framesQueued() const
    {
        std::lock_guard lock(m_frameLock);
        return static_cast<std::size_t>(std::count_if(m_frameEnds.begin(), m_frameEnds.end(),
                                                      [&](std::uint64_t end) { return !m_gl->isDone(end); }));
    }

    TResult CDevice::getDebug(CDebug** debug)
    {
        if (debug == nullptr)
        {
            return TResult::InvalidArg;
        }
        *debug = nullptr;
        if (!m_debug)
        {
            return TResult::NoInterface;
        }
        m_debug->addRef();
        *debug = m_debug;
        return TResult::Ok;
    }

    TResult CDevice::getInfoQueue(CInfoQueue** queue)
    {
        if (queue == nullptr)
        {
            return TResult::InvalidArg;
        }
        *queue = nullptr;
        if (!m_infoQueue)
        {
            return TResult::NoInterface;
        }
        m_infoQueue->addRef();
        *queue = m_infoQueue;
        return TResult::Ok;
    }

    // ---------------------------------------------------------------------------------------------------

    TResult CDevice::createBuffer(const SBufferDesc* desc, const SSubresourceData* initialData, CBuffer** buffer)
    {
        if (desc == nullptr)
        {
            return TResult::InvalidArg;
        }
        if (buffer)
        {
            *buffer = nullptr;
        }
        const SBufferDesc& d = *desc;
        const std::uint32_t bind = d.m_bindFlags;
        if (d.m_byteWidth == 0 || (initialData != nullptr && initialData->m_sysMem == nullptr))
        {
            return TResult::InvalidArg;
        }
        if (bind & (Bind::RenderTarget | Bind::DepthStencil))
        {
            return TResult::InvalidArg;
        }
        // Constant buffers: 16-byte multiples, at most 4096 registers, no other binding.
        if ((bind & Bind::ConstantBuffer) &&
            (d.m_byteWidth % 16 != 0 || d.m_byteWidth > 65536 || bind != Bind::ConstantBuffer))
        {
            return TResult::InvalidArg;
        }
        // Usage fixes the allowed processor access: none for Immutable and Default, exactly write
        // for Dynamic, read, write or both for Staging. Immutable needs its data now, since no
        // later write can supply it.
        switch (d.m_usage)
        {
        case TUsage::Immutable:
            if (initialData == nullptr || d.m_cpuAccessFlags != 0 || (bind & Bind::UnorderedAccess))
            {
                return TResult::InvalidArg;
            }
            break;
        case TUsage::Dynamic:
            if (d.m_cpuAccessFlags != CpuAccess::Write || (bind & (Bind::UnorderedAccess | Bind::StreamOutput)))
            {
                return TResult::InvalidArg;
            }
            break;
        case TUsage::Staging:
            if (bind != 0 || d.m_cpuAccessFlags == 0 || (d.m_cpuAccessFlags & ~(CpuAccess::Read | CpuAccess::Write)))
            {
                return TResult::InvalidArg;
            }
            break;
        case TUsage::Default:
            if (d.m_cpuAccessFlags != 0)
            {
                return TResult::InvalidArg;
            }
            break;
        default:
            return TResult::InvalidArg;
        }
        // A structured buffer holds whole elements: a stride of 12 fits a width of 120 (ten
        // elements), but not 128, where 8 bytes are left over. It excludes raw views and binding
        // as vertex, index or constant buffer.
        if (d.m_miscFlags & Misc::BufferStructured)
        {
            const std::uint32_t s = d.m_structureByteStride;
            if (s == 0 || s % 4 != 0 || s > 2048 || d.m_byteWidth % s != 0 ||
                (d.m_miscFlags & Misc::BufferAllowRawViews) ||
                (bind & (Bind::VertexBuffer | Bind::IndexBuffer | Bind::ConstantBuffer)))
            {
                return TResult::InvalidArg;
            }
        }
        if (d.m_miscFlags & (Misc::GenerateMips | Misc::TextureCube))
        {
            return TResult::InvalidArg;
        }
        if (buffer == nullptr)
        {
            return TResult::False;
        }

        auto* b = new CBuffer(this, d);
        std::shared_ptr<std::vector<std::uint8_t>> initial;
        if (initialData != nullptr)
        {
            const auto* src = static_cast<const std::uint8_t*>(initialData->m_sysMem);
            // Staging and dynamic buffers have memory the processor maps, which has to show the
            // initial bytes as well, not just the OpenGL buffer.
            if (d.m_usage == TUsage::Staging || d.m_usage == TUsage::Dynamic)
            {
                std::memcpy(b->m_memory.data(), src, d.m_byteWidth);
            }
            // The caller may free its data as soon as this returns, while the OpenGL thread reads
            // it later. The posted command therefore gets a copy of its own.
            initial = std::make_shared<std::vector<std::uint8_t>>(src, src + d.m_byteWidth);
        }
        // A staging buffer gets no OpenGL buffer here. For the others, keep holds a reference so
        // that a release by the caller before the command runs does not destroy the buffer under
        // it. Posting before the pointer is handed out also puts the creation ahead of any command
        // the caller can record with it.
        if (d.m_usage != TUsage::Staging)
        {
            CRef<CBuffer> keep(b);
            m_gl->post([keep, initial](CGLExecutor&) { keep->_glCreate(initial.get()); });
        }
        *buffer = b;
        return TResult::Ok;
    }

    // Shared by the 1D, 2D and 3D create methods, which translate their descriptions into
    // STextureInfo. Fields a kind lacks keep the defaults of that structure, and these must be
    // non-zero for the size checks below to pass. The work is done on a copy, as a mip count of
    // zero is replaced.
    TResult CDevice::_createTexture(const STextureInfo& infoIn, const SSubresourceData* initialData, void** out,
                                    std::uint32_t version)
    {
        if (out)
        {
            *out = nullptr;
        }
        STextureInfo info = infoIn;
        const SFormatInfo* f = findFormat(info.m_format);
        // Formats marked as a depth or stencil view without being renderable serve to view a
        // texture of another format; no texture is created in them.
        if (f == nullptr || (f->is(FormatFlag::DepthView | FormatFlag::StencilView) && !f->is(FormatFlag::Renderable)))
        {
            return TResult::InvalidArg;
        }
        const std::uint32_t bind = info.m_bindFlags;
        const std::uint32_t limit = maxTextureSize(m_featureLevel);
        const bool is3D = info.m_dimension == TResourceDimension::Texture3D;
        const bool cube = (info.m_miscFlags & Misc::TextureCube) != 0;
        const std::uint32_t limit3D = m_featureLevel >= TFeatureLevel::Level10_0 ? 2048 : 256;
        if (info.m_width == 0 || info.m_height == 0 || info.m_depth == 0 || info.m_arraySize == 0 ||
            info.m_width > (is3D ? limit3D : limit) || info.m_height > (is3D ? limit3D : limit) ||
            info.m_depth > limit3D || info.m_arraySize > 2048)
        {
            return TResult::InvalidArg;
        }
        // Depth shortens with the mips of a 3D texture and so counts towards the length of the
        // chain. The slices of an array do not shrink, so 1 is passed otherwise.
        const std::uint32_t full = fullMipCount(info.m_width, info.m_height, is3D ? info.m_depth : 1);
        if (info.m_mipLevels == 0)
        {
            info.m_mipLevels = full;
        }
        if (info.m_mipLevels > full)
        {
            return TResult::InvalidArg;
        }
        // Each cube takes six square faces from the array, so an array size of 12 is two cubes and
        // 8 is refused.
        if (cube && (info.m_dimension != TResourceDimension::Texture2D || info.m_width != info.m_height ||
                     info.m_arraySize % 6 != 0))
        {
            return TResult::InvalidArg;
        }
        if (bind & (Bind::VertexBuffer | Bind::IndexBuffer | Bind::ConstantBuffer | Bind::StreamOutput))
        {
            return TResult::InvalidArg;
        }
        switch (info.m_usage)
        {
        case TUsage::Immutable:
            if (initialData == nullptr || info.m_cpuAccessFlags != 0 ||
                (bind & (Bind::RenderTarget | Bind::DepthStencil | Bind::UnorderedAccess)))
            {
                return TResult::InvalidArg;
            }
            break;
        case TUsage::Dynamic:
            if (info.m_cpuAccessFlags != CpuAccess::Write ||
                (bind & (Bind::RenderTarget | Bind::DepthStencil | Bind::UnorderedAccess)))
            {
                return TResult::InvalidArg;
            }
            break;
        case TUsage::Staging:
            if (bind != 0 || info.m_cpuAccessFlags == 0 ||
                (info.m_cpuAccessFlags & ~(CpuAccess::Read | CpuAccess::Write)) ||
                (info.m_miscFlags & ~Misc::TextureCube))
            {
                return TResult::InvalidArg;
            }
            break;
        case TUsage::Default:
            if (info.m_cpuAccessFlags != 0)
            {
                return TResult::InvalidArg;
            }
            break;
        default:
            return TResult::InvalidArg;
        }
        // A typeless format belongs to the depth family when it has an OpenGL depth storage
        // format. That is how a texture can be drawn as depth and also read by shaders: a fully
        // typed depth format with a shader binding is refused just below.
        const bool depthFamily = f->is(FormatFlag::Depth) || (f->is(FormatFlag::Typeless) && f->m_glDepthStorage != 0);
        if ((bind & Bind::DepthStencil) &&
            (!depthFamily || (bind & (Bind::RenderTarget | Bind::UnorderedAccess)) || is3D))
        {
            return TResult::InvalidArg;
        }
        if (f->is(FormatFlag::Depth) && !f->is(FormatFlag::Typeless) && (bind & Bind::ShaderResource))
        {
            return TResult::InvalidArg;
        }
        // Typeless formats pass although they are not renderable themselves, since the render
        // target view supplies the actual type.
        if ((bind & Bind::RenderTarget) && !f->is(FormatFlag::Renderable) && !f->is(FormatFlag::Typeless))
        {
            return TResult::InvalidArg;
        }
        // Both bindings are needed, as the mask is compared with the full pair: generating mips
        // reads one level and draws the next. A shader binding alone is refused.
        if ((info.m_miscFlags & Misc::GenerateMips) &&
            ((bind & (Bind::RenderTarget | Bind::ShaderResource)) != (Bind::RenderTarget | Bind::ShaderResource)))
        {
            return TResult::InvalidArg;
        }
        // Block-compressed formats store 4 by 4 texels together, so the top level has to be made
        // of whole blocks. Smaller mips may fall below 4 texels and are not checked.
        if (f->is(FormatFlag::Compressed) &&
            (is3D || (bind & (Bind::RenderTarget | Bind::DepthStencil | Bind::UnorderedAccess)) ||
             info.m_width % 4 != 0 || info.m_height % 4 != 0))
        {
            return TResult::InvalidArg;
        }
        if (info.m_sampleDesc.m_count == 0)
        {
            return TResult::InvalidArg;
        }
        if (info.m_sampleDesc.m_count > 1)
        {
            std::uint32_t levels = 0;
            // The result code can be ignored because levels stays zero on every failure, and zero
            // is refused next. The function reports at most 1, so the only quality accepted is 0.
            // A scripted failure of that query also makes multisampled textures fail.
            checkMultisampleQualityLevels(info.m_format, info.m_sampleDesc.m_count, &levels);
            if (levels == 0 || info.m_sampleDesc.m_quality >= levels ||
                info.m_dimension != TResourceDimension::Texture2D || info.m_mipLevels != 1 || initialData != nullptr ||
                info.m_usage != TUsage::Default || cube)
            {
                return TResult::InvalidArg;
            }
        }
        else if (info.m_sampleDesc.m_quality != 0)
        {
            return TResult::InvalidArg;
        }
        // Layouts 0 and 1 are known. Layout 1 is taken only for a single mip level and a single
        // slice without depth binding.
        if (info.m_textureLayout > 1 || (info.m_textureLayout == 1 && (info.m_mipLevels != 1 || info.m_arraySize != 1 ||
                                                                       (bind & Bind::DepthStencil))))
        {
            return TResult::InvalidArg;
        }
        if (out == nullptr)
        {
            return TResult::False;
        }

        CTexture* t = nullptr;
        switch (info.m_dimension)
        {
        case TResourceDimension::Texture1D:
            t = new CTexture1D(this, info, version);
            break;
        case TResourceDimension::Texture2D:
            t = new CTexture2D(this, info, version);
            break;
        default:
            t = new CTexture3D(this, info, version);
            break;
        }
        std::shared_ptr<std::vector<std::vector<std::uint8_t>>> initial;
        if (initialData != nullptr)
        {
            // initialData has to point to one entry per subresource, as many as the texture has
            // slices times mips. The data is repacked into the layout the texture uses, so that
            // the OpenGL thread needs neither the caller's memory nor its pitches.
            initial = std::make_shared<std::vector<std::vector<std::uint8_t>>>(t->subresourceCount());
            for (std::uint32_t s = 0; s < t->subresourceCount(); ++s)
            {
                const SSubresourceLayout& l = t->layout(s);
                const SSubresourceData& src = initialData[s];
                if (src.m_sysMem == nullptr)
                {
                    // The texture exists by now, so it has to be released before failing. The
                    // output pointer is still null from the start of the call.
                    t->release();
                    return TResult::InvalidArg;
                }
                const std::uint32_t rows = rowCount(*f, l.m_height);
                // A zero pitch means rows packed as in the texture's own layout, and a zero slice
                // pitch means slices that follow directly. With 4 rows, a source pitch of 32 and a
                // row pitch of 16, row 2 is read from byte 64 and stored at byte 32, and the
                // second slice is read from byte 128.
                const std::uint32_t pitch = src.m_sysMemPitch ? src.m_sysMemPitch : l.m_rowPitch;
                const std::uint32_t slice = src.m_sysMemSlicePitch ? src.m_sysMemSlicePitch : pitch * rows;
                std::vector<std::uint8_t>& dst = (*initial)[s];
                dst.resize(l.m_size);
                for (std::uint32_t z = 0; z < l.m_depth; ++z)
                {
                    for (std::uint32_t y = 0; y < rows; ++y)
                    {
                        // Copies just the used bytes of a row, so the last row needs no padding
                        // behind it in the source. The offsets are widened to size_t before
                        // multiplying, as large volumes can pass 32 bits.
                        std::memcpy(&dst[std::size_t(z) * l.m_depthPitch + std::size_t(y) * l.m_rowPitch],
                                    static_cast<const std::uint8_t*>(src.m_sysMem) + std::size_t(z) * slice +
                                        std::size_t(y) * pitch,
                                    l.m_rowPitch);
                    }
                }
                // Textures with memory for the processor get the same bytes there, so that a map
                // shows them without reading back from OpenGL.
                if (t->hasMemory())
                {
                    std::memcpy(t->memory(s), dst.data(), l.m_size);
                }
            }
        }
        if (info.m_usage != TUsage::Staging)
        {
            // As for buffers, the reference outlasts a release by the caller, and the command is
            // queued before the caller can use the texture. A staging texture gets no OpenGL
            // texture here.
            CRef<CTexture> keep(t);
            m_gl->post([keep, initial](CGLExecutor&) { keep->_glCreate(initial.get()); });
        }
        *out = t;
        return TResult::Ok;
    }

    TResult CDevice::createTexture1D(const STexture1DDesc* desc, const SSubresourceData* initialData,
                                     CTexture1D** texture)
    {
        if (desc == nullptr)
        {
            return TResult::InvalidArg;
        }
        STextureInfo i;
        i.m_dimension = TResourceDimension::Texture1D;
        i.m_width = desc->m_width;
        i.m_mipLevels = desc->m_mipLevels;
        i.m_arraySize = desc->m_arraySize;
        i.m_format = desc->m_format;
        i.m_usage = desc->m_usage;
        i.m_bindFlags = desc->m_bindFlags;
        i.m_cpuAccessFlags = desc->m_cpuAccessFlags;
        i.m_miscFlags = desc->m_miscFlags;
        if (i.m_miscFlags & Misc::TextureCube)
        {
            return TResult::InvalidArg;
        }
        // 1D textures are made with interface version 0, whereas 2D and 3D ones take the
        // configured m_resourceVersion.
        return _createTexture(i, initialData, reinterpret_cast<void**>(texture), 0);
    }

    namespace
    {
        // The layout is a separate argument because the base description has no such field. The
        // older create methods pass 0, and the newer ones pass their extended description as the
        // base along with its layout. Depth is left at its default.
        STextureInfo info2D(const STexture2DDesc& d, std::uint32_t layout)
        {
            STextureInfo i;
            i.m_dimension = TResourceDimension::Texture2D;
            i.m_width = d.m_width;
            i.m_height = d.m_height;
            i.m_mipLevels = d.m_mipLevels;
            i.m_arraySize = d.m_arraySize;
            i.m_format = d.m_format;
            i.m_sampleDesc = d.m_sampleDesc;
            i.m_usage = d.m_usage;
            i.m_bindFlags = d.m_bindFlags;
            i.m_cpuAccessFlags = d.m_cpuAccessFlags;
            i.m_miscFlags = d.m_miscFlags;
            i.m_textureLayout = layout;
            return i;
        }

        // A volume has no array and no multisampling, so the array size and sample description
        // keep their defaults.
        STextureInfo info3D(const STexture3DDesc& d, std::uint32_t layout)
        {
            STextureInfo i;
            i.m_dimension = TResourceDimension::Texture3D;
            i.m_width = d.m_width;
            i.m_height = d.m_height;
            i.m_depth = d.m_depth;
            i.m_mipLevels = d.m_mipLevels;
            i.m_format = d.m_format;
            i.m_usage = d.m_usage;
            i.m_bindFlags = d.m_bindFlags;
            i.m_cpuAccessFlags = d.m_cpuAccessFlags;
            i.m_miscFlags = d.m_miscFlags;
            i.m_textureLayout = layout;
            return i;
        }
    } // namespace

    TResult CDevice::createTexture2D(const STexture2DDesc* desc, const SSubresourceData* initialData,
                                     CTexture2D** texture)
    {
        if (desc == nullptr)
        {
            return TResult::InvalidArg;
        }
        return _createTexture(info2D(*desc, 0), initialData, reinterpret_cast<void**>(texture), m_resourceVersion);
    }

    TResult CDevice::createTexture2D1(const STexture2DDesc1* desc, const SSubresourceData* initialData,
                                      CTexture2D** texture)
    {
        // The version is checked before the description, so a device too old for this method
        // answers NoInterface even to a null description.
        if (m_interfaceVersion < 3)
        {
            return TResult::NoInterface;
        }
        if (desc == nullptr)
        {
            return TResult::InvalidArg;
        }
        return _createTexture(info2D(*desc, desc->m_textureLayout), initialData, reinterpret_cast<void**>(texture),
                              m_resourceVersion);
    }

    TResult CDevice::createTexture3D(const STexture3DDesc* desc, const SSubresourceData* initialData,
                                     CTexture3D** texture)
    {
        if (desc == nullptr)
        {
            return TResult::InvalidArg;
        }
        return _createTexture(info3D(*desc, 0), initialData, reinterpret_cast<void**>(texture), m_resourceVersion);
    }

    TResult CDevice::createTexture3D1(const STexture3DDesc1* desc, const SSubresourceData* initialData,
                                      CTexture3D** texture)
    {
        if (m_interfaceVersion < 3)
        {
            return TResult::NoInterface;
        }
        if (desc == nullptr)
        {
            return TResult::InvalidArg;
        }
        return _createTexture(info3D(*desc, desc->m_textureLayout), initialData, reinterpret_cast<void**>(texture),
                              m_resourceVersion);
    }

    // ---------------------------------------------------------------------------------------------------
    // Shaders.

    std::shared_ptr<const D3DCompiler::STranslatedShader> CDevice::_translation(const void* bytecode, std::size_t size,
                                                                                std::string& error)
    {
        const std::string key(static_cast<const char*>(bytecode), size);
        {
            std::lock_guard lock(m_shaderLock);
            auto it = m_translations.find(key);
            if (it != m_translations.end())
            {
                if (auto t = it->second.lock())
                {
                    return t;
                }
            }
        }
        auto t = std::make_shared<D3DCompiler::STranslatedShader>();
        if (!D3DCompiler::translateShader(bytecode, size, *t, error))
        {
            _setShaderError(error);
            return nullptr;
        }
        return t;
    }

    // Errors are kept per thread, so threads creating shaders in parallel read their own message
    // and not each other's.
    std::string CDevice::lastShaderError() const
    {
        std::lock_guard lock(m_shaderLock);
        auto it = m_shaderErrors.find(std::this_thread::get_id());
        return it != m_shaderErrors.end() ? it->second : std::string();
    }

    // An empty text removes the thread's entry, so the map does not collect threads without
    // errors. Takes m_shaderLock itself, so it must not be called with that lock held.
    void CDevice::_setShaderError(std::string text)
    {
        std::lock_guard lock(m_shaderLock);
        if (text.empty())
        {
            m_shaderErrors.erase(std::this_thread::get_id());
        }
        else
        {
            m_shaderErrors[std::this_thread::get_id()] = std::move(text);
        }
    }

    // Last step for both ways of creating a shader. translation must not be null. Stage and
    // feature level are checked before the null output is answered with False, so such a probe
    // does not learn whether OpenGL accepts the code.
    TResult CDevice::_createShader(TShaderStage stage, const void* bytecode, std::size_t size,
                                   std::shared_ptr<const D3DCompiler::STranslatedShader> translation, CShader** shader)
    {
        const auto setError = [this](std::string text) { _setShaderError(std::move(text)); };
        // The two enumerations are compared by number, so their stages have to stay in the same
        // order.
        if (static_cast<std::uint32_t>(translation->kind) != static_cast<std::uint32_t>(stage))
        {
            setError("the code is of another shader stage");
            return TResult::InvalidArg;
        }
        // Tessellation needs 11_0, geometry and compute shaders 10_0, and vertex and pixel shaders
        // run at any level.
        const TFeatureLevel needed =
            (stage == TShaderStage::Hull || stage == TShaderStage::Domain)        ? TFeatureLevel::Level11_0
            : (stage == TShaderStage::Geometry || stage == TShaderStage::Compute) ? TFeatureLevel::Level10_0
                                                                                  : TFeatureLevel::Level9_1;
        if (m_featureLevel < needed)
        {
            setError("the shader stage needs a higher feature level");
            return TResult::InvalidArg;
        }
        if (shader == nullptr)
        {
            return TResult::False;
        }
        auto* s = new CShader(this, stage, bytecode, size, translation);
        // The OpenGL compiler runs now so that a failure is answered here rather than at the first draw. It
        // runs ahead of the context's queued commands, none of which can know the new shader: behind a queue
        // of frames on a software rasteriser, loading one material waited minutes.
        bool compiled = false;
        std::string log;
        // Blocks until the compile has run, which is why the lambda can capture locals by
        // reference and write its result into them. The program is filed under the shader's uid.
        m_gl->syncAhead(
            [&](CGLExecutor& e)
            { compiled = e.pipeline().compileShader(s->uid(), std::uint32_t(stage), translation->glsl, log); });
        if (!compiled)
        {
            s->release();
            setError("the OpenGL form of the shader does not compile: " + log);
            return TResult::Fail;
        }
        {
            std::lock_guard lock(m_shaderLock);
            // Drops entries whose translation nobody holds any more, so the cache does not grow
            // with the bytecode of released shaders. This runs on success only, under the same
            // lock as the insertion.
            for (auto it = m_translations.begin(); it != m_translations.end();)
            {
                it = it->second.expired() ? m_translations.erase(it) : std::next(it);
            }
            m_translations[std::string(static_cast<const char*>(bytecode), size)] = translation;
        }
        *shader = s;
        return TResult::Ok;
    }

    // Takes a translation made elsewhere and copies it, so the caller keeps its own. The bytecode
    // is not translated, but it still serves as the cache key: while this shader's translation is
    // held, creating a shader from the same bytes finds it too.
    TResult CDevice::_createShaderFromTranslation(TShaderStage stage, const void* bytecode, std::size_t size,
                                                  const D3DCompiler::STranslatedShader& translation, CShader** shader)
    {
        if (shader)
        {
            *shader = nullptr;
        }
        if (bytecode == nullptr || size == 0)
        {
            _setShaderError("no shader code");
            return TResult::InvalidArg;
        }
        _setShaderError({});
        return _createShader(stage, bytecode, size, std::make_shared<D3DCompiler::STranslatedShader>(translation),
                             shader);
    }

    TResult CDevice::_createFromCode(TShaderStage stage, const void* bytecode, std::size_t size, CShader** shader)
    {
        if (shader)
        {
            *shader = nullptr;
        }
        if (bytecode == nullptr || size == 0)
        {
            _setShaderError("no shader code");
            return TResult::InvalidArg;
        }
        // Clears the message of an earlier call on this thread, so that after a success
        // lastShaderError is empty.
        _setShaderError({});
        std::string error;
        std::shared_ptr<const D3DCompiler::STranslatedShader> translation = _translation(bytecode, size, error);
        // _translation has stored the error for this thread already, so the local copy is not
        // needed further.
        if (!translation)
        {
            return TResult::InvalidArg;
        }
        return _createShader(stage, bytecode, size, std::move(translation), shader);
    }

    // The six methods for the stages differ only in the stage they pass on, which the translated
    // code then has to match.
    TResult CDevice::createVertexShader(const void* bytecode, std::size_t size, CShader** shader)
    {
        return _createFromCode(TShaderStage::Vertex, bytecode, size, shader);
    }

    TResult CDevice::createHullShader(const void* bytecode, std::size_t size, CShader** shader)
    {
        return _createFromCode(TShaderStage::Hull, bytecode, size, shader);
    }

    TResult CDevice::createDomainShader(const void* bytecode, std::size_t size, CShader** shader)
    {
        return _createFromCode(TShaderStage::Domain, bytecode, size, shader);
    }

    TResult CDevice::createGeometryShader(const void* bytecode, std::size_t size, CShader** shader)
    {
        return _createFromCode(TShaderStage::Geometry, bytecode, size, shader);
    }

    TResult CDevice::createPixelShader(const void* bytecode, std::size_t size, CShader** shader)
    {
        return _createFromCode(TShaderStage::Pixel, bytecode, size, shader);
    }

    TResult CDevice::createComputeShader(const void* bytecode, std::size_t size, CShader** shader)
    {
        return _createFromCode(TShaderStage::Compute, bytecode, size, shader);
    }

    TResult CDevice::createQuery(const SQueryDesc* desc, CQuery** query)
    {
        if (desc == nullptr)
        {
            return TResult::InvalidArg;
        }
        // Queries are stored with the wider description. This older method has no context type to
        // offer and sets All.
        SQueryDesc1 wide;
        static_cast<SQueryDesc&>(wide) = *desc;
        wide.m_contextType = TContextType::All;
        if (query)
        {
            *query = nullptr;
        }
        // Relies on OcclusionPredicate being the highest query type accepted. Of the flags, only
        // the lowest bit may be set.
        if (static_cast<std::uint32_t>(desc->m_query) > static_cast<std::uint32_t>(TQuery::OcclusionPredicate) ||
            (desc->m_miscFlags & ~1u))
        {
            return TResult::InvalidArg;
        }
        // A scripted failure, checked before the null output so that a probe sees it as well.
        if (desc->m_query == TQuery::TimestampDisjoint && runtimeOptions().m_timestampDisjointQueryFails)
        {
            return TResult::OutOfMemory;
        }
        if (query == nullptr)
        {
            return TResult::False;
        }
        *query = new CQuery(this, wide, m_resourceVersion);
        return TResult::Ok;
    }

    TResult CDevice::createQuery1(const SQueryDesc1* desc, CQuery** query)
    {
        if (m_interfaceVersion < 3)
        {
            return TResult::NoInterface;
        }
        if (desc == nullptr || static_cast<std::uint32_t>(desc->m_contextType) > 4)
        {
            return TResult::InvalidArg;
        }
        // createQuery sees just the base part of the description and files the query under All, so
        // the requested type is put in afterwards. The pointers are tested because False for a
        // null output also counts as success.
        TResult r = createQuery(desc, query);
        if (succeeded(r) && query && *query)
        {
            (*query)->m_desc.m_contextType = desc->m_contextType;
        }
        return r;
    }

    // The version check comes first, then the arguments. Unlike the other create methods, a null
    // output is an error here and not a probe. A device created as single-threaded refuses
    // deferred contexts. The context made carries the configured context version, not the one
    // asked for.
    TResult CDevice::_createDeferred(std::uint32_t flags, std::uint32_t version, CDeviceContext** context)
    {
        if (context)
        {
            *context = nullptr;
        }
        if (m_interfaceVersion < version)
        {
            return TResult::NoInterface;
        }
        if (flags != 0 || context == nullptr)
        {
            return TResult::InvalidArg;
        }
        if (m_creationFlags & CreateFlag::SingleThreaded)
        {
            return TResult::DxgiInvalidCall;
        }
        *context = new CDeviceContext(this, TDeviceContextType::Deferred, runtimeOptions().m_contextVersion);
        return TResult::Ok;
    }

    TResult CDevice::createDeferredContext(std::uint32_t flags, CDeviceContext** context)
    {
        return _createDeferred(flags, 0, context);
    }

    TResult CDevice::createDeferredContext1(std::uint32_t flags, CDeviceContext** context)
    {
        return _createDeferred(flags, 1, context);
    }

    TResult CDevice::createDeferredContext2(std::uint32_t flags, CDeviceContext** context)
    {
        return _createDeferred(flags, 2, context);
    }

    TResult CDevice::createDeferredContext3(std::uint32_t flags, CDeviceContext** context)
    {
        return _createDeferred(flags, 3, context);
    }

    // ---------------------------------------------------------------------------------------------------

    TResult CDevice::checkFeatureSupport(TFeature feature, void* data, std::uint32_t size) const
    {
        if (data == nullptr)
        {
            return TResult::InvalidArg;
        }
        switch (feature)
        {
        case TFeature::D3D11Options:
            if (size != sizeof(SFeatureDataOptions))
            {
                return TResult::InvalidArg;
            }
            std::memcpy(data, &m_options, sizeof(m_options));
            return TResult::Ok;
        case TFeature::Doubles:
        {
            if (size != sizeof(SFeatureDataDoubles))
            {
                return TResult::InvalidArg;
            }
            SFeatureDataDoubles d;
            d.m_doublePrecisionFloatShaderOps = runtimeOptions().m_doublePrecisionShaderOps;
            std::memcpy(data, &d, sizeof(d));
            return TResult::Ok;
        }
        case TFeature::Threading:
        {
            if (size != sizeof(SFeatureDataThreading))
            {
                return TResult::InvalidArg;
            }
            SFeatureDataThreading t;
            t.m_driverConcurrentCreates = 1;
            t.m_driverCommandLists = 0;
            std::memcpy(data, &t, sizeof(t));
            return TResult::Ok;
        }
        case TFeature::FormatSupport:
        {
            if (size != sizeof(SFeatureDataFormatSupport))
            {
                return TResult::InvalidArg;
            }
            // This structure is both input and output: the format is read from it and the answer
            // written beside it.
            auto* s = static_cast<SFeatureDataFormatSupport*>(data);
            return checkFormatSupport(s->m_format, &s->m_formatSupport);
        }
        }
        return TResult::InvalidArg;
    }

    // Composes the support bits from the format's flags. The output is cleared first, so an
    // unknown format leaves zero along with Fail.
    TResult CDevice::checkFormatSupport(std::uint32_t format, std::uint32_t* support) const
    {
        if (support == nullptr)
        {
            return TResult::InvalidArg;
        }
        *support = 0;
        const SFormatInfo* f = findFormat(format);
        if (f == nullptr)
        {
            return TResult::Fail;
        }
        using namespace FormatSupport;
        std::uint32_t s = 0;
        // Integer formats cannot be filtered or blended, so they get no sampling, blending, mip
        // generation or resolve bits below, though they can still be render targets.
        const bool integer = f->is(FormatFlag::UnsignedInt) || f->is(FormatFlag::SignedInt);
        // Tested before depth, as a format can be both. Without a type there is nothing to sample
        // or draw, so just the texture shapes are reported.
        if (f->is(FormatFlag::Typeless))
        {
            s = Texture2D | Texture3D | TextureCube | Texture1D | Mip;
        }
        else if (f->is(FormatFlag::Depth))
        {
            s = Texture1D | Texture2D | TextureCube | Mip | DepthStencil | MultisampleRenderTarget;
        }
        else
        {
            s = Texture1D | Texture2D | TextureCube | Mip;
            if (!f->is(FormatFlag::Compressed))
            {
                s |= Texture3D | Buffer;
            }
            else
            {
                s |= Texture3D;
            }
            if (!integer)
            {
                s |= ShaderSample;
            }
            if (f->is(FormatFlag::Renderable))
            {
                s |= RenderTarget | MultisampleRenderTarget;
                if (!integer)
                {
                    s |= Blendable | MipAutogen | MultisampleResolve;
                }
                // sRGB formats are left out of typed unordered access even when they can be
                // rendered to.
                if (!f->is(FormatFlag::Srgb))
                {
                    s |= TypedUnorderedAccessView;
                }
            }
            if (f->is(FormatFlag::VertexInput))
            {
                s |= IAVertexBuffer;
            }
            if (format == 57 || format == 42)
            {
                s |= IAIndexBuffer;
            }
            if (format == 28 || format == 29 || format == 87 || format == 91 || format == 10 || format == 24)
            {
                s |= Display;
            }
        }
        *support = s;
        return TResult::Ok;
    }

    // An unsupported count is no error: the answer is Ok with zero levels, and callers have to
    // look at the number. Errors are kept for unknown formats and counts outside 1 to 32.
    TResult CDevice::checkMultisampleQualityLevels(std::uint32_t format, std::uint32_t sampleCount,
                                                   std::uint32_t* qualityLevels) const
    {
        if (qualityLevels == nullptr)
        {
            return TResult::InvalidArg;
        }
        *qualityLevels = 0;
        if (runtimeOptions().m_multisampleQualityQueryFails)
        {
            return TResult::Fail;
        }
        const SFormatInfo* f = findFormat(format);
        if (f == nullptr || sampleCount == 0 || sampleCount > 32)
        {
            return TResult::InvalidArg;
        }
        const bool canMultisample =
            f->is(FormatFlag::Renderable) || f->is(FormatFlag::Depth) || f->is(FormatFlag::Typeless);
        // One sample works for any known format. Otherwise the count has to be a power of two
        // within the OpenGL limit: 4 & 3 is 0 and passes, 6 & 5 is 4 and does not. With a limit of
        // 8, 16 gives zero levels.
        if (sampleCount == 1 || (canMultisample && !f->is(FormatFlag::Compressed) &&
                                 (sampleCount & (sampleCount - 1)) == 0 && GLint(sampleCount) <= g_maxSamples))
        {
            *qualityLevels = 1;
        }
        return TResult::Ok;
    }
} // namespace Orvane::D3D11
