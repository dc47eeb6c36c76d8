#include "Platform/D3D11/CGLExecutor.h"

#include "Platform/D3D11/CGLMipChain.h"
#include "Platform/D3D11/CGLPassCosts.h"
#include "Platform/D3D11/CGLPipeline.h"
#include "Platform/D3D11/CObject.h"

#define GL_GLEXT_PROTOTYPES 1
#include <GL/glcorearb.h>

namespace Orvane::D3D11
{
    CGLExecutor::CGLExecutor(void* display, void* context) : m_display(display), m_context(context)
    {
        // Direct3D's window orientation, depth range and default winding.
        glClipControl(GL_UPPER_LEFT, GL_ZERO_TO_ONE);
        glFrontFace(GL_CW);
        glEnable(GL_TEXTURE_CUBE_MAP_SEAMLESS);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        m_pipeline = std::make_unique<CGLPipeline>();
        m_mipChain = std::make_unique<CGLMipChain>();
        m_passCosts = CGLPassCosts::fromEnvironment();
    }

    CGLExecutor::~CGLExecutor()
    {
        m_passCosts.reset();
        m_state.clear();
        m_mipChain.reset();
        m_pipeline.reset();
        glDeleteFramebuffers(2, m_scratch);
    }

    void CGLExecutor::beginDevice()
    {
        m_state.clear();
        m_glStateDirty = true;
        m_runningDropped = false;
        m_pipeline->beginDevice();
        // A new context starts without errors: what the last device's dropped commands left is not this one's.
        while (glGetError() != GL_NO_ERROR)
        {
        }
    }

    std::uint32_t CGLExecutor::scratchFramebuffer(int which)
    {
        if (m_scratch[which] == 0)
        {
            glCreateFramebuffers(1, &m_scratch[which]);
        }
        return m_scratch[which];
    }

    void CGLExecutor::prepareForTransfer(bool srgb)
    {
        // Clears and blits obey the scissor test and the write masks in OpenGL but not in Direct3D.
        glDisable(GL_SCISSOR_TEST);
        glDisable(GL_RASTERIZER_DISCARD);
        glColorMaski(0, GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        for (GLuint i = 1; i < 8; ++i)
        {
            glColorMaski(i, GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        }
        glDepthMask(GL_TRUE);
        glStencilMask(0xFF);
        if (srgb)
        {
            glEnable(GL_FRAMEBUFFER_SRGB);
        }
        else
        {
            glDisable(GL_FRAMEBUFFER_SRGB);
        }
        m_glStateDirty = true;
    }

    void CGLExecutor::_enterTransfer(const char* what, const CDeviceChild* resource)
    {
        // One segment for each kind of work on each resource: consecutive clears of one target are one.
        std::uint64_t kind = 3;
        for (const char* c = what; *c != '\0'; ++c)
        {
            kind = kind * 31u + static_cast<unsigned char>(*c);
        }
        m_passCosts->enter(passKey(kind % 250 + 3, resource != nullptr ? resource->uid() : 0),
                           [what, resource]
                           { return std::string(what) + " " + (resource != nullptr ? passCostName(*resource) : ""); });
    }
} // namespace Orvane::D3D11
