/*
 * Supplies hooks that do nothing, so a component overrides just the ones it needs.
 */
#include "IKernel/Entities/CComponent.h"

namespace Orvane::Engine
{
    void CComponent::update(float) {}

    void CComponent::onAttach(CEntity*) {}

    void CComponent::onDetach(CEntity*) {}

    void CComponent::onNotify(std::uint32_t, std::uint64_t) {}
} // namespace Orvane::Engine
