// A star through the whole stack on the stand-in.

#include "IPlanet/Planets/CStar.h"
#include "PlanetScreenFixture.h"

#include "IKernel/Resources/CXML.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

namespace Orvane::Engine::Testing
{
    using PlanetScreenFixtureDetail::kScreenSize;
    using StarOnScreen = PlanetScreenFixtureDetail::PlanetOnScreen;

    // Draws a star until its terrain is complete, reads the screen back and compares the number of
    // bright pixels with the area the projection predicts.
    TEST_F(StarOnScreen, AStarOfDefaultSpectrumCoversItsDisc)
    {
        SPlanetDesc desc;
        desc.m_radius = 100.0f;
        CRefPtr<CStar> star = m_manager->createStar(CNameTag("sun"), desc);
        star->setIntensity(1.0);
        // The second argument is the length of the text, 7 characters without the terminator.
        CXML xml("<Star/>", 7);
        star->createSurface(nullptr, *xml.getRoot());
        ASSERT_NE(star->getSurface()->getDesc().m_material, nullptr) << s_shared->log();
        star->getNode()->setPosition(SVec3DD(0.0, 0.0, 400.0));
        m_scene->getRootNode()->addChild(star->getNode());

        int frames = 0;
        // Stops at the first frame that reports completion. The cap of 300 turns a terrain that
        // never completes into the failure below instead of an endless loop.
        while (!frame() && frames < 300)
        {
            ++frames;
        }
        ASSERT_LT(frames, 300) << "the terrain never completed";
        frame();

        const std::vector<float> shown = readBack(m_screen.get());
        ASSERT_EQ(shown.size(), kScreenSize * kScreenSize * 4u);
        // Sum of the first three of a pixel's four floats; the fourth is left out.
        const auto brightness = [&](std::size_t i) { return shown[i * 4] + shown[i * 4 + 1] + shown[i * 4 + 2]; };
        const float centre = brightness((kScreenSize / 2) * kScreenSize + kScreenSize / 2);
        ASSERT_GT(centre, 0.0f) << s_shared->log();
        // White: no channel of the centre stands out.
        const std::size_t middle = (kScreenSize / 2) * kScreenSize + kScreenSize / 2;
        EXPECT_NEAR(shown[middle * 4], shown[middle * 4 + 2], 0.05f * shown[middle * 4]);
        std::size_t covered = 0;
        for (std::size_t i = 0; i < kScreenSize * kScreenSize; ++i)
        {
            // Half the centre's brightness is the threshold, so the count does not depend on the
            // absolute intensity.
            covered += brightness(i) > 0.5f * centre ? 1 : 0;
        }
        // Radius 100 seen from 400 through a 60 degree field at 256 pixels.
        const double radius = 128.0 / std::tan(std::numbers::pi / 6.0) * std::tan(std::asin(100.0 / 400.0));
        // The outline is where the view rays touch the sphere, hence tan(asin(0.25)) = 0.2582
        // rather than 0.25. The radius comes to about 57.2 pixels and the area to about 10294,
        // with 206 pixels allowed either way. Using 0.25 would give about 9651 and fail.
        const double disc = std::numbers::pi * radius * radius;
        EXPECT_NEAR(static_cast<double>(covered), disc, 0.02 * disc) << "radius " << radius;

        m_scene->getRootNode()->removeChild(star->getNode());
        star = nullptr;
    }
} // namespace Orvane::Engine::Testing
