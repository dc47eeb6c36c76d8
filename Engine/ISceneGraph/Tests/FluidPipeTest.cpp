/*
 * Checks how a fluid pipe keeps its spectra and the FFT generator they share, by counting
 * references, pool slots and draw calls. The pipe's pools hold no references, so the tests' own
 * pointers decide what lives, and setting one to null is itself a step under test. Time enters
 * through update and becomes draws in prepare, so time left over from one step carries into later
 * expectations.
 */
#include "FluidTestSupport.h"

#include "IRenderer/TestSupport/ExceptionMessage.h"
#include "ISceneGraph/Pipes/CPipeManager.h"
#include "ISceneGraph/Pipes/Fluids/CFFTGenerator.h"
#include "ISceneGraph/Pipes/Fluids/CFluidPipe.h"
#include "ISceneGraph/Pipes/Fluids/CPhillipsSpectrum.h"

using namespace Orvane::Engine;

namespace FluidPipeTestDetail
{
    // A generator of another grid size, which spectra refuse.
    class COtherSizeGenerator : public CFFTGenerator
    {
    public:
        // The base constructor has finished before the size changes, so whatever it made was made
        // before that. The object serves only for the size comparison.
        COtherSizeGenerator(C3DRenderer* renderer, CNameTag name) : CFFTGenerator(renderer, name) { m_gridSize = 128; }
    };

    class FluidPipeDraw : public Testing::CSharedPostProcessTest
    {
    protected:
        CRefPtr<CFluidPipe> fluidPipe(const char* name)
        {
            CRefPtr<CFluidPipe> pipe;
            m_scene->getPipeManager()->createFluidPipe(pipe, CNameTag(name));
            return pipe;
        }

        // Null targets with slice -1 make the spectrum render into targets of its own.
        static CRefPtr<CPhillipsSpectrum> spectrum(CFluidPipe* pipe, const char* name)
        {
            return pipe->createPhillipsSpectrum(CNameTag(name), 2514.96f, 800.0f, SVec2DF(-0.136f, 1.0f), nullptr, -1,
                                                nullptr, -1);
        }

        // Takes a difference because the renderer's count keeps running. The update must come
        // first: it adds dt to the spectra's accumulated time, from which prepare decides whether
        // to transform anew or only blend.
        std::uint32_t drawsOf(CFluidPipe* pipe, float dt)
        {
            const std::uint32_t before = m_renderer->getDrawCallCount();
            pipe->update(dt);
            pipe->prepare(nullptr);
            return m_renderer->getDrawCallCount() - before;
        }

        // Gives null once the last holder has let go. The result is a counted reference, so a
        // caller that keeps it also keeps the generator alive.
        static CRefPtr<CFFTGenerator> liveGenerator()
        {
            return CRefPtr<CFFTGenerator>(
                dynamic_cast<CFFTGenerator*>(CNameManager::findLoaded(CNameTag("_orvane_fftGen256")).get()));
        }
    };
} // namespace FluidPipeTestDetail
using namespace FluidPipeTestDetail;

TEST_F(FluidPipeDraw, PoolsSpectraAndOneSharedGenerator)
{
    CRefPtr<CFluidPipe> pipe = fluidPipe("Fluids");
    EXPECT_EQ(pipe->getManager(), static_cast<CManager*>(m_scene->getPipeManager()));
    EXPECT_EQ(drawsOf(pipe.get(), 0.1f), 0u) << "nothing to drive yet";
    EXPECT_EQ(pipe->getFrameTime(), 0.1f);

    CRefPtr<CPhillipsSpectrum> a = spectrum(pipe.get(), "waterSpectrum1");
    CRefPtr<CPhillipsSpectrum> b = spectrum(pipe.get(), "waterSpectrum2");
    CRefPtr<CPhillipsSpectrum> c = spectrum(pipe.get(), "waterSpectrum3");
    // A managed ID is the spectrum's slot in the pool, counted from 0.
    EXPECT_EQ(a->getManagedID(), 0u);
    EXPECT_EQ(c->getManagedID(), 2u);
    EXPECT_EQ(a->getRefCount(), 1) << "the pool holds no reference";
    ASSERT_EQ(pipe->getGeneratorPool().getSize(), 1u) << "the second and third spectra reuse the first's generator";
    CFFTGenerator* generator = pipe->getGeneratorPool()[0];
    EXPECT_EQ(generator->getName(), CNameTag("_orvane_fftGen256"));
    EXPECT_EQ(b->getFFTGenerator(), generator);
    EXPECT_EQ(generator->getRefCount(), 3) << "held by the spectra alone";

    // Every spectrum's time moves with the pipe's, wrapping at 1024 s.
    c->setTime(1023.9f);
    pipe->update(0.2f);
    EXPECT_NEAR(c->getTime(), 0.1f, 1e-4f);
    // Spectra start at 161.131 s, and the 0.1 s frame above ran before this one existed, so only
    // 0.2 s is added.
    EXPECT_NEAR(a->getTime(), 161.331f, 1e-4f);
    EXPECT_NEAR(b->getAccumulatedTime(), 0.2f, 1e-6f);

    // This was the only reference, so the spectrum dies and empties its slot. The pool must not
    // close the gap, or the IDs of the later spectra would no longer match their slots.
    a = nullptr;
    EXPECT_EQ(pipe->getSpectrumPool()[0], nullptr);
    EXPECT_EQ(pipe->getSpectrumPool().getSize(), 3u);
    EXPECT_EQ(generator->getRefCount(), 2);
    CRefPtr<CPhillipsSpectrum> d = spectrum(pipe.get(), "waterSpectrum4");
    EXPECT_EQ(d->getManagedID(), 0u) << "the freed slot is taken again";
    c = nullptr;
    EXPECT_EQ(pipe->getSpectrumPool().getSize(), 2u) << "the last slot shrinks the pool";

    // Anything but spectra and generators is refused.
    auto other = CRefPtr<CManaged>::adopt(new CManaged());
    EXPECT_EQ(Testing::messageOf([&] { pipe->add(other.get()); }), "Invalid fluid managed object type\n");
    EXPECT_EQ(Testing::messageOf([&] { pipe->remove(other.get()); }), "Invalid fluid managed object type\n");
    EXPECT_EQ(Testing::messageOf([&] { pipe->addWithID(other.get(), 0); }), "Method not implemented\n");

    // A generator of another size is refused and the spectrum keeps its own.
    auto small = CRefPtr<CFFTGenerator>::adopt(new COtherSizeGenerator(m_renderer.get(), CNameTag("SmallFFT")));
    EXPECT_EQ(Testing::messageOf([&] { b->setFFTGenerator(small.get()); }), "Grid sizes do not match\n");
    EXPECT_EQ(b->getFFTGenerator(), generator);

    // The offscreen pass renders every spectrum: the one past its interval updates (spectrum pass and
    // sixteen transform passes), each blends and draws its normals.
    EXPECT_EQ(drawsOf(pipe.get(), 0.0f), 19u + 2u);
}

TEST_F(FluidPipeDraw, ADestroyedPipeLeavesWhatOthersHoldAlive)
{
    CRefPtr<CFluidPipe> first = fluidPipe("FluidsA");
    CRefPtr<CFluidPipe> second = fluidPipe("FluidsB");
    CRefPtr<CPhillipsSpectrum> own = spectrum(first.get(), "waterSpectrum1");
    CRefPtr<CPhillipsSpectrum> shared = spectrum(second.get(), "waterSpectrum2");
    EXPECT_EQ(shared->getFFTGenerator(), own->getFFTGenerator()) << "the generator is shared by name across pipes";
    // The generator is managed by the pipe whose spectrum first needed it, so this pool stays
    // empty although its spectrum uses it.
    EXPECT_EQ(second->getGeneratorPool().getSize(), 0u);

    // What outlives the pipe must lose its manager pointer, or its own destruction would later
    // reach into a pipe that is gone.
    first = nullptr;
    EXPECT_EQ(own->getManager(), nullptr);
    CRefPtr<CFFTGenerator> generator = liveGenerator();
    ASSERT_TRUE(generator);
    EXPECT_EQ(generator->getManager(), nullptr);
    // Kept any longer, this reference alone would hold the generator alive and defeat the last
    // checks.
    generator = nullptr;

    // The other pipe's spectrum still transforms through the generator the destroyed pipe made.
    EXPECT_EQ(drawsOf(second.get(), 0.02f), 19u);
    own = nullptr;
    EXPECT_TRUE(liveGenerator()) << "still held by the other pipe's spectrum";
    shared = nullptr;
    EXPECT_FALSE(liveGenerator());
    EXPECT_EQ(second->getSpectrumPool().getSize(), 0u);
}
