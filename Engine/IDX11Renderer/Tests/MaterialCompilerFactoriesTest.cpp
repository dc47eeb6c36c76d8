/*
 * Asks the current CMaterialManager for a standard and an ambient material compiler and checks
 * that each is tied to that manager and generates its text through a CDX11MaterialCompiler. Each
 * compiler then builds a node target, the standard one from a constant colour and the ambient one
 * from no node at all. Which techniques the standard target received is read back as a bit mask.
 */
#include "IDX11Renderer/TestSupport/DX11RendererDrawTestSupport.h"

#include "IDX11Renderer/CDX11MaterialCompiler.h"
#include "IRenderer/3DRenderer/CShaderTechnique.h"
#include "IRenderer/3DRenderer/Materials/CCompiledMaterialTarget.h"
#include "IRenderer/3DRenderer/Materials/CMaterialManager.h"
#include "IRenderer/3DRenderer/Materials/MaterialGraphBuilders.h"
#include "IRenderer/3DRenderer/Materials/Types/CAmbientMaterialCompiler.h"

#include <string>

namespace Orvane::Engine::Testing
{
    namespace MaterialCompilerFactoriesTestDetail
    {
        // The manager's compilers on a Direct3D 11 renderer, whose shaders go through the platform compiler.
        class MaterialCompilerFactories : public CDX11RendererDrawTest
        {
        protected:
            static std::string nameOf(const CMaterialCompiler& compiler) { return compiler.getName().getString().getBuffer(); }

            // Bit n is set when subsystem n has a technique, so one comparison checks both the
            // present and the absent ones: techniques in slots 0 and 2 alone would give 1 | 4 = 5.
            static std::uint32_t techniqueMask(const CCompiledMaterialTarget& target)
            {
                std::uint32_t mask = 0;
                for (std::uint32_t subsystem = 0; subsystem < CCompiledMaterialTarget::SubsystemCount; ++subsystem)
                {
                    mask |= target.getTechnique(subsystem) != nullptr ? 1u << subsystem : 0u;
                }
                return mask;
            }
        };
    } // namespace MaterialCompilerFactoriesTestDetail

    using MaterialCompilerFactoriesTestDetail::MaterialCompilerFactories;

    TEST_F(MaterialCompilerFactories, ManagerCompilersWriteTheRenderersLanguage)
    {
        CMaterialManager* manager = CMaterialManager::getCurrent();
        ASSERT_NE(manager, nullptr);

        CRefPtr<CStandardMaterialCompiler> standard = manager->createStandardMaterialCompiler();
        // Searching backwards from position 0 can match only at the very start, which makes this a
        // prefix test; whatever follows the underscore is left open.
        EXPECT_EQ(nameOf(*standard).rfind("StdMaterialCompiler_", 0), 0u) << nameOf(*standard);
        EXPECT_EQ(standard->getManager(), static_cast<CManager*>(manager));
        auto* hlsl = dynamic_cast<CDX11MaterialCompiler*>(standard->getInstructions());
        ASSERT_NE(hlsl, nullptr);
        EXPECT_EQ(hlsl->getCompiler(), standard.get());

        // The renderer creates the shaders of a node compiled by it.
        CRefPtr<CCompiledMaterialTarget> node = standard->compileNodeTarget(makeConstantVectorNode(1.0f, 0.5f, 0.25f, 1.0f).get(), 5);
        ASSERT_TRUE(node) << log();
        // A mask of 1 is bit 0 alone: a node target gets the technique of subsystem 0 and none for
        // the others.
        EXPECT_EQ(techniqueMask(*node), 1u);

        CRefPtr<CAmbientMaterialCompiler> ambient = manager->createAmbientMaterialCompiler();
        EXPECT_EQ(nameOf(*ambient).rfind("AmbientMaterialCompiler_", 0), 0u) << nameOf(*ambient);
        EXPECT_NE(nameOf(*ambient), nameOf(*standard));
        EXPECT_NE(dynamic_cast<CDX11MaterialCompiler*>(ambient->getInstructions()), nullptr);
        EXPECT_EQ(ambient->getManager(), static_cast<CManager*>(manager));
        EXPECT_TRUE(ambient->compileNodeTarget(nullptr, 5)) << log();
    }
} // namespace Orvane::Engine::Testing
