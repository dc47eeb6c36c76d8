#pragma once

namespace Orvane::Engine
{
    // A number per class of the dependency-property GUI (0 for a plain dependency object).
    class IKnownUIType
    {
    public:
        virtual ~IKnownUIType() = default;
        virtual int getKnownUIType() const = 0;
    };
} // namespace Orvane::Engine
