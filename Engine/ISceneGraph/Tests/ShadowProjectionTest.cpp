/*
 * Checks the cascade fitting and shadow matrices of CShadowProjection, and cubeFaceViewMatrix,
 * against geometry the tests work out for themselves. The fixture holds a scene on a recording
 * renderer and one perspective view camera. A test makes a light, lets fitCascades place its
 * cascade cameras or puts a shadow camera in by hand, then reads what the call left on the light.
 * Cameras must be in place before updateShadowMatrices runs, because the matrices are built from
 * them. A shadow matrix takes points relative to the view camera's position, not world positions.
 */
#include "IKernel/Debugging/CException.h"
#include "IKernel/Entities/CEntityManager.h"
#include "IKernel/Patterns/CNameManager.h"
#include "IRenderer/TestSupport/CRecordingRenderer.h"
#include "ISceneGraph/CResourceManager.h"
#include "ISceneGraph/CScene.h"
#include "ISceneGraph/Nodes/CInfiniteLight.h"
#include "ISceneGraph/Nodes/COrthoCamera.h"
#include "ISceneGraph/Nodes/CPerspectiveCamera.h"
#include "ISceneGraph/Nodes/CPointLight.h"
#include "ISceneGraph/Nodes/CSpotLight.h"
#include "ISceneGraph/Pipes/CShadowProjection.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

using namespace Orvane::Engine;

namespace
{
    // The eye stands off the origin and is turned about two axes, so a lost translation or a
    // swapped axis changes the expected numbers instead of cancelling out.
    class ShadowProjectionTest : public ::testing::Test
    {
    protected:
        ShadowProjectionTest()
        {
            CNameManager::install();
            m_renderer = new Testing::CRecordingRenderer();
            m_renderer->init();
            m_scene = CRefPtr<CScene>::adopt(new CScene(CNameTag(), m_renderer, &m_entities));
            m_view = resources()->createPerspectiveCamera(CNameTag("Eye"));
            m_view->setPosition(SVec3DD(10.0, 5.0, -3.0));
            m_view->setOrientation(SQuaternionF(SMatrix44F::rotationY(0.4f) * SMatrix44F::rotationX(0.2f)));
            m_view->setFieldOfView(1.0f);
            m_view->setAspectRatio(1.5f);
            m_view->setNearPlane(0.0001f);
            m_view->setFarPlane(10.0f);
        }
        ~ShadowProjectionTest() override
        {
            // The scene was given raw pointers to the renderer and to m_entities, so it goes
            // before either of them: the renderer is released by hand below, and m_entities is
            // destroyed after this body ends. The name manager goes last because the nodes carry
            // name tags.
            m_view = nullptr;
            m_scene = nullptr;
            m_renderer->release();
            CNameManager::uninstall();
        }

        CResourceManager* resources() const { return m_scene->getResourceManager(); }

        // The direction is not of unit length (sqrt(0.09 + 1 + 0.04) is about 1.063), so a test
        // that measures distances along the light must normalise it first.
        CRefPtr<CInfiniteLight> sun()
        {
            auto light = CRefPtr<CInfiniteLight>::adopt(
                new CInfiniteLight(CNameTag("Sun"), m_scene.get(), SVec3DF(0.3f, -1.0f, 0.2f), 4));
            // An infinite light keeps the direction it shines along in its position.
            light->setPosition(SVec3DD(0.3, -1.0, 0.2));
            light->setShadowMode(1);
            return light;
        }

        // The cascade's slice of the view frustum must lie inside the camera's extents with the margin
        // to spare, its deepest corner on the far plane and the near plane a tenth of its depth before it.
        // The culling camera's orientation is a float quaternion seen from 2000 away: a looser tolerance.
        void expectFitted(COrthoCamera* camera, double nearDepth, double farDepth, double margin,
                          bool checkNear = true, double eps = 1e-6)
        {
            // The first four corners are the near end of the slice and the last four the far end,
            // in world space. With a near depth of 0 the near four all fall on the eye.
            SVec3DD corners[8];
            m_view->getFrustum()->genQuad(nearDepth, corners);
            m_view->getFrustum()->genQuad(farDepth, corners + 4);
            // Both bounds start beyond any real corner, so the first corner replaces them.
            SVec3DD low(1e30, 1e30, 1e30);
            SVec3DD high(-1e30, -1e30, -1e30);
            const SMatrix44D& view = camera->getViewMatrix();
            for (const SVec3DD& corner : corners)
            {
                const SVec3DD p = view.transformPoint(corner);
                low = SVec3DD(std::min(low.x, p.x), std::min(low.y, p.y), std::min(low.z, p.z));
                high = SVec3DD(std::max(high.x, p.x), std::max(high.y, p.y), std::max(high.z, p.z));
            }
            // Only the four sides get the margin; the depth range below does not.
            EXPECT_NEAR(camera->getLeft(), low.x - margin, eps);
            EXPECT_NEAR(camera->getRight(), high.x + margin, eps);
            EXPECT_NEAR(camera->getBottom(), low.y - margin, eps);
            EXPECT_NEAR(camera->getTop(), high.y + margin, eps);
            // The tolerance grows with the depth: for a culling camera about 2000 away it is 0.2,
            // for a render camera it stays 1e-4.
            EXPECT_NEAR(camera->getFarPlane(), high.z, 1e-4 * std::max(1.0, high.z));
            if (checkNear)
            {
                // A slice from z = 2 to z = 12 puts the near plane at 2 - 0.1 * 10 = 1. When the
                // tenth reaches behind the camera, the plane is held at 0.
                EXPECT_NEAR(camera->getNearPlane(), std::max(low.z - 0.1 * (high.z - low.z), 0.0), 1e-6);
            }
            EXPECT_FALSE(camera->isReversedDepth());
        }

        CEntityManager m_entities{1};
        Testing::CRecordingRenderer* m_renderer = nullptr;
        CRefPtr<CScene> m_scene;
        CRefPtr<CPerspectiveCamera> m_view;
    };
} // namespace

TEST_F(ShadowProjectionTest, CascadesFitTheirSlicesAndSitBehindTheEyeAlongTheLight)
{
    // The view camera's reversed depth must not carry over to the cascade cameras; expectFitted
    // checks that they are not reversed.
    m_view->setReversedDepth(true);
    CRefPtr<CInfiniteLight> light = sun();
    // All slots start false, so a true after the call was written by fitCascades.
    bool due[CInfiniteLight::CascadeSlots] = {};
    CShadowProjection::fitCascades(light.get(), m_view.get(), 0.0f, due);
    ASSERT_TRUE(due[0] && due[1]);
    EXPECT_FALSE(due[2]) << "only the used cascades are examined";

    const SVec3DD direction = SVec3DD(0.3, -1.0, 0.2).normalized();
    const SVec3DD eye(10.0, 5.0, -3.0);
    // Without ranges from the owner, each cascade begins where the one before it ends: 0 to 0.001,
    // then 0.001 to 0.004.
    const double ranges[2][2] = {{0.0, 0.001}, {0.001, 0.004}};
    for (std::uint32_t k = 0; k < 2; ++k)
    {
        SCOPED_TRACE(k);
        // The first index picks the kind of camera, 0 for rendering and 1 for culling; the second
        // picks the cascade.
        COrthoCamera* render = light->m_cascadeCameras[0][k].get();
        COrthoCamera* culling = light->m_cascadeCameras[1][k].get();
        ASSERT_NE(render, nullptr);
        ASSERT_NE(culling, nullptr);
        // The margin is a twentieth of the cascade's far range: 0.00005 for cascade 0 and 0.0002
        // for cascade 1.
        expectFitted(render, ranges[k][0], ranges[k][1], 0.05 * ranges[k][1]);
        // The culling camera shares the near plane, which so lies 2000 - far nearer the light.
        expectFitted(culling, ranges[k][0], ranges[k][1], 0.05 * ranges[k][1], false, 1e-4);
        EXPECT_EQ(culling->getNearPlane(), render->getNearPlane());
        // The render camera stands back from the eye, against the light, by the cascade's own far
        // range, so by 0.004 for cascade 1. The culling camera stands back 2000 whatever the
        // cascade.
        EXPECT_LT((render->getWorldPosition() - (eye - ranges[k][1] * direction)).length(), 1e-9);
        EXPECT_LT((culling->getWorldPosition() - (eye - 2000.0 * direction)).length(), 1e-9);
        // The cameras look along the light.
        EXPECT_LT((render->getViewMatrix().rotateVector(direction) - SVec3DD(0, 0, 1)).length(), 1e-6);

        CTexture* map = light->m_cascadeShadowMaps[k].get();
        ASSERT_NE(map, nullptr);
        EXPECT_EQ(map->getFormat(), 40u);
        EXPECT_EQ(map->getDesc().m_width, 1024u);
        EXPECT_EQ(map->getDesc().m_height, 1024u);
    }
    EXPECT_EQ(light->m_cascadeCameras[0][2].get(), nullptr);
}

// With ranges set by the owner the slices overlap: cascade 1 covers 0 to 0.3 and so encloses
// cascade 0, rather than starting at 0.1.
TEST_F(ShadowProjectionTest, CascadesWithOwnerRangesAllBeginAtTheEye)
{
    CRefPtr<CInfiniteLight> light = sun();
    const float distances[2] = {0.1f, 0.3f};
    light->setCascadeDistances(distances);
    bool due[CInfiniteLight::CascadeSlots] = {};
    CShadowProjection::fitCascades(light.get(), m_view.get(), 0.0f, due);
    for (std::uint32_t k = 0; k < 2; ++k)
    {
        SCOPED_TRACE(k);
        expectFitted(light->m_cascadeCameras[0][k].get(), 0.0, distances[k], 0.05 * distances[k]);
        // Both cascades carry the last distance here, so cascade 0 holds 0.3 too and not its own
        // 0.1.
        EXPECT_FLOAT_EQ(light->m_cascadeParameters[k].x, 0.3f);
    }
}

TEST_F(ShadowProjectionTest, CascadesAreDueWhenForcedTimedOrAskedForEverything)
{
    CRefPtr<CInfiniteLight> light = sun();
    bool due[CInfiniteLight::CascadeSlots] = {};
    // This call uses up the forced update from construction, so the steps below depend on the
    // timers and the scene's flag alone.
    CShadowProjection::fitCascades(light.get(), m_view.get(), 0.0f, due);
    ASSERT_TRUE(due[0] && due[1]) << "forced at construction";
    COrthoCamera* placed = light->m_cascadeCameras[0][0].get();

    const float interval = 1.0f / 120.0f;
    const float zero[2] = {0.0f, interval};
    light->setCascadeUpdateIntervals(zero);
    struct SStep
    {
        float frameTime;
        bool everything;
        bool due1;
        float timer1;
    };
    // The interval is about 0.00833. The first step brings timer 1 to 0.005, not yet due; the
    // second to 0.01, which is due and leaves the remainder 0.00167. The third adds 0.001. The
    // fourth is due only because everything is asked for, and the timer still counts on to 0.00367
    // instead of starting again.
    const SStep steps[] = {
        {0.005f, false, false, 0.005f},
        {0.005f, false, true, std::fmod(0.01f, interval)},
        {0.001f, false, false, std::fmod(0.01f, interval) + 0.001f},
        {0.001f, true, true, std::fmod(0.01f, interval) + 0.002f},
    };
    for (const SStep& step : steps)
    {
        SCOPED_TRACE(step.timer1);
        m_scene->m_updateEverythingNow = step.everything ? 1 : 0;
        // due is not cleared between steps, so fitCascades must also write false: slot 1 is still
        // true from the first call when step one expects false.
        CShadowProjection::fitCascades(light.get(), m_view.get(), step.frameTime, due);
        EXPECT_TRUE(due[0]) << "an interval of 0 redraws every frame";
        EXPECT_EQ(due[1], step.due1);
        EXPECT_NEAR(light->m_cascadeUpdate[1].x, step.timer1, 1e-6f);
    }
    EXPECT_EQ(light->m_cascadeCameras[0][0].get(), placed) << "cameras are made once";

    // With no frame time, the flag off and timer 1 well below its interval, the missing camera is
    // the only reason left for cascade 1 to be due.
    light->m_cascadeCameras[0][1] = nullptr;
    m_scene->m_updateEverythingNow = 0;
    CShadowProjection::fitCascades(light.get(), m_view.get(), 0.0f, due);
    EXPECT_TRUE(due[1]) << "a cascade without a camera is due";
}

TEST_F(ShadowProjectionTest, SpotProjectionIsLinearInDepthAndTheShadowMatrixReachesTextureSpace)
{
    const SMatrix44F p = CShadowProjection::linearDepthProjection(0.0001f, 0.05f, 0.8f, 1.0f);
    // Points are row vectors, so row 2 scales z and row 3 shifts it. Together they give (z - near)
    // / (far - near): 0 at 0.0001 and 1 at 0.05.
    EXPECT_FLOAT_EQ(p(2, 2), 1.0f / (0.05f - 0.0001f));
    EXPECT_FLOAT_EQ(p(3, 2), -0.0001f / 0.0499f);
    // Column 3 copies z into w, so the later divide by w gives x and y their perspective.
    EXPECT_FLOAT_EQ(p(2, 3), 1.0f);
    EXPECT_FLOAT_EQ(p(3, 3), 0.0f);
    // transformPoint does not divide by w, so z comes out as 0.0299 / 0.0499, about 0.599, and is
    // already linear.
    const SVec3DD clipDepth = SMatrix44D(p).transformPoint(SVec3DD(0.0, 0.0, 0.03));
    EXPECT_NEAR(clipDepth.z, (0.03 - 0.0001) / 0.0499, 1e-6);

    const SMatrix44F& bias = CShadowProjection::biasMatrix();
    // Clip x from -1 to 1 becomes u from 0 to 1. The minus sign flips y, as v runs downwards: y =
    // 1 gives v = 0. Depth passes through unchanged.
    const float rows[4][4] = {{0.5f, 0, 0, 0}, {0, -0.5f, 0, 0}, {0, 0, 1, 0}, {0.5f, 0.5f, 0, 1}};
    for (int r = 0; r < 4; ++r)
    {
        for (int c = 0; c < 4; ++c)
        {
            EXPECT_EQ(bias(r, c), rows[r][c]);
        }
    }

    // A spot light at (3, 1, 2) looking down -Y with a 0.8 cone; the view camera elsewhere.
    auto spot = CRefPtr<CSpotLight>::adopt(new CSpotLight(m_scene.get()));
    spot->setCastShadows(true);
    SLightShadowMap& shadow = spot->getShadowMap();
    CRefPtr<CPerspectiveCamera> camera = resources()->createPerspectiveCamera(CNameTag("SpotShadow"));
    camera->setPosition(SVec3DD(3.0, 1.0, 2.0));
    camera->setOrientation(SQuaternionF(SMatrix44F::rotationX(1.5707964f)));
    camera->setNearPlane(0.0001f);
    camera->setFarPlane(0.05f);
    camera->setFieldOfView(0.8f);
    shadow.m_camera = camera;
    // The camera and its projection must be stored before updateShadowMatrices, which fills the
    // ShadowMatrix slot read below.
    shadow.m_matrices[SLightShadowMap::Projection] = CShadowProjection::linearDepthProjection(*camera);
    CShadowProjection::updateShadowMatrices(spot.get(), m_view.get());

    // Points are handed over relative to the view camera; the light's forward axis is its local +z.
    const SMatrix44D axes(camera->getWorldOrientation().toMatrix());
    const SVec3DD forward = axes.getRow(2);
    const SVec3DD up = axes.getRow(1);
    // The cone is 0.8 across, so its edge lies tan(0.4), about 0.423, off the axis per unit of
    // depth.
    const double halfHeight = std::tan(0.4);
    struct SPoint
    {
        SVec3DD world;
        double u;
        double v;
    };
    const SVec3DD light(3.0, 1.0, 2.0);
    // At depth 0.03 the edge is about 0.0127 off the axis. The projection turns that into a clip y
    // of 0.03, the divide by w = 0.03 makes it 1, and the bias makes v = 0. The point below the
    // axis ends at v = 1 in the same way.
    const SPoint points[] = {
        {light + 0.03 * forward, 0.5, 0.5},
        {light + 0.03 * forward + (0.03 * halfHeight) * up, 0.5, 0.0},
        {light + 0.03 * forward - (0.03 * halfHeight) * up, 0.5, 1.0},
    };
    const SMatrix44D matrix(shadow.m_matrices[SLightShadowMap::ShadowMatrix]);
    for (const SPoint& point : points)
    {
        const SVec3DD relative = point.world - m_view->getWorldPosition();
        const SVec3DD texture = matrix.transformPointProjective(relative);
        EXPECT_NEAR(texture.x, point.u, 1e-4);
        EXPECT_NEAR(texture.y, point.v, 1e-4);
    }
}

TEST_F(ShadowProjectionTest, CubeFacesLookAlongTheirAxesWithTheirUpVectors)
{
    // Face 4 looks along +z with +y up, which are the view axes themselves, so its matrix is the
    // identity.
    const SMatrix44F identity;
    const SMatrix44F face4 = cubeFaceViewMatrix(4);
    for (int i = 0; i < 16; ++i)
    {
        EXPECT_FLOAT_EQ(face4.m[i], identity.m[i]);
    }
    struct SFace
    {
        SVec3DD target;
        SVec3DD up;
    };
    // The order is -x, +x, -y, +y, +z, -z: the x and y pairs begin with the negative side, the z
    // pair with the positive. The y faces take their up vector from the z axis, since y is their
    // line of sight.
    const SFace faces[6] = {{{-1, 0, 0}, {0, 1, 0}}, {{1, 0, 0}, {0, 1, 0}}, {{0, -1, 0}, {0, 0, 1}},
                            {{0, 1, 0}, {0, 0, -1}}, {{0, 0, 1}, {0, 1, 0}}, {{0, 0, -1}, {0, 1, 0}}};
    for (std::uint32_t face = 0; face < 6; ++face)
    {
        SCOPED_TRACE(face);
        const SMatrix44D view(cubeFaceViewMatrix(face));
        EXPECT_LT((view.transformPoint(faces[face].target) - SVec3DD(0, 0, 1)).length(), 1e-6);
        EXPECT_LT((view.transformPoint(faces[face].up) - SVec3DD(0, 1, 0)).length(), 1e-6);
        // Left-handed: x cross y is the view direction.
        const SVec3DD x = view.transformPoint(SVec3DD(1, 0, 0));
        const SVec3DD y = view.transformPoint(SVec3DD(0, 1, 0));
        const SVec3DD z = view.transformPoint(SVec3DD(0, 0, 1));
        // A mirrored view would give the opposite of z here, a difference of length 2, even if the
        // target and up checks above passed.
        EXPECT_LT((x.cross(y) - z).length(), 1e-6);
    }
    EXPECT_LT((SMatrix44D(cubeFaceViewMatrix(0)).transformPoint(SVec3DD(0, 0, 1)) - SVec3DD(1, 0, 0)).length(), 1e-6);
    // Faces run from 0 to 5; the first index past them throws instead of returning a matrix.
    EXPECT_THROW(cubeFaceViewMatrix(6), CInvalidArgumentException);
}

TEST_F(ShadowProjectionTest, PointLightShadowViewIsTheOffsetToTheLight)
{
    CRefPtr<CPointLight> light = resources()->createPointLight();
    light->enableShadows();
    CRefPtr<CPerspectiveCamera> camera = resources()->createPerspectiveCamera(CNameTag("CubeShadow"));
    camera->setPosition(SVec3DD(1.0, 2.0, 3.0));
    // The camera is turned to face 0, yet the expected matrix holds no rotation: only the camera's
    // position may enter it.
    camera->setOrientation(SQuaternionF(cubeFaceViewMatrix(0)));
    light->getShadowMap().m_camera = camera;
    m_view->setPosition(SVec3DD(1.0, 2.0, 0.0));

    CShadowProjection::updateShadowMatrices(light.get(), m_view.get());
    // The view camera is at z = 0 and the light at z = 3, so the offset is -3. The light's own
    // place, (0, 0, 3) relative to the view, lands on the origin.
    SMatrix44F expected = SMatrix44F::translation(SVec3DF(0.0f, 0.0f, -3.0f));
    const SMatrix44F& matrix = light->getShadowMap().m_matrices[SLightShadowMap::ShadowMatrix];
    for (int i = 0; i < 16; ++i)
    {
        EXPECT_NEAR(matrix.m[i], expected.m[i], 1e-6f) << i;
    }

    // Without shadows nothing is written.
    CRefPtr<CPointLight> dark = resources()->createPointLight();
    // This light has a camera but enableShadows was not called, so the z offset stays 0 rather
    // than becoming -3.
    dark->getShadowMap().m_camera = camera;
    CShadowProjection::updateShadowMatrices(dark.get(), m_view.get());
    EXPECT_EQ(dark->getShadowMap().m_matrices[SLightShadowMap::ShadowMatrix](3, 2), 0.0f);
}

TEST_F(ShadowProjectionTest, CascadeShadowMatricesMapTheSliceIntoTheMapAndTheRendererGetsARotationOnlyView)
{
    CRefPtr<CInfiniteLight> light = sun();
    bool due[CInfiniteLight::CascadeSlots] = {};
    CShadowProjection::fitCascades(light.get(), m_view.get(), 0.0f, due);
    CShadowProjection::updateShadowMatrices(light.get(), m_view.get());

    // The slice's corners land inside the map, and depths inside [0, 1].
    SVec3DD corners[4];
    // 0.004 is the far end of cascade 1, whose matrix is tested below.
    m_view->getFrustum()->genQuad(0.004, corners);
    const SMatrix44D matrix(light->m_cascadeMatrices[1]);
    for (const SVec3DD& corner : corners)
    {
        const SVec3DD texture = matrix.transformPointProjective(corner - m_view->getWorldPosition());
        // The margin around the slice keeps its corners strictly off the map's border.
        EXPECT_GT(texture.x, 0.0);
        EXPECT_LT(texture.x, 1.0);
        EXPECT_GT(texture.y, 0.0);
        EXPECT_LT(texture.y, 1.0);
        EXPECT_GE(texture.z, 0.0);
        // The deepest corner lies on the far plane, so its depth is 1 and float rounding may push
        // it slightly over.
        EXPECT_LE(texture.z, 1.0 + 1e-5);
    }

    COrthoCamera* render = light->m_cascadeCameras[0][1].get();
    // The view handed to the renderer keeps the camera's rotation but drops its translation, which
    // is row 3; the loop over 12 elements compares rows 0 to 2. The world matrix must be the
    // identity.
    CShadowProjection::setRendererMatrices(m_renderer, render, render->getProjectionMatrix());
    const SMatrix44F& view = m_renderer->getViewMatrix();
    EXPECT_EQ(view(3, 0), 0.0f);
    EXPECT_EQ(view(3, 1), 0.0f);
    EXPECT_EQ(view(3, 2), 0.0f);
    const SMatrix44F rotation(render->getViewMatrix());
    for (int i = 0; i < 12; ++i)
    {
        EXPECT_FLOAT_EQ(view.m[i], rotation.m[i]);
    }
    for (int i = 0; i < 16; ++i)
    {
        EXPECT_FLOAT_EQ(m_renderer->getProjectionMatrix().m[i], render->getProjectionMatrix().m[i]);
        EXPECT_EQ(m_renderer->getWorldMatrix().m[i], SMatrix44F().m[i]);
    }
}
