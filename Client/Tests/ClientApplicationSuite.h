#pragma once
// A client whose application holds the suite's shared Direct3D 11 renderer and a scene of its own, without a
// window, with the game data folder as "$Dev"; and the pixel projection (y down) the HUD's passes draw in.

#include "Client/CClient.h"
#include "Client/GUI/CClientTradeRoute.h"
#include "Client/GUI/CHUDPipe.h"
#include "Client/GUI/Radars/CClientFrontBackRadar.h"
#include "Client/GUI/Radars/CClientSphericalRadar.h"
#include "Client/SLoginParameters.h"
#include "Client/Tests/GameDataAssets.h"
#include "IEngine/CApplication.h"
#include "IKernel/Entities/CEntityManager.h"
#include "IKernel/Patterns/CNameManager.h"
#include "IKernel/Resources/Images/C2DImage.h"
#include "IKernel/System/CFileUtils.h"
#include "IKernel/Tests/TempFolder.h"
#include "IRenderer/3DRenderer/CTextureDataView.h"
#include "IRenderer/3DRenderer/CTextureManager.h"
#include "ISceneGraph/CScene.h"
#include "ISceneGraph/Tests/SharedDeviceSuite.h"
#include "OrvaneTestPaths.h"

#include <cstdint>
#include <string>
#include <vector>

namespace Orvane::Engine::Testing
{
    // A client whose application holds the renderer and a scene of its own, with the game data folder as "$Dev".
    struct SClientApplication
    {
        void start(C3DRenderer* renderer, const CTempFolder& folder, CEntityManager& entities)
        {
            CFileUtils::setAlias("Dev", CString(ORVANE_SOURCE_DIR "/Data/Dev"));
            m_scene = CRefPtr<CScene>::adopt(new CScene(CNameTag(), renderer, &entities));
            m_client = CRefPtr<CClient>::adopt(new CClient(SLoginParameters(), CString((folder / "none.xml").c_str())));
            m_application = CRefPtr<CApplication>::adopt(new CApplication(m_client.get()));
            m_application->m_isMainApplication = false;
            m_application->m_renderer = CRefPtr<C3DRenderer>(renderer);
            m_application->m_scene = m_scene;
            m_client->m_application = m_application.get();
        }

        // After the objects made with the client.
        void stop()
        {
            m_client->m_application = nullptr;
            m_application->m_scene = nullptr;
            m_application->m_renderer = nullptr;
            m_application->m_stringTable = nullptr;
            m_application->shutdown();
            m_application = nullptr;
            m_client = nullptr;
            m_scene = nullptr;
            CFileUtils::removeAlias("Dev");
        }

        CRefPtr<CScene> m_scene;
        CRefPtr<CClient> m_client;
        CRefPtr<CApplication> m_application;
    };

    class CClientApplicationSuiteTest : public CSharedDeviceSuiteTest
    {
    protected:
        // A texture's texels with its mip chain, under the texture's name.
        struct SKeptTexels
        {
            std::string m_name;
            std::uint32_t m_width = 0;
            std::uint32_t m_height = 0;
            std::uint32_t m_format = 0;
            std::uint32_t m_mips = 1;
            std::vector<std::uint8_t> m_texels;
        };

        static std::vector<SKeptTexels>& keptHUDTexels()
        {
            static std::vector<SKeptTexels> kept;
            return kept;
        }

        void SetUp() override
        {
            CSharedDeviceSuiteTest::SetUp();
            SClientApplication made;
            made.start(sharedRenderer(), m_folder, m_entities);
            m_scene = std::move(made.m_scene);
            m_client = std::move(made.m_client);
            m_application = std::move(made.m_application);
        }

        // After the test's own objects made with the client.
        void TearDown() override
        {
            SClientApplication made{m_scene, m_client, m_application};
            m_scene = nullptr;
            m_client = nullptr;
            m_application = nullptr;
            made.stop();
            CSharedDeviceSuiteTest::TearDown();
        }

        // A HUD pipe of the client. The textures it loads from files and the trade routes' template stay for the suite: the icon atlas's mip
        // chain was most of a HUD test's set-up. Their texels stay for the process too, since each suite has a
        // renderer of its own: a later suite makes them from the bytes the first one read back (mip chains
        // included) instead of decoding the files and making the chains again.
        static CRefPtr<CHUDPipe> makeHUDPipe(CClient* client)
        {
            CTextureManager* textures = sharedRenderer()->getTextureManager();
            for (const SKeptTexels& kept : keptHUDTexels())
            {
                const CNameTag name(CString(kept.m_name.c_str()));
                if (CNameManager::findLoaded(name) != nullptr)
                {
                    continue;
                }
                auto image = CRefPtr<C2DImage>::adopt(new C2DImage(CNameTag(), kept.m_width, kept.m_height,
                                                                   kept.m_format, kept.m_texels.data(), kept.m_mips, 1));
                keepForSuite(textures
                                 ->createTexture2DFromImage(name, image.get(), TTextureUsage::Static, 0, kept.m_mips > 1)
                                 .get());
            }
            // The client's start registers the game data's materials, among them the trade routes' template
            // that the pipe looks up; a test that made a template of its own keeps it.
            const bool shippedTemplate = !CNameManager::hasEntry(CNameTag(CClientTradeRoute::C_MATERIAL_NAME)) &&
                                         registerGameDataMaterials();
            auto pipe = CRefPtr<CHUDPipe>::adopt(new CHUDPipe(client));
            if (shippedTemplate)
            {
                keepForSuite(pipe->m_tradeRoute->m_matInst.get());
            }
            for (CTexture* texture :
                 {pipe->m_frontBackRadar->getDiscTexture(), pipe->m_sphericalRadar->getDiscTexture(),
                  pipe->m_sphericalRadar->getBackdropTexture()})
            {
                keepForSuite(texture);
            }
            const bool first = keptHUDTexels().empty();
            for (CTexture* texture :
                 {pipe->m_shipHudTexture.get(), pipe->m_iconTexture.get(), pipe->m_keyboardMappingsTexture.get(),
                  pipe->m_hudHelpTexture.get(), pipe->m_bloodFrameTexture.get(), pipe->m_titleLogoTexture.get(),
                  pipe->m_noiseTexture.get()})
            {
                keepForSuite(texture);
                CRefPtr<C2DImage> image;
                if (first && texture != nullptr &&
                    (image = textures->createTextureDataView(CNameTag(), STextureDataViewDesc(), texture)->read()))
                {
                    const auto* texels = image->getPixels();
                    keptHUDTexels().push_back({texture->getName().getString().getBuffer(), image->getWidth(),
                                               image->getHeight(), image->getFormat(), image->getMipCount(),
                                               std::vector<std::uint8_t>(texels, texels + image->getDataSize())});
                }
            }
            return pipe;
        }

        // Screen pixels over the viewport of the size to clip space, with identity world and view.
        static void setPixelProjection(std::uint32_t width, std::uint32_t height)
        {
            C3DRenderer* renderer = sharedRenderer();
            renderer->setViewport(SViewport(static_cast<float>(width), static_cast<float>(height)));
            SMatrix44F projection;
            projection(0, 0) = 2.0f / static_cast<float>(width);
            projection(1, 1) = -2.0f / static_cast<float>(height);
            projection(3, 0) = -1.0f;
            projection(3, 1) = 1.0f;
            renderer->setWorldMatrix(SMatrix44F());
            renderer->setViewMatrix(SMatrix44F());
            renderer->setProjectionMatrix(projection);
        }

        CTempFolder m_folder;
        CEntityManager m_entities{1};
        CRefPtr<CScene> m_scene;
        CRefPtr<CClient> m_client;
        CRefPtr<CApplication> m_application;
    };
} // namespace Orvane::Engine::Testing
