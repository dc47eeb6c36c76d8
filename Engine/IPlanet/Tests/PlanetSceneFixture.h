#pragma once

#include "IPlanet/Planets/CPlanet.h"
#include "IPlanet/Planets/CPlanetManager.h"
#include "IPlanet/Planets/CPlanetSurface.h"

#include "IKernel/Entities/CEntityManager.h"
#include "IKernel/Resources/Images/CImageManager.h"
#include "ISceneGraph/CResourceManager.h"
#include "ISceneGraph/CScene.h"
#include "ISceneGraph/Nodes/CPerspectiveCamera.h"

#include <gtest/gtest.h>

#include <memory>

namespace Orvane::Engine::Testing
{
    // A scene without a renderer and its planet manager: planets and surfaces without terrain.
    class PlanetSceneFixture : public ::testing::Test
    {
    protected:
        void TearDown() override
        {
            m_camera = nullptr;
            m_manager = nullptr;
        }

        // A surface without faces, registered with the manager.
        CRefPtr<CPlanetSurface> facelessSurface(const char* name, SPlanetSurfaceDesc desc = SPlanetSurfaceDesc())
        {
            desc.m_createFaces = false;
            return m_manager->createSurface(CNameTag(name), desc);
        }

        CRefPtr<CPerspectiveCamera> camera(const SVec3DD& position)
        {
            if (!m_camera)
            {
                m_camera = m_scene->getResourceManager()->createPerspectiveCamera(CNameTag());
            }
            m_camera->setPosition(position);
            return m_camera;
        }

        // Ring field maps make their images through the image manager a kernel install would give.
        std::unique_ptr<CImageManager> m_images{CImageManager::getInstance() == nullptr ? new CImageManager() : nullptr};
        CEntityManager m_entities{1};
        CRefPtr<CScene> m_scene = CRefPtr<CScene>::adopt(new CScene(CNameTag(), nullptr, &m_entities));
        CRefPtr<CPlanetManager> m_manager =
            CRefPtr<CPlanetManager>::adopt(new CPlanetManager(m_scene.get(), nullptr, false));
        CRefPtr<CPerspectiveCamera> m_camera;
    };
} // namespace Orvane::Engine::Testing
