/*
 * Creates, registers and drives fluid spectra, and shares FFT generators between them. A new
 * spectrum is registered with this pipe and given a generator looked up by name; from then on each
 * update advances it and each offscreen pass renders it. The pools hold plain pointers, so
 * lifetime rests with the reference holders outside, and slots can be empty while the loops run.
 */
#include "ISceneGraph/Pipes/Fluids/CFluidPipe.h"

#include "IKernel/Debugging/CException.h"
#include "IKernel/Patterns/CNameManager.h"
#include "ISceneGraph/Pipes/Fluids/CFFTGenerator.h"
#include "ISceneGraph/Pipes/Fluids/CPhillipsSpectrum.h"
#include "ISceneGraph/Pipes/ManagedPools.h"

#include <cstdio>

namespace Orvane::Engine
{
    namespace FluidPipeDetail
    {
        // Marked noreturn so that add() may end in this call without returning a value.
        [[noreturn]] void refuse()
        {
            ORVANE_RAISE(CInvalidOperationException, "Invalid fluid managed object type\n");
        }

        // Each pooled spectrum in slot order, kept alive through the call.
        template <typename TCall> void forEachSpectrum(CPool<CFluidSpectrum*>& pool, TCall call)
        {
            // The size is read again on every turn, so a spectrum that a call appends to the pool
            // is visited in the same sweep.
            for (unsigned int i = 0; i < pool.getSize(); ++i)
            {
                if (CFluidSpectrum* spectrum = pool[i])
                {
                    // The pool owns nothing, so without this reference a call that drops the last
                    // outside one would destroy the spectrum while its method is running.
                    CRefPtr<CFluidSpectrum> held(spectrum);
                    call(spectrum);
                }
            }
        }
    } // namespace FluidPipeDetail

    CFluidPipe::CFluidPipe(CScene* scene, const CNameTag& name) : CRenderPipe(scene, name) {}

    CFluidPipe::~CFluidPipe()
    {
        // Deleting what is still pooled would leave its holders (spectra holding the generator, other
        // pipes sharing it by name, the ocean) with dangling pointers.
        ManagedPools::detachAll(m_generators);
        ManagedPools::detachAll(m_spectra);
    }

    void CFluidPipe::update(float dt)
    {
        CRenderPipe::update(dt);
        FluidPipeDetail::forEachSpectrum(m_spectra, [dt](CFluidSpectrum* spectrum) { spectrum->update(dt); });
    }

    void CFluidPipe::_renderOffscreen(CCamera* camera)
    {
        FluidPipeDetail::forEachSpectrum(m_spectra, [camera](CFluidSpectrum* spectrum) { spectrum->render(camera); });
    }

    CRefPtr<CPhillipsSpectrum> CFluidPipe::createPhillipsSpectrum(const CNameTag& name, float patchSize,
                                                                  float windSpeed, const SVec2DF& windDirection,
                                                                  CRenderTargetView* displacement,
                                                                  std::int32_t displacementSlice,
                                                                  CRenderTargetView* normals, std::int32_t normalSlice)
    {
        // adopt() takes over the reference that new starts with; the caller receives it and
        // decides how long the spectrum lives.
        auto spectrum = CRefPtr<CPhillipsSpectrum>::adopt(new CPhillipsSpectrum(
            getRenderer(), name, patchSize, windSpeed, windDirection, displacement, displacementSlice, normals,
            normalSlice));
        spectrum->setManager(this);
        char generatorName[32];
        // Grid size 256 gives "_orvane_fftGen256", 17 characters plus the terminator in a buffer
        // of 32. The size is part of the name, so generators of different sizes would not be mixed
        // up.
        std::snprintf(generatorName, sizeof(generatorName), "%s%d", GeneratorNamePrefix, CFFTGenerator::GridSize);
        CRefPtr<CFFTGenerator> generator = _getFFTGenerator(CNameTag(generatorName));
        // The local reference ends with this call; the spectrum's own hold keeps the generator
        // alive.
        spectrum->setFFTGenerator(generator.get());
        return spectrum;
    }

    CRefPtr<CFFTGenerator> CFluidPipe::_getFFTGenerator(const CNameTag& name)
    {
        CRefPtr<CNamed> found = CNameManager::findLoaded(name);
        // The lookup covers named objects of other types too. No match and a match of another type
        // both give null here and lead to a new generator.
        if (auto* generator = dynamic_cast<CFFTGenerator*>(found.get()))
        {
            // A generator found this way keeps the manager it has, possibly another pipe, so it
            // need not appear in this pipe's pool.
            return CRefPtr<CFFTGenerator>(generator);
        }
        auto generator = CRefPtr<CFFTGenerator>::adopt(new CFFTGenerator(getRenderer(), name));
        generator->setManager(this);
        return generator;
    }

    std::uint32_t CFluidPipe::add(CManaged* object)
    {
        if (auto* spectrum = dynamic_cast<CFluidSpectrum*>(object))
        {
            // The returned slot becomes the object's managed id.
            return m_spectra.add(spectrum);
        }
        if (auto* generator = dynamic_cast<CFFTGenerator*>(object))
        {
            return m_generators.add(generator);
        }
        FluidPipeDetail::refuse();
    }

    void CFluidPipe::remove(CManaged* object)
    {
        // The type picks the pool, in the same order as in add(), so an object is freed from the
        // pool it was put in.
        if (dynamic_cast<CFluidSpectrum*>(object) != nullptr)
        {
            ManagedPools::freeSlot(m_spectra, object);
            return;
        }
        if (dynamic_cast<CFFTGenerator*>(object) != nullptr)
        {
            ManagedPools::freeSlot(m_generators, object);
            return;
        }
        FluidPipeDetail::refuse();
    }
} // namespace Orvane::Engine
