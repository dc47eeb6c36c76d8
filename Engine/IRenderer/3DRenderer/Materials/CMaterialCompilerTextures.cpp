// Texture units of a pass: registration and numbering of the texture variables, and the walk that finds
// the textures a node graph samples.

#include "IRenderer/3DRenderer/C3DRenderer.h"
#include "IRenderer/3DRenderer/Materials/CMaterialCompiler.h"
#include "IRenderer/3DRenderer/Materials/CMaterialNode.h"
#include "IRenderer/3DRenderer/Materials/Nodes/CMaterialNodeConstants.h"
#include "IRenderer/3DRenderer/Materials/Nodes/CMaterialNodeFunctionCall.h"
#include "IRenderer/3DRenderer/Materials/Nodes/CMaterialNodeParameters.h"
#include "IRenderer/3DRenderer/Materials/Nodes/CMaterialNodeSampleTexture2D.h"
#include "IRenderer/3DRenderer/Materials/Nodes/CMaterialNodeSampleTextureArray2D.h"
#include "IRenderer/3DRenderer/Materials/Nodes/CMaterialNodeSampleTextureCube.h"
#include "IRenderer/3DRenderer/Materials/Nodes/CMaterialNodeTexCoord.h"

#include "IKernel/Debugging/CException.h"
#include "IKernel/Debugging/CLog.h"

namespace Orvane::Engine
{
    namespace MaterialCompilerTextures
    {
        // The Direct3D 11 unit count, for compiles without a renderer.
        constexpr std::uint32_t DefaultTextureUnitCount = 16;

        // Texture variables of a pass may not take more units than the renderer has.
        bool exceedsUnits(const C3DRenderer* renderer, std::size_t used, int count)
        {
            const std::uint32_t units = renderer != nullptr ? renderer->getTextureUnitCount() : DefaultTextureUnitCount;
            // Filling the last unit is allowed: with 16 units, 14 used plus a count of 2 fits,
            // while a count of 3 gives 17 and is refused.
            return static_cast<std::uint32_t>(used) + static_cast<std::uint32_t>(count) > units;
        }

        CString placeholderName(const CString& name, std::uint32_t element)
        {
            CString text;
            // Element 2 of "shadow" becomes "shadow_2". The same function serves the collision
            // test and the insertion, so both always agree on the name.
            text.format("%s_%u", name.getBuffer(), element);
            return text;
        }

        void countUse(std::unordered_map<int, int>& uses, int key)
        {
            // emplace leaves an existing entry alone and returns it, so the first use stores 1 and
            // each later use adds one.
            auto [entry, inserted] = uses.emplace(key, 1);
            if (!inserted)
            {
                ++entry->second;
            }
        }

        // The component of a constant node that a link reads, truncated to an int.
        int constantSlice(const CMaterialNode* source, TMaterialValueType linkType)
        {
            float components[4] = {0.0f, 0.0f, 0.0f, 0.0f};
            // The caller passes only operations 13 to 15. Operation 13 holds a single float, so
            // the other components stay 0; the remaining two are read through the vector node
            // type.
            if (source->getOperationID() == 13)
            {
                components[0] = static_cast<const CMaterialNodeConstantFloat*>(source)->m_value;
            }
            else
            {
                const SVec4DF& value = static_cast<const CMaterialNodeConstantVector4DF*>(source)->m_value;
                components[0] = value.x;
                components[1] = value.y;
                components[2] = value.z;
                components[3] = value.w;
            }
            switch (linkType)
            {
            case TMaterialValueType::Y:
                return static_cast<int>(components[1]);
            case TMaterialValueType::Z:
                return static_cast<int>(components[2]);
            case TMaterialValueType::W:
                return static_cast<int>(components[3]);
            // Any link type other than Y, Z or W reads the first component. The cast drops the
            // fraction, so 2.7 selects slice 2.
            default:
                return static_cast<int>(components[0]);
            }
        }
    } // namespace MaterialCompilerTextures

    // The name depends only on the type and the texture ID, so two nodes sampling the same texture
    // in the same way arrive at one record. Type 1 with ID 255 gives "_orvane_tex2d_ff". An
    // unsupported type gives an empty name, which callers must test for.
    CString CMaterialCompiler::generatedTextureName(int type, CNameTag texture)
    {
        CString name;
        switch (type)
        {
        case 1:
            name.format("_orvane_tex2d_%x", texture.getID());
            break;
        case 3:
            name.format("_orvane_texCube_%x", texture.getID());
            break;
        case 6:
            name.format("_orvane_texArray2d_%x", texture.getID());
            break;
        default:
            break;
        }
        return name;
    }

    // Checks everything before it changes the map, so a refused record leaves the registered
    // textures as they were. The caller must have made sure that the record's own name isn't
    // registered yet, because emplace would keep the old entry and drop the new one.
    bool CMaterialCompiler::_insertTextureRecord(SMaterialCompilerContext& context, SMaterialTextureParam record)
    {
        using namespace MaterialCompilerTextures;
        if (exceedsUnits(m_renderer, context.m_textures.size(), record.m_count))
        {
            logPrintLevel(1, "ERROR: number of TMUs for shader sub system %d exceeded: %d while trying to add texture '%s'\n",
                          context.m_subsystem, static_cast<int>(context.m_textures.size()), record.m_name.getBuffer());
            dumpTextures(context);
            addError(context, context.m_inputId, 0xFFFFFFFFu, "Shader isn't supported in hardware.");
            return false;
        }
        // The further elements of an array hold their units under names of their own; a name another
        // texture already has would lose that texture, so the array is refused instead.
        for (int element = 1; element < record.m_count; ++element)
        {
            const CString name = placeholderName(record.m_name, static_cast<std::uint32_t>(element));
            if (context.m_textures.count(name.getHash()) != 0)
            {
                CString message;
                message.format("Texture array '%s' needs the name '%s' of another texture.", record.m_name.getBuffer(),
                               name.getBuffer());
                addError(context, context.m_inputId, 0xFFFFFFFFu, message);
                return false;
            }
        }
        // The map size doubles as the next free unit, since every array element has an entry of
        // its own. With three entries present, an array of four gets unit 3 and brings the size to
        // 7, so the next texture gets unit 7. Removing entries would break this numbering.
        record.m_unit = static_cast<int>(context.m_textures.size());
        // Taken before the record is moved from, as its name may be empty afterwards.
        const std::uint32_t key = record.m_name.getHash();
        const auto inserted = context.m_textures.emplace(key, std::move(record)).first;
        // This reference is used while placeholders are inserted, so the map type must keep
        // references to its elements valid on insertion.
        const SMaterialTextureParam& array = inserted->second;
        for (int element = 1; element < array.m_count; ++element)
        {
            SMaterialTextureParam placeholder = array;
            placeholder.m_name = placeholderName(array.m_name, static_cast<std::uint32_t>(element));
            placeholder.m_texture = CNameTag(placeholder.m_name);
            // Type 0, unit -1 and an empty stage mask mark an entry that only reserves space. A
            // later addTexture with a real type under this name finds the mismatch and reports it.
            placeholder.m_type = 0;
            placeholder.m_unit = -1;
            placeholder.m_stageMask = 0;
            placeholder.m_source = 0;
            placeholder.m_count = 1;
            context.m_textures.emplace(placeholder.m_name.getHash(), std::move(placeholder));
        }
        return true;
    }

    // Registers a texture variable, or merges into the record that already has the name. A
    // negative slice or uvChannel means that the value isn't known and isn't counted. On a merge
    // neither is counted here; _collectSampleTexture does that itself for records it finds.
    void CMaterialCompiler::addTexture(SMaterialCompilerContext& context, const char* texture, const char* name, int type,
                                       int scope, int stageMask, int count, int slice, int uvChannel)
    {
        const CString variable(name != nullptr ? name : "");
        const auto found = context.m_textures.find(variable.getHash());
        if (found != context.m_textures.end())
        {
            SMaterialTextureParam& record = found->second;
            // The stages are merged even if the check below fails; type, scope and count keep the
            // values of the first registration.
            record.m_stageMask |= stageMask;
            if (record.m_type != type || record.m_scope != scope || record.m_count != count)
            {
                addError(context, context.m_inputId, 0xFFFFFFFFu, "Invalid input, make sure all inputs are of the correct type.");
            }
            return;
        }
        SMaterialTextureParam record;
        record.m_name = variable;
        record.m_texture = CNameTag(texture != nullptr ? texture : "");
        record.m_type = type;
        record.m_scope = scope;
        record.m_stageMask = stageMask;
        record.m_source = 1;
        record.m_count = count;
        if (slice >= 0)
        {
            record.m_sliceUses.emplace(slice, 1);
        }
        if (uvChannel >= 0)
        {
            record.m_uvUses.emplace(uvChannel, 1);
        }
        // The result can be ignored, because a refusal has already been reported through addError.
        _insertTextureRecord(context, std::move(record));
    }

    bool CMaterialCompiler::_hasTextureOrUnit(const SMaterialCompilerContext& context, const char* name) const
    {
        // A name already registered costs no further unit, so it passes even when all units are
        // taken.
        return context.m_textures.count(CString(name).getHash()) != 0 ||
               !MaterialCompilerTextures::exceedsUnits(m_renderer, context.m_textures.size(), 1);
    }

    void CMaterialCompiler::addTextureRecord(SMaterialCompilerContext& context, const SMaterialTextureParam& record)
    {
        // Unlike addTexture, an existing record is left fully untouched, with no stage merge and
        // no type check. For a new one, the unit in the passed record is replaced by the next free
        // number.
        if (context.m_textures.count(record.m_name.getHash()) != 0)
        {
            return;
        }
        _insertTextureRecord(context, record);
    }

    void CMaterialCompiler::collectLinkTextures(CMaterialNodeLink* link, SMaterialCompilerContext& context)
    {
        // An unconnected input has nothing to walk. The test also upholds the rule that
        // _collectNodeTextures never receives null.
        if (link != nullptr && link->getSource() != nullptr)
        {
            _collectNodeTextures(link->getSource(), context);
        }
    }

    // Handles the node first and then its inputs, depth first, so units are numbered in the order
    // in which textures are met. Visited nodes aren't remembered: a node reached over two paths is
    // walked and counted twice, and the graph must have no cycles or the recursion wouldn't end.
    void CMaterialCompiler::_collectNodeTextures(CMaterialNode* node, SMaterialCompilerContext& context)
    {
        const std::uint32_t operation = node->getOperationID();
        switch (operation)
        {
        case 5:
        case 10:
        case 40:
        case 52:
        case 65:
            _collectSampleTexture(node, context);
            break;
        case 44:
            _collectFunctionCallTextures(node, context);
            break;
        case 49:
            gatherCalledMaterial(node, context);
            break;
        default:
            break;
        }
        auto visit = [&](std::uint32_t index) {
            // The bounds test matters for operation 46, which asks for fixed indices whatever the
            // real input count is.
            if (index < node->getInputCount())
            {
                if (CMaterialNode* source = node->getInputSource(index))
                {
                    _collectNodeTextures(source, context);
                }
            }
        };
        if (operation == 46)
        {
            // The two branches sample inside conditional code.
            visit(0);
            visit(1);
            // The depth is a counter rather than a flag, so a branch nested in another gives 2 and
            // leaving it returns to 1. Inputs 0 and 1 are walked before it rises because they are
            // evaluated outside the branches.
            ++context.m_branchDepth;
            visit(2);
            visit(3);
            --context.m_branchDepth;
            // Returning here keeps the general loop from walking the same inputs again.
            return;
        }
        for (std::uint32_t i = 0; i < node->getInputCount(); ++i)
        {
            visit(i);
        }
    }

    // Works out the variable name and type from the kind of node, then which UV channel and array
    // slice it reads, and finally adds a record or updates the one with that name. The use counts
    // cover only channels and slices that can be told from the graph itself.
    void CMaterialCompiler::_collectSampleTexture(CMaterialNode* node, SMaterialCompilerContext& context)
    {
        using namespace MaterialCompilerTextures;
        const std::uint32_t operation = node->getOperationID();
        CNameTag texture;
        CString name;
        int type = 1;
        int scope = 1;
        bool array = false;
        switch (operation)
        {
        case 5:
            texture = static_cast<CMaterialNodeSampleTexture2D*>(node)->m_texture;
            name = generatedTextureName(type, texture);
            break;
        case 40:
            type = 3;
            texture = static_cast<CMaterialNodeSampleTextureCube*>(node)->m_texture;
            name = generatedTextureName(type, texture);
            break;
        case 52:
            type = 6;
            array = true;
            texture = static_cast<CMaterialNodeSampleTextureArray2D*>(node)->m_texture;
            name = generatedTextureName(type, texture);
            break;
        case 10:
        case 65:
        {
            const auto* parameter = static_cast<CMaterialNodeTexture2DParameter*>(node);
            type = operation == 10 ? 1 : 6;
            array = operation == 65;
            // Parameters are registered under their own name and scope 4, while fixed textures use
            // a generated name and scope 1. The texture taken here is just the parameter's
            // default.
            scope = 4;
            texture = parameter->m_defaultTexture;
            name = parameter->m_name;
            break;
        }
        default:
            ORVANE_RAISE(CInvalidOperationException, "Invalid texture sample node type!\n");
        }
        // The generated names are never empty for the types used above, so this concerns a
        // parameter without a name.
        if (name.isEmpty())
        {
            return;
        }

        int channel = 0;
        CMaterialNode* coordinates = node->getInputCount() > 0 ? node->getInputSource(0) : nullptr;
        if (coordinates != nullptr)
        {
            // No connected coordinates count as channel 0, a texture coordinate node gives its own
            // set, and anything computed gives -1 for unknown.
            channel = coordinates->getOperationID() == 9 ? static_cast<int>(static_cast<CMaterialNodeTexCoord*>(coordinates)->m_uvSet)
                                                         : -1;
        }
        int slice = -1;
        // The slice is looked up only when the channel is known. An unconnected slice input means
        // slice 0, a constant gives the component its link reads, and any other source leaves -1.
        // A Z link on the constant (0, 0, 3, 0) gives slice 3.
        if (array && channel >= 0)
        {
            CMaterialNodeLink* link = node->getInputCount() > 1 ? node->getInputLink(1) : nullptr;
            CMaterialNode* source = link != nullptr ? link->getSource() : nullptr;
            if (source == nullptr)
            {
                slice = 0;
            }
            else if (source->getOperationID() >= 13 && source->getOperationID() <= 15)
            {
                slice = constantSlice(source, link->getLinkType());
            }
        }

        const auto found = context.m_textures.find(name.getHash());
        if (found == context.m_textures.end())
        {
            // The count is 1 even for a texture array, which is bound as a single resource.
            // addTexture stores the first slice and channel use, hence the return before the
            // counting below.
            addTexture(context, texture.getString().getBuffer(), name.getBuffer(), type, scope, context.m_stageMask, 1, slice,
                       channel);
            return;
        }
        SMaterialTextureParam& record = found->second;
        // Two parameters can share a name but have different default textures. The first one keeps
        // the record, and the later node adds neither stages nor uses.
        if (record.m_texture != texture)
        {
            return;
        }
        record.m_stageMask |= context.m_stageMask;
        if (array)
        {
            // For a repeated array sample the two counts rise together or not at all, so a slice
            // that is computed, or a negative constant, adds nothing.
            if (slice >= 0 && channel >= 0)
            {
                countUse(record.m_sliceUses, slice);
                countUse(record.m_uvUses, channel);
            }
        }
        else if (channel >= 0)
        {
            countUse(record.m_uvUses, channel);
        }
    }

    void CMaterialCompiler::_collectFunctionCallTextures(CMaterialNode* node, SMaterialCompilerContext& context)
    {
        auto* call = static_cast<CMaterialNodeFunctionCall*>(node);
        for (std::uint64_t i = 0; i < call->m_textureArguments.getSize(); ++i)
        {
            TMaterialNodeFuncCallTexArg& argument = call->m_textureArguments[i];
            const int type = static_cast<int>(argument.type);
            if (argument.name.isEmpty())
            {
                // The generated name is stored in the call node itself, so later walks find it
                // filled and reuse it.
                argument.name = generatedTextureName(type, argument.texture);
                if (argument.name.isEmpty())
                {
                    argument.name = "Unknown";
                    addError(context, context.m_inputId, node->getManagedID(), "Operation does not support this type");
                }
            }
            // How the function samples its texture isn't visible from the call, so slice and
            // channel are passed as -1 and no use is counted.
            addTexture(context, argument.texture.getString().getBuffer(), argument.name.getBuffer(), type,
                       static_cast<int>(argument.scope), context.m_stageMask, 1, -1, -1);
        }
    }
} // namespace Orvane::Engine
