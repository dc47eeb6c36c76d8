#pragma once

#include "IKernel/Maths/3D/SVec3DF.h"

namespace Orvane::Engine
{
    // A light spectrum as a fixed number of float samples, reduced to CIE XYZ tristimulus values.
    class CSpectrum
    {
    public:
        virtual ~CSpectrum() = default;

        virtual void toXYZ(SVec3DF& xyz) const = 0;
        virtual SVec3DF getXYZ() const;
        virtual const float* getSamples() const = 0;
        virtual float* getSamples() = 0;
        virtual int getNumSamples() const = 0;
        // The Y tristimulus value.
        virtual float getLuminance() const = 0;
    };
}
