/*
 * Fills the lower mips of a texture view by drawing each one from the one above it. generate turns
 * away what it cannot draw, then has _ready build the program, sampler, framebuffer and vertex
 * array once and keep them for later calls. Two temporary views of the same storage serve a loop
 * from large to small, one as source and one as target, so the order of the levels matters: each
 * reads what the previous draw wrote. The OpenGL context must be current, and the draw path has to
 * re-apply its own state afterwards.
 */
#include "Platform/D3D11/CGLMipChain.h"

#include "Platform/D3D11/CGLExecutor.h"
#include "Platform/D3D11/CTexture.h"
#include "Platform/D3D11/CViews.h"
#include "Platform/D3D11/Format.h"

// Has to come before the include: glcorearb.h declares the functions themselves only when this is
// defined.
#define GL_GLEXT_PROTOTYPES 1
#include <GL/glcorearb.h>

#include <algorithm>

namespace Orvane::D3D11
{
    namespace
    {
        // A triangle over the whole target, one instance per slice, sent to its slice's layer by the geometry
        // stage; each pixel reads the level above at its own centre, in its layer (uniform 0: the level's size).
        const char* const C_VERTEX = R"(#version 450 core
out int layer;
void main()
{
    vec2 p = vec2((gl_VertexID << 1) & 2, gl_VertexID & 2);
    gl_Position = vec4(p * 2.0 - 1.0, 0.0, 1.0);
    layer = gl_InstanceID;
}
)";
        // All three vertices come from one instance, so layer[0] speaks for the triangle. Outputs
        // are undefined after EmitVertex, hence gl_Layer is set again for each vertex.
        const char* const C_GEOMETRY = R"(#version 450 core
layout(triangles) in;
layout(triangle_strip, max_vertices = 3) out;
in int layer[];
void main()
{
    for (int i = 0; i < 3; ++i)
    {
        gl_Position = gl_in[i].gl_Position;
        gl_Layer = layer[0];
        EmitVertex();
    }
    EndPrimitive();
}
)";
        // size is that of the level drawn, not of the one read. Drawing 4 texels from 8, pixel 0
        // has its centre at 0.5 / 4 = 0.125, which is 1.0 in source texels: the border of texels 0
        // and 1, so both weigh the same.
        const char* const C_PIXEL = R"(#version 450 core
layout(binding = 0) uniform sampler2DArray source;
layout(location = 0) uniform vec2 size;
layout(location = 0) out vec4 colour;
void main()
{
    colour = textureLod(source, vec3(gl_FragCoord.xy / size, float(gl_Layer)), 0.0);
}
)";

        // Answers 0 when the text does not compile; _ready takes that as a failure of the whole
        // program.
        GLuint compile(GLenum stage, const char* text)
        {
            const GLuint shader = glCreateShader(stage);
            glShaderSource(shader, 1, &text, nullptr);
            glCompileShader(shader);
            GLint ok = GL_FALSE;
            glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
            if (!ok)
            {
                glDeleteShader(shader);
                return 0;
            }
            return shader;
        }
    } // namespace

    CGLMipChain::~CGLMipChain()
    {
        glDeleteProgram(m_program);
        glDeleteSamplers(1, &m_sampler);
        glDeleteFramebuffers(1, &m_framebuffer);
        glDeleteVertexArrays(1, &m_vertexArray);
    }

    bool CGLMipChain::_ready()
    {
        // Either outcome is remembered, so a program that failed to build is not compiled again on
        // every call.
        if (m_program != 0 || m_failed)
        {
            return m_program != 0;
        }
        const GLuint vertex = compile(GL_VERTEX_SHADER, C_VERTEX);
        const GLuint geometry = compile(GL_GEOMETRY_SHADER, C_GEOMETRY);
        const GLuint pixel = compile(GL_FRAGMENT_SHADER, C_PIXEL);
        GLint linked = GL_FALSE;
        GLuint program = 0;
        if (vertex != 0 && geometry != 0 && pixel != 0)
        {
            program = glCreateProgram();
            glAttachShader(program, vertex);
            glAttachShader(program, geometry);
            glAttachShader(program, pixel);
            glLinkProgram(program);
            glGetProgramiv(program, GL_LINK_STATUS, &linked);
        }
        // Shaders attached to a program live on until it goes, so they can be given up here; a 0
        // from a failed compile is ignored.
        glDeleteShader(vertex);
        glDeleteShader(geometry);
        glDeleteShader(pixel);
        if (!linked)
        {
            glDeleteProgram(program);
            m_failed = true;
            return false;
        }
        m_program = program;
        glCreateSamplers(1, &m_sampler);
        glSamplerParameteri(m_sampler, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_NEAREST);
        glSamplerParameteri(m_sampler, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glSamplerParameteri(m_sampler, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glSamplerParameteri(m_sampler, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        glCreateFramebuffers(1, &m_framebuffer);
        glNamedFramebufferDrawBuffer(m_framebuffer, GL_COLOR_ATTACHMENT0);
        glCreateVertexArrays(1, &m_vertexArray);
        return true;
    }

    bool CGLMipChain::generate(CGLExecutor& e, const CShaderResourceView& view)
    {
        const CTexture* t = view.texture();
        const SFormatInfo* f = findFormat(view.format());
        if (t == nullptr || f == nullptr || t->_glName() == 0 || t->hasDepthStorage() ||
            t->info().m_sampleDesc.m_count > 1 || t->getType() != TResourceDimension::Texture2D ||
            !f->is(FormatFlag::Renderable) ||
            f->is(FormatFlag::Typeless | FormatFlag::Depth | FormatFlag::Stencil | FormatFlag::UnsignedInt |
                  FormatFlag::SignedInt | FormatFlag::Compressed))
        {
            return false;
        }
        // A single level has nothing below it to fill. That counts as done, so the caller need not
        // fall back to OpenGL.
        if (view.mipCount() < 2)
        {
            return true;
        }
        if (!_ready())
        {
            return false;
        }
        // The view's mips and slices as two-dimensional arrays: one read a level at a time (its base and
        // highest level both on the level above the one drawn, so nothing drawn can be read), one drawn into.
        GLuint levels[2] = {0, 0};
        // glTextureView wants names that have no target yet, so glCreateTextures would not do
        // here.
        glGenTextures(2, levels);
        for (GLuint name : levels)
        {
            // Levels and layers count from 0 within the view: with firstMip 2, level 1 below is
            // mip 3 of the texture.
            glTextureView(name, GL_TEXTURE_2D_ARRAY, t->_glName(), f->m_glInternal, view.firstMip(), view.mipCount(),
                          view.firstSlice(), view.sliceCount());
        }

        // With an sRGB format the texels are decoded when read and encoded again when written, so
        // the averaging happens on linear values. The call also marks the OpenGL state dirty,
        // which covers the changes that follow.
        e.prepareForTransfer(f->is(FormatFlag::Srgb));
        // prepareForTransfer leaves these alone; whatever the last draw set could blend, reject or
        // cull the triangle.
        glDisablei(GL_BLEND, 0);
        glDisable(GL_DEPTH_TEST);
        glDisable(GL_STENCIL_TEST);
        glDisable(GL_CULL_FACE);
        glDisable(GL_SAMPLE_ALPHA_TO_COVERAGE);
        glDisable(GL_SAMPLE_MASK);
        glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
        glUseProgram(m_program);
        glBindVertexArray(m_vertexArray);
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, m_framebuffer);
        glBindTextureUnit(0, levels[0]);
        glBindSampler(0, m_sampler);
        const std::uint32_t width = std::max(1u, t->info().m_width >> view.firstMip());
        const std::uint32_t height = std::max(1u, t->info().m_height >> view.firstMip());
        for (std::uint32_t level = 1; level < view.mipCount(); ++level)
        {
            const GLint above = GLint(level - 1);
            glTextureParameteri(levels[0], GL_TEXTURE_BASE_LEVEL, above);
            glTextureParameteri(levels[0], GL_TEXTURE_MAX_LEVEL, above);
            // Each side stops at 1 on its own: 8 x 2 goes to 4 x 1, 2 x 1 and 1 x 1.
            const GLsizei w = GLsizei(std::max(1u, width >> level));
            const GLsizei h = GLsizei(std::max(1u, height >> level));
            glViewportIndexedf(0, 0.0f, 0.0f, float(w), float(h));
            // Every slice of the level at once: one pass for the rasteriser instead of one a slice.
            glNamedFramebufferTexture(m_framebuffer, GL_COLOR_ATTACHMENT0, levels[1], GLint(level));
            glUniform2f(0, float(w), float(h));
            glDrawArraysInstanced(GL_TRIANGLES, 0, 3, GLsizei(view.sliceCount()));
        }
        // The framebuffer outlives this call, so it must not keep the temporary view attached. A
        // sampler left on unit 0 would override the filtering of textures bound there later.
        // Deleting the views leaves the texture's own storage in place.
        glNamedFramebufferTexture(m_framebuffer, GL_COLOR_ATTACHMENT0, 0, 0);
        glBindTextureUnit(0, 0);
        glBindSampler(0, 0);
        glDeleteTextures(2, levels);
        return true;
    }
} // namespace Orvane::D3D11
