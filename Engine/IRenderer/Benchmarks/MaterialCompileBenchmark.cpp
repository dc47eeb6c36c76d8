// Material compile time against graph size: the cost should grow about linearly with the node count.

#include "IRenderer/3DRenderer/Materials/CCompiledMaterial.h"
#include "IRenderer/3DRenderer/Materials/CCompiledMaterialTarget.h"
#include "IRenderer/3DRenderer/Materials/CMaterialManager.h"
#include "IRenderer/3DRenderer/Materials/MaterialGraphBuilders.h"
#include "IRenderer/3DRenderer/Materials/Types/CStandardMaterial.h"
#include "IRenderer/3DRenderer/Materials/Types/CStandardMaterialCompiler.h"
#include "IRenderer/TestSupport/CRecordingRenderer.h"
#include "IRenderer/TestSupport/CTestMaterialCompiler.h"
#include "IDX11Renderer/CDX11MaterialCompiler.h"

#include "IKernel/Patterns/CNameManager.h"

#include <benchmark/benchmark.h>

#include <vector>

using namespace Orvane::Engine;

namespace MaterialCompileBenchmarkDetail
{
    // A balanced tree of additions and multiplications over constants, closed by a saturation: `nodes`
    // nodes in all (an even count). Materials are wide rather than deep; a long chain of nodes whose types
    // follow their sources costs more, as every node resolves its type through the whole chain.
    CRefPtr<CMaterialNode> makeTree(int nodes)
    {
        std::vector<CRefPtr<CMaterialNode>> level;
        for (int leaf = 0; leaf < nodes / 2; ++leaf)
        {
            const float shade = 0.5f + static_cast<float>(leaf) * 0.001f;
            level.push_back(leaf % 2 == 0 ? CRefPtr<CMaterialNode>(makeConstantVectorNode(shade, 0.2f, 0.3f, 1.0f))
                                          : CRefPtr<CMaterialNode>(makeConstantFloatNode(shade)));
        }
        while (level.size() > 1)
        {
            std::vector<CRefPtr<CMaterialNode>> next;
            for (std::size_t i = 0; i + 1 < level.size(); i += 2)
            {
                next.push_back(i % 4 == 0 ? CRefPtr<CMaterialNode>(makeAddNode(level[i], level[i + 1], TMaterialValueType::SameAsSource))
                                          : CRefPtr<CMaterialNode>(makeMulNode(level[i], level[i + 1], TMaterialValueType::SameAsSource)));
            }
            if (level.size() % 2 != 0)
            {
                next.push_back(level.back());
            }
            level.swap(next);
        }
        return makeSaturateNode(level.front());
    }

    // The node graph compiled into a target with both shaders on a renderer that keeps their text.
    void compileGraph(benchmark::State& state)
    {
        CNameManager::install();
        auto* renderer = new Testing::CRecordingRenderer();
        renderer->init();
        renderer->makeTextureUnits(16);
        {
            CRefPtr<CDX11MaterialCompiler> instructions = CRefPtr<CDX11MaterialCompiler>::adopt(new CDX11MaterialCompiler(nullptr));
            CRefPtr<Testing::CTestMaterialCompiler> compiler =
                CRefPtr<Testing::CTestMaterialCompiler>::adopt(new Testing::CTestMaterialCompiler(instructions.get(), renderer));
            instructions->setCompiler(compiler.get());
            CRefPtr<CMaterialNode> graph = makeTree(static_cast<int>(state.range(0)));
            for (auto _ : state)
            {
                CRefPtr<CCompiledMaterialTarget> target = compiler->compileNodeTarget(graph.get(), 5);
                if (!target)
                {
                    state.SkipWithError("the graph did not compile");
                    break;
                }
                benchmark::DoNotOptimize(target.get());
            }
            state.SetComplexityN(state.range(0));
        }
        renderer->release();
        CNameManager::uninstall();
    }

    // A standard material whose diffuse colour is the graph, compiled by the standard compiler for one
    // shader model: every subsystem of the forward runtime (lighting model 3) with its light loop.
    void compileMaterial(benchmark::State& state)
    {
        CNameManager::install();
        auto* renderer = new Testing::CRecordingRenderer();
        renderer->init();
        renderer->makeTextureUnits(16);
        {
            CMaterialManager* manager = CMaterialManager::getCurrent();
            CRefPtr<CDX11MaterialCompiler> instructions = CRefPtr<CDX11MaterialCompiler>::adopt(new CDX11MaterialCompiler(nullptr));
            CRefPtr<CStandardMaterialCompiler> compiler = CRefPtr<CStandardMaterialCompiler>::adopt(
                new CStandardMaterialCompiler(renderer, CNameTag::fromID(CNameTag::UnnamedID), instructions.get()));
            instructions->setCompiler(compiler.get());
            compiler->setManager(manager);
            CRefPtr<CStandardMaterial> material = manager->createStandardMaterial();
            material->m_compiledName = "benchmark";
            material->m_settings.m_lightingModel = 3;
            material->getOrCreateTarget(5)->setInput(0, makeTree(static_cast<int>(state.range(0))).get(), TMaterialValueType::Float4);
            for (auto _ : state)
            {
                CRefPtr<CCompiledMaterial> compiled = compiler->compile(*material, 5);
                if (!compiled)
                {
                    state.SkipWithError("the material did not compile");
                    break;
                }
                benchmark::DoNotOptimize(compiled.get());
            }
            state.SetComplexityN(state.range(0));
        }
        renderer->release();
        CNameManager::uninstall();
    }
} // namespace MaterialCompileBenchmarkDetail

BENCHMARK(MaterialCompileBenchmarkDetail::compileGraph)->Arg(50)->Arg(500)->Unit(benchmark::kMicrosecond)->Complexity(benchmark::oN);
BENCHMARK(MaterialCompileBenchmarkDetail::compileMaterial)->Arg(50)->Arg(500)->Unit(benchmark::kMillisecond)->Complexity(benchmark::oN);
