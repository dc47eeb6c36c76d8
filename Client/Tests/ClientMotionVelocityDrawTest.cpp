// The velocity the standard rendering pipe writes for its motion blur, read back: a camera that does not turn,
// far from the origin, with a shipped ship ahead, shows no motion from its first frame on, also when the camera
// and the ship move together.
#include "Client/Tests/GameDataAssets.h"
#include "IKernel/System/CFileUtils.h"
#include "IRenderer/3DRenderer/Meshes/CStaticMesh.h"
#include "IRenderer/3DRenderer/Meshes/CStaticMeshInstance.h"
#include "ISceneGraph/CResourceManager.h"
#include "ISceneGraph/Nodes/CObject.h"
#include "ISceneGraph/Nodes/CPerspectiveCamera.h"
#include "ISceneGraph/Pipes/CPipeManager.h"
#include "ISceneGraph/Pipes/CStandardRenderingPipe.h"
#include "ISceneGraph/Tests/SharedDeviceSceneTest.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

using namespace Orvane::Engine;
using namespace Orvane::Engine::Testing;

namespace
{
    // Side of the square back buffer. largestVelocity also takes it as the side of the velocity
    // target when it works out the channel count, so the two sizes have to agree.
    constexpr std::uint32_t C_VIEW = 256;

    // Sets up one camera, one standard pipe and the game's assets. A test places nodes, calls
    // frame and then reads the velocity target back through largestVelocity, which sees just the
    // latest frame.
    class ClientMotionVelocityDrawTest : public CSharedDeviceSceneTest
    {
    protected:
        void SetUp() override
        {
            CSharedDeviceSceneTest::SetUp();
            startRenderer(shippedDepthMode());
            setBackBuffer(C_VIEW, C_VIEW);
            m_camera = m_scene->getResourceManager()->createPerspectiveCamera(CNameTag("VelocityEye"));
            m_camera->setAspectRatio(1.0f);
            // Distances are in kilometres, as the ship's 0.03 for 30 m shows: the near plane lies
            // at 1 m and the far plane at 10 km.
            m_camera->setNearPlane(0.001f);
            m_camera->setFarPlane(10.0f);
            m_camera->m_useAutoExposure = false;
            m_scene->setCamera(m_camera.get());
            m_scene->getPipeManager()->createStandardRenderingPipe(m_pipe, CNameTag("VelocityRendering"),
                                                                   CString("VelocityNoConfig.xml"));
            ASSERT_NE(m_pipe, nullptr) << testLog();
            CFileUtils::setAlias("Dev", CString(ORVANE_SOURCE_DIR "/Data/Dev"));
            ASSERT_TRUE(registerGameDataMaterials());
            // Holding these references keeps the loaded assets alive while the test looks its mesh
            // up by name.
            m_assets = readGameDataAssets(m_renderer.get(), m_scene.get());
            ASSERT_FALSE(m_assets.empty());
        }

        void TearDown() override
        {
            // Assets, pipe and camera are released before the base class tears down, while the
            // renderer and scene they were made with still exist.
            m_assets.clear();
            CFileUtils::removeAlias("Dev");
            m_pipe = nullptr;
            m_camera = nullptr;
            CSharedDeviceSceneTest::TearDown();
        }

        void frame(float dt)
        {
            m_scene->applyQueuedTreeChanges();
            m_scene->update(dt);
            m_pipe->update(dt);
            m_pipe->prepare(m_camera.get());
            // The depth clear value follows the depth mode, 0 in mode 3 and 1 in the others, and
            // has to be set before the pipe draws.
            m_renderer->clear(true, true, false, SColorF(0.0f, 0.0f, 0.0f, 1.0f),
                              m_renderer->getDepthMode() == 3 ? 0.0f : 1.0f);
            m_pipe->render(m_camera.get());
            m_renderer->bindDefaultRenderTargets();
        }

        // The largest velocity of the frame, in texture units per frame, decoded as the motion blur does.
        float largestVelocity()
        {
            const std::vector<float> texels = floats(m_pipe->getVelocityTarget()->getTexture());
            // Derived from the read-back size, so the target may have more than two channels; the
            // loop reads the first two.
            const std::size_t channels = texels.size() / (C_VIEW * C_VIEW);
            float largest = 0.0f;
            for (std::size_t i = 0; i < C_VIEW * C_VIEW; ++i)
            {
                const float* texel = &texels[i * channels];
                // Nothing written reads as no motion.
                if (texel[0] == 0.0f && texel[1] == 0.0f)
                {
                    // Decoding a 0 would give -1, squared 1, a motion across the whole texture.
                    continue;
                }
                for (std::size_t c = 0; c < 2; ++c)
                {
                    // The stored value is centred on 0.5 and squared after scaling, which also
                    // drops the sign: 0.55 gives 0.1 and so a velocity of 0.01. Each axis counts
                    // by itself, not the length of both.
                    const float v = texel[c] * 2.0f - 1.0f;
                    largest = std::max(largest, v * v);
                }
            }
            return largest;
        }

        CRefPtr<CPerspectiveCamera> m_camera;
        CRefPtr<CStandardRenderingPipe> m_pipe;
        std::vector<CRefPtr<CNamed>> m_assets;
    };
} // namespace

TEST_F(ClientMotionVelocityDrawTest, AStillCameraWritesNoMotionFromItsFirstFrameOn)
{
    // At 1490 km neighbouring floats lie about 0.12 m apart, some 0.4% of the distance to the
    // ship, so rounding positions to float could show up as motion.
    const SVec3DD eye(0.3, 0.006, -1490.02);
    const SQuaternionF turn = SQuaternionF(0.3f, 0.6f, -0.2f, 0.7f).normalized();
    m_camera->setPosition(eye);
    m_camera->setOrientation(turn);
    m_camera->updateTransform();
    auto* mesh = dynamic_cast<CStaticMesh*>(CNameManager::findNamed(CNameTag("Ships/Fighter")).get());
    ASSERT_NE(mesh, nullptr);
    CRefPtr<CStaticMeshInstance> meshInstance = mesh->createInstance();
    CRefPtr<CObject> ship =
        m_scene->getResourceManager()->createObject(meshInstance.get(), CNameTag::fromID(CNameTag::UnnamedID));
    // 30 m ahead: the 10 m ship covers the middle of the view.
    ship->setPosition(eye + SVec3DD(turn.toMatrix().getRowXYZ(2)).scaled(0.03));
    m_scene->getRootNode()->addChild(ship.get());
    ship->updateTransform();

    // A tenth of a texel per frame at most.
    const float still = 0.1f / static_cast<float>(C_VIEW);
    // About 55 m per frame, more than the distance to the ship. Both get the same step, so their
    // relative position stays put.
    const SVec3DD drift(0.02, -0.01, 0.05);
    for (int f = 0; f < 4; ++f)
    {
        SCOPED_TRACE(f);
        // Frames 0 and 1 stand still, covering the first frame, which has no predecessor, and the
        // one after it. Frames 2 and 3 move.
        if (f >= 2)
        {
            m_camera->setPosition(m_camera->getPosition() + drift);
            m_camera->updateTransform();
            ship->setPosition(ship->getPosition() + drift);
            ship->updateTransform();
        }
        frame(1.0f / 60.0f);
        EXPECT_LT(largestVelocity(), still);
    }
    m_scene->getRootNode()->removeChild(ship.get());
}
