// The application's whole frame at 640 x 360, headless on the stand-in: the scene, the pipeline and the
// planet engine made from configuration sections by the application's own set-up steps (galaxy and star
// field first in the scene), a sun-lit planet, a particle system and a GUI text line drawn by the game after
// the pipeline; judged against references computed here. With ORVANE_FRAME_PNG set, the frame's screenshot
// is copied there (scripts/screenshot.sh).
#include "IEngine/Tests/ApplicationTestFixture.h"

#include "IDX11Renderer/3DRenderer/CDX11Renderer.h"
#include "IGUI/CGUIManager.h"
#include "IGUI/Controls/CUITextBlock.h"
#include "IGUI/Tests/GUIPassTestSupport.h"
#include "IGUI/Text/CUIFontManager.h"
#include "IKernel/Debugging/CException.h"
#include "IKernel/Resources/Images/C2DImage.h"
#include "IKernel/Tests/PythonRunner.h"
#include "IKernel/System/CFileUtils.h"
#include "IPlanet/Planets/CPlanetManager.h"
#include "IPlanet/Planets/CTerrestrialPlanet.h"
#include "IPlanet/Terrain/CTerrainManager.h"
#include "IPlanet/Terrain/CTerrainNodeManager.h"
#include "IPlanet/Tests/SphereViewTestSupport.h"
#include "IPlanet/Tests/TextureArrayTestSupport.h"
#include "IRenderer/3DRenderer/C3DRenderer.h"
#include "IRenderer/3DRenderer/CRenderTargetView.h"
#include "IRenderer/3DRenderer/CShaderTechnique.h"
#include "IRenderer/3DRenderer/CTextureDataView.h"
#include "IRenderer/3DRenderer/CTextureManager.h"
#include "IRenderer/3DRenderer/Materials/CMaterialManager.h"
#include "IRenderer/3DRenderer/Materials/MaterialGraphBuilders.h"
#include "IRenderer/3DRenderer/Materials/Nodes/CMaterialNodeNoises.h"
#include "IRenderer/3DRenderer/Materials/Nodes/CMaterialNodeParameters.h"
#include "IRenderer/3DRenderer/Materials/Types/CParticleMaterial.h"
#include "ISceneGraph/CScene.h"
#include "ISceneGraph/ISceneGraph.h"
#include "ISceneGraph/Effects/Particles/CParticleEmitter.h"
#include "ISceneGraph/Effects/Particles/CParticleEmitterInstance.h"
#include "ISceneGraph/Effects/Particles/CParticleMaterialCompiler.h"
#include "ISceneGraph/Effects/Particles/CParticleSystem.h"
#include "ISceneGraph/Effects/Particles/CParticleSystemInstance.h"
#include "ISceneGraph/Pipes/CHDRPipe.h"
#include "ISceneGraph/Pipes/CStandardRenderingPipe.h"
#include "ISceneGraph/Pipes/PostPasses.h"
#include "ISceneGraph/Tests/AdditiveParticleMaterial.h"
#include "ISceneGraph/Pipes/Standard/CDeferredLightPipe.h"
#include "ISpace/Galaxy/CGalaxy.h"
#include "ISpace/Galaxy/CGalaxyNode.h"
#include "ISpace/Galaxy/CGalaxyPipe.h"
#include "ISpace/Galaxy/CGalaxyStarfieldPipe.h"
#include "ISpace/ISpace.h"
#include "Platform/D3D11/CDevice.h"
#include "Platform/D3D11/CGLQueue.h"
#include "Platform/Gdi/TestSupport/TestFonts.h"
#include "Platform/Window/CWindowLayer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <numbers>
#include <string>
#include <thread>
#include <vector>

namespace Orvane::Engine::Testing
{
    namespace ApplicationFrameTestDetail
    {
        // These constants repeat values that build() and addPlanet() write into their XML: a 60
        // degree field of view, a camera 400 units from the origin and a planet of radius 100. The
        // references below are computed from them, so a change on one side must be made on the
        // other.
        constexpr std::uint32_t Width = 640;
        constexpr std::uint32_t Height = 360;
        constexpr double FieldOfView = std::numbers::pi / 3.0;
        constexpr double Distance = 400.0;
        constexpr double PlanetRadius = 100.0;

        // The camera sits at (0, 0, -400) looking down +z with y up.
        double tanHalfFov() { return std::tan(FieldOfView / 2.0); }
        constexpr double aspect() { return static_cast<double>(Width) / Height; }

        // Takes continuous pixel coordinates, so a caller that means the centre of pixel (x, y)
        // passes x + 0.5 and y + 0.5.
        SVec3DD rayThrough(double x, double y) { return viewRay(x, y, Width, Height, FieldOfView); }

        bool hitSphere(const SVec3DD& ray, double radius, SVec3DD& hit)
        {
            // The sphere is centred on the origin and the ray starts at the camera's place.
            // Callers read hit only when the result is true.
            return hitSphereFrom(SVec3DD(0.0, 0.0, -Distance), ray, radius, hit);
        }

        // Where a direction in the camera's frame lands, in pixels (x right, y down); false behind the eye.
        bool project(const SVec3DD& d, double& x, double& y)
        {
            // A point in the eye's plane is refused together with those behind it, since the
            // divisions below need a positive depth.
            if (d.z <= 0.0)
            {
                return false;
            }
            const double t = tanHalfFov();
            // Perspective division scaled to the frame. The particle at (-220, 70, 0) is (-220,
            // 70, 400) from the camera: x = (1 - 220 / 410.6) * 320, about 148.5, and y = (1 - 70
            // / 230.9) * 180, about 125.4. The result may lie outside the frame, as nothing is
            // clipped here.
            x = (d.x / (d.z * t * aspect()) + 1.0) * 0.5 * Width;
            y = (1.0 - d.y / (d.z * t)) * 0.5 * Height;
            return true;
        }

        // A texture's texels as RGBA floats, whatever its format.
        std::vector<float> texels(C3DRenderer* renderer, CRenderTargetView* view, std::uint32_t* width = nullptr)
        {
            // The texture is read back to the CPU through a data view, so the result is a copy
            // that later frames leave alone. The test depends on this when it compares two renders
            // of the same light buffer.
            CRefPtr<CTextureDataView> data =
                renderer->getTextureManager()->createTextureDataView(CNameTag(), STextureDataViewDesc(), view->getTexture());
            CRefPtr<C2DImage> image = data->read();
            if (image == nullptr)
            {
                // An empty vector stands for a failed read. Callers notice it through their size
                // checks or the check that the values are not empty.
                return {};
            }
            // Converting to four 32-bit floats per texel is what makes the plain memcpy below
            // match the size of out, whatever the source format was.
            image->convert(PostPasses::FormatRGBA32F, TAlphaFill::One);
            if (width != nullptr)
            {
                *width = image->getWidth();
            }
            // Widening the first factor to size_t makes the whole product 64-bit on a 64-bit
            // build, so large textures do not overflow a 32-bit multiplication.
            std::vector<float> out(std::size_t{image->getWidth()} * image->getHeight() * 4);
            std::memcpy(out.data(), image->getPixels(), out.size() * sizeof(float));
            return out;
        }

        // Rec. 709 weights for linear light. They add up to 1, so a grey texel returns its own
        // value.
        double luminance(const float* texel) { return 0.2126 * texel[0] + 0.7152 * texel[1] + 0.0722 * texel[2]; }

        // A star as the star field draws it: the light reaching the observer, its colour and where it lands.
        struct SPredictedStar
        {
            double x = 0.0;
            double y = 0.0;
            // rgb is the light at the peak of the spot, while total is what the pixels should add
            // up to once the spot is sampled at their centres. The two differ with the star's
            // position inside its pixel, so measured sums are compared with total.
            double rgb[3] = {0.0, 0.0, 0.0};
            // The spot's light summed over the pixel centres its square covers, per channel.
            double total[3] = {0.0, 0.0, 0.0};
        };

        // The soft spot over a square of half size 1.5 pixels (three pixels across at this size).
        double spotAt(double dx, double dy)
        {
            // Offsets are scaled so that the square's edge is at 1. One pixel beside the centre
            // gives r2 = 0.444 and a weight of 0.556 * exp(-0.889), about 0.23, against 1 at the
            // centre. The clamp brings the corners, where r2 reaches 2, to zero.
            const double cx = dx / 1.5;
            const double cy = dy / 1.5;
            if (std::fabs(cx) > 1.0 || std::fabs(cy) > 1.0)
            {
                return 0.0;
            }
            const double r2 = cx * cx + cy * cy;
            return std::clamp(1.0 - r2, 0.0, 1.0) * std::exp(-2.0 * r2);
        }

        // The fixture hands this game to the application, whose frame calls postRender. The GUI is
        // drawn only once addText() has set m_gui, and m_drawText lets the test render the same
        // frame without the text.
        class CFrameGame : public CSetupGame
        {
        public:
            void postRender() override
            {
                if (m_gui != nullptr && m_drawText)
                {
                    drawGUIPass(m_application->m_renderer.get(), m_gui.get());
                }
            }

            // A plain pointer that owns nothing: the fixture holds the application and sets this
            // at the end of SetUp().
            CApplication* m_application = nullptr;
            CRefPtr<CGUIManager> m_gui;
            bool m_drawText = true;
        };

        // Holds everything a test adds to the application, so that TearDown() can release it in a
        // fixed order. A test calls build() first, because the add functions need its renderer,
        // scene and planet manager.
        class ApplicationFrameTest : public CApplicationTest
        {
        protected:
            void SetUp() override
            {
                // A static local, so the test fonts are set up once per process, on the first
                // SetUp(), and not again for later tests.
                static const std::string fonts = Orvane::Platform::Tests::useTestFonts();
                // The base's CApplicationTest::SetUp() is not called, though its TearDown() is.
                // The application is created below instead, around m_frameGame, so that the frame
                // ends in this fixture's postRender().
                CDX11Test::SetUp();
                // Headless mode has to be chosen before build() creates the window.
                ASSERT_TRUE(Orvane::Platform::CWindowLayer::selectHeadless());
                installIDX11Renderer();
                useSourceShaderLibrary(ORVANE_SOURCE_DIR);
                m_application = CRefPtr<CApplication>::adopt(new CApplication(&m_frameGame));
                m_application->m_isMainApplication = false;
                installISceneGraph();
                installISpace();
                // Points the Engine alias at the data in the source tree. An alias outlives the
                // application object, so TearDown() takes it away again.
                CFileUtils::setAlias("Engine", CString((std::string(ORVANE_SOURCE_DIR) + "/Data/Engine").c_str()));
                m_frameGame.m_application = m_application.get();
            }

            void TearDown() override
            {
                // What was made from the application's renderer and scene goes first, while both
                // still exist. Within each group the user goes before what it uses: text before
                // GUI, then particle instance, system and material.
                m_text = nullptr;
                m_frameGame.m_gui = nullptr;
                m_particles = nullptr;
                m_particleSystem = nullptr;
                m_particleMaterial = nullptr;
                // The checks allow for a test that stopped early: build() may have failed before
                // there was a scene, or addPlanet() before there was a planet.
                if (m_planet != nullptr && m_application != nullptr && m_application->m_scene != nullptr)
                {
                    // addPlanet() put this node under the scene's root, so it is taken out before
                    // the planet is dropped.
                    m_application->m_scene->getRootNode()->removeChild(m_planet->getNode());
                    m_planet = nullptr;
                }
                m_normals = nullptr;
                if (m_application != nullptr)
                {
                    m_application->shutdown();
                    m_application = nullptr;
                }
                m_fbm = nullptr;
                if (m_position != nullptr)
                {
                    // The parameter is the input of the fBm node, so it is disconnected and
                    // released after that node has gone.
                    m_position->disconnect();
                    m_position = nullptr;
                }
                CFileUtils::removeAlias("Engine");
                // Modules are uninstalled in the reverse of the order in which SetUp() installed
                // them.
                uninstallISpace();
                uninstallISceneGraph();
                CApplicationTest::TearDown();
            }

            // Runs one of the application's set-up steps on a parsed piece of XML. The step comes
            // as a member function pointer, so all steps share the same error report.
            void section(void (CApplication::*step)(CXMLNode*), const std::string& text, const char* name)
            {
                CConfigSection config(text, name);
                try
                {
                    (m_application.get()->*step)(config.get());
                }
                catch (const CException& error)
                {
                    // FAIL() returns from section() only, so build() carries on with its next
                    // step. That is why each test checks HasFatalFailure() right after build().
                    FAIL() << name << ": " << error.getMessage().getBuffer() << log();
                }
            }

            // Window, renderer, scene, pipeline and planet engine as the configuration gives them.
            void build(std::uint32_t width = Width, std::uint32_t height = Height, bool cpuGeneration = true,
                       bool galaxy = true)
            {
                // The steps run in dependency order: the renderer needs a window, the scene and
                // pipeline need a renderer, and the planet engine comes last, on top of them all.
                // The size is a parameter so that a test that does not judge pixels can use a
                // smaller frame.
                section(&CApplication::createWindow,
                        "<Window><Attribs>NoBorder</Attribs><Width>" + std::to_string(width) + "</Width><Height>" +
                            std::to_string(height) + "</Height></Window>",
                        "Window");
                section(&CApplication::createRenderer, "<Renderer/>", "Renderer");
                // The camera gets no rotation, so it looks along +z and a world offset from it is
                // already in its own frame; project() and rayThrough() count on that. Automatic
                // exposure is switched off for this camera.
                section(&CApplication::createScene,
                        "<Scene State='true'><Node Type='Octree' Name='World'>"
                        "<Node Type='inflight' Name='Sun'><Intensity>10</Intensity><Position X='-1000' Y='0' Z='0'/></Node>"
                        "<Node Type='camera' Name='Eye'><FOV>60</FOV><ZNear>1</ZNear><ZFar>2000</ZFar>"
                        "<Position X='0' Y='0' Z='-400'/><UseAutoExposure>false</UseAutoExposure></Node>"
                        "</Node></Scene>",
                        "Scene");
                section(&CApplication::createPipeline, "<Pipeline State='true'/>", "Pipeline");
                // The density file and the seed are fixed inputs of the galaxy. With the galaxy
                // argument false its State is 'false', and a test must then not expect the galaxy
                // or star field pipes.
                section(&CApplication::createPlanetEngine,
                        "<PlanetEngine State='true'><Space State='true'><Galaxy State='" +
                            std::string(galaxy ? "true" : "false") + "'><DensityFile>" +
                            std::string(ORVANE_SOURCE_DIR) +
                            "/Engine/ISpace/Tests/Data/galaxyArms.png</DensityFile><Seed>3</Seed></Galaxy></Space>"
                            "<Planets State='true'><UseCPUGeneration>" +
                            std::string(cpuGeneration ? "true" : "false") + "</UseCPUGeneration></Planets></PlanetEngine>",
                        "PlanetEngine");
            }

            // The planet of radius 100 over gentle fBm heights, one white diffuse layer, at the origin.
            void addPlanet()
            {
                const std::string path = m_folder / "framePlanet.xml";
                // The layer refers to the texture framePlanetNormals by name, so that name must
                // stay the same as the one passed to makeTwoSliceTexture() below.
                writeText(path, "<Planet><Global><Radius Value='100'/></Global>"
                                "<Ground State='true'><Patch TexRes='64'/><MaxDepthLevel>3</MaxDepthLevel>"
                                "<Elevation Min='0' Max='0.5'/></Ground>"
                                "<Layers><Layer ID='0' NormalTexPack='framePlanetNormals:0'><DiffuseColor X='0.8' Y='0.8' Z='0.8' W='1'/></Layer></Layers>"
                                "<Rules><Biome ID='0'><Rule ID='0' Layer1='0'/></Biome></Rules></Planet>");
                // Decoded with 2c - 1 this colour is the normal (0, 0, 1), so the layer adds no
                // relief of its own to the shading.
                const SColorF flat(0.5f, 0.5f, 1.0f, 1.0f);
                // The normals are created before the planet is loaded, because the planet's layer
                // asks for them by name. The fixture keeps the reference until TearDown() has
                // removed the planet.
                m_normals = makeTwoSliceTexture(m_application->m_renderer.get(), "framePlanetNormals", flat, flat);
                m_position = CMaterialManager::getCurrent()->createVariableVectorParameterNode();
                m_position->m_name = "planetPosWorld";
                m_fbm = CMaterialManager::getCurrent()->createFbmNode();
                m_fbm->m_octaves = 3;
                // The noise is evaluated at the position parameter, which makes the height a
                // function of the place on the planet. Both nodes are kept in members and released
                // only after the application has shut down.
                m_fbm->setInput(0, m_position.get(), TMaterialValueType::SameAsSource);
                m_planet = m_application->m_planetManager->loadTerrestrialPlanet(
                    CNameTag("framePlanet"), CString(path.c_str()), CRefPtr<CMaterialNode>(m_fbm.get()), nullptr, nullptr,
                    false);
                ASSERT_TRUE(m_planet) << log();
                m_application->m_scene->getRootNode()->addChild(m_planet->getNode());
            }

            // An additive, unlit particle system of one world-space emitter.
            void addParticles()
            {
                // Material, system and instance are each held by a member, because each is used to
                // make the next. TearDown() releases them in the opposite order.
                m_particleMaterial = compileAdditiveParticleMaterial(false);
                ASSERT_TRUE(m_particleMaterial) << log();
                m_particleSystem = CRefPtr<CParticleSystem>::adopt(
                    new CParticleSystem(m_application->m_scene.get(), CNameTag::fromID(CNameTag::UnnamedID), 0));
                m_particleSystem->m_material = m_particleMaterial.get();
                // The emitter is added and set to world space before the instance is created. It
                // is the system's only emitter, which is why spawnParticle() can ask for emitter
                // instance 0.
                CRefPtr<CParticleEmitter> emitter = m_particleSystem->createEmitter(CNameTag());
                emitter->m_space = TParticleSpace::World;
                m_particles = m_particleSystem->createInstance(CNameTag());
                m_application->m_scene->getRootNode()->addChild(m_particles.get());
            }

            void spawnParticle(const SVec3DD& position, float size, const SVec4DF& colour)
            {
                // The emitter instance returns an index, and the particle itself is looked up in
                // the system instance. Its fields are then overwritten directly, so position, size
                // and colour are exactly the values the test compares against. addParticles() must
                // have run.
                const std::uint32_t index = m_particles->getEmitterInstanceAt(0)->_spawnParticle();
                SParticle& particle = m_particles->getParticle(index);
                particle.m_position = position;
                particle.m_size = SVec3DF(size, size, 1.0f);
                particle.m_color = colour;
                particle.m_alignDir = SVec3DF(0.0f, 1.0f, 0.0f);
            }

            void addText()
            {
                // Setting m_gui is what switches on the drawing in CFrameGame::postRender().
                m_frameGame.m_gui = CRefPtr<CGUIManager>::adopt(new CGUIManager(m_application->m_renderer.get(), "DejaVu Sans"));
                CRefPtr<CUIFont> font = m_frameGame.m_gui->getFontManager()->getDefaultFont(20, false, false, 0.0f);
                ASSERT_TRUE(font);
                m_text = CRefPtr<CUITextBlock>::adopt(new CUITextBlock(m_frameGame.m_gui.get()));
                // The block covers x 20 to 620 and y 310 to 350, inside the frame. The planet's
                // disc ends near y = 261, so text and planet do not overlap in the screenshots.
                m_text->Position.setValue(SVec2DF(TextLeft, TextTop));
                m_text->Size.setValue(SVec2DF(TextWidth, TextHeight));
                m_text->Font.setValue(font);
                m_text->Text.setValue("Korvessa: a planet in its galaxy");
                m_text->HorizontalAlignment.setValue(TUITextAlignmentHorizontal::Left);
                m_text->VerticalAlignment.setValue(TUITextAlignmentVertical::Top);
                m_text->ForegroundBrush.setValue(CRefPtr<CUIBrush>::adopt(new CUIBrush(SVec4DF(1.0f, 1.0f, 1.0f, 1.0f))));
                m_frameGame.m_gui->getRootPanel()->addContent(m_text.get());
            }

            // The stars the star field draws this frame, with their light and place on the screen.
            std::vector<SPredictedStar> predictStars()
            {
                // The reference shares the pipe's star list and makeVertex(), but works out
                // distance, fading, projection and spot shape on its own. An error in how the
                // stars are drawn therefore shows up as a difference.
                CGalaxyStarfieldPipe* stars = m_application->m_starfieldPipe.get();
                const SVec3DF observer = m_application->m_galaxyPipe->getObserverPosition();
                std::vector<SPredictedStar> predicted;
                CArray<SGalaxyStar> list;
                stars->getNodeData().forEach(
                    [&](SGalaxyNodeData& record)
                    {
                        // Only leaf nodes that have a vertex buffer and stars, and whose stamp is
                        // not older than the current rebuild, are counted. Stars of an inner node
                        // or of an outdated record would be predicted without being drawn.
                        if (!record.m_vertexBuffer || record.m_starCount == 0 || !record.m_leaf ||
                            record.m_stamp < stars->getRebuildCounter())
                        {
                            return;
                        }
                        // One array serves all nodes, so it is emptied first; otherwise the stars
                        // of earlier nodes would be counted again.
                        list.clear();
                        record.m_node->collectStars(list);
                        for (std::uint64_t i = 0; i < list.getSize(); ++i)
                        {
                            const SStarVertex v = CGalaxyStarfieldPipe::makeVertex(list[i], stars->getBrightnessExponent());
                            const SVec3DD d(v.m_position.x - observer.x, v.m_position.y - observer.y,
                                            v.m_position.z - observer.z);
                            const double distance = d.length();
                            // Two linear fades are multiplied: one over the star's own reach in
                            // m_texCoord[0], one over the range of the whole field. A star halfway
                            // along both keeps 0.5 * 0.5 = 0.25 of its light, and past either
                            // limit it has none.
                            const double fade = std::clamp(1.0 - distance / v.m_texCoord[0], 0.0, 1.0) *
                                                std::clamp(1.0 - distance / CGalaxyStarfieldPipe::Range, 0.0, 1.0);
                            // Light falls with the square of the distance. The floor of 1e-4 takes
                            // effect below a distance of 0.01 and prevents a division by zero for
                            // a star at the observer.
                            const double light = v.m_texCoord[1] / std::max(distance * distance, 1e-4) * fade;
                            SPredictedStar star;
                            // Stars that are too faint to matter or not in front of the eye are
                            // left out. Stars beyond the frame's edges stay in the list and are
                            // rejected later by clearOfOthers.
                            if (light < 5e-4 || !project(d, star.x, star.y))
                            {
                                continue;
                            }
                            for (int k = 0; k < 3; ++k)
                            {
                                star.rgb[k] = v.m_color[k] / 255.0 * (k == 0 ? stars->m_color.x : k == 1 ? stars->m_color.y : stars->m_color.z) *
                                              light * CGalaxyStarfieldPipe::LightScale;
                            }
                            // Two pixels either way are enough, since the spot reaches 1.5 pixels
                            // from its centre. No bounds check is needed: the loop adds up weights
                            // and reads no image.
                            for (int py = static_cast<int>(star.y) - 2; py <= static_cast<int>(star.y) + 2; ++py)
                            {
                                for (int px = static_cast<int>(star.x) - 2; px <= static_cast<int>(star.x) + 2; ++px)
                                {
                                    const double s = spotAt(px + 0.5 - star.x, py + 0.5 - star.y);
                                    for (int k = 0; k < 3; ++k)
                                    {
                                        star.total[k] += s * star.rgb[k];
                                    }
                                }
                            }
                            predicted.push_back(star);
                        }
                    });
                return predicted;
            }

            // The same rectangle places the text block and is passed to the screenshot check, so
            // the two cannot drift apart.
            static constexpr float TextLeft = 20.0f;
            static constexpr float TextTop = 310.0f;
            static constexpr float TextWidth = 600.0f;
            static constexpr float TextHeight = 40.0f;

            // The application is given this object's address, so the game must outlive it.
            // TearDown() drops the application while the fixture's members still exist.
            CFrameGame m_frameGame;
            CRefPtr<CMaterialNodeVariableVectorParameter> m_position;
            CRefPtr<CMaterialNodeFbm> m_fbm;
            CRefPtr<CTexture> m_normals;
            CRefPtr<CTerrestrialPlanet> m_planet;
            CRefPtr<CCompiledMaterial> m_particleMaterial;
            CRefPtr<CParticleSystem> m_particleSystem;
            CRefPtr<CParticleSystemInstance> m_particles;
            CRefPtr<CUITextBlock> m_text;
        };
    } // namespace ApplicationFrameTestDetail

    using namespace ApplicationFrameTestDetail;

    // The test warms up until the ground is complete, captures one full frame, then renders it
    // again without stars and particle. Planet and sky are judged on the first capture, particle
    // and stars on the difference, and the text on two screenshots. No update runs after the first
    // capture, so the renders differ only in what the test switches off.
    TEST_F(ApplicationFrameTest, ThePlanetLitInItsGalaxyWithParticlesAndText)
    {
        build();
        ASSERT_FALSE(HasFatalFailure());
        ASSERT_TRUE(m_application->m_galaxyPipe && m_application->m_starfieldPipe && m_application->m_planetManager)
            << log();
        // The galaxy straight into the frame: its six 2048 x 2048 sky-cube faces take a minute on llvmpipe.
        m_application->m_galaxyPipe->m_skyCubeMap = false;
        ASSERT_NO_FATAL_FAILURE(addPlanet());
        ASSERT_NO_FATAL_FAILURE(addParticles());
        ASSERT_NO_FATAL_FAILURE(addText());
        // The cast is not checked at run time: it relies on the default pipeline section in
        // build() giving a CStandardRenderingPipe.
        auto* standard = static_cast<CStandardRenderingPipe*>(m_application->m_renderPipe.get());
        C3DRenderer* renderer = m_application->m_renderer.get();

        // Frames until the ground is complete around the camera.
        std::uint32_t frames = 0;
        bool complete = false;
        // The limit of 300 frames turns ground that never completes into a failed assertion
        // instead of an endless loop.
        while (!complete && frames < 300)
        {
            m_application->update(1.0f / 60.0f);
            // This extra call has a zero time step and is made for its result, which says whether
            // the ground is complete for this camera. The frame is still rendered afterwards.
            complete = m_application->m_planetManager->update(m_application->m_camera.get(), 0.0f);
            m_application->render();
            ++frames;
        }
        ASSERT_TRUE(complete) << "after " << frames << " frames";

        // An additive particle left of the planet, in front of the galaxy.
        const SVec3DD particleAt(-220.0, 70.0, 0.0);
        // The red value of 2 is above what a display format holds. The colour can be compared
        // directly because it is read from the HDR light buffer, before the later passes.
        const SVec4DF particleColour(2.0f, 1.0f, 0.5f, 1.0f);
        spawnParticle(particleAt, 16.0f, particleColour);
        // A zero time step brings the new particle into the frame without letting time pass.
        m_application->update(0.0f);
        // The folder is created before the screenshot is requested. This first shot, with text, is
        // read back further down as screenshot0.png.
        CFileUtils::createDirectory(CFileUtils::resolvePath(CString("$User/Screenshots")));
        m_application->m_screenshotRequested = true;
        m_application->render();
        // Copied now, because the render without stars and particle writes to the same buffer.
        const std::vector<float> light = texels(renderer, standard->getHDR()->m_lightBuffer.get());
        ASSERT_EQ(light.size(), std::size_t{Width} * Height * 4);

        // No NaN or Inf in any HDR target.
        CHDRPipe* hdr = standard->getHDR();
        // Each target is paired with a name so that a failed check says which one holds the bad
        // value. Some of these views may be null; the loop below skips them.
        std::vector<std::pair<std::string, CRenderTargetView*>> targets = {
            {"light", hdr->m_lightBuffer.get()},           {"half light", hdr->getHalfLightBuffer()},
            {"bloom", hdr->getBloomResult()},              {"adapted luminance", hdr->getAdaptedLuminance()},
            {"composite", hdr->getCompositeTarget()}};
        for (std::uint32_t i = 0; i < CHDRPipe::BloomTargets; ++i)
        {
            targets.emplace_back("bloom " + std::to_string(i), hdr->getBloomTarget(i));
        }
        for (std::uint32_t i = 0; i < CHDRPipe::LuminanceLevels; ++i)
        {
            targets.emplace_back("luminance " + std::to_string(i), hdr->getLuminanceLevel(i));
        }
        for (std::uint64_t i = 0; i < hdr->getFlareTargets().getSize(); ++i)
        {
            targets.emplace_back("flare " + std::to_string(i), hdr->getFlareTargets()[i].get());
        }
        for (const auto& [name, view] : targets)
        {
            if (view == nullptr)
            {
                continue;
            }
            const std::vector<float> values = texels(renderer, view);
            EXPECT_FALSE(values.empty()) << name;
            // Every channel of every texel is tested. One NaN in a small luminance or bloom target
            // could spread over the whole picture in later passes.
            EXPECT_EQ(std::count_if(values.begin(), values.end(), [](float v) { return !std::isfinite(v); }), 0) << name;
        }

        // The planet: the disc where the projection puts the CPU ground, only its sun-facing half lit.
        CRenderTargetView* gBuffer1 = standard->getDeferredLight()->getGBuffer(1);
        ASSERT_NE(gBuffer1, nullptr);
        CRefPtr<CTextureDataView> data =
            renderer->getTextureManager()->createTextureDataView(CNameTag(), STextureDataViewDesc(), gBuffer1->getTexture());
        CRefPtr<C2DImage> image = data->read();
        // Eight bytes per pixel means four 16-bit words. The raw words are needed here, so
        // texels() with its conversion to floats is not used; words points into image, which must
        // stay alive as long as it is read.
        ASSERT_EQ(image->getDataSize(), std::size_t{Width} * Height * 8);
        const auto* words = reinterpret_cast<const std::uint16_t*>(image->getPixels());
        double sum = 0.0;
        std::uint32_t count = 0;
        // Every eighth pixel in both directions gives 80 * 45 = 3600 rays. The disc is about 80
        // pixels in radius, so some 318 of them hit, well above the 100 asked for below.
        for (std::uint32_t y = 4; y < Height; y += 8)
        {
            for (std::uint32_t x = 4; x < Width; x += 8)
            {
                SVec3DD hit;
                if (hitSphere(rayThrough(x + 0.5, y + 0.5), PlanetRadius, hit))
                {
                    // The ground has relief, so the reference disc uses the mean ground radius
                    // over the visible side and not the nominal 100.
                    sum += m_planet->getGroundRadius(hit);
                    ++count;
                }
            }
        }
        ASSERT_GT(count, 100u);
        const double radius = sum / count;
        std::size_t both = 0;
        std::size_t either = 0;
        std::size_t litBoth = 0;
        std::size_t litEither = 0;
        double sunSide = 0.0;
        double farSide = 0.0;
        std::uint32_t sunCount = 0;
        std::uint32_t farCount = 0;
        std::vector<bool> onDisc(std::size_t{Width} * Height);
        for (std::uint32_t y = 0; y < Height; ++y)
        {
            for (std::uint32_t x = 0; x < Width; ++x)
            {
                const std::size_t i = std::size_t{y} * Width + x;
                const std::uint16_t* packed = &words[i * 4];
                // Depth is split over two words, the third the coarse part and the fourth the fine
                // part in steps of 1 / 65535 of it. Words of 32768 and 0 give about 0.500008.
                // Exactly 0 and values from 1 up count as not drawn.
                const double depth = (packed[2] * 65535.0 + packed[3]) / (65535.0 * 65535.0);
                const bool drawn = depth > 0.0 && depth < 1.0;
                SVec3DD hit;
                const bool expected = hitSphere(rayThrough(x + 0.5, y + 0.5), radius, hit);
                // Both the reference and the drawn depth must agree, which leaves out doubtful
                // pixels at the rim. The sky sum and the check for star light on the planet use
                // this mask later.
                onDisc[i] = expected && drawn;
                // Intersection and union are counted together, so missing pixels and surplus ones
                // both lower the ratio. On a disc 80 pixels in radius, the limit of 0.9 allows the
                // radius to be about 4 pixels off.
                both += drawn && expected ? 1 : 0;
                either += drawn || expected ? 1 : 0;
                if (!expected)
                {
                    continue;
                }
                const bool expectedLit = hit.x > 0.0;
                // Any luminance above 1e-5 counts as lit. The lit half is judged by the same ratio
                // as the disc, so light spilling past the terminator costs as much as a dark patch
                // inside the lit half.
                const bool drawnLit = luminance(&light[i * 4]) > 1e-5;
                litBoth += expectedLit && drawnLit ? 1 : 0;
                litEither += expectedLit || drawnLit ? 1 : 0;
                (expectedLit ? sunSide : farSide) += luminance(&light[i * 4]);
                // The conditional picks the variable itself, so the sum above and this counter go
                // to the same half.
                ++(expectedLit ? sunCount : farCount);
            }
        }
        ASSERT_GT(either, 0u);
        EXPECT_GE(static_cast<double>(both) / either, 0.9) << "disc, radius " << radius;
        ASSERT_GT(litEither, 0u);
        EXPECT_GE(static_cast<double>(litBoth) / litEither, 0.9) << "lit half";
        ASSERT_GT(sunCount, 0u);
        ASSERT_GT(farCount, 0u);
        // The means are compared per pixel, so halves of different size do not matter. The two
        // assertions before this rule out a division by zero.
        EXPECT_GE(sunSide / sunCount, 3.0 * farSide / farCount);

        // The galaxy behind: light where no geometry covers.
        double sky = 0.0;
        for (std::size_t i = 0; i < onDisc.size(); ++i)
        {
            sky += onDisc[i] ? 0.0 : luminance(&light[i * 4]);
        }
        EXPECT_GT(sky, 0.0) << "the galaxy and the stars";

        // The same frame without the stars and the particle: what they drew is the difference.
        m_application->m_starfieldPipe->m_enabled = false;
        m_particles->setEnabled(false);
        m_application->render();
        const std::vector<float> bare = texels(renderer, standard->getHDR()->m_lightBuffer.get());
        ASSERT_EQ(bare.size(), light.size());
        m_application->m_starfieldPipe->m_enabled = true;
        m_particles->setEnabled(true);
        std::vector<double> added(std::size_t{Width} * Height * 3);
        for (std::size_t i = 0; i < onDisc.size(); ++i)
        {
            for (int k = 0; k < 3; ++k)
            {
                // The captures have four channels per pixel and the difference three, hence the
                // two different strides.
                added[i * 3 + k] = static_cast<double>(light[i * 4 + k]) - bare[i * 4 + k];
            }
        }

        // The particle: its colour added over the square it covers (16 units at 400: 12.5 pixels across).
        double px = 0.0;
        double py = 0.0;
        // project() expects a direction from the eye, so the camera's position is subtracted
        // first.
        ASSERT_TRUE(project(particleAt - SVec3DD(0.0, 0.0, -Distance), px, py));
        // Half the size of 16 is 8 units; at depth 400 that is 8 / 230.9 * 180, about 6.2 pixels.
        const double half = 8.0 / (Distance * tanHalfFov()) * Height / 2.0;
        std::uint32_t inside = 0;
        std::uint32_t right = 0;
        // The loops leave out the border, where a pixel may be only partly covered. With the
        // centre near (148.5, 125.4) they visit x 143 to 152 and y 120 to 129, which is 100
        // pixels.
        for (int y = static_cast<int>(py - half) + 1; y < static_cast<int>(py + half) - 1; ++y)
        {
            for (int x = static_cast<int>(px - half) + 1; x < static_cast<int>(px + half) - 1; ++x)
            {
                const double* a = &added[(std::size_t(y) * Width + x) * 3];
                ++inside;
                right += std::fabs(a[0] - particleColour.x) < 0.02 && std::fabs(a[1] - particleColour.y) < 0.02 &&
                                 std::fabs(a[2] - particleColour.z) < 0.02
                             ? 1
                             : 0;
            }
        }
        ASSERT_GT(inside, 50u);
        // A tenth may miss the colour, because the difference also contains the stars and one of
        // them may lie under the particle.
        EXPECT_GE(right, inside * 9 / 10) << "particle pixels of its colour";

        // No star light on the planet's disc.
        std::uint32_t litOnDisc = 0;
        for (std::size_t i = 0; i < onDisc.size(); ++i)
        {
            // An exact comparison with zero works here: on the disc both renders draw the same
            // opaque ground, so any difference at all means that a star shone through. The
            // particle is some 170 pixels left of the centre and does not touch the disc.
            litOnDisc += onDisc[i] && (added[i * 3] != 0.0 || added[i * 3 + 1] != 0.0 || added[i * 3 + 2] != 0.0) ? 1 : 0;
        }
        EXPECT_EQ(litOnDisc, 0u);

        // The twelve brightest isolated stars hold 60 % of their light within one pixel of their place.
        std::vector<SPredictedStar> stars = predictStars();
        ASSERT_GE(stars.size(), 12u);
        // Brightest first, by the green channel, so an index into the list is also the star's rank
        // in brightness.
        std::sort(stars.begin(), stars.end(),
                  [](const SPredictedStar& a, const SPredictedStar& b) { return a.total[1] > b.total[1]; });
        const auto clearOfOthers = [&](std::size_t s)
        {
            const SPredictedStar& star = stars[s];
            // The margin of 3 pixels keeps the 3 by 3 block summed below inside the frame, so its
            // index needs no check.
            if (star.x < 3.0 || star.y < 3.0 || star.x > Width - 3.0 || star.y > Height - 3.0)
            {
                return false;
            }
            for (std::size_t o = 0; o < stars.size(); ++o)
            {
                // A neighbour within 5 pixels spoils the measurement only if it has more than 1 %
                // of this star's light. Fainter ones are ignored, or hardly any star in a dense
                // field would qualify.
                if (o != s && std::hypot(stars[o].x - star.x, stars[o].y - star.y) < 5.0 &&
                    stars[o].total[1] > 0.01 * star.total[1])
                {
                    return false;
                }
            }
            // Away from the planet and the particle.
            SVec3DD hit;
            // Star positions are already continuous pixel coordinates, so no half pixel is added.
            // The circle of half + 4, about 10.2 pixels, also covers the corners of the particle's
            // square, which are about 8.8 from its centre.
            return !hitSphere(rayThrough(star.x, star.y), radius + 4.0, hit) &&
                   std::hypot(star.x - px, star.y - py) > half + 4.0;
        };
        std::uint32_t judged = 0;
        for (std::size_t s = 0; s < stars.size() && judged < 12; ++s)
        {
            if (!clearOfOthers(s))
            {
                continue;
            }
            ++judged;
            const SPredictedStar& star = stars[s];
            const int cx = static_cast<int>(star.x);
            const int cy = static_cast<int>(star.y);
            for (int k = 0; k < 3; ++k)
            {
                // With so little light in a channel a ratio would say nothing, so the channel is
                // skipped. The star still counts as judged.
                if (star.total[k] < 1e-3)
                {
                    continue;
                }
                double held = 0.0;
                // The spot reaches 1.5 pixels, so this block holds all of it wherever the star
                // sits in its pixel. For x = 10.9 the centres within reach are 9.5, 10.5 and 11.5,
                // which are pixels 9 to 11.
                for (int y = cy - 1; y <= cy + 1; ++y)
                {
                    for (int x = cx - 1; x <= cx + 1; ++x)
                    {
                        held += added[(std::size_t(y) * Width + x) * 3 + k];
                    }
                }
                EXPECT_GE(held, 0.6 * star.total[k])
                    << "star " << s << " at (" << star.x << ", " << star.y << ") channel " << k;
                // The upper limit catches stars drawn too bright or drawn twice. The added 1e-3 is
                // a fixed allowance that matters for faint channels.
                EXPECT_LE(held, 1.05 * star.total[k] + 1e-3) << "star " << s << " channel " << k;
            }
        }
        // Fails when fewer than twelve stars passed clearOfOthers, so the loop above cannot pass
        // by judging too few.
        EXPECT_EQ(judged, 12u);

        // The screenshots the application writes of the same frame with and without the text, read back by
        // Pillow: the text changes only pixels of its block, the planet's sun side is brighter than its far side.
        m_frameGame.m_drawText = false;
        m_application->m_screenshotRequested = true;
        m_application->render();
        m_frameGame.m_drawText = true;
        const auto written = [](const std::string& path)
        {
            // The file is polled until pngcheck accepts it, so a half-written PNG is not taken for
            // a finished one. The pauses add up to 500 * 20 ms = 10 s. Without pngcheck on the
            // machine this returns false and the test fails.
            for (int attempt = 0; attempt < 500; ++attempt)
            {
                if (std::system(("pngcheck -q '" + path + "' >/dev/null 2>&1").c_str()) == 0)
                {
                    return true;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
            return false;
        };
        std::string shot = CFileUtils::resolvePath(CString("$User/Screenshots/screenshot0.png")).getBuffer();
        // Forward slashes are needed because the path goes into shell commands.
        std::replace(shot.begin(), shot.end(), '\\', '/');
        // Cuts the five characters of "0.png" and appends "1.png". This relies on the application
        // numbering its screenshots from 0 in the order they were requested.
        const std::string textless = shot.substr(0, shot.size() - 5) + "1.png";
        ASSERT_TRUE(written(shot) && written(textless)) << log();
        double centreX = 0.0;
        double centreY = 0.0;
        project(SVec3DD(0.0, 0.0, Distance), centreX, centreY);
        // The visible outline of a sphere is where rays touch it, at the tangent r / sqrt(D * D -
        // r * r). A radius of 100 gives 0.258 and about 80.5 pixels, where the simpler r / D would
        // give 77.9.
        const double discRadius = radius / std::sqrt(Distance * Distance - radius * radius) / tanHalfFov() * Height / 2.0;
        char arguments[256];
        // The text rectangle as left, top, right and bottom, then the disc's centre and radius in
        // pixels. The leading space separates them from the quoted file name in the command below.
        std::snprintf(arguments, sizeof(arguments), " %d %d %d %d %.2f %.2f %.2f", static_cast<int>(TextLeft),
                      static_cast<int>(TextTop), static_cast<int>(TextLeft + TextWidth),
                      static_cast<int>(TextTop + TextHeight), centreX, centreY, discRadius);
        EXPECT_EQ(runPython("/usr/bin/python3 '" + std::string(ORVANE_TEST_DIR) + "/ApplicationFrameCheck.py' '" + shot +
                            "' '" + textless + "'" + arguments),
                  0);
        if (const char* copy = std::getenv("ORVANE_FRAME_PNG"))
        {
            std::filesystem::copy_file(shot, copy, std::filesystem::copy_options::overwrite_existing);
        }
    }
    // Flying low around the planet with the terrain generated on the GPU, the application's frames (updates, the
    // pipeline, the present of the headless window) split and merge the ground's nodes all along. Once warmed up,
    // the stand-in keeps at most a few frames of commands queued, and with them the uploads they copy: headless
    // presents that neither presented nor waited let the queue gain some 400 commands a frame here, and the
    // process 2 to 3 MiB a frame with a flat node count. The device's objects stay as many as the warm-up made.
    // (Resident memory is not judged: the texture pool's batches and the heap's steps make it jump under load.)
    // The planet engine goes without its galaxy: generating its stars was most of the test's time, and over a
    // flight of a few hundred units it neither makes nor frees a device object.
    TEST_F(ApplicationFrameTest, ALowFlightAroundThePlanetKeepsTheQueueAndTheDeviceFlat)
    {
        // A small frame of the same shape, with GPU generation and no galaxy. Nothing in this test
        // looks at pixels.
        build(160, 90, false, false);
        ASSERT_FALSE(HasFatalFailure());
        ASSERT_NO_FATAL_FAILURE(addPlanet());
        // The cast relies on SetUp() having installed the D3D11 renderer.
        D3D11::CDevice* device = static_cast<CDX11Renderer*>(m_application->m_renderer.get())->getD3DDevice();
        const CArray<CTerrainNodeManager*>& pools = m_application->m_planetManager->getTerrainManager()->getNodeManagers();
        constexpr int WarmUp = 20;
        constexpr int Measured = 40;
        std::uint64_t posted = device->_gl().lastPosted();
        std::size_t mostQueued = 0;
        std::uint64_t mostPosted = 0;
        std::size_t warmObjects = 0;
        std::size_t lastObjects = 0;
        // Starts at the largest value so that the first measured frame replaces it.
        std::uint32_t fewestNodes = ~0u;
        std::uint32_t mostNodes = 0;
        for (int i = 0; i < WarmUp + Measured; ++i)
        {
            // 20 units above the sea, 6 outside the radius, a third of a turn over the frames.
            const double a = i * 0.03;
            m_application->m_camera->setPosition(SVec3DD(std::sin(a) * 106.0, 20.0, -std::cos(a) * 106.0));
            // The target is 0.3 radians further along the circle, ten frames ahead at 0.03 a
            // frame, so the camera looks forward along its path and new ground keeps coming into
            // view.
            m_application->m_camera->lookAt(SVec3DD(std::sin(a + 0.3) * 100.0, 0.0, -std::cos(a + 0.3) * 100.0),
                                            SVec3DF(0.0f, 1.0f, 0.0f));
            m_application->update(1.0f / 60.0f);
            m_application->m_planetManager->update(m_application->m_camera.get(), 1.0f / 60.0f);
            m_application->render();
            const std::uint64_t now = device->_gl().lastPosted();
            // The objects the nodes hold come and go with them: the most of the warm-up's last ten frames
            // against the most of the last ten.
            if (i >= WarmUp - 10 && i < WarmUp)
            {
                warmObjects = std::max(warmObjects, device->liveObjectCount());
            }
            if (i >= WarmUp + Measured - 10)
            {
                lastObjects = std::max(lastObjects, device->liveObjectCount());
            }
            if (i >= WarmUp)
            {
                // Read after render(), so this is what is still queued once the frame has been
                // handed over.
                mostQueued = std::max(mostQueued, device->_gl().waiting());
                mostPosted = std::max(mostPosted, now - posted);
                // Checked before pools[0] is used. It also makes sure that the node count below
                // covers all the terrain nodes there are.
                ASSERT_EQ(pools.getSize(), 1u);
                fewestNodes = std::min(fewestNodes, pools[0]->getLiveCount());
                mostNodes = std::max(mostNodes, pools[0]->getLiveCount());
            }
            // Updated in the warm-up frames too, so the first measured difference covers one frame
            // and not the whole warm-up.
            posted = now;
        }
        // If the node count never changed, the flight would not have exercised the terrain and the
        // two limits below would prove little.
        EXPECT_LT(fewestNodes, mostNodes) << "the ground splits and merges under the flight";
        // The limit scales with the heaviest frame seen. At 400 commands a frame it is 2000, while
        // a queue that gained 400 a frame would reach 16000 over the 40 measured frames.
        EXPECT_LE(mostQueued, 5 * mostPosted) << "commands queued, against a frame's " << mostPosted;
        // Peaks of two ten-frame windows are compared, with room for 64 more objects because the
        // number of live nodes differs between the two places. A steady leak of two objects a
        // frame over the 40 frames would already exceed it.
        EXPECT_LE(lastObjects, warmObjects + 64) << "device objects";
    }
} // namespace Orvane::Engine::Testing
