#pragma once

#include "IKernel/Patterns/CManager.h"
#include "IKernel/Patterns/CRefPtr.h"
#include "IKernel/Types/CNameTag.h"

#include <cstdint>

namespace Orvane::Engine
{
    class CManaged;
    class CNamed;
    class CReferenced;
    class CTableOfContents;

    // The steps that load, create, reload and destroy the objects of one type. Any may be null.
    struct SNamedTypeCallbacks
    {
        using TLoad = void (*)(CReferenced* source, std::uint32_t name, void* owner, void* userData,
                               std::uint64_t* result);
        using TReload = void (*)(CReferenced* source, CNamed* object, void* owner, void* userData);
        using TDestroy = void (*)(CManaged* object, void* owner, void* userData);
        using TCreate = CManaged* (*)(CReferenced* source, std::uint32_t name, void* owner, void* userData,
                                      std::uint64_t result);

        TLoad load = nullptr;
        TReload reload = nullptr;
        TDestroy destroy = nullptr;
        TCreate create = nullptr;
        // Create steps and reloads must run on the render thread.
        bool finishOnRenderThread = false;
    };

    // The process-wide registry of named objects and of the types that load them.
    class CNameManager
    {
    public:
        // Owns loaded objects that no manager took, and hands them to their type's destroy step.
        class CManagerInterop : public CManager
        {
        public:
            std::uint32_t add(CManaged* object) override;
            void remove(CManaged*) override {}
            void destroyObject(CManaged* object) override;
        };

        // Records the calling thread as the render thread and creates both tables.
        static void install();
        static void uninstall();
        static bool isInstalled();

        static void registerTypeManager(CNameTag type, const SNamedTypeCallbacks& callbacks, void* owner);
        static void registerNamed(CNameTag name, CNameTag type, CReferenced* source, void* userData, bool replace);
        static void registerTableOfContents(const CTableOfContents& table);

        static bool hasEntry(CNameTag name);
        // What a name is registered with (type, source, user data); false when it has no entry.
        static bool getEntry(CNameTag name, CNameTag& type, CRefPtr<CReferenced>& source, void*& userData);
        static bool hasLiveObject(CNameTag name);
        // The live object, never loading.
        static CRefPtr<CNamed> findLoaded(CNameTag name);
        // The live object, or the object loaded on demand from the name's source.
        static CRefPtr<CNamed> findNamed(CNameTag name);
        static CNameTag makeUniqueName(CNameTag name);

        // Runs the create steps queued for the render thread; called once a frame on that thread.
        static void processCompletions();

        static CManagerInterop* getManagerInterop();

        static void _addNamed(CNamed* object, CNameTag type);
        static void _removeNamed(CNamed* object);
        static bool _clearName(CNamed* object);
        static void _reload(CNamed* object);

    private:
        static void _loadNamed(std::uint32_t name);
    };
} // namespace Orvane::Engine
