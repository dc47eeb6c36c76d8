/*
 * Fuzzes the client's handling of server messages on a live renderer. LLVMFuzzerInitialize runs
 * once and sets up fonts, device, scene graph, alias and folder before the HUD world that is built
 * on them. LLVMFuzzerTestOneInput then plays each input on that one world, which lives as long as
 * the process.
 */
#include "ClientHUDDispatchInput.h"

#include "IDX11Renderer/TestSupport/SharedRendererSuite.h"
#include "ISceneGraph/ISceneGraph.h"
#include "OrvaneTestPaths.h"
#include "Platform/Gdi/TestSupport/TestFonts.h"

namespace
{
    // The device, renderer and kernel that the test suites share, started as they start them.
    struct SHUDFuzzDevice : Orvane::Engine::Testing::CSharedRendererSuite
    {
        using CSharedRendererSuite::SSharedRenderer;
        using CSharedRendererSuite::startSharedRenderer;
        void TestBody() override {}
    };

    SHUDFuzzDevice::SSharedRenderer* s_device = nullptr;
    Orvane::Engine::Testing::CTempFolder* s_folder = nullptr;
    Orvane::Engine::Fuzzing::SClientHUDWorld* s_hudWorld = nullptr;
}

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    using namespace Orvane::Engine;
    Orvane::Platform::Tests::useTestFonts();
    s_device = SHUDFuzzDevice::startSharedRenderer("ClientHUDDispatchFuzz");
    installISceneGraph();
    CFileUtils::setAlias("Engine", CString(ORVANE_SOURCE_DIR "/Data/Engine"));
    s_folder = new Testing::CTempFolder();
    // One world serves every input; runClientHUDDispatchInput resets it with begin() first, so
    // messages from an earlier input do not carry over.
    s_hudWorld = new Fuzzing::SClientHUDWorld(s_device->m_renderer.get(), *s_folder, ORVANE_SOURCE_DIR "/Data/Dev");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    Orvane::Engine::Fuzzing::runClientHUDDispatchInput(*s_hudWorld, data, size);
    return 0;
}
