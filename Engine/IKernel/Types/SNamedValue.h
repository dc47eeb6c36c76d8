#pragma once

#include "IKernel/Types/CArray.h"
#include "IKernel/Types/CString.h"

namespace Orvane::Engine
{
    // A named string value, such as a shader's preprocessor definition.
    struct SNamedValue
    {
        CString name;
        CString value;
    };

    // Gives the entry of that name (exact bytes, case counts) the value, or appends a new entry. A null
    // name matches only entries made with a null name. Entries are heap objects the list's holder frees.
    void setNamedValue(CArray<SNamedValue*>& list, const char* name, const CString& value);
}
