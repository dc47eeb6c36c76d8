#pragma once

#include "IKernel/Debugging/CException.h"

namespace Orvane::Engine
{
    // A failure of the Direct3D 11 runtime; what() answers a fixed text, the message says what failed.
    class CDX11Exception : public CException
    {
    public:
        CDX11Exception(const CString& message, const char* sourceFile, int line) : CException(message, sourceFile, line)
        {
        }

        virtual const char* what() const;
    };
} // namespace Orvane::Engine
