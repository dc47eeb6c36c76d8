/*
 * Tests the cameras of a scene: projection and view matrices, the frustum that follows them,
 * focusing, rays, cloning and the pair of exposure textures. Matrices act on row vectors, so a
 * translation sits in row 3, and view space looks along +z. Depth runs from 0 at the near plane to
 * 1 at the far plane, or the other way round with reversed depth. All tests but the exposure one
 * use a scene without a renderer; that one builds its scene around a recording renderer, whose
 * logged clears and copies can be counted.
 */
#include "IKernel/Debugging/CException.h"
#include "IKernel/Entities/CEntityManager.h"
#include "IKernel/Patterns/CNameManager.h"
#include "IRenderer/3DRenderer/CTextureManager.h"
#include "IRenderer/TestSupport/CRecordingRenderer.h"
#include "ISceneGraph/CResourceManager.h"
#include "ISceneGraph/CScene.h"
#include "ISceneGraph/Nodes/CCustomCamera.h"
#include "ISceneGraph/Nodes/COrthoCamera.h"
#include "ISceneGraph/Nodes/CPerspectiveCamera.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>

using namespace Orvane::Engine;

namespace
{
    class CameraTest : public ::testing::Test
    {
    protected:
        CResourceManager* resources() const { return m_scene->getResourceManager(); }

        // The depth a view-space point gets from a projection, after the divide by w.
        static double depthOf(const SMatrix44F& projection, double z)
        {
            // The row vector (0, 0, z, 1) times column 2 gives the clip depth, and times column 3
            // gives w. With near 1 and far 1000, z = 1000 gives (1000000 - 1000) / 999 = 1000,
            // divided by w = 1000, which is 1.
            const double clipZ = z * projection(2, 2) + projection(3, 2);
            const double clipW = z * projection(2, 3) + projection(3, 3);
            return clipZ / clipW;
        }

        CEntityManager m_entities{1};
        CRefPtr<CScene> m_scene = CRefPtr<CScene>::adopt(new CScene(CNameTag(), nullptr, &m_entities));
    };

    // Compares all sixteen elements and names the one that differs; a tolerance of 0 demands equal
    // values.
    void expectMatrixNear(const SMatrix44D& actual, const SMatrix44D& expected, double tolerance)
    {
        for (int i = 0; i < 16; ++i)
        {
            EXPECT_NEAR(actual.m[i], expected.m[i], tolerance) << "element " << i;
        }
    }
} // namespace

TEST_F(CameraTest, PerspectiveProjectionInBothDepthDirections)
{
    CRefPtr<CPerspectiveCamera> camera = resources()->createPerspectiveCamera(CNameTag("Eye"));
    // Both bits must be set: 0x100, and 0x20, which the orthographic camera is expected to carry
    // as well.
    EXPECT_EQ(camera->getTypeMask() & 0x120u, 0x120u);
    EXPECT_FLOAT_EQ(camera->getFov(), std::numbers::pi_v<float> / 2);

    const SMatrix44F& forward = camera->getProjectionMatrix();
    // The default field of view is 90 degrees, so the scale is 1 / tan(45 degrees) = 1 on both
    // axes at aspect ratio 1.
    EXPECT_FLOAT_EQ(forward(0, 0), 1.0f);
    EXPECT_FLOAT_EQ(forward(1, 1), 1.0f);
    // far / (far - near) with near 1 and far 1000; element (3, 2) is that value times -near.
    EXPECT_FLOAT_EQ(forward(2, 2), 1000.0f / 999.0f);
    EXPECT_FLOAT_EQ(forward(2, 3), 1.0f);
    EXPECT_FLOAT_EQ(forward(3, 2), -1000.0f / 999.0f);
    EXPECT_FLOAT_EQ(forward(3, 3), 0.0f);
    EXPECT_NEAR(depthOf(forward, 1.0), 0.0, 1e-6);
    EXPECT_NEAR(depthOf(forward, 1000.0), 1.0, 1e-6);

    camera->setReversedDepth(true);
    const SMatrix44F& reversed = camera->getProjectionMatrix();
    // Reversed depth swaps near and far in the same formulas: 1 / (1 - 1000) = -1/999, and -1000
    // times that is 1000/999.
    EXPECT_FLOAT_EQ(reversed(2, 2), -1.0f / 999.0f);
    EXPECT_FLOAT_EQ(reversed(3, 2), 1000.0f / 999.0f);
    EXPECT_NEAR(depthOf(reversed, 1.0), 1.0, 1e-6);
    EXPECT_NEAR(depthOf(reversed, 1000.0), 0.0, 1e-6);
    // The frustum keeps the real near and far planes.
    EXPECT_EQ(camera->getFrustum()->getNear(), 1.0);
    EXPECT_EQ(camera->getFrustum()->getFar(), 1000.0);

    camera->setAspectRatio(2.0f);
    EXPECT_FLOAT_EQ(camera->getProjectionMatrix()(0, 0), 0.5f);
    // The horizontal half angle is atan(tan(45 degrees) * 2), about 63.4 degrees, so the full
    // angle is about 126.9 degrees and not twice the vertical one.
    EXPECT_FLOAT_EQ(camera->getHorizontalFieldOfView(), 2.0f * std::atan(2.0f));
    EXPECT_FLOAT_EQ(camera->getCosHalfHorizontalFov(), std::cos(std::atan(2.0f)));
}

TEST_F(CameraTest, OrthographicDepthRunsFromNearToFar)
{
    CRefPtr<COrthoCamera> camera = resources()->createOrthoCamera();
    EXPECT_TRUE(camera->getName().isEmptyOrUnnamed());
    EXPECT_EQ(camera->getTypeMask() & 0x220u, 0x220u);
    const SMatrix44F& forward = camera->getProjectionMatrix();
    // An orthographic projection leaves w at 1, so the depth needs no divide: z / 999 - 1 / 999 is
    // 0 at z = 1 and 1 at z = 1000.
    EXPECT_NEAR(1.0 * forward(2, 2) + forward(3, 2), 0.0, 1e-6);
    EXPECT_NEAR(1000.0 * forward(2, 2) + forward(3, 2), 1.0, 1e-6);
    EXPECT_FLOAT_EQ(forward(0, 0), 1.0f);
    camera->setReversedDepth(true);
    const SMatrix44F& reversed = camera->getProjectionMatrix();
    EXPECT_NEAR(1.0 * reversed(2, 2) + reversed(3, 2), 1.0, 1e-6);
    EXPECT_NEAR(1000.0 * reversed(2, 2) + reversed(3, 2), 0.0, 1e-6);
}

TEST_F(CameraTest, ViewMatrixFollowsTheWorldTransform)
{
    CRefPtr<CPerspectiveCamera> camera = resources()->createPerspectiveCamera(CNameTag("Eye"));
    camera->setPosition(SVec3DD(10, 0, 0));
    const SMatrix44D& view = camera->getViewMatrix();
    // The view is the inverse of the camera's world transform; without rotation that is just the
    // negated position.
    EXPECT_EQ(view.getRow(3), SVec3DD(-10, 0, 0));
    EXPECT_EQ(view(3, 3), 1.0);

    // Under a moved parent, looking along +x: a point ahead lands on the view's +z axis, and the
    // frustum follows.
    auto parent = resources()->createTransformNode(CNameTag("Rig"));
    parent->setPosition(SVec3DD(0, 5, 0));
    parent->addChild(camera.get());
    camera->setPosition(SVec3DD(0, 0, 0));
    // The local position of zero puts the camera at (0, 5, 0) in the world, and the target is
    // given in world space, so the direction is exactly +x and the point (30, 5, 0) lies 30 ahead.
    camera->lookAt(SVec3DD(100, 5, 0), SVec3DF(0, 1, 0));
    const SVec3DD seen = camera->getViewMatrix().transformPoint(SVec3DD(30, 5, 0));
    EXPECT_NEAR(seen.x, 0.0, 1e-5);
    EXPECT_NEAR(seen.y, 0.0, 1e-5);
    EXPECT_NEAR(seen.z, 30.0, 1e-5);
    EXPECT_TRUE(camera->getFrustum()->containsPoint(SVec3DD(30, 5, 0)));
    EXPECT_FALSE(camera->getFrustum()->containsPoint(SVec3DD(-30, 5, 0)));
    // The scale of the world transform does not enter the view.
    parent->setScale(SVec3DD(3, 3, 3));
    // If the parent's scale of 3 entered the inverse, the depth would come out as 10 instead of
    // 30.
    EXPECT_NEAR(camera->getViewMatrix().transformPoint(SVec3DD(30, 5, 0)).z, 30.0, 1e-5);
    parent->removeChild(camera.get());
}

TEST_F(CameraTest, ViewMatrixRelativeToANodeAndItsInputCheck)
{
    CRefPtr<CPerspectiveCamera> camera = resources()->createPerspectiveCamera(CNameTag("Eye"));
    // Near 1e9 neighbouring floats are 64 apart, so offsets of a few units survive only if the
    // positions are subtracted in double before the result is narrowed to float.
    camera->setPosition(SVec3DD(1e9, 0, 0));
    camera->lookAt(SVec3DD(1e9, 0, 100), SVec3DF(0, 1, 0));
    // Replaces the orientation lookAt has just set: a turn of 0.6 radians about y, as a quaternion
    // holds the half angle.
    camera->setOrientation(SQuaternionF(0.0f, std::sin(0.3f), 0.0f, std::cos(0.3f)));
    auto node = resources()->createTransformNode(CNameTag("Ship"));
    node->setPosition(SVec3DD(1e9, 0, 0));

    SMatrix44F relative;
    camera->getViewMatrixRelativeTo(relative, node.get());
    // Camera and node share one position, so no translation is left and the view is the inverse
    // rotation, which for a pure rotation is the transpose.
    SMatrix44F expected = camera->getWorldOrientation().toMatrix();
    expected.transpose();
    for (int i = 0; i < 16; ++i)
    {
        EXPECT_FLOAT_EQ(relative.m[i], expected.m[i]) << i;
    }
    // A point relative to a node 20 units ahead lands where the full view puts it.
    node->setPosition(SVec3DD(1e9 + 20, 0, 3));
    camera->getViewMatrixRelativeTo(relative, node.get());
    // The node is neither turned nor scaled, so its local point (1, 0, 0) is the world point (1e9
    // + 21, 0, 3).
    const SVec3DD full = camera->getViewMatrix().transformPoint(SVec3DD(1e9 + 21, 0, 3));
    const SVec3DF local = relative.transformPoint(SVec3DF(1, 0, 0));
    EXPECT_NEAR(local.x, full.x, 1e-3);
    EXPECT_NEAR(local.z, full.z, 1e-3);

    // (A NaN never gets in through the setter, which compares before storing.)
    for (double bad : {std::numeric_limits<double>::infinity(), 2e11, -2e11})
    {
        camera->setPosition(SVec3DD(bad, 0, 0));
        try
        {
            camera->getViewMatrixRelativeTo(relative, node.get());
            // Reached only if the call did not throw. The check refuses finite distances too: 2e11
            // in either direction raises the same exception as infinity.
            ADD_FAILURE() << bad;
        }
        catch (const CInvalidArgumentException& e)
        {
            EXPECT_STREQ(e.getMessage().getBuffer(), "Relative position is NaN (19)\n");
        }
    }
}

TEST_F(CameraTest, FocusOnSphereFillsTheView)
{
    CRefPtr<CPerspectiveCamera> camera = resources()->createPerspectiveCamera(CNameTag("Eye"));
    camera->setAspectRatio(1.7f);
    // The vector holds the centre in xyz and the radius in w. At distance 2 with radius 1 the half
    // angle is asin(1/2) = 30 degrees, so the field of view is pi / 3, near is 2 - 1 and far is 2
    // + 1. The aspect ratio of 1.7 is replaced by 1.
    camera->focusOnSphere(SVec4DF(2, 0, 0, 1));
    EXPECT_NEAR(camera->getFov(), std::numbers::pi / 3, 1e-6);
    EXPECT_FLOAT_EQ(camera->getAspectRatio(), 1.0f);
    EXPECT_FLOAT_EQ(camera->getNearPlane(), 1.0f);
    EXPECT_FLOAT_EQ(camera->getFarPlane(), 3.0f);
    const SVec3DD centre = camera->getViewMatrix().transformPoint(SVec3DD(2, 0, 0));
    EXPECT_NEAR(centre.x, 0.0, 1e-6);
    EXPECT_NEAR(centre.z, 2.0, 1e-6);

    // From inside the sphere the angle stays finite and below pi, and the matrices stay numbers.
    camera->focusOnSphere(SVec4DF(0.5f, 0, 0, 3));
    EXPECT_TRUE(std::isfinite(camera->getFov()));
    EXPECT_LT(camera->getFov(), std::numbers::pi_v<float>);
    EXPECT_NEAR(camera->getFov(), 2.0 * std::asin(CPerspectiveCamera::MaxFocusRatio), 1e-4);
    EXPECT_FLOAT_EQ(camera->getNearPlane(), 1.0f / 8388608.0f);
    // The tiny near plane and the angle close to pi are the inputs most likely to drive an element
    // to infinity or NaN.
    for (float element : camera->getProjectionMatrix().m)
    {
        EXPECT_TRUE(std::isfinite(element));
    }
}

TEST_F(CameraTest, ProjectOntoNearPlaneAndViewRays)
{
    CRefPtr<CPerspectiveCamera> camera = resources()->createPerspectiveCamera(CNameTag("Eye"));
    camera->setNearPlane(2.0f);
    SVec2DF onPlane;
    SVec3DD nearPoint;
    // The camera sits at the origin looking along +z, so the point is pulled towards it by 2 / 10:
    // (3, 2, 10) becomes (0.6, 0.4, 2). The 2D result is the x and y of that point.
    camera->projectOntoNearPlane(onPlane, SVec3DD(3, 2, 10), nearPoint);
    EXPECT_NEAR(nearPoint.x, 0.6, 1e-5);
    EXPECT_NEAR(nearPoint.y, 0.4, 1e-5);
    EXPECT_NEAR(nearPoint.z, 2.0, 1e-5);
    EXPECT_NEAR(onPlane.x, 0.6f, 1e-5f);
    EXPECT_NEAR(onPlane.y, 0.4f, 1e-5f);

    camera->lookAt(SVec3DD(0, 0, -10), SVec3DF(0, 1, 0));
    SVec3DD ray;
    // (0.5, 0.5) is the middle of the view, so the ray equals the forward axis, here -z.
    camera->getViewRay(ray, 0.5, 0.5);
    EXPECT_NEAR(ray.z, -1.0, 1e-6);
    // A plain camera has no frustum: its ray is the forward axis.
    CRefPtr<CCamera> plain = CRefPtr<CCamera>::adopt(new CCamera(CNameTag("Plain"), m_scene.get()));
    plain->setOrientation(
        SQuaternionF(0.0f, std::sin(std::numbers::pi_v<float> / 4), 0.0f, std::cos(std::numbers::pi_v<float> / 4)));
    // The camera is turned 90 degrees about y, which takes +z to +x. The off-centre coordinates
    // are deliberate: a ray that took them into account would not be exactly +x.
    plain->getViewRay(ray, 0.1, 0.9);
    EXPECT_NEAR(ray.x, 1.0, 1e-6);
    EXPECT_NEAR(ray.z, 0.0, 1e-6);
}

TEST_F(CameraTest, CloneAndCopyTakeTheSettings)
{
    CRefPtr<CPerspectiveCamera> source = resources()->createPerspectiveCamera(CNameTag("Source"));
    source->setFieldOfView(0.8f);
    source->setAspectRatio(1.5f);
    source->m_bloomThreshold = 2.0f;
    source->m_toneMapperId = 3;
    auto parent = resources()->createTransformNode(CNameTag("Rig"));
    // The source gets a parent so that the null parent checked on the clone means something.
    parent->addChild(source.get());

    CRefPtr<CCamera> clone = resources()->cloneCamera(CNameTag("Clone"), source.get());
    // cloneCamera returns the base type, so the cast proves that the clone kept the derived class;
    // the static_cast below relies on it.
    ASSERT_NE(dynamic_cast<CPerspectiveCamera*>(clone.get()), nullptr);
    auto* perspective = static_cast<CPerspectiveCamera*>(clone.get());
    EXPECT_EQ(clone->getName().getString(), CString("Clone"));
    EXPECT_EQ(clone->getParent(), nullptr);
    EXPECT_NE(clone->getManagedID(), CManaged::NoID);
    EXPECT_FLOAT_EQ(perspective->getFov(), 0.8f);
    EXPECT_FLOAT_EQ(perspective->getAspectRatio(), 1.5f);
    EXPECT_FLOAT_EQ(clone->m_bloomThreshold, 2.0f);
    EXPECT_EQ(clone->m_toneMapperId, 3u);
    // The clone must have a frustum of its own, or later changes to one camera would reach the
    // other.
    ASSERT_NE(perspective->getPerspectiveFrustum(), source->getPerspectiveFrustum());
    // 0.8f widened to double differs from 0.8 by about 1e-8, more than this comparison allows, so
    // the literal has to stay a float.
    EXPECT_DOUBLE_EQ(perspective->getPerspectiveFrustum()->getFieldOfView(), 0.8f);
    EXPECT_DOUBLE_EQ(perspective->getPerspectiveFrustum()->getAspectRatio(), 1.5f);
    parent->removeChild(source.get());

    // Orthographic: extents copied, projection recomputed from them.
    CRefPtr<COrthoCamera> ortho = resources()->createOrthoCamera();
    ortho->setExtents(-4, 4, -2, 2);
    CRefPtr<COrthoCamera> other = resources()->createOrthoCamera();
    other->copyFrom(ortho.get());
    EXPECT_EQ(other->getRight(), 4.0);
    // The extents are 8 wide, so the x scale is 2 / 8 = 0.25, against 1 for a camera with default
    // extents.
    EXPECT_FLOAT_EQ(other->getProjectionMatrix()(0, 0), 0.25f);
    CRefPtr<CCamera> orthoClone = resources()->cloneCamera(CNameTag("C"), ortho.get());
    EXPECT_NE(dynamic_cast<COrthoCamera*>(orthoClone.get()), nullptr);

    // A custom camera hands its given matrices to its frustum.
    auto custom = CRefPtr<CCustomCamera>::adopt(new CCustomCamera(CNameTag("Custom"), m_scene.get()));
    SMatrix44D view = SMatrix44D::makeTranslation(SVec3DD(0, 0, -5));
    custom->setMatrices(view, SMatrix44F::perspective(1.0f, 1.0f, 1.0f, 100.0f));
    CRefPtr<CCamera> customClone = resources()->cloneCamera(CNameTag("D"), custom.get());
    ASSERT_NE(dynamic_cast<CCustomCamera*>(customClone.get()), nullptr);
    expectMatrixNear(static_cast<CCustomFrustum*>(customClone->getFrustum())->getView(), view, 0.0);
    // The view moves z = 10 to 5, which lies between the given near plane 1 and far plane 100.
    EXPECT_TRUE(customClone->getFrustum()->containsPoint(SVec3DD(0, 0, 10)));
}

namespace
{
    // Keeps the name manager, renderer and scene alive in that order for tests that need a
    // renderer. The constructor's order matters, since the scene takes the renderer's pointer, and
    // the destructor takes the three down in reverse.
    class CameraExposureTest : public ::testing::Test
    {
    protected:
        CameraExposureTest()
        {
            CNameManager::install();
            m_renderer = new Testing::CRecordingRenderer();
            m_renderer->init();
            m_scene = CRefPtr<CScene>::adopt(new CScene(CNameTag(), m_renderer, &m_entities));
        }
        ~CameraExposureTest() override
        {
            // Cleared by hand because members are destroyed only after this body has run;
            // otherwise the scene would outlive the renderer it points to.
            m_scene = nullptr;
            m_renderer->release();
            CNameManager::uninstall();
        }

        CEntityManager m_entities{1};
        Testing::CRecordingRenderer* m_renderer = nullptr;
        CRefPtr<CScene> m_scene;
    };
} // namespace

TEST_F(CameraExposureTest, TexturesSwapRolesAndStartCleared)
{
    CRefPtr<CPerspectiveCamera> camera = m_scene->getResourceManager()->createPerspectiveCamera(CNameTag("Eye"));
    CRefPtr<CRenderTargetView> main =
        m_renderer->getTextureManager()->createRenderTarget(CNameTag("Main"), 64, 64, 28, 1, 0, false);
    CRenderTargetView* mainView = main.get();
    // Binds a target of the test's own, so that it can check below that getExposureTextures leaves
    // the binding as it found it.
    m_renderer->setRenderTargets(1, &mainView, nullptr);

    CRefPtr<CRenderTargetView> current;
    CRefPtr<CRenderTargetView> previous;
    camera->getExposureTextures(current, previous);
    ASSERT_NE(current.get(), nullptr);
    ASSERT_NE(previous.get(), nullptr);
    EXPECT_NE(current.get(), previous.get());
    EXPECT_EQ(current->getTexture()->getDesc().m_width, 1u);
    EXPECT_EQ(current->getTexture()->getDesc().m_format, 41u);
    // The first call makes both textures and clears each one once, to black with alpha 1.
    ASSERT_EQ(m_renderer->m_clears.size(), 2u);
    for (const auto& clear : m_renderer->m_clears)
    {
        EXPECT_TRUE(clear.m_color);
        EXPECT_EQ(clear.m_clearColor.r, 0.0f);
        EXPECT_EQ(clear.m_clearColor.a, 1.0f);
    }
    std::uint32_t count = 0;
    CRenderTargetView* bound[4] = {};
    CRenderTargetView* depth = nullptr;
    // Asks for up to four slots; exactly one may be in use, and it must be the view bound before
    // the call.
    m_renderer->getRenderTargets(4, count, bound, depth);
    EXPECT_EQ(count, 1u);
    EXPECT_EQ(bound[0], mainView);

    CRefPtr<CRenderTargetView> nextCurrent;
    CRefPtr<CRenderTargetView> nextPrevious;
    camera->getExposureTextures(nextCurrent, nextPrevious);
    // Each call swaps the roles: what was written last becomes the previous texture, and the older
    // one is written next. Nothing is created or cleared again, so the clear count stays at 2.
    EXPECT_EQ(nextCurrent.get(), previous.get());
    EXPECT_EQ(nextPrevious.get(), current.get());
    EXPECT_EQ(m_renderer->m_clears.size(), 2u);

    // A clone owns two textures of its own with the same contents.
    CRefPtr<CCamera> clone = m_scene->getResourceManager()->cloneCamera(CNameTag("Copy"), camera.get());
    CRefPtr<CRenderTargetView> cloneCurrent;
    CRefPtr<CRenderTargetView> clonePrevious;
    clone->getExposureTextures(cloneCurrent, clonePrevious);
    EXPECT_NE(cloneCurrent.get(), current.get());
    EXPECT_NE(cloneCurrent.get(), previous.get());
    // One copy for each of the two textures. The clone's pair is filled from the source and not
    // cleared, so the clear count does not move either.
    EXPECT_EQ(m_renderer->m_regionCopies, 2);
    EXPECT_EQ(m_renderer->m_clears.size(), 2u);
    // Takes the main target off the renderer before the test's reference to it goes.
    m_renderer->setRenderTargets(0, nullptr, nullptr);
}
