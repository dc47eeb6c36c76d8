#pragma once

#include "IKernel/Patterns/CRefPtr.h"
#include "IKernel/Patterns/CReferenced.h"
#include "IKernel/Types/CString.h"

namespace Orvane::Engine
{
    // A font family by face name; the text layout may attach the font object it resolves to.
    class CFontFamily : public CReferenced
    {
    public:
        explicit CFontFamily(const CString& familyName) : m_familyName(familyName) {}

        CRefPtr<CReferenced> m_fontObject;
        CString m_familyName;
    };
} // namespace Orvane::Engine
