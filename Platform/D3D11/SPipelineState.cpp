#include "Platform/D3D11/SPipelineState.h"

#include "Platform/D3D11/CBuffer.h"
#include "Platform/D3D11/CStateObjects.h"
#include "Platform/D3D11/CViews.h"

namespace Orvane::D3D11
{
    SPipelineState::SPipelineState() = default;
    SPipelineState::~SPipelineState() = default;
    SPipelineState::SPipelineState(const SPipelineState&) = default;
    SPipelineState& SPipelineState::operator=(const SPipelineState&) = default;

    void SPipelineState::clear()
    {
        *this = SPipelineState();
    }
} // namespace Orvane::D3D11
