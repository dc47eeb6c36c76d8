#pragma once

#include "IKernel/Patterns/CManager.h"
#include "IKernel/Patterns/CNamed.h"
#include "IKernel/Patterns/CRefPtr.h"
#include "IKernel/Types/CPool.h"

#include <cstdint>

namespace Orvane::Engine
{
    class C3DRenderer;
    class CCompiledMaterial;
    class CCompiledMaterialInstance;
    class CCompiledMaterialTarget;
    class CAmbientMaterial;
    class CAmbientMaterialCompiler;
    class CStandardMaterialCompiler;
    class CFluidMaterial;
    class CMaterialCompiler;
    class CMaterialNode;
    class CMaterialNodeBinaryBasicMath;
    class CMaterialNodeCellNoise;
    class CMaterialNodeConstantFloat;
    class CMaterialNodeConstantVector4DF;
    class CMaterialNodeCraterNoise;
    class CMaterialNodeDDX;
    class CMaterialNodeDDY;
    class CMaterialNodeFbm;
    class CMaterialNodeInlineCode;
    class CMaterialNodeLink;
    class CMaterialNodeMultifractal;
    class CMaterialNodeParameter;
    class CMaterialNodeRidgedFbm;
    class CMaterialNodeRidgedMultifractal;
    class CMaterialNodeSampleTexture2D;
    class CMaterialNodeTexCoord;
    class CMaterialNodeTexture2DParameter;
    class CMaterialNodeUserVectorParameter;
    class CMaterialNodeVariableVectorParameter;
    class CMaterialNodeVector;
    class CMaterialTarget;
    class CParticleMaterial;
    class CStandardMaterial;

    // Factory and owner of the material system's nodes, links and targets. Its lists hold no
    // references: an object is listed from setManager until it leaves. The first manager made is the
    // process-wide current one, through which the graph builders create their nodes.
    class CMaterialManager : public CNamed, public CManager
    {
    public:
        CMaterialManager(CNameTag name, C3DRenderer* renderer);
        // Breaks the graphs' cycles (releaseAll) and leaves survivors without a manager.
        ~CMaterialManager() override;
        CMaterialManager(const CMaterialManager&) = delete;
        CMaterialManager& operator=(const CMaterialManager&) = delete;

        static CMaterialManager* getCurrent();

        // Once a frame; nothing to do here.
        virtual void update(float frameTime);

        std::uint32_t add(CManaged* object) override;
        void remove(CManaged* object) override;
        // Runs the destroy hook of every listed object under a reference of its own: graphs held only
        // by their own cycles go away.
        virtual void releaseAll();

        CRefPtr<CStandardMaterial> createStandardMaterial();
        CRefPtr<CFluidMaterial> createFluidMaterial();
        CRefPtr<CAmbientMaterial> createAmbientMaterial();
        // The live particle material of that name; empty when the name belongs to an object of another
        // kind; otherwise a new one of that name on this manager's renderer.
        CRefPtr<CParticleMaterial> createParticleMaterial(CNameTag name);
        // Compilers on this manager's renderer, listed with the manager, named "StdMaterialCompiler_" and
        // "AmbientMaterialCompiler_" followed by a number in lower-case hexadecimal (compilerName).
        CRefPtr<CStandardMaterialCompiler> createStandardMaterialCompiler();
        CRefPtr<CAmbientMaterialCompiler> createAmbientMaterialCompiler();

        CRefPtr<CMaterialTarget> createStandardMaterialTarget(std::uint32_t shaderModel);
        CRefPtr<CMaterialTarget> createFluidMaterialTarget(std::uint32_t shaderModel);
        CRefPtr<CMaterialTarget> createAmbientMaterialTarget(std::uint32_t shaderModel);

        CRefPtr<CMaterialNodeBinaryBasicMath> createAddNode();
        CRefPtr<CMaterialNodeBinaryBasicMath> createMulNode();
        CRefPtr<CMaterialNodeVector> createVectorNode();
        CRefPtr<CMaterialNodeConstantFloat> createConstantFloatNode();
        CRefPtr<CMaterialNodeConstantVector4DF> createConstantVector4Node();
        CRefPtr<CMaterialNodeTexCoord> createTexCoordNode();
        CRefPtr<CMaterialNodeSampleTexture2D> createSampleTexture2DNode();
        CRefPtr<CMaterialNodeUserVectorParameter> createUserVectorParameterNode();
        CRefPtr<CMaterialNodeTexture2DParameter> createTexture2DParameterNode();
        CRefPtr<CMaterialNodeVariableVectorParameter> createVariableVectorParameterNode();
        CRefPtr<CMaterialNodeFbm> createFbmNode();
        CRefPtr<CMaterialNodeRidgedFbm> createRidgedFbmNode();
        CRefPtr<CMaterialNodeMultifractal> createMultifractalNode();
        CRefPtr<CMaterialNodeRidgedMultifractal> createRidgedMultifractalNode();
        CRefPtr<CMaterialNodeCellNoise> createCellNoiseNode();
        CRefPtr<CMaterialNodeCraterNoise> createCraterNoiseNode();
        CRefPtr<CMaterialNodeDDX> createDDXNode();
        CRefPtr<CMaterialNodeDDY> createDDYNode();
        CRefPtr<CMaterialNodeInlineCode> createInlineCodeNode();

        // The compiled material registered under the name (loaded first when registered only), else empty.
        static CRefPtr<CCompiledMaterial> findCompiledMaterial(CNameTag name);
        // The instance of that name; for a compiled material's name, its default instance.
        static CRefPtr<CCompiledMaterialInstance> findMaterialInstance(CNameTag name);
        CRefPtr<CCompiledMaterialInstance> createMaterialInstance(CNameTag name, CCompiledMaterial* material);
        // The "Material" and "MaterialInstance" resource kinds: read from the entry's location on the
        // render thread, with the global renderer.
        static void registerResourceTypes();
        // The prefix followed by the next value of one process-wide counter in lower-case hexadecimal, so
        // that compilers made at run time (by the thousand) never share a name. Every compiler kind's
        // factory names its compilers through it.
        static CNameTag compilerName(const char* prefix);

        // Registers a newly made node (the creator's reference is handed over) with the manager given,
        // or with none; parameter nodes then get their unique name.
        template <typename TNode> static CRefPtr<TNode> _registerNode(CMaterialManager* manager, TNode* node)
        {
            CRefPtr<TNode> result = CRefPtr<TNode>::adopt(node);
            result->setManager(manager);
            _nameIfParameter(result.get());
            return result;
        }

        // Whether a parameter node other than the one asking carries that exact name.
        bool _isParameterNameUsed(const char* name, const CMaterialNodeParameter* asking) const;

        C3DRenderer* getRenderer() const { return m_renderer; }
        const CPool<CMaterialCompiler*>& getCompilers() const { return m_compilers; }
        const CPool<CMaterialNode*>& getNodes() const { return m_nodes; }
        const CPool<CMaterialTarget*>& getTargets() const { return m_targets; }
        const CPool<CMaterialNodeLink*>& getLinks() const { return m_links; }
        const CPool<CCompiledMaterialTarget*>& getCompiledTargets() const { return m_compiledTargets; }

    private:
        static void _nameIfParameter(CMaterialNode* node);
        template <typename T> static void _release(CPool<T*>& pool);
        template <typename T> static void _detach(CPool<T*>& pool);
        template <typename T> static bool _free(CPool<T*>& pool, T* object, std::uint32_t id);

        C3DRenderer* m_renderer;
        CPool<CMaterialCompiler*> m_compilers;
        CPool<CMaterialNode*> m_nodes;
        CPool<CMaterialTarget*> m_targets;
        CPool<CCompiledMaterialTarget*> m_compiledTargets;
        CPool<CMaterialNodeLink*> m_links;
    };
} // namespace Orvane::Engine
