#include "Platform/D3D11/CGLExecutor.h"

#include "Platform/D3D11/CGLMipChain.h"
#include "Platform/D3D11/CGLPipeline.h"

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
    }

    CGLExecutor::~CGLExecutor()
    {
        m_state.clear();
        m_mipChain.reset();
        m_pipeline.reset();
        glDeleteFramebuffers(2, m_scratch);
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
} // namespace Orvane::D3D11
