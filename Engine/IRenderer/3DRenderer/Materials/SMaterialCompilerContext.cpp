/*
 * Manages the lifetime of the state shared during a material compile. The full reset prepares for
 * a subsystem's shader pair, while the smaller clear runs between its two shaders. Both, like the
 * destructor, go through _clearNodeValues, because locals hold links into node graphs that must be
 * undone and not just dropped. The remaining methods look up locals and keep the include list free
 * of duplicate paths.
 */
#include "IRenderer/3DRenderer/Materials/SMaterialCompilerContext.h"

#include "IRenderer/3DRenderer/Materials/CMaterialNode.h"

namespace Orvane::Engine
{
    SMaterialCompilerContext::SMaterialCompilerContext() = default;

    SMaterialCompilerContext::~SMaterialCompilerContext()
    {
        _clearNodeValues();
    }

    void SMaterialCompilerContext::_resetTextureUnits()
    {
        m_uvMapper.reset();
        m_hasDiffuse = m_hasNormal = m_hasSpecular = m_hasSpecPower = m_hasEmissive = false;
        m_isUnlit = m_hasIndexOfRefraction = m_hasAbsorption = m_hasAmbientOcclusion = false;
        m_hasTransparency = m_hasDisplacement = false;
        for (int i = 0; i < SpaceCount; ++i)
        {
            m_needsPosition[i] = false;
            m_needsNormal[i] = false;
        }
        m_needsVertexNormal = m_needsViewDirection = m_usesScalarTemp = m_usesNoise = false;
        m_needsVertexColor = m_needsDepth = m_needsPreviousPosition = m_writesDepth = false;
        m_needsCameraDirection = false;
        // The one flag here that starts out true.
        m_usesTargetNormal = true;
    }

    void SMaterialCompilerContext::reset()
    {
        m_settings = nullptr;
        m_target = nullptr;
        m_textures.clear();
        m_errors.clear();
        m_variableParameters.clear();
        m_parameters.clear();
        _clearNodeValues();
        m_materialStack.clear();
        m_stage = 0;
        m_stageMask = 0;
        m_inputId = 0;
        m_runtime = 1;
        m_subsystem = -1;
        m_shaderModel = 2;
        _resetTextureUnits();
        // The scope counter restarts at 0 below, so a value left from the previous pair could
        // equal a new scope and make a term look already written; -1 means none.
        m_attenuationScope = m_lightDirectionScope = m_halfVecScope = m_reflectVecScope = -1;
        m_eDotHScope = m_nDotEScope = m_nDotHScope = m_eDotLScope = -1;
        m_nDotLScope = m_lDotRScope = m_fresnelScope = m_lightOccluderScope = -1;
        m_declaringLocals = false;
        m_branchDepth = 0;
        m_needsTangentFrame = m_needsObjectToTangent = false;
        m_extinctionEmitted = m_atmospherePositionEmitted = false;
        m_scopeCounter = 0;
        m_parameterFlags = 0;
        m_shadowScope = -1;
        for (auto& stage : m_matricesDeclared)
        {
            for (bool& declared : stage)
            {
                declared = false;
            }
        }
        m_includes.clear();
        m_instanceDataFlags = 0;
        m_instanceDataSize = 0;
        m_maxInstances = 0;
        m_renderTargetCount = 1;
        m_functionIds.clear();
    }

    // Textures, parameters, errors, flags and scope numbers are left alone, since the vertex
    // shader still relies on what the pixel shader recorded.
    void SMaterialCompilerContext::clear()
    {
        _clearNodeValues();
        m_variableParameters.clear();
        m_includes.clear();
        m_functionIds.clear();
    }

    void SMaterialCompilerContext::_clearNodeValues()
    {
        // Taken out first: dismantling a graph must not find the list half cleared.
        CArray<SMaterialLocalVariable> locals(std::move(m_locals));
        // Makes the member a valid empty list, whatever state the move left it in.
        m_locals = CArray<SMaterialLocalVariable>();
        for (std::uint64_t i = 0; i < locals.getSize(); ++i)
        {
            // Holds its own reference, so the link stays alive while its graph is taken apart.
            const CRefPtr<CMaterialNodeLink> link = locals[i].m_link;
            // Locals initialised from text or not at all have no link to undo.
            if (!link || link->getSource() == nullptr)
            {
                continue;
            }
            if (locals[i].m_ownsGraph)
            {
                // Keeps the source node alive across both calls, even if disconnecting drops the
                // other references to it.
                const CRefPtr<CMaterialNode> source(link->getSource());
                source->disconnectUpstream();
                source->disconnect();
            }
            else
            {
                // The graph is also used elsewhere, so only this link is detached and the nodes
                // keep their other connections.
                CMaterialNode::_removeFromSourceOutputs(link.get());
            }
        }
        locals.clear();
    }

    void SMaterialCompilerContext::registerInclude(const CString& path, std::uint32_t stageMask)
    {
        // Normalised before the comparison, so "lib\a.h" and "lib/a.h" share one entry.
        const CString normalised = path.replace("\\", "/");
        for (std::uint64_t i = 0; i < m_includes.getSize(); ++i)
        {
            if (m_includes[i].m_path == normalised)
            {
                // A header registered for stage 1 and later for stage 2 ends with mask 3.
                m_includes[i].m_stageMask |= stageMask;
                return;
            }
        }
        SMaterialCompilerLibrary library;
        library.m_path = normalised;
        library.m_stageMask = stageMask;
        m_includes.add(std::move(library));
    }

    void SMaterialCompilerContext::registerIncludeFirst(const CString& path)
    {
        const std::uint64_t count = m_includes.getSize();
        registerInclude(path, 2);
        // A changed size means the path was new and sits at the old count: with 3 entries before,
        // it is at index 3 and moves to 0. A known path keeps its place and only gains the pixel
        // bit.
        if (m_includes.getSize() != count)
        {
            SMaterialCompilerLibrary library = std::move(m_includes[count]);
            m_includes.removeAt(count);
            m_includes.insertAt(0, library);
        }
    }

    // Matches on the hash alone, so whoever adds a local must fill m_nameHash from the name's
    // getHash(). The first match wins. The pointer refers into m_locals, so it must not be kept
    // once the list changes.
    SMaterialLocalVariable* SMaterialCompilerContext::findLocal(const CString& name)
    {
        const std::uint32_t hash = name.getHash();
        for (std::uint64_t i = 0; i < m_locals.getSize(); ++i)
        {
            if (m_locals[i].m_nameHash == hash)
            {
                return &m_locals[i];
            }
        }
        return nullptr;
    }
} // namespace Orvane::Engine
