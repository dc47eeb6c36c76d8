/*
 * Keeps the resource tables of a compute shader and routes values into them by numeric id.
 * Reflection fills the tables through the add methods; callers then look up an id by name once and
 * pass it to the setters. Constant ids pack a buffer index and a constant index, whereas
 * unordered-access ids are plain indices into their own table, so the two kinds are not
 * interchangeable. The shader owns the binding records and frees them in clearBindings, after
 * which ids handed out earlier no longer refer to the same entries.
 */
#include "IRenderer/3DRenderer/CComputeShader.h"

#include "IKernel/Debugging/CException.h"
#include "IRenderer/3DRenderer/CRenderTargetView.h"
#include "IRenderer/3DRenderer/CShaderConstantBuffer.h"
#include "IRenderer/3DRenderer/CShaderResourceView.h"
#include "IRenderer/3DRenderer/CTextureDataView.h"
#include "IRenderer/3DRenderer/CUnorderedAccessView.h"

#include <cstring>

namespace Orvane::Engine
{
    namespace ComputeShaderDetail
    {
        // The same operation serves int and uint constants: the constant's own signedness is passed on.
        TShaderConstantType signedness(const CShaderConstant* constant, TShaderConstantType signedType,
                                       TShaderConstantType unsignedType)
        {
            // A type other than signedType, even one that is not an integer, yields unsignedType;
            // no check is made here.
            return constant->getType() == signedType ? signedType : unsignedType;
        }
    } // namespace ComputeShaderDetail

    CComputeShader::~CComputeShader()
    {
        clearBindings();
    }

    std::uint32_t CComputeShader::addConstantBuffer(CShaderConstantBuffer* buffer, std::uint32_t deviceRegister,
                                                    std::uint32_t stages)
    {
        // The record is a raw allocation owned by this shader, reachable from both the map and the
        // list.
        auto* binding = new SShaderConstantBufferBinding();
        binding->m_buffer = buffer;
        binding->m_register = deviceRegister;
        binding->m_stages = stages;
        // The map is keyed by the hash of the buffer's name, while the list order defines the
        // index used in constant ids.
        const std::uint32_t hash = buffer->getName().getHash();
        auto found = m_bufferMap.find(hash);
        if (found != m_bufferMap.end())
        {
            // A name met again replaces the earlier buffer at its index.
            for (std::uint64_t i = 0; i < m_bufferList.getSize(); ++i)
            {
                if (m_bufferList[i] == found->second)
                {
                    // The index is kept, so the buffer half of existing ids still leads to this
                    // name. The constant half is only as good as the new buffer's layout.
                    m_bufferList.set(i, binding);
                    delete found->second;
                    // The map must follow the list here: clearBindings deletes through the map,
                    // and the old record is already gone.
                    found->second = binding;
                    return static_cast<std::uint32_t>(i);
                }
            }
        }
        m_bufferMap[hash] = binding;
        return m_bufferList.add(binding);
    }

    // The returned index is the id that _setViews expects. The number of slots is fixed here, with
    // each slot starting as null, and later calls to set views do not enlarge it.
    std::uint32_t CComputeShader::addUnorderedAccessBinding(const CString& name, std::uint32_t deviceRegister,
                                                            std::uint32_t kind, std::uint32_t slots)
    {
        auto* binding = new SShaderUAVBinding();
        binding->m_name = name;
        binding->m_register = deviceRegister;
        binding->m_kind = kind;
        binding->m_views.resize(slots, CRefPtr<C3DRenderResource>());
        return m_uavs.add(binding);
    }

    void CComputeShader::clearBindings()
    {
        m_textures.clear();
        for (std::uint64_t i = 0; i < m_uavs.getSize(); ++i)
        {
            delete m_uavs[i];
        }
        m_uavs.clear();
        // Records are deleted through the map only. The list holds the same pointers, so it is
        // just emptied; deleting through it as well would free them twice.
        for (auto& entry : m_bufferMap)
        {
            delete entry.second;
        }
        m_bufferMap.clear();
        m_bufferList.clear();
    }

    std::uint32_t CComputeShader::findConstantId(const CString& name, CShaderConstant** constant) const
    {
        for (std::uint64_t b = 0; b < m_bufferList.getSize(); ++b)
        {
            const CShaderConstantBuffer* buffer = m_bufferList[b]->m_buffer.get();
            // A record without a buffer is skipped but still takes up its index, so the ids of
            // later buffers do not shift.
            for (std::uint32_t c = 0; buffer != nullptr && c < buffer->getConstantCount(); ++c)
            {
                CShaderConstant* candidate = buffer->getConstant(c);
                if (candidate->getName() == name)
                {
                    if (constant != nullptr)
                    {
                        *constant = candidate;
                    }
                    // The buffer index goes in the high 16 bits and the constant index in the low
                    // 16: constant 5 of buffer 2 gets 0x00020005. _constant takes the same halves
                    // apart again.
                    return (static_cast<std::uint32_t>(b) << 16) | c;
                }
            }
        }
        if (constant != nullptr)
        {
            *constant = nullptr;
        }
        return InvalidID;
    }

    void CComputeShader::bindTexture(std::uint32_t unit, const CString& name, std::uint32_t count)
    {
        m_textures.bind(m_renderer, unit, name, count, CShaderTextureBindings::TOwner::ComputeShader,
                        getName().getString());
    }

    std::uint32_t CComputeShader::findTextureUnit(const CString& name) const
    {
        return m_textures.findUnit(name);
    }

    // Shared body of the four setUnorderedAccessViews overloads. It differs only in the view type,
    // which has to convert to the slots' C3DRenderResource reference, hence the includes of the
    // concrete view headers above.
    template <typename TView>
    void CComputeShader::_setViews(std::uint32_t id, TView* const* views, std::uint32_t count)
    {
        // Ignored quietly, so the result of a failed findUnorderedAccessView can be passed
        // straight on. Another id past the table raises instead.
        if (id == InvalidID)
        {
            return;
        }
        if (id >= m_uavs.getSize())
        {
            ORVANE_RAISE(CInvalidArgumentException, "Invalid uavID!");
        }
        SShaderUAVBinding* binding = m_uavs[id];
        if (binding == nullptr)
        {
            return;
        }
        // Stops at the shorter of the two lengths. With 4 slots and a count of 2, slots 2 and 3
        // keep their earlier views; with a count of 6, the last two views are dropped.
        for (std::uint32_t i = 0; i < count && i < binding->m_views.getSize(); ++i)
        {
            // Skips the reference counting when the slot already holds this view.
            if (binding->m_views[i].get() != views[i])
            {
                binding->m_views[i] = views[i];
            }
            // Set even when the view is unchanged, so assigning the same view again still asks for
            // a rebind. A count of 0 leaves the flag alone.
            binding->m_dirty = true;
        }
    }

    void CComputeShader::setUnorderedAccessViews(std::uint32_t id, CUnorderedAccessView* const* views,
                                                 std::uint32_t count)
    {
        _setViews(id, views, count);
    }

    void CComputeShader::setUnorderedAccessViews(std::uint32_t id, CRenderTargetView* const* views, std::uint32_t count)
    {
        _setViews(id, views, count);
    }

    void CComputeShader::setUnorderedAccessViews(std::uint32_t id, CShaderResourceView* const* views,
                                                 std::uint32_t count)
    {
        _setViews(id, views, count);
    }

    void CComputeShader::setUnorderedAccessViews(std::uint32_t id, CTextureDataView* const* views, std::uint32_t count)
    {
        _setViews(id, views, count);
    }

    std::uint32_t CComputeShader::findUnorderedAccessView(const CString& name) const
    {
        // Ids follow the order of addUnorderedAccessBinding; when two entries share a name, the
        // first one is returned.
        for (std::uint64_t i = 0; i < m_uavs.getSize(); ++i)
        {
            if (m_uavs[i] != nullptr && m_uavs[i]->m_name == name)
            {
                return static_cast<std::uint32_t>(i);
            }
        }
        return InvalidID;
    }

    CShaderConstant* CComputeShader::_constant(std::uint32_t id) const
    {
        // Only the buffer half is checked here; the constant half is left to getConstant.
        // InvalidID has 0xFFFF in its high half, so with fewer than 65536 buffers a failed lookup
        // raises here, unlike the views, where it is ignored.
        if ((id >> 16) >= m_bufferList.getSize())
        {
            ORVANE_RAISE(CInvalidArgumentException, "Invalid cstID!");
        }
        return m_bufferList[id >> 16]->m_buffer->getConstant(id & 0xFFFF);
    }

    CShaderConstant* CComputeShader::_constantInRange(std::uint32_t id) const
    {
        if ((id >> 16) >= m_bufferList.getSize())
        {
            ORVANE_RAISE(CInvalidArgumentException, "Invalid constant ID range");
        }
        return m_bufferList[id >> 16]->m_buffer->getConstant(id & 0xFFFF);
    }

    // Works for both Int4 and UInt4 constants: the values come as untyped memory, and the
    // constant's own type decides which of the two is passed on. The 64-bit and 32-bit setters
    // follow the same pattern with the two-component and single types.
    void CComputeShader::setScalar128Array(std::uint32_t id, const void* values, std::uint32_t count)
    {
        CShaderConstant* constant = _constant(id);
        constant->setScalar128Array(
            values, 0, count,
            ComputeShaderDetail::signedness(constant, TShaderConstantType::Int4, TShaderConstantType::UInt4));
    }

    void CComputeShader::setScalar64Array(std::uint32_t id, const void* values, std::uint32_t count)
    {
        CShaderConstant* constant = _constant(id);
        constant->setScalar64Array(
            values, 0, count,
            ComputeShaderDetail::signedness(constant, TShaderConstantType::Int2, TShaderConstantType::UInt2));
    }

    void CComputeShader::setMatrix44Array(std::uint32_t id, const SMatrix44F* values, std::uint32_t count)
    {
        _constant(id)->setMatrix44Array(values, 0, count);
    }

    void CComputeShader::setVector4Array(std::uint32_t id, const SVec4DF* values, std::uint32_t count)
    {
        _constant(id)->setVector4Array(values, 0, count);
    }

    void CComputeShader::setVector3Array(std::uint32_t id, const SVec3DF* values, std::uint32_t count)
    {
        _constant(id)->setVector3Array(values, 0, count);
    }

    void CComputeShader::setVector2Array(std::uint32_t id, const SVec2DF* values, std::uint32_t count)
    {
        _constant(id)->setVector2Array(values, 0, count);
    }

    void CComputeShader::setScalar32Array(std::uint32_t id, const void* values, std::uint32_t count)
    {
        CShaderConstant* constant = _constant(id);
        constant->setScalar32Array(
            values, 0, count,
            ComputeShaderDetail::signedness(constant, TShaderConstantType::Int, TShaderConstantType::UInt));
    }

    void CComputeShader::setFloatArray(std::uint32_t id, const float* values, std::uint32_t count)
    {
        _constant(id)->setFloatArray(values, 0, count);
    }

    void CComputeShader::setConstantCallback(std::uint32_t id,
                                             void (*function)(const void*, std::uint32_t, CShaderConstant*),
                                             const void* userData, std::uint32_t size)
    {
        // The user data is passed on with its size in bytes or units as the constant defines it;
        // nothing is read from it here.
        _constant(id)->setUpdateCallback(function, userData, size);
    }

    void CComputeShader::setScalar128(std::uint32_t id, const void* value)
    {
        CShaderConstant* constant = _constant(id);
        constant->setScalar128(
            value, ComputeShaderDetail::signedness(constant, TShaderConstantType::Int4, TShaderConstantType::UInt4));
    }

    void CComputeShader::setScalar64(std::uint32_t id, const void* value)
    {
        CShaderConstant* constant = _constant(id);
        constant->setScalar64(
            value, ComputeShaderDetail::signedness(constant, TShaderConstantType::Int2, TShaderConstantType::UInt2));
    }

    void CComputeShader::setBool(std::uint32_t id, std::uint32_t value)
    {
        _constant(id)->setBool(value);
    }

    void CComputeShader::setFloat(std::uint32_t id, float value)
    {
        _constant(id)->setFloat(value);
    }

    void CComputeShader::setScalar32(std::uint32_t id, const void* value)
    {
        CShaderConstant* constant = _constant(id);
        constant->setScalar32(
            value, ComputeShaderDetail::signedness(constant, TShaderConstantType::Int, TShaderConstantType::UInt));
    }

    void CComputeShader::setMatrix44(std::uint32_t id, const SMatrix44F& value)
    {
        _constant(id)->setMatrix44(value);
    }

    void CComputeShader::setVector4(std::uint32_t id, const SVec4DF& value)
    {
        _constant(id)->setVector4(value);
    }

    void CComputeShader::setVector3(std::uint32_t id, const SVec3DF& value)
    {
        _constant(id)->setVector3(value);
    }

    void CComputeShader::setVector2(std::uint32_t id, const SVec2DF& value)
    {
        _constant(id)->setVector2(value);
    }

    // Uses the range-checking lookup, as applyBinding does, so a bad buffer index is reported with
    // the same message by both.
    void CComputeShader::setConstantBinding(std::uint32_t id, TShaderConstantBinding kind)
    {
        _constantInRange(id)->setBinding(kind);
    }

    void CComputeShader::applyBindings()
    {
        // Visits the constants in id order, buffer by buffer, and hands each the renderer of the
        // buffer it belongs to.
        for (std::uint64_t b = 0; b < m_bufferList.getSize(); ++b)
        {
            CShaderConstantBuffer* buffer = m_bufferList[b]->m_buffer.get();
            for (std::uint32_t c = 0; buffer != nullptr && c < buffer->getConstantCount(); ++c)
            {
                buffer->getConstant(c)->applyBinding(buffer->getRenderer());
            }
        }
    }

    void CComputeShader::applyBinding(std::uint32_t id)
    {
        // This lookup has to come first: it raises on a bad buffer index, which makes the direct
        // list access on the next line stay in range.
        CShaderConstant* constant = _constantInRange(id);
        constant->applyBinding(m_bufferList[id >> 16]->m_buffer->getRenderer());
    }
} // namespace Orvane::Engine
