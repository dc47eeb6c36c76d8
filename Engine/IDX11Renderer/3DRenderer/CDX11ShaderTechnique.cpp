/*
 * Groups a vertex, pixel and geometry shader and gathers what they bind into tables shared by the
 * stages. Reflection fills m_bufferMap and the texture bindings stage by stage, and the constant
 * table is then derived from the finished map. Construction and rebuild both follow that order:
 * reset, reflect, fill. Binding and unbinding walk the stages by index (0 vertex, 1 pixel, 2
 * geometry) and skip absent ones.
 */
#include "IDX11Renderer/3DRenderer/CDX11ShaderTechnique.h"

#include "IRenderer/3DRenderer/CShaderConstantBuffer.h"

namespace Orvane::Engine
{
    CDX11ShaderTechnique::CDX11ShaderTechnique(C3DRenderer* renderer, CNameTag name, CDX11VertexShader* vertex,
                                               CDX11PixelShader* pixel, CDX11GeometryShader* geometry)
        : CShaderTechnique(renderer, name, vertex, pixel, geometry)
    {
        // Set before the rehash in _resetTables, which sizes by it: eight buckets at load 1 hold
        // eight buffers before the map grows.
        m_bufferMap.max_load_factor(1.0f);
        _resetTables();
        _reflect();
        _fillConstantTable();
    }

    CDX11ShaderTechnique::~CDX11ShaderTechnique()
    {
        _freeTables();
    }

    // m_bufferList holds raw pointers obtained through the bindings, so it is emptied before they
    // are deleted. The map owns the bindings and is cleared last, as its values dangle after the
    // loop.
    void CDX11ShaderTechnique::_freeTables()
    {
        clearTextureBindings();
        m_bufferList.clear();
        clearConstants();
        for (auto& entry : m_bufferMap)
        {
            delete entry.second;
        }
        m_bufferMap.clear();
    }

    // Takes a table index, not a stage bit, and gives null for an absent stage. The casts hold
    // because the constructor accepts only the CDX11 shader types.
    CDX11Shader* CDX11ShaderTechnique::_deviceShader(std::uint32_t index) const
    {
        switch (index)
        {
        case 0:
            return m_vertexShader ? &static_cast<CDX11VertexShader*>(m_vertexShader.get())->getDeviceShader() : nullptr;
        case 1:
            return m_pixelShader ? &static_cast<CDX11PixelShader*>(m_pixelShader.get())->getDeviceShader() : nullptr;
        default:
            return m_geometryShader ? &static_cast<CDX11GeometryShader*>(m_geometryShader.get())->getDeviceShader()
                                    : nullptr;
        }
    }

    // Maps a stage bit to its index: 1 to 0, 2 to 1, and 4 or anything else to 2.
    const SShaderBindings& CDX11ShaderTechnique::getBindings(std::uint32_t stage) const
    {
        return m_stageBindings[stage == ShaderStage::Vertex ? 0 : stage == ShaderStage::Pixel ? 1 : 2];
    }

    void CDX11ShaderTechnique::_resetTables()
    {
        _freeTables();
        m_bufferMap.rehash(8);
        for (SShaderBindings& bindings : m_stageBindings)
        {
            // The stages get pointers to members, which stay valid when the map grows; the reset
            // also zeroes their slot counts, ready for reflection.
            bindings.reset(&m_bufferMap, &m_textures.getBindings(), nullptr);
        }
    }

    void CDX11ShaderTechnique::_reflect()
    {
        for (std::uint32_t i = 0; i < 3; ++i)
        {
            if (const CDX11Shader* shader = _deviceShader(i))
            {
                const CShader* owner = i == 0   ? static_cast<const CShader*>(m_vertexShader.get())
                                       : i == 1 ? static_cast<const CShader*>(m_pixelShader.get())
                                                : static_cast<const CShader*>(m_geometryShader.get());
                shader->reflect(m_renderer, m_stageBindings[i], owner->getName());
            }
        }
    }

    void CDX11ShaderTechnique::_fillConstantTable()
    {
        clearConstants();
        m_bufferList.clear();
        m_bufferList.reserve(m_bufferMap.size());
        // The order follows the hash map, so a position in m_bufferList says nothing about a
        // buffer's register.
        for (const auto& entry : m_bufferMap)
        {
            CShaderConstantBuffer* buffer = entry.second->m_buffer.get();
            if (buffer == nullptr)
            {
                // A binding without a buffer stays in the map but contributes no constants.
                continue;
            }
            m_bufferList.add(buffer);
            for (std::uint32_t i = 0; i < buffer->getConstantCount(); ++i)
            {
                addConstant(buffer->getConstant(i));
            }
        }
    }

    void CDX11ShaderTechnique::apply()
    {
        for (std::uint32_t i = 0; i < 3; ++i)
        {
            if (const CDX11Shader* shader = _deviceShader(i))
            {
                shader->bind();
            }
        }
    }

    void CDX11ShaderTechnique::bindResources()
    {
        // Vertex, geometry, pixel.
        for (const std::uint32_t i : {0u, 2u, 1u})
        {
            if (const CDX11Shader* shader = _deviceShader(i))
            {
                shader->bindResources(m_renderer, m_stageBindings[i]);
            }
        }
    }

    void CDX11ShaderTechnique::unbindShaders()
    {
        for (std::uint32_t i = 0; i < 3; ++i)
        {
            if (const CDX11Shader* shader = _deviceShader(i))
            {
                shader->unbindResources(m_stageBindings[i]);
            }
        }
    }

    // Deletes the old bindings first, so binding pointers fetched before this call must not be
    // used afterwards.
    void CDX11ShaderTechnique::rebuild()
    {
        _resetTables();
        CShader* shaders[3] = {m_vertexShader.get(), m_pixelShader.get(), m_geometryShader.get()};
        for (std::uint32_t i = 0; i < 3; ++i)
        {
            if (shaders[i] != nullptr)
            {
                // The reload comes before the reflection so that the tables describe the code now
                // in place; after a failed reload that is the last good code.
                shaders[i]->reload();
                _deviceShader(i)->reflect(m_renderer, m_stageBindings[i], shaders[i]->getName());
            }
        }
        // Waits for the whole loop because any stage may add buffers to the shared map.
        _fillConstantTable();
    }
} // namespace Orvane::Engine
