#pragma once

#include "IKernel/Patterns/CManaged.h"
#include "IKernel/Patterns/CRefPtr.h"
#include "IKernel/Types/CNameTag.h"

namespace Orvane::Engine
{
    class CParticleBehavior;

    // Makes behaviours: by class name while an emitter is read from XML, or through one typed create per
    // behaviour constructor for effects built in code. Each particle system owns one; it keeps nothing, so
    // behaviours from any factory are interchangeable. Every create returns the caller's new reference.
    class CParticleBehaviorFactory : public CManaged
    {
    public:
        CParticleBehaviorFactory();
        ~CParticleBehaviorFactory() override;

        // A behaviour of the class whose name equals the text exactly (case and blanks count), made with
        // that class's default arguments; none for a null or unknown name.
        virtual CRefPtr<CParticleBehavior> create(CNameTag name, const char* className);
    };
} // namespace Orvane::Engine
