/*
 * Builds a material in memory from lists of parameter names and reads single values back from an
 * instance of it. makeUserMaterial puts the parameters into one target and registers it under 2,
 * the number userParameter asks an instance for, so the two functions must agree on it. The value
 * type stored with each parameter tells the reader how many floats to copy.
 */
#pragma once
// A compiled material with user parameters only, to read back what the game sets on material instances.

#include "IKernel/Maths/3D/SVec4DF.h"
#include "IKernel/Patterns/CRefPtr.h"
#include "IKernel/Types/CString.h"
#include "IRenderer/3DRenderer/Materials/CCompiledMaterial.h"
#include "IRenderer/3DRenderer/Materials/CCompiledMaterialInstance.h"
#include "IRenderer/3DRenderer/Materials/CCompiledMaterialInstanceTarget.h"
#include "IRenderer/3DRenderer/Materials/CCompiledMaterialParameterUser.h"
#include "IRenderer/3DRenderer/Materials/CCompiledMaterialTarget.h"

#include <cstring>
#include <initializer_list>
#include <limits>
#include <memory>

namespace Orvane::Engine::Testing
{
    // Value types of user parameters.
    constexpr int C_USER_FLOAT = 7;
    constexpr int C_USER_VECTOR4 = 2;

    // A material of shader model 2 whose user parameters are the floats and four-float vectors named, all 0.
    inline CRefPtr<CCompiledMaterial> makeUserMaterial(C3DRenderer* renderer, const char* name,
                                                       std::initializer_list<const char*> floats,
                                                       std::initializer_list<const char*> vectors)
    {
        auto material = CRefPtr<CCompiledMaterial>::adopt(new CCompiledMaterial(CNameTag(name), renderer));
        auto target = CRefPtr<CCompiledMaterialTarget>::adopt(new CCompiledMaterialTarget(renderer, 2));
        // Long enough for the vector type, so floats and vectors can share it as their initial
        // value.
        const float zeros[4] = {0.0f, 0.0f, 0.0f, 0.0f};
        for (const char* parameter : floats)
        {
            target->_addParameter(std::make_unique<CCompiledMaterialParameterUser>(target.get(), CString(parameter), 0,
                                                                                   0, 2, C_USER_FLOAT, zeros, 1),
                                  CCompiledMaterialTarget::TList::User);
        }
        for (const char* parameter : vectors)
        {
            target->_addParameter(std::make_unique<CCompiledMaterialParameterUser>(target.get(), CString(parameter), 0,
                                                                                   0, 2, C_USER_VECTOR4, zeros, 1),
                                  CCompiledMaterialTarget::TList::User);
        }
        material->setTarget(2, target.get());
        return material;
    }

    // The instance's value of a user parameter (a float in x); NaN everywhere when it has none.
    inline SVec4DF userParameter(CCompiledMaterialInstance& instance, const char* name)
    {
        // NaN equals nothing, not even itself, so an equality check on a missing parameter fails
        // instead of passing on a plausible 0.
        const float nan = std::numeric_limits<float>::quiet_NaN();
        CCompiledMaterialInstanceTarget* target = instance.getTarget(2);
        // Lookup goes by the hash of the name. The cast also yields null for a parameter of
        // another class.
        auto* parameter =
            target != nullptr
                ? dynamic_cast<CCompiledMaterialParameterUser*>(target->findParameter(CString(name).getHash()))
                : nullptr;
        if (parameter == nullptr)
        {
            return SVec4DF(nan, nan, nan, nan);
        }
        float values[4] = {0.0f, 0.0f, 0.0f, 0.0f};
        // A float copies 4 bytes and leaves the other entries 0, so 0.5 comes back as (0.5, 0, 0,
        // 0); any other type copies all 16 bytes.
        std::memcpy(values, parameter->getValue(),
                    parameter->getValueType() == C_USER_FLOAT ? sizeof(float) : sizeof(values));
        return SVec4DF(values[0], values[1], values[2], values[3]);
    }
} // namespace Orvane::Engine::Testing
