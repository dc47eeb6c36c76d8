#pragma once

#include "IKernel/Patterns/CNameManager.h"
#include "IKernel/Patterns/CNamed.h"
#include "IKernel/Patterns/CRefPtr.h"
#include "IKernel/Types/CNameTag.h"
#include "IKernel/Types/CString.h"

// The object registered under the name, loaded on demand, when it is a T; else null.
template <typename T> Orvane::Engine::CRefPtr<T> findNamedAs(const Orvane::Engine::CString& name)
{
    Orvane::Engine::CRefPtr<Orvane::Engine::CNamed> found =
        Orvane::Engine::CNameManager::findNamed(Orvane::Engine::CNameTag(name));
    return Orvane::Engine::CRefPtr<T>(dynamic_cast<T*>(found.get()));
}
