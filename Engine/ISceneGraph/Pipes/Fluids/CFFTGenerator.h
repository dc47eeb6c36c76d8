#pragma once

#include "IKernel/Maths/3D/SVec4DF.h"
#include "IKernel/Patterns/CRefPtr.h"
#include "IRenderer/3DRenderer/C3DRenderResource.h"

#include <cstdint>
#include <vector>

namespace Orvane::Engine
{
    class CRenderTargetView;
    class CShaderConstant;
    class CShaderTechnique;
    class CTexture;

    // A 256 x 256 two-dimensional radix-2 FFT on the GPU: one full-screen pass per butterfly stage, eight
    // along the rows and eight along the columns, ping-ponging between two pairs of float targets. Each
    // pair carries four complex signals (two per texture: real and imaginary parts in xy and zw), so one
    // transform handles four signals. The butterfly pattern of every stage comes from a lookup texture
    // built once on the CPU. The last pass writes the first two signals, each multiplied by (-1)^(x + y),
    // into the destination and the other two into the second target: for a spectrum indexed from -N/2 the
    // destination then holds the field of the forward transform. Main (rendering) thread only.
    class CFFTGenerator : public C3DRenderResource
    {
    public:
        static constexpr std::int32_t GridSize = 256;
        static constexpr std::uint32_t PassCount = 8;

        // The lookup table and texture, the four ping-pong targets and both techniques. The shaders are
        // not checked here; constants a technique lacks are skipped when set.
        CFFTGenerator(C3DRenderer* renderer, CNameTag name);
        ~CFFTGenerator() override;
        CFFTGenerator(const CFFTGenerator&) = delete;
        CFFTGenerator& operator=(const CFFTGenerator&) = delete;

        // Transforms the two source targets' four signals into the destination (and the second target of
        // the last pass). Slice -1 is a whole target, 0 its first slice; any other slice is refused with
        // CInternalErrorException after fifteen passes were drawn. The default targets are bound after.
        void transform(CRenderTargetView* const sources[2], CRenderTargetView* destination, std::int32_t slice);

        std::int32_t getGridSize() const { return m_gridSize; }
        CTexture* getTransformLut() const { return m_transformLut.get(); }
        // Pair 0 is the ping pair, 1 the pong pair.
        CRenderTargetView* getTarget(std::uint32_t pair, std::uint32_t index) const
        {
            return (pair == 0 ? m_ping : m_pong)[index].get();
        }

        // The butterfly table, row p (pass) after row, N texels a row: first input / N, second input / N,
        // and the complex weight of the second input. Pass 0 reads its inputs in bit-reversed order.
        static std::vector<SVec4DF> computeTransformLut();

    protected:
        std::int32_t m_gridSize = GridSize;

    private:
        void _buildTransformLut();
        void _createTargets();
        void _createTechniques();
        void _drawPass(CShaderTechnique* technique, CRenderTargetView* const targets[2],
                       CRenderTargetView* const sources[2]);

        std::uint32_t m_passCount = PassCount;
        bool m_pingPong = true;
        CRefPtr<CTexture> m_transformLut;
        CRefPtr<CRenderTargetView> m_ping[2];
        CRefPtr<CRenderTargetView> m_pong[2];
        CRefPtr<CShaderTechnique> m_horizontal;
        CShaderConstant* m_horizontalPassIndex = nullptr;
        CRefPtr<CShaderTechnique> m_vertical;
        CShaderConstant* m_verticalLastPass = nullptr;
        CShaderConstant* m_verticalPassIndex = nullptr;
        CShaderConstant* m_verticalGridSize = nullptr;
    };
} // namespace Orvane::Engine
