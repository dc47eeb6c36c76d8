/*
 * Declares the single point through which a renderer's shaders, techniques and shareable constant
 * buffers are made, found again by name and taken down. Callers come in through the create and
 * find methods and leave with counted CRefPtr results, while the manager itself keeps techniques
 * and constant buffers as plain pointers. The CManager overrides form the other side: they take
 * objects as CManaged and deal with registration, removal and destruction. A reload flag, off at
 * the start, governs what the per-frame update does.
 */
#pragma once

#include "IKernel/Patterns/CManager.h"
#include "IKernel/Patterns/CNameManager.h"
#include "IKernel/Patterns/CRefPtr.h"
#include "IKernel/Types/CArray.h"
#include "IKernel/Types/CPool.h"
#include "IRenderer/3DRenderer/C3DRenderResource.h"
#include "IRenderer/3DRenderer/CComputeShader.h"
#include "IRenderer/3DRenderer/CShader.h"
#include "IRenderer/3DRenderer/CShaderConstantBuffer.h"
#include "IRenderer/3DRenderer/CShaderHeader.h"
#include "IRenderer/3DRenderer/CShaderTechnique.h"

namespace Orvane::Engine
{
    // What the name registry keeps with a shader's named entry so that source text can be compiled.
    struct SShaderCreationParams
    {
        // All three fields start at zero, so an entry that was never filled in has defined values.
        std::uint32_t m_shaderModel = 0;
        std::uint32_t m_shaderType = 0;
        std::uint32_t m_compileFlags = 0;
    };

    // The renderer's owner of shaders, techniques and shader headers: one object per name, created
    // through the renderer, and the resource types that load them by name.
    class CShaderManager : public C3DRenderResource, public CManager
    {
    public:
        // Explicit, so a renderer pointer never turns into a manager by an implicit conversion.
        explicit CShaderManager(C3DRenderer* renderer);
        ~CShaderManager() override;
        // Copying is ruled out because the lists hold plain pointers: a copy would list the same
        // techniques and buffers under a second manager.
        CShaderManager(const CShaderManager&) = delete;
        CShaderManager& operator=(const CShaderManager&) = delete;

        // A plain pointer without a reference: the caller must not release it or keep it past the
        // manager's life.
        static CShaderManager* getGlobal();

        // From a file: the shader's name is the path.
        virtual CRefPtr<CVertexShader> createVertexShader(const CString& path, TShaderModel model, std::uint32_t flags);
        virtual CRefPtr<CPixelShader> createPixelShader(const CString& path, TShaderModel model, std::uint32_t flags);
        virtual CRefPtr<CComputeShader> createComputeShader(const CString& path, TShaderModel model, std::uint32_t flags);
        virtual CRefPtr<CGeometryShader> createGeometryShader(const CString& path, TShaderModel model,
                                                              std::uint32_t flags);
        // Source text has no path to be named after, so the FromSource methods take the name as a
        // separate argument, along with a location that the path versions do not ask for.
        virtual CRefPtr<CVertexShader> createVertexShaderFromSource(CNameTag name, const CString& source,
                                                                    TShaderModel model, std::uint32_t flags,
                                                                    CResourceLocation* location);
        virtual CRefPtr<CPixelShader> createPixelShaderFromSource(CNameTag name, const CString& source,
                                                                  TShaderModel model, std::uint32_t flags,
                                                                  CResourceLocation* location);
        virtual CRefPtr<CComputeShader> createComputeShaderFromSource(CNameTag name, const CString& source,
                                                                      TShaderModel model, std::uint32_t flags,
                                                                      CResourceLocation* location);
        virtual CRefPtr<CGeometryShader> createGeometryShaderFromSource(CNameTag name, const CString& source,
                                                                        TShaderModel model, std::uint32_t flags,
                                                                        CResourceLocation* location);
        // The result is typed as the base CShader, since nothing in the signature fixes the stage.
        // A caller who needs a CVertexShader, for example, has to establish the kind before
        // casting.
        virtual CRefPtr<CShader> createShaderFromBlob(CNameTag name, CResourceLocation* location,
                                                      const SShaderBlob& blob);
        // The two overloads differ by the third path: name, two paths, model and flags select the
        // one without a geometry shader, and a third path before the model selects this one.
        virtual CRefPtr<CShaderTechnique> createTechniqueFromFiles(CNameTag name, const CString& vertexPath,
                                                                   const CString& pixelPath,
                                                                   const CString& geometryPath, TShaderModel model,
                                                                   std::uint32_t flags);
        virtual CRefPtr<CShaderTechnique> createTechniqueFromFiles(CNameTag name, const CString& vertexPath,
                                                                   const CString& pixelPath, TShaderModel model,
                                                                   std::uint32_t flags);
        // Single shaders may be null, but not all three, because the CShaderTechnique constructor
        // raises in that case. The technique keeps its own counted references to those it is
        // given.
        virtual CRefPtr<CShaderTechnique> createTechnique(CNameTag name, CVertexShader* vertex, CPixelShader* pixel,
                                                          CGeometryShader* geometry);
        // Names the shaders after the technique: "Sky.fx" gives "Sky_vs.fx" and "Sky_ps.fx".
        virtual CRefPtr<CShaderTechnique> createTechniqueFromSource(CNameTag name, const CString& vertexSource,
                                                                    const CString& pixelSource, TShaderModel model,
                                                                    std::uint32_t flags);

        // With share set, an existing buffer of the same name and layout is answered instead (reused is
        // then true and the caller frees the block and constants it built).
        CRefPtr<CShaderConstantBuffer> createConstantBuffer(const CString& name, std::uint8_t* block,
                                                            std::uint32_t byteSize, CShaderConstant** constants,
                                                            std::uint32_t count, bool& reused, bool share);
        // Answers the live pool and not a snapshot, so its contents change as buffers come and go.
        // The entries are uncounted.
        const CPool<CShaderConstantBuffer*>& getConstantBufferPool() const { return m_constantBuffers; }

        // The four lookups differ in the type they answer. Each result is a CRefPtr, so a shader
        // that was found stays alive as long as the caller keeps it.
        CRefPtr<CVertexShader> findVertexShader(CNameTag name);
        CRefPtr<CPixelShader> findPixelShader(CNameTag name);
        CRefPtr<CComputeShader> findComputeShader(CNameTag name);
        CRefPtr<CGeometryShader> findGeometryShader(CNameTag name);

        // Once a frame: with the reload switch on, rebuilds the techniques whose shader files changed.
        void update(float frameTime);
        // Only flips the flag. Any rebuilding is left to update(), so switching it on has no
        // effect before the next call of that method.
        void setReloadEnabled(bool enabled) { m_reloadEnabled = enabled; }
        bool isReloadEnabled() const { return m_reloadEnabled; }

        // The "VertexShader", "PixelShader", "ComputeShader", "GeometryShader" and "ShaderHeader" kinds.
        static void registerResourceTypes();

        // This and the next two overrides receive the plain CManaged base whatever type the object
        // was created as, so code behind them must settle the concrete type before using it.
        std::uint32_t add(CManaged* object) override;
        void remove(CManaged* object) override;
        void destroyObject(CManaged* object) override;
        // Forwards the CManager hook to destroyAll(), so the hook and a direct call take the same
        // path.
        void onDestroyAll() override { destroyAll(); }
        // Not virtual, so a call always runs this class's version, also while the manager is being
        // destroyed.
        void destroyAll();

        // The pointers are not counted. Code that keeps a technique beyond the current use should
        // take a CRefPtr to it.
        const CArray<CShaderTechnique*>& getTechniques() const { return m_techniques; }

    private:
        // Both templates are only declared here, so they can be used just where their bodies are
        // visible. The load argument has no default, which makes each caller state its choice.
        template <typename T> CRefPtr<T> _findOwned(CNameTag name, bool load);
        // The callable is a forwarding reference of its own template type, so a lambda can be
        // passed directly without being wrapped in a function object.
        template <typename T, typename F> CRefPtr<T> _createShader(CNameTag name, TShaderModel model, F&& create);

        bool m_reloadEnabled = false;
        // Plain pointers: being listed does not keep a technique alive, so an entry must go before
        // its technique does.
        CArray<CShaderTechnique*> m_techniques;
        CPool<CShaderConstantBuffer*> m_constantBuffers;
    };
} // namespace Orvane::Engine
