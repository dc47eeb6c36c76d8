#pragma once

#include "IKernel/Types/CNameTag.h"
#include "IKernel/Types/CString.h"

#include <cstdint>

namespace Orvane::Engine
{
    // A layer texture reference "name:index" names a slice of a texture array; the last ':' splits, so
    // names may hold colons. Answers the slice (atoi of the text after the colon) and sets name. A name
    // before a colon must be registered with the name manager, else CInvalidDataException; a reference
    // without a colon is the whole name, slice 0, unchecked.
    std::uint32_t parseTextureReference(const CString& reference, CNameTag& name);
} // namespace Orvane::Engine
