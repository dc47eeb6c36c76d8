/*
 * Checks queue types, initial pipelines and bind points before back-end work depends on them, and
 * raises an exception for values outside the accepted enumerators.
 */
#include "IRenderer/3DRenderer/Device/CDeviceCommands.h"

#include "IKernel/Debugging/CException.h"

namespace Orvane::Engine
{
    // The public call filters the queue type, then hands over to the back end's _waitForIdle; type
    // 1, for example, matches no case and throws.
    void CDeviceCommandQueue::waitForIdle()
    {
        switch (static_cast<TDeviceQueueType>(m_desc.type))
        {
        case TDeviceQueueType::Graphics:
        case TDeviceQueueType::Compute:
        case TDeviceQueueType::Copy:
            _waitForIdle();
            return;
        }
        ORVANE_RAISE(CInvalidOperationException, "Only graphics, compute, and copy queues can wait for idle.");
    }

    CDeviceCommandList::CDeviceCommandList(CRenderingDevice* device, std::uint32_t type, IDevicePipeline* initialPipeline)
        : CDeviceObject(device), m_type(type), m_initialPipeline(initialPipeline)
    {
        if (initialPipeline != nullptr)
        {
            const TDevicePipelineType pipelineType = initialPipeline->getPipelineType();
            if (pipelineType != TDevicePipelineType::Graphics && pipelineType != TDevicePipelineType::Compute)
            {
                ORVANE_RAISE(CInvalidDataException, "Unrecognized device pipeline type.\n");
            }
            // The pipeline is held as a bare interface pointer, so this reference to its owner is
            // what keeps it alive as long as the list.
            m_initialPipelineOwner = initialPipeline->getOwner();
        }
    }

    void CDeviceCommandList::checkBindPoint(TPipelineBindPoint bindPoint)
    {
        if (bindPoint != TPipelineBindPoint::Graphics && bindPoint != TPipelineBindPoint::Compute)
        {
            ORVANE_RAISE(CInvalidArgumentException, "Invalid pipeline bind point.");
        }
    }
} // namespace Orvane::Engine
