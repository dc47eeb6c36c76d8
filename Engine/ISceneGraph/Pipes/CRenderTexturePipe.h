#pragma once

#include "IKernel/Maths/SColorF.h"
#include "IKernel/Patterns/CRefPtr.h"
#include "IKernel/Types/CArray.h"
#include "IKernel/Types/CString.h"
#include "IRenderer/3DRenderer/CRenderTargetView.h"
#include "ISceneGraph/Pipes/CRenderPipe.h"

#include <cstdint>

namespace Orvane::Engine
{
    class CBlendStateBlock;
    class CDepthStencilStateBlock;
    class CRasterStateBlock;
    class CShaderTechnique;

    // Lets its subtree draw into up to 16 named targets instead of the back buffer. In the offscreen pass
    // the colour targets are grouped into sets that can be bound together, each set is bound, cleared and
    // drawn into by the children's on-screen work; the on-screen pass can show one target. Targets added
    // or removed between frames take effect at the next offscreen pass. Main thread only.
    class CRenderTexturePipe : public CRenderPipe
    {
    public:
        static constexpr std::uint32_t MaxTextures = 16;
        static constexpr std::uint32_t MaxClearTechniques = 4;

        CRenderTexturePipe(CScene* scene, const CNameTag& name);
        ~CRenderTexturePipe() override;

        // A disabled pipe runs nothing of its subtree here.
        void prepare(CCamera* camera) override;
        // Shows the display target; the children drew in the offscreen pass and are not visited.
        void render(CCamera* camera) override;

        // Position of the target of exactly that name, or -1.
        virtual int findTexture(const CString& name);
        // The initial size comes from the callback, which the target keeps (with a copy of the user data)
        // to follow later window changes.
        virtual void addTextureWithCallback(const CString& name, TRenderTargetResizeCallback callback,
                                            const void* userData, std::uint32_t userDataSize, std::uint32_t format,
                                            std::uint32_t flags);
        // A width or height of -1 follows the window's client size. The target is named after the pipe
        // and the texture ("Mirror_a", or "_a" on an unnamed pipe).
        virtual void addTexture(const CString& name, int width, int height, std::uint32_t format,
                                std::uint32_t flags);
        // Under the view's own name.
        virtual void addExistingTexture(CRenderTargetView* view);
        virtual void removeTexture(const CString& name);
        // For 1 to 4 cleared targets of a set; a count of 0 or above 4 is refused.
        virtual void setClearTechnique(std::uint32_t count, CShaderTechnique* technique);
        virtual void createClearTechnique(std::uint32_t count, const CNameTag& name, const CString& vertexShaderFile,
                                          const CString& pixelShaderFile, int shaderModel);
        virtual CRefPtr<CRenderTargetView> getTexture(const CString& name);
        virtual void setTextureClear(const CString& name, bool clear, const SColorF& color);
        virtual void setDepthClear(bool enabled, float depth);

        // The target the on-screen pass shows; empty shows nothing.
        void setDisplayTexture(const CString& name) { m_displayTexture = name; }
        const CString& getDisplayTexture() const { return m_displayTexture; }

        std::uint32_t getTextureCount() const { return static_cast<std::uint32_t>(m_textures.getSize()); }
        // The sets of the last offscreen pass: positions of their targets in the pipe's order.
        std::uint32_t getTargetSetCount() const { return m_targetSetCount; }
        const CArray<unsigned int>& getTargetSetIndices(std::uint32_t set) const { return m_targetSetIndices[set]; }
        CShaderTechnique* getClearTechnique(std::uint32_t count) const;

    private:
        // Checks the count and the name, then appends the target with the default clear.
        void _append(const CString& name, CRefPtr<CRenderTargetView> view);
        void _checkRoom(const CString& name);
        static void _checkClearCount(std::uint32_t count);
        CRefPtr<CRenderTargetView> _createTarget(const CString& name, std::uint32_t width, std::uint32_t height,
                                                 std::uint32_t format, std::uint32_t flags);
        // Groups the colour targets into m_targetSets; answers the depth target of the pipe, or null.
        CRenderTargetView* _buildSets();
        // Binds, clears and lets the children draw into one set.
        void _drawSet(std::uint32_t set, CRenderTargetView* depth, CCamera* drawingCamera, CCamera* camera);

        CArray<CRefPtr<CRenderTargetView>> m_textures;
        CArray<CString> m_textureNames;
        CArray<bool> m_clearFlags;
        float m_depthClearValue = 1.0f;
        int m_depthClearEnabled = 1;
        CArray<SColorF> m_clearColors;
        CRefPtr<CShaderTechnique> m_clearTechniques[MaxClearTechniques];
        CArray<CRefPtr<CRenderTargetView>> m_targetSets[MaxTextures];
        CArray<unsigned int> m_targetSetIndices[MaxTextures];
        std::uint32_t m_targetSetCount = 0;
        CString m_displayTexture;
        CRefPtr<CBlendStateBlock> m_blendState;
        CRefPtr<CDepthStencilStateBlock> m_depthState;
        CRefPtr<CDepthStencilStateBlock> m_noDepthState;
        CRefPtr<CRasterStateBlock> m_rasterState;
    };
} // namespace Orvane::Engine
