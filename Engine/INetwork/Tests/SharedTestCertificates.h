#pragma once

#include "CTestCertificates.h"

namespace Orvane::Engine::Testing
{
    // One set of test certificates for the process: making them costs a tenth of a second, and no test changes
    // them. The folder goes when the process ends.
    inline const Orvane::Testing::CTestCertificates& sharedTestCertificates()
    {
        static const Orvane::Testing::CTestCertificates certificates;
        return certificates;
    }
} // namespace Orvane::Engine::Testing
