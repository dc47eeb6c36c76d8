/*
 * Keeps a table of heap-allocated bindings whose index is the texture unit, with null for a unit
 * not yet used. bind() grows the table and fills a slot, findUnit() searches it by name, and
 * clear() frees the entries.
 */
#include "IRenderer/3DRenderer/ShaderTextureBindings.h"

#include "IKernel/Debugging/CException.h"
#include "IKernel/Debugging/CLog.h"
#include "IRenderer/3DRenderer/C3DRenderer.h"


namespace Orvane::Engine
{
    void CShaderTextureBindings::bind(const C3DRenderer* renderer, std::uint32_t unit, const CString& name,
                                      std::uint32_t count, TOwner owner, const CString& ownerName)
    {
        // Checked before the table grows, so a unit out of range leaves it unchanged.
        if (unit >= renderer->getTextureUnitCount())
        {
            ORVANE_RAISE(CInvalidArgumentException, "Invalid TMU ID!");
        }
        // Pads with null up to the unit, so that the index below exists: unit 3 on an empty table
        // adds four entries.
        while (m_bindings.getSize() <= unit)
        {
            m_bindings.add(nullptr);
        }
        SShaderTextureBinding* binding = m_bindings[unit];
        if (binding == nullptr)
        {
            binding = new SShaderTextureBinding();
            binding->m_name = name;
            binding->m_count = count;
            binding->m_unit = unit;
            binding->m_boundUnit = unit;
            binding->m_boundCount = count;
            m_bindings.set(unit, binding);
            return;
        }
        // Recording the same variable again is normal and stays silent; only a different name or
        // count gets as far as the warning.
        if (binding->m_unit == unit && binding->m_count == count &&
            binding->m_name == name)
        {
            return;
        }
        // An empty string is replaced by a literal, so that %s gets a valid pointer whatever
        // getBuffer() returns for it.
        const char* nameText = name.getLength() != 0 ? name.getBuffer() : "";
        const char* ownerText = ownerName.getLength() != 0 ? ownerName.getBuffer() : "";
        if (owner == TOwner::ComputeShader)
        {
            logPrintLevel(1, "WARNING: Mismatch for texture binding %s in compute shader %s", nameText, ownerText);
        }
        else
        {
            logPrintLevel(1, "WARNING: Mismatch for texture binding %s in shader technique %s", nameText, ownerText);
        }
    }

    std::uint32_t CShaderTextureBindings::findUnit(const CString& name) const
    {
        for (std::uint64_t i = 0; i < m_bindings.getSize(); ++i)
        {
            const SShaderTextureBinding* binding = m_bindings[i];
            if (binding != nullptr && binding->m_name == name)
            {
                return binding->m_unit;
            }
        }
        return NoUnit;
    }

    void CShaderTextureBindings::clear()
    {
        for (std::uint64_t i = 0; i < m_bindings.getSize(); ++i)
        {
            delete m_bindings[i];
        }
        // Drops the freed pointers, so a second call, such as the destructor's, deletes nothing
        // twice.
        m_bindings.clear();
    }
} // namespace Orvane::Engine
