#pragma once

#include "IEngine/CApplication.h"
#include "ISceneGraph/Nodes/CCamera.h"

// The application's camera with its transform brought up to date when it was marked dirty; null without one.
inline Orvane::Engine::CCamera* refreshedCamera(Orvane::Engine::CApplication* application)
{
    Orvane::Engine::CCamera* camera = application != nullptr ? application->m_camera.get() : nullptr;
    if (camera != nullptr && camera->isTransformDirty())
    {
        camera->updateTransform();
    }
    return camera;
}
