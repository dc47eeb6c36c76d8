/*
 * Keeps a pipe's named render targets and draws the pipe's children into them before the on-screen
 * pass. The add methods fill four parallel arrays, in which one position stands for one target's
 * view, name, clear flag and clear colour. prepare() has _buildSets() group the colour targets by
 * size and format, then has _drawSet() bind each group, clear it and render the children once for
 * it. render() afterwards looks up the display target by name and stretches it over the viewport.
 * Changes to the arrays reach the groups only when _buildSets() runs again in the next prepare().
 */
#include "ISceneGraph/Pipes/CRenderTexturePipe.h"

#include "IKernel/Debugging/CException.h"
#include "IKernel/Maths/3D/SMatrix44F.h"
#include "IKernel/Resources/Images/CPixelFormat.h"
#include "IRenderer/3DRenderer/C3DRenderer.h"
#include "IRenderer/3DRenderer/CBuffer.h"
#include "IRenderer/3DRenderer/CRenderTargetResizeCallbacks.h"
#include "IRenderer/3DRenderer/CShaderManager.h"
#include "IRenderer/3DRenderer/CShaderTechnique.h"
#include "IRenderer/3DRenderer/CStateBlock.h"
#include "IRenderer/3DRenderer/CStateBlockManager.h"
#include "IRenderer/3DRenderer/CTexture.h"
#include "IRenderer/3DRenderer/CTextureManager.h"
#include "IRenderer/3DRenderer/StateBlockDescs.h"
#include "ISceneGraph/CScene.h"
#include "ISceneGraph/Nodes/CCamera.h"

#include <algorithm>

namespace Orvane::Engine
{
    namespace RenderTexturePipeDetail
    {
        // Formats of four 8- or 16-bit unsigned normalised channels, two or one: sets keep to their own kind.
        bool isUnormKind(std::uint32_t format)
        {
            // clang-format off
            switch (format)
            {
            case 11: case 13: case 17: case 18: case 28: case 29: case 31: case 42: case 43: case 49: case 56: case 61:
                return true;
            default:
                return false;
            }
            // clang-format on
        }

        // Whether the target may be bound beside the member.
        bool matches(CRenderTargetView* target, CRenderTargetView* member)
        {
            const CTexture* a = target->getTexture();
            const CTexture* b = member->getTexture();
            const std::uint32_t formatA = a->getFormat();
            const std::uint32_t formatB = b->getFormat();
            if (a->getWidth() != b->getWidth() || a->getHeight() != b->getHeight() ||
                CPixelFormat::getBytesPerPixel(formatA) != CPixelFormat::getBytesPerPixel(formatB))
            {
                return false;
            }
            // The kind test runs one way: a member of the kind demands a target of the kind, but a
            // member outside it does not turn such a target away here. The float test below works
            // the same way, so the order in which targets were added can decide how they are
            // grouped.
            if (isUnormKind(formatB) && !isUnormKind(formatA))
            {
                return false;
            }
            return !CPixelFormat::isFloat(formatB) || CPixelFormat::isFloat(formatA);
        }

        CString targetName(const CNameTag& pipeName, const CString& textureName)
        {
            return pipeName.getString() + "_" + textureName;
        }
    } // namespace RenderTexturePipeDetail

    CRenderTexturePipe::CRenderTexturePipe(CScene* scene, const CNameTag& name) : CRenderPipe(scene, name)
    {
        C3DRenderer* renderer = getRenderer();
        // Without a renderer the state blocks stay null; prepare() and render() test the same
        // pointer before they use them.
        if (renderer == nullptr)
        {
            return;
        }
        CStateBlockManager* states = renderer->getStateBlockManager();
        m_blendState = states->createBlendStateBlock(SBlendStateDesc(), CNameTag());
        m_rasterState = states->createRasterStateBlock(SRasterStateDesc(), CNameTag());
        SDepthStencilStateDesc depth = SDepthStencilStateDesc::makeDefault();
        depth.m_depthEnabled = 1;
        depth.m_depthWrite = 1;
        depth.m_depthFunction = static_cast<std::uint32_t>(TComparisonFunc::Less);
        depth.m_stencilEnabled = 0;
        m_depthState = states->createDepthStencilStateBlock(depth, CNameTag());
        depth.m_depthEnabled = 0;
        depth.m_depthWrite = 0;
        m_noDepthState = states->createDepthStencilStateBlock(depth, CNameTag());
    }

    CRenderTexturePipe::~CRenderTexturePipe() = default;

    // A linear scan is enough, as _checkRoom() keeps the list at 16 names or fewer and free of
    // duplicates. The position is good only until the next removeTexture(), which shifts the later
    // ones down.
    int CRenderTexturePipe::findTexture(const CString& name)
    {
        for (std::uint64_t i = 0; i < m_textureNames.getSize(); ++i)
        {
            if (m_textureNames[i] == name)
            {
                return static_cast<int>(i);
            }
        }
        return -1;
    }

    // Each add method calls this before it creates or stores anything, so a refused texture leaves
    // the arrays as they were. Fixed arrays of MaxTextures elements rely on the limit:
    // m_targetSets, which needs a set per target when no two match, and views in _drawSet().
    void CRenderTexturePipe::_checkRoom(const CString& name)
    {
        if (m_textures.getSize() >= MaxTextures)
        {
            ORVANE_RAISE(CInvalidArgumentException, "Too many textures in pipe\n");
        }
        if (findTexture(name) >= 0)
        {
            ORVANE_RAISE(CInvalidArgumentException, "A texture with the same name already exists in that pipe\n");
        }
    }

    // The four arrays must grow together, because a position found in m_textureNames is used as
    // the index into the other three. A new target starts flagged for clearing to opaque black;
    // setTextureClear() changes that.
    void CRenderTexturePipe::_append(const CString& name, CRefPtr<CRenderTargetView> view)
    {
        m_textures.add(std::move(view));
        m_textureNames.add(name);
        m_clearFlags.add(true);
        m_clearColors.add(SColorF(0.0f, 0.0f, 0.0f, 1.0f));
    }

    CRefPtr<CRenderTargetView> CRenderTexturePipe::_createTarget(const CString& name, std::uint32_t width,
                                                                 std::uint32_t height, std::uint32_t format,
                                                                 std::uint32_t flags)
    {
        CRefPtr<CRenderTargetView> view = getRenderer()->getTextureManager()->createRenderTarget(
            CNameTag(RenderTexturePipeDetail::targetName(getName(), name)), width, height, format, 0, flags, false);
        CTexture* texture = view->getTexture();
        texture->setMipmapped(false);
        texture->setFilter(CPixelFormat::isFloat(format) ? TTexFilter::Point : TTexFilter::Trilinear);
        return view;
    }

    void CRenderTexturePipe::addTexture(const CString& name, int width, int height, std::uint32_t format,
                                        std::uint32_t flags)
    {
        _checkRoom(name);
        // One -1 is enough to follow the window in both directions: 512 by -1 drops the 512 and
        // takes width and height from the window.
        const bool followWindow = width == -1 || height == -1;
        std::uint32_t w = static_cast<std::uint32_t>(width);
        std::uint32_t h = static_cast<std::uint32_t>(height);
        if (followWindow)
        {
            // The viewport stands in until a swap chain gives the window's size.
            SViewport viewport;
            getRenderer()->getViewport(viewport);
            // At least one pixel a side, so a viewport of 0 by 0 gives 1 by 1. The callback takes
            // w and h by reference and may replace them.
            w = std::max(1u, static_cast<std::uint32_t>(viewport.m_width));
            h = std::max(1u, static_cast<std::uint32_t>(viewport.m_height));
            backBufferResizeCallback(getRenderer(), nullptr, 0, w, h);
        }
        CRefPtr<CRenderTargetView> view = _createTarget(name, w, h, format, flags);
        if (followWindow)
        {
            view->setResizeCallback(&backBufferResizeCallback, nullptr, 0);
        }
        _append(name, std::move(view));
    }

    void CRenderTexturePipe::addTextureWithCallback(const CString& name, TRenderTargetResizeCallback callback,
                                                    const void* userData, std::uint32_t userDataSize,
                                                    std::uint32_t format, std::uint32_t flags)
    {
        _checkRoom(name);
        // The callback writes the size through these two variables, so it must set both: a value
        // it leaves alone stays 0 and is passed on to _createTarget().
        std::uint32_t width = 0;
        std::uint32_t height = 0;
        callback(getRenderer(), userData, userDataSize, width, height);
        CRefPtr<CRenderTargetView> view = _createTarget(name, width, height, format, flags);
        view->setResizeCallback(callback, userData, userDataSize);
        _append(name, std::move(view));
    }

    // The view comes in as it is: its size, filter and resize callback are left alone, and its own
    // name, without the pipe's prefix, is what findTexture() will match.
    void CRenderTexturePipe::addExistingTexture(CRenderTargetView* view)
    {
        const CString name = view->getName().getString();
        _checkRoom(name);
        _append(name, CRefPtr<CRenderTargetView>(view));
    }

    // All four arrays lose the same position, and later targets move down by one: with a, b, c
    // held, removing b puts c at position 1. m_targetSets keeps its reference to the target, and
    // m_targetSetIndices the old positions, until the next _buildSets().
    void CRenderTexturePipe::removeTexture(const CString& name)
    {
        const int index = findTexture(name);
        if (index < 0)
        {
            ORVANE_RAISE(CInvalidArgumentException, "No texture exists with such a name in that pipe\n");
        }
        const auto at = static_cast<std::uint64_t>(index);
        m_textures.removeAt(at);
        m_textureNames.removeAt(at);
        m_clearFlags.removeAt(at);
        m_clearColors.removeAt(at);
    }

    // A count is used as the index count - 1, so 0 has to be refused as well: in unsigned
    // arithmetic it would wrap to 4294967295.
    void CRenderTexturePipe::_checkClearCount(std::uint32_t count)
    {
        if (count > MaxClearTechniques)
        {
            ORVANE_RAISE(CInvalidArgumentException, "Too many render targets\n");
        }
        if (count == 0)
        {
            ORVANE_RAISE(CInvalidArgumentException, "A clear technique serves 1 to 4 render targets\n");
        }
    }

    void CRenderTexturePipe::setClearTechnique(std::uint32_t count, CShaderTechnique* technique)
    {
        _checkClearCount(count);
        m_clearTechniques[count - 1] = technique;
    }

    void CRenderTexturePipe::createClearTechnique(std::uint32_t count, const CNameTag& name,
                                                  const CString& vertexShaderFile, const CString& pixelShaderFile,
                                                  int shaderModel)
    {
        // Checked before anything is compiled.
        _checkClearCount(count);
        // 128: the compiler's highest optimisation level.
        CRefPtr<CShaderTechnique> technique = getRenderer()->getShaderManager()->createTechniqueFromFiles(
            name, vertexShaderFile, pixelShaderFile, static_cast<TShaderModel>(shaderModel), 128);
        setClearTechnique(count, technique.get());
    }

    CShaderTechnique* CRenderTexturePipe::getClearTechnique(std::uint32_t count) const
    {
        return count >= 1 && count <= MaxClearTechniques ? m_clearTechniques[count - 1].get() : nullptr;
    }

    // An unknown name gives an empty reference, where removeTexture() and setTextureClear() raise
    // an exception.
    CRefPtr<CRenderTargetView> CRenderTexturePipe::getTexture(const CString& name)
    {
        const int index = findTexture(name);
        return index >= 0 ? m_textures[static_cast<std::uint64_t>(index)] : CRefPtr<CRenderTargetView>();
    }

    void CRenderTexturePipe::setTextureClear(const CString& name, bool clear, const SColorF& color)
    {
        const int index = findTexture(name);
        if (index < 0)
        {
            ORVANE_RAISE(CInvalidArgumentException, "No texture exists with such a name in that pipe\n");
        }
        m_clearFlags.set(static_cast<std::uint64_t>(index), clear);
        m_clearColors.set(static_cast<std::uint64_t>(index), color);
    }

    void CRenderTexturePipe::setDepthClear(bool enabled, float depth)
    {
        m_depthClearEnabled = enabled ? 1 : 0;
        m_depthClearValue = depth;
    }

    // Walks the targets in the order they were added. With targets of 256, 512 and 256 pixels
    // square in one format, the first opens set 0, the second opens set 1 and the third joins set
    // 0, so the index lists become {0, 2} and {1}. A depth-format target joins no set and is
    // returned instead.
    CRenderTargetView* CRenderTexturePipe::_buildSets()
    {
        for (std::uint32_t set = 0; set < m_targetSetCount; ++set)
        {
            m_targetSets[set].clear();
            m_targetSetIndices[set].clear();
        }
        m_targetSetCount = 0;
        CRenderTargetView* depth = nullptr;
        for (std::uint64_t i = 0; i < m_textures.getSize(); ++i)
        {
            CRenderTargetView* target = m_textures[i].get();
            if (CTexture::isDepthFormat(target->getTexture()->getFormat()))
            {
                if (depth != nullptr)
                {
                    ORVANE_RAISE(CInvalidOperationException, "Only one texture can be a depth format\n");
                }
                depth = target;
                continue;
            }
            // The first set, in opening order, with a member it matches; within a set one member is enough.
            std::uint32_t chosen = m_targetSetCount;
            // While chosen equals m_targetSetCount no match has been found; the first hit changes
            // it, and that ends the outer loop too.
            for (std::uint32_t set = 0; set < m_targetSetCount && chosen == m_targetSetCount; ++set)
            {
                for (std::uint64_t member = 0; member < m_targetSets[set].getSize(); ++member)
                {
                    if (RenderTexturePipeDetail::matches(target, m_targetSets[set][member].get()))
                    {
                        chosen = set;
                        break;
                    }
                }
            }
            if (chosen == m_targetSetCount)
            {
                ++m_targetSetCount;
            }
            m_targetSets[chosen].add(m_textures[i]);
            m_targetSetIndices[chosen].add(static_cast<unsigned int>(i));
        }
        return depth;
    }

    void CRenderTexturePipe::_drawSet(std::uint32_t set, CRenderTargetView* depth, CCamera* drawingCamera,
                                      CCamera* camera)
    {
        C3DRenderer* renderer = getRenderer();
        const CArray<CRefPtr<CRenderTargetView>>& targets = m_targetSets[set];
        CRenderTargetView* views[MaxTextures] = {};
        const auto count = static_cast<std::uint32_t>(targets.getSize());
        for (std::uint32_t i = 0; i < count; ++i)
        {
            views[i] = targets[i].get();
        }
        renderer->setRenderTargets(count, views, depth);

        std::uint32_t cleared = 0;
        SColorF clearColor;
        for (std::uint64_t i = 0; i < m_targetSetIndices[set].getSize(); ++i)
        {
            const unsigned int index = m_targetSetIndices[set][i];
            if (m_clearFlags[index])
            {
                // The first flagged target, in the pipe's order, supplies the colour for the set;
                // cleared goes on counting the others.
                if (cleared == 0)
                {
                    clearColor = m_clearColors[index];
                }
                ++cleared;
            }
        }
        renderer->setRasterState(m_rasterState.get());
        renderer->setBlendState(m_blendState.get(), SColorF(0.0f, 0.0f, 0.0f, 0.0f));

        // All sets of a pass share the depth target, so it is cleared with set 0 alone; clearing
        // again would wipe what the earlier sets drew into it.
        const bool clearDepth = set == 0 && m_depthClearEnabled != 0;
        if (cleared > 1)
        {
            // One clear colour per set: targets bound together take the same clear.
            if (clearDepth)
            {
                renderer->clear(false, true, true, clearColor, m_depthClearValue);
            }
            if (cleared > MaxClearTechniques)
            {
                ORVANE_RAISE(CInvalidOperationException, "Too many render targets to clear\n");
            }
            if (m_clearTechniques[cleared - 1])
            {
                ORVANE_RAISE(CNotImplementedException, "This has been deprecated!\n");
            }
            ORVANE_RAISE(CInvalidOperationException, "Clearing shader technique not set\n");
        }
        // With no flagged target and no depth to clear, nothing is cleared and the set keeps its
        // former contents.
        if (cleared == 1 || clearDepth)
        {
            renderer->clear(cleared == 1, clearDepth, clearDepth, clearColor, m_depthClearValue);
        }

        if (drawingCamera != nullptr)
        {
            renderer->setProjectionMatrix(drawingCamera->getProjectionMatrix());
            // Rotation only: the children draw relative to the camera.
            renderer->setViewMatrix(SMatrix44F(drawingCamera->getViewMatrix().withoutTranslation()));
        }
        renderer->setWorldMatrix(SMatrix44F());
        renderer->setDepthStencilState(m_depthState.get(), 0);
        // The children get the camera that prepare() was given, which may be null, and not the
        // fallback used for the matrices.
        _renderChildren(camera);
    }

    void CRenderTexturePipe::prepare(CCamera* camera)
    {
        if (!m_enabled)
        {
            return;
        }
        CRefPtr<CCamera> drawingCamera(camera != nullptr ? camera : (m_scene != nullptr ? m_scene->getCamera() : nullptr));
        // Children prepare first, since a nested pipe may bind targets of its own; this pipe binds
        // its sets only afterwards.
        _prepareChildren(camera);
        C3DRenderer* renderer = getRenderer();
        if (renderer == nullptr)
        {
            return;
        }
        CRenderTargetView* depth = _buildSets();
        if (depth == nullptr)
        {
            depth = renderer->getDefaultDepthTarget();
        }
        // Each set renders the children in full, so three sets mean three renderings; a pipe with
        // no colour target has no set and renders none.
        for (std::uint32_t set = 0; set < m_targetSetCount; ++set)
        {
            _drawSet(set, depth, drawingCamera.get(), camera);
        }
        // Otherwise later drawing would still go into the last set.
        renderer->bindDefaultRenderTargets();
    }

    void CRenderTexturePipe::render(CCamera*)
    {
        if (!m_enabled || m_displayTexture.isEmpty())
        {
            return;
        }
        // Looked up by name on each call, so a display target that was removed simply shows
        // nothing.
        const int index = findTexture(m_displayTexture);
        C3DRenderer* renderer = getRenderer();
        if (index < 0 || renderer == nullptr)
        {
            return;
        }
        _clear();
        // A projection from 0 to 1 on both axes, with identity view and world, lets the unit quad
        // below cover the viewport exactly.
        renderer->setProjectionMatrix(SMatrix44F::orthoOffCenter(0.0f, 1.0f, 0.0f, 1.0f, -1.0f, 1.0f));
        renderer->setViewMatrix(SMatrix44F());
        renderer->setWorldMatrix(SMatrix44F());
        renderer->setBlendState(m_blendState.get(), SColorF(0.0f, 0.0f, 0.0f, 0.0f));
        // The quad neither tests nor writes depth, so what is in the depth buffer cannot hide it.
        renderer->setDepthStencilState(m_noDepthState.get(), 0);
        renderer->setRasterState(m_rasterState.get());

        CTexture* texture = m_textures[static_cast<std::uint64_t>(index)]->getTexture();
        CTextureUnit* unit = renderer->getTextureUnit(0);
        unit->attachTexture(texture);
        // Normalised texture coordinates: the renderer's immediate technique samples, so coordinates in
        // texels would repeat one texel column across the screen.
        const SVec2DF minimumUV(0.0f, 0.0f);
        const SVec2DF maximumUV(1.0f, 1.0f);
        renderer->drawQuad2D(SVec2DF(0.0f, 0.0f), SVec2DF(1.0f, 1.0f), 1, &minimumUV, &maximumUV);
        // The texture must not stay bound for reading, as the next prepare() binds it as a render
        // target.
        unit->detachTexture();
    }
} // namespace Orvane::Engine
