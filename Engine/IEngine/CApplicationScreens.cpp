/*
 * Draws the loading screen and takes screenshots. A screenshot is rendered as an extra frame into
 * its own target, read back as an image and handed to a thread pool job that picks a free number
 * and writes the PNG. Numbers in progress are shared by all applications of the process under a
 * spin lock, while each application counts its own writers under a mutex. Shutdown has to wait for
 * that count to reach zero, because the jobs use the application object.
 */
#include "IEngine/CApplication.h"
#include "ISceneGraph/Nodes/CCamera.h"
#include "ISceneGraph/Pipes/CRenderPipe.h"

#include "IKernel/Debugging/CException.h"
#include "IKernel/Debugging/CLog.h"
#include "IKernel/Maths/3D/SMatrix44F.h"
#include "IKernel/Maths/SColorF.h"
#include "IKernel/Resources/Images/C2DImage.h"
#include "IKernel/Resources/Images/ImageFile.h"
#include "IKernel/System/CFileUtils.h"
#include "IKernel/System/CSpinLock.h"
#include "IKernel/System/CSpinLockGuard.h"
#include "IKernel/System/CThreadPool.h"
#include "IRenderer/3DRenderer/C3DRenderer.h"
#include "IRenderer/3DRenderer/CBuffer.h"
#include "IRenderer/3DRenderer/CRenderTargetView.h"
#include "IRenderer/3DRenderer/CSwapChain.h"
#include "IRenderer/3DRenderer/CTexture.h"
#include "IRenderer/3DRenderer/CTextureDataView.h"
#include "IRenderer/3DRenderer/CTextureManager.h"
#include "IRenderer/3DRenderer/ImmediateMode.h"
#include "IRenderer/Windows/CWindow.h"
#include "Platform/Window/CInputScript.h"

#include <cmath>
#include <cstdio>
#include <exception>

namespace Orvane::Engine
{
    namespace
    {
        // The first is the format of the target a screenshot is rendered into, the second the one
        // its image is converted to before saving.
        constexpr std::uint32_t ScreenshotFormat = 10;
        constexpr std::uint32_t SavedFormat = 28;

        // The numbers of screenshots being written, for every application of the process.
        struct SPendingScreenshots
        {
            CSpinLock lock{10000};
            CArray<std::uint32_t> numbers;

            // The caller must hold the lock, as other writers add and remove numbers.
            bool contains(std::uint32_t number) const
            {
                for (std::uint64_t i = 0; i < numbers.getSize(); ++i)
                {
                    if (numbers[i] == number)
                    {
                        return true;
                    }
                }
                return false;
            }
        };

        SPendingScreenshots& pendingScreenshots()
        {
            // Created on first use, which the language makes safe between threads.
            static SPendingScreenshots pending;
            return pending;
        }
    } // namespace

    void CApplication::drawLoadingScreen()
    {
        // Counts calls, including those that return below without drawing.
        m_loadingScreenDraws.fetch_add(1);
        C3DRenderer* r = m_renderer.get();
        if (r == nullptr || m_loadingBackground == nullptr)
        {
            return;
        }
        r->setDepthStencilState(m_loadingDepthState.get(), 0);
        r->resetBlendState();
        r->resetRasterState();
        r->clear(true, false, false, SColorF(0.1f, 0.25f, 0.05f, 1.0f), 1.0f);

        CTextureUnit* unit = r->getTextureUnit(0);
        unit->attachTexture(m_loadingBackground.get());
        const SMatrix44F identity;
        r->setWorldMatrix(identity);
        r->setViewMatrix(identity);
        r->setProjectionMatrix(identity);
        SViewport viewport;
        r->getViewport(viewport);
        const float screenAspect = viewport.m_height > 0.0f ? viewport.m_width / viewport.m_height : 1.0f;
        const float backgroundAspect = static_cast<float>(m_loadingBackground->getWidth()) /
                                       static_cast<float>(std::max(m_loadingBackground->getHeight(), 1u));
        // Fits the picture by height and centres it across. On a 1600 by 900 screen a 2:1
        // background gives k = 0.444, so u runs from 0.056 to 0.944 and the sides are cut off
        // instead of the picture being squeezed. Equal ratios give 0.5 and show all of it.
        const float k = 0.5f * screenAspect / backgroundAspect;
        const SVec2DF firstUV(0.5f - k, 1.0f);
        const SVec2DF secondUV(0.5f + k, 0.0f);
        r->setColor(SColorF(1.0f, 1.0f, 1.0f, 1.0f));
        r->drawQuad2D(SVec2DF(-1.0f, -1.0f), SVec2DF(1.0f, 1.0f), 1, &firstUV, &secondUV);
        unit->detachTexture();

        if (m_loadingIcon != nullptr)
        {
            r->setBlendState(m_loadingBlendState.get(), SColorF(0.0f, 0.0f, 0.0f, 0.0f));
            unit->attachTexture(m_loadingIcon.get());
            const float iconAspect = static_cast<float>(m_loadingIcon->getWidth()) /
                                     static_cast<float>(std::max(m_loadingIcon->getHeight(), 1u));
            // Dividing by the screen ratio evens out the wider x axis. A square icon of size 0.1
            // on 1600 by 1000 gets 0.0625 across, and both half sizes come to 50 pixels.
            const float sizeX = m_loadingIconSize * iconAspect / screenAspect;
            const float sizeY = m_loadingIconSize;
            const float angle = m_loadingClock.getElapsed() * m_loadingIconSpeed;
            const float c = std::cos(angle);
            const float s = std::sin(angle);
            // Columns are x, y, u, v. The corners zigzag, as a triangle strip needs; going round
            // the edge would leave part of the quad uncovered.
            static constexpr float Corners[4][4] = {
                {-1.0f, -1.0f, 0.0f, 0.0f}, {1.0f, -1.0f, 1.0f, 0.0f}, {-1.0f, 1.0f, 0.0f, 1.0f}, {1.0f, 1.0f, 1.0f, 1.0f}};
            r->beginPrimitive(TPrimitiveType::TriangleStrip,
                              ImmediateFormat::Position | ImmediateFormat::Color | ImmediateFormat::TexCoord0);
            for (const auto& corner : Corners)
            {
                r->setVertexTexCoord(0, corner[2], corner[3], 0.0f);
                r->setVertexColor(SColorF(1.0f, 1.0f, 1.0f, 1.0f));
                // Turned first and scaled afterwards, so a square icon keeps its shape while it
                // spins on a wide screen.
                const float x = corner[0] * c - corner[1] * s;
                const float y = corner[0] * s + corner[1] * c;
                r->setVertexPosition(x * sizeX + m_loadingIconX, y * sizeY + m_loadingIconY, 0.0f);
                r->emitVertex();
            }
            r->endPrimitive();
            unit->detachTexture();
        }
        r->resetBlendState();
    }

    // Gives the unresolved path, for example $User/Screenshots/screenshot7.png for 7;
    // saveScreenshot resolves it before use.
    CString CApplication::getScreenshotPath(std::uint32_t number)
    {
        char name[64];
        std::snprintf(name, sizeof(name), "screenshot%u.png", number);
        return CString("$User/Screenshots/") + name;
    }

    // Renders one frame off screen and queues its saving. The swap chain size and viewport changed
    // on the way are put back before the image is checked, so a failed read leaves the window as
    // it was.
    void CApplication::_captureScreenshot()
    {
        m_screenshotRequested = false;
        C3DRenderer* r = m_renderer.get();
        r->beginFrame();
        CSwapChain* swapChain = m_window->getSwapChain();
        SSwapChainDesc chain;
        if (swapChain != nullptr)
        {
            swapChain->getDescription(chain);
        }
        SViewport viewport;
        r->getViewport(viewport);
        const SViewport windowViewport = viewport;
        // The picture the window shows: the whole back buffer, whatever viewport the last pass left behind
        // (a part of the window, or none a finite size describes).
        if (swapChain != nullptr && chain.m_width != 0 && chain.m_height != 0)
        {
            viewport = SViewport(static_cast<float>(chain.m_width), static_cast<float>(chain.m_height));
        }
        // Both sizes must be set; if either is 0, the picture keeps the window's size.
        const bool resized = swapChain != nullptr && m_screenshotWidth != 0 && m_screenshotHeight != 0;
        if (resized)
        {
            // Comes before prepare and preRender, so the pipe and the games already meet the
            // screenshot's size.
            swapChain->resizeBuffers(m_screenshotWidth, m_screenshotHeight, chain.m_format);
            viewport.m_width = static_cast<float>(m_screenshotWidth);
            viewport.m_height = static_cast<float>(m_screenshotHeight);
        }
        // The override camera wins over the scene's own. The reference keeps it alive through the
        // frame, and it may be null.
        const CRefPtr<CCamera> camera = m_overrideCamera != nullptr ? m_overrideCamera : m_camera;
        if (m_renderPipe != nullptr)
        {
            m_renderPipe->prepare(camera.get());
        }
        for (std::uint64_t i = 0; i < m_games.getSize(); ++i)
        {
            m_games[i]->preRender();
        }
        const auto width = static_cast<std::uint32_t>(viewport.m_width);
        const auto height = static_cast<std::uint32_t>(viewport.m_height);
        CTextureManager* textures = r->getTextureManager();
        CRefPtr<CRenderTargetView> target = textures->createRenderTarget(CNameTag(), width, height, ScreenshotFormat, 1, 0, false);
        CRenderTargetView* views[1] = {target.get()};
        r->setRenderTargets(1, views, r->getDefaultDepthTarget());
        r->setViewport(viewport);
        r->clear(true, true, true, SColorF(0.0f, 0.0f, 0.15f, 1.0f), 1.0f);
        if (m_renderPipe != nullptr)
        {
            m_renderPipe->render(camera.get());
        }
        for (std::uint64_t i = 0; i < m_games.getSize(); ++i)
        {
            m_games[i]->postRender();
        }
        r->bindDefaultRenderTargets();
        STextureDataViewDesc desc;
        CRefPtr<CTextureDataView> view = textures->createTextureDataView(CNameTag(), desc, target->getTexture());
        // Copies the picture out of the target before the frame ends and the target is released.
        CRefPtr<C2DImage> image = view->read();
        r->endFrame();
        if (resized)
        {
            swapChain->resizeBuffers(chain.m_width, chain.m_height, chain.m_format);
        }
        r->setViewport(windowViewport);
        view = nullptr;
        target = nullptr;
        if (image == nullptr)
        {
            return;
        }
        // Counted until written: shutdown waits for its writers, which use the kernel's paths and this object.
        const auto finished = [this]
        {
            std::lock_guard<std::mutex> lock(m_screenshotWritersLock);
            --m_screenshotWriters;
            // Notified under the lock, so the waiting thread cannot go on and let this object be
            // destroyed before the call is made.
            m_screenshotWritersDone.notify_all();
        };
        {
            std::lock_guard<std::mutex> lock(m_screenshotWritersLock);
            // Counted before queueing: a fast job could otherwise finish first, and a shutdown in
            // between would see no writer.
            ++m_screenshotWriters;
        }
        // The captured reference keeps the image alive after this method returns. The count falls
        // once saveScreenshot is back, whether or not it wrote a file.
        if (!queueThreadPoolWork([this, image, finished]() {
                saveScreenshot(image);
                finished();
            }))
        {
            // No job will run, so the count taken above is given back here.
            finished();
            logPrint("Screenshot could not be queued\n");
        }
    }

    namespace
    {
        // The text of the exception being handled: engine exceptions are no std::exception.
        CString currentFailure()
        {
            try
            {
                throw;
            }
            catch (const CException& error)
            {
                return error.getMessage();
            }
            catch (const std::exception& error)
            {
                return CString(error.what());
            }
            catch (...)
            {
                return CString("unknown failure\n");
            }
        }
    } // namespace

    // Runs on a pool thread. It reserves a number, writes the file and then frees the number;
    // failures are logged and not passed on to the capturing code.
    void CApplication::saveScreenshot(const CRefPtr<C2DImage>& image)
    {
        SPendingScreenshots& pending = pendingScreenshots();
        std::uint32_t number = 0;
        CString path;
        try
        {
            {
                CSpinLockGuard guard(&pending.lock);
                CFileUtils::createDirectory(CFileUtils::resolvePath(CString("$User")));
                CFileUtils::createDirectory(CFileUtils::resolvePath(CString("$User/Screenshots/")));
                // The search and the reservation share one lock, so two writers cannot choose the
                // same number. With files 0 and 1 on disk and 2 still being written, the next is
                // 3.
                while (CFileUtils::exists(CFileUtils::resolvePath(getScreenshotPath(number))) || pending.contains(number))
                {
                    ++number;
                }
                pending.numbers.add(number);
            }
            path = CFileUtils::resolvePath(getScreenshotPath(number));
        }
        catch (...)
        {
            logPrint("Screenshot folder $User/Screenshots cannot be made: %s", currentFailure().getBuffer());
            return;
        }
        logPrint("Recording screenshot %d\n", static_cast<int>(number));
        try
        {
            // This is a second reference, not a copy of the pixels: the steps below change the
            // image that was passed in.
            CRefPtr<C2DImage> copy = image;
            copy->applyGamma(true);
            // The gamma is in the pixels by now, so it is set to the neutral 1.
            copy->setGamma(1.0f);
            copy->setAlpha(1.0f);
            copy->convert(SavedFormat, TAlphaFill::One);
            if (!saveImage(*copy, path, 100))
            {
                logPrint("Screenshot %s cannot be written\n", path.getBuffer());
                return;
            }
        }
        catch (...)
        {
            // The number stays pending, so later screenshots pass it by.
            logPrint("Screenshot %s cannot be written: %s", path.getBuffer(), currentFailure().getBuffer());
            return;
        }
        {
            // Freed only after the file exists, since from then on the file check above keeps the
            // number taken.
            CSpinLockGuard guard(&pending.lock);
            for (std::uint64_t i = 0; i < pending.numbers.getSize(); ++i)
            {
                if (pending.numbers[i] == number)
                {
                    pending.numbers.removeAt(i);
                    break;
                }
            }
        }
        // A scripted run presses the picture key again only once this picture is on disk, so each press gets a
        // picture and a number of its own however long the frames stall.
        Orvane::Platform::reportInputScriptEvent("Screenshot");
    }

    // Returns at once when nothing is being written. It covers this application's jobs only, and
    // must finish before the members those jobs use are destroyed.
    void CApplication::_waitForScreenshotWriters()
    {
        std::unique_lock<std::mutex> lock(m_screenshotWritersLock);
        m_screenshotWritersDone.wait(lock, [this] { return m_screenshotWriters == 0; });
    }
} // namespace Orvane::Engine
