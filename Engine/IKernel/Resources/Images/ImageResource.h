#pragma once

#include "IKernel/Patterns/CNameManager.h"

#include <cstdint>

namespace Orvane::Engine
{
    class CManaged;
    class CNamed;
    class CReferenced;

    // The steps of the "Image" resource type, registered with the name manager under CNameTag("Image").
    // The source of an entry is its CResourceLocation.

    // Reads the image from the source's stream and hands it to the process-wide image manager when there is
    // one. Returns the image (one reference for the name manager) or null.
    CManaged* createImageResource(CReferenced* source, std::uint32_t name, void* owner, void* userData,
                                  std::uint64_t result);
    // Reloads a 2D image in place from its own location, or from the source when it has none.
    void reloadImageResource(CReferenced* source, CNamed* object, void* owner, void* userData);
    // Deletes the object; shared by the resource types whose objects need nothing more.
    void destroyResourceObject(CManaged* object, void* owner, void* userData);

    // The record to register: no load step of its own, created right after loading on any thread.
    SNamedTypeCallbacks getImageResourceCallbacks();
} // namespace Orvane::Engine
