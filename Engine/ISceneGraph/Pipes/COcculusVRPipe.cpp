/*
 * Gates the children's prepare and render walks on m_enabled, tested anew in both, so a change in
 * between lets one through.
 */
#include "ISceneGraph/Pipes/COcculusVRPipe.h"

namespace Orvane::Engine
{
    void COcculusVRPipe::update(float) {}

    void COcculusVRPipe::prepare(CCamera* camera)
    {
        if (!m_enabled)
        {
            _prepareChildren(camera);
        }
    }

    void COcculusVRPipe::render(CCamera* camera)
    {
        if (!m_enabled)
        {
            _renderChildren(camera);
        }
    }
} // namespace Orvane::Engine
