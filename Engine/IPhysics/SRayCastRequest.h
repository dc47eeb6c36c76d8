#pragma once

#include "IKernel/Maths/3D/SVec3DD.h"
#include "IKernel/Patterns/CRefPtr.h"
#include "IKernel/Types/CArray.h"
#include "IPhysics/SContact.h"

#include <cstdint>

namespace Orvane::Engine
{
    class CPhysicsBody;
    struct SRayCastRequest;

    // Called at the step boundary with the request, its hit count and its hits (valid for the call only).
    using TRayCastFunction = void (*)(void* context, SRayCastRequest* request, std::uint32_t hitCount,
                                      CArray<SContact>* hits);

    struct SRayCastCallback
    {
        void* context = nullptr;
        TRayCastFunction function = nullptr;

        bool isValid() const { return context != nullptr && function != nullptr; }
    };

    // One queued ray cast.
    struct SRayCastRequest
    {
        void* userData = nullptr;
        SVec3DD origin = SVec3DD(0.0, 0.0, 0.0);
        SVec3DD direction = SVec3DD(0.0, 0.0, 0.0);
        // Owned copy of the caller's list, each body with a reference of its own; may be null.
        CArray<CRefPtr<CPhysicsBody>>* exclusionList = nullptr;
        TRayCastMode mode = TRayCastMode::All;
        double length = 0.0;
        void* callbackContext = nullptr;
        TRayCastFunction callbackFunction = nullptr;
        std::uint32_t mask = 0;
    };
} // namespace Orvane::Engine
