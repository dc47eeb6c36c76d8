#pragma once

#include "IKernel/Maths/2D/SVec2DF.h"
#include "IKernel/Patterns/CManager.h"
#include "IKernel/Patterns/CRefPtr.h"
#include "IKernel/Types/CPool.h"
#include "ISceneGraph/Pipes/CRenderPipe.h"

#include <cstdint>

namespace Orvane::Engine
{
    class CFFTGenerator;
    class CFluidSpectrum;
    class CPhillipsSpectrum;
    class CRenderTargetView;

    // Drives the fluid surfaces: the manager of fluid spectra and FFT generators (a pooled object's
    // managed id is its slot), advancing every spectrum's time in the update and letting each render its
    // maps in the offscreen pass. Generators are shared by name across pipes. Main thread only.
    class CFluidPipe : public CRenderPipe, public CManager
    {
    public:
        static constexpr const char* GeneratorNamePrefix = "_orvane_fftGen";

        CFluidPipe(CScene* scene, const CNameTag& name);
        // Objects still pooled become unmanaged: each goes with its last release, wherever it is held.
        ~CFluidPipe() override;
        CFluidPipe(const CFluidPipe&) = delete;
        CFluidPipe& operator=(const CFluidPipe&) = delete;

        // The base update, then every spectrum's in slot order.
        void update(float dt) override;

        // A Phillips spectrum registered here, with the shared generator of its grid size.
        CRefPtr<CPhillipsSpectrum> createPhillipsSpectrum(const CNameTag& name, float patchSize, float windSpeed,
                                                          const SVec2DF& windDirection, CRenderTargetView* displacement,
                                                          std::int32_t displacementSlice, CRenderTargetView* normals,
                                                          std::int32_t normalSlice);

        // Spectra and generators only; anything else: CInvalidOperationException.
        std::uint32_t add(CManaged* object) override;
        void remove(CManaged* object) override;

        const CPool<CFluidSpectrum*>& getSpectrumPool() const { return m_spectra; }
        const CPool<CFFTGenerator*>& getGeneratorPool() const { return m_generators; }

    protected:
        void _renderOffscreen(CCamera* camera) override;
        // The live generator of that name, else a new one registered here.
        CRefPtr<CFFTGenerator> _getFFTGenerator(const CNameTag& name);

    private:
        CPool<CFluidSpectrum*> m_spectra;
        CPool<CFFTGenerator*> m_generators;
    };
} // namespace Orvane::Engine
