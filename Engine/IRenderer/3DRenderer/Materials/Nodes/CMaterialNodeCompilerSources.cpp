/*
 * Turns the material nodes that read outside data (textures, vertex and particle inputs,
 * parameters, camera, time, noise, function calls) into shader text. _compileExternal picks a
 * writer by operation ID; the writer puts the value into the expression and whatever has to run
 * first into the statements, compiling inputs through compileInput on the way. Along with the
 * text, the writers leave requests in the shared SMaterialCompilerContext, such as needed
 * positions, UV sets, includes and parameters. Texture samples depend most on that state: the
 * stage mask, the branch depth and the use counts of a texture decide between a plain, level,
 * gradient or shared sample. A temporary is declared after the statements of the inputs it reads,
 * so a new writer has to compile its inputs before printing its own declaration.
 */
#include "IRenderer/3DRenderer/Materials/Nodes/CMaterialNodeCompiler.h"

#include "IRenderer/3DRenderer/Materials/CMaterialCompiler.h"
#include "IRenderer/3DRenderer/Materials/CMaterialCompilerInstructions.h"
#include "IRenderer/3DRenderer/Materials/CMaterialManager.h"
#include "IRenderer/3DRenderer/Materials/CMaterialNode.h"
#include "IRenderer/3DRenderer/Materials/Nodes/CMaterialNodeCameraDistance.h"
#include "IRenderer/3DRenderer/Materials/Nodes/CMaterialNodeConstants.h"
#include "IRenderer/3DRenderer/Materials/Nodes/CMaterialNodeDerivatives.h"
#include "IRenderer/3DRenderer/Materials/Nodes/CMaterialNodeFunctionCall.h"
#include "IRenderer/3DRenderer/Materials/Nodes/CMaterialNodeInlineCode.h"
#include "IRenderer/3DRenderer/Materials/Nodes/CMaterialNodeLogic.h"
#include "IRenderer/3DRenderer/Materials/Nodes/CMaterialNodeNoises.h"
#include "IRenderer/3DRenderer/Materials/Nodes/CMaterialNodeParameters.h"
#include "IRenderer/3DRenderer/Materials/Nodes/CMaterialNodeParticle.h"
#include "IRenderer/3DRenderer/Materials/Nodes/CMaterialNodeSampleTexture2D.h"
#include "IRenderer/3DRenderer/Materials/Nodes/CMaterialNodeSampleTextureArray2D.h"
#include "IRenderer/3DRenderer/Materials/Nodes/CMaterialNodeSampleTextureCube.h"
#include "IRenderer/3DRenderer/Materials/Nodes/CMaterialNodeSceneInputs.h"
#include "IRenderer/3DRenderer/Materials/Nodes/CMaterialNodeSwizzle.h"
#include "IRenderer/3DRenderer/Materials/Nodes/CMaterialNodeTexCoord.h"
#include "IRenderer/3DRenderer/Materials/Nodes/CMaterialNodeTriPlanar.h"
#include "IRenderer/3DRenderer/Materials/Nodes/CMaterialNodeVertexInput.h"
#include "IRenderer/3DRenderer/Materials/Nodes/MaterialNodeCompilerShared.h"
#include "IRenderer/3DRenderer/Materials/SMaterialCompilerContext.h"

#include "IKernel/Debugging/CException.h"
#include "IKernel/Debugging/CLog.h"
#include "IKernel/Types/CStringWriter.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>

namespace Orvane::Engine
{
    using namespace MaterialNodeCompilerShared;

    // The node is cast without a check, so it must be a CMaterialNodeParameter. The selection
    // indexes the table directly: 8 writes ".xyz", for example, while 0 or a value above 10 writes
    // nothing and leaves the whole parameter in the expression.
    void CMaterialNodeCompiler::writeParameterMask(CStringWriter& text, CMaterialNode* node)
    {
        static const char* const Masks[] = {"", ".x", ".y", ".z", ".w", ".xy", ".yz", ".zw", ".xyz", ".yzw", ".xyzw"};
        const std::uint32_t option = static_cast<CMaterialNodeParameter*>(node)->m_componentSelection;
        if (option >= 1 && option <= 10)
        {
            text.write(Masks[option]);
        }
    }

    // The cast gives null both when the node has no manager and when its manager is of another
    // kind. In either case the current manager is used, so helper nodes can still be registered.
    CMaterialManager* CMaterialNodeCompiler::_managerOf(CMaterialNode* node) const
    {
        CMaterialManager* manager = dynamic_cast<CMaterialManager*>(node->getManager());
        return manager != nullptr ? manager : CMaterialManager::getCurrent();
    }

    // The link takes its manager from the owner, not from the source, and is built without a
    // target node. The returned pointer adopts the new link, so the caller receives the creation
    // reference and need not release it by hand. The source is told of the link as one more
    // consumer.
    CRefPtr<CMaterialNodeLink> CMaterialNodeCompiler::_makeLocalLink(CMaterialNode* source, TMaterialValueType type,
                                                                     CMaterialNode* owner)
    {
        CRefPtr<CMaterialNodeLink> link =
            CRefPtr<CMaterialNodeLink>::adopt(new CMaterialNodeLink(source, nullptr, type));
        link->setManager(owner->getManager());
        source->_addOutputLink(link.get());
        return link;
    }

    // Defines a local whose value is a DDX or DDY node over the operand. The derivative is built
    // as a real node and handed over through a link, so that it is compiled like other node values
    // instead of being formatted here as text.
    void CMaterialNodeCompiler::_defineDerivative(SMaterialCompilerContext& context, CMaterialNode* owner,
                                                  const CString& name, CMaterialNode* operand, TMaterialValueType type,
                                                  int constantType, bool alongX)
    {
        // A name already defined counts as the same derivative and nothing is created. Names
        // therefore have to encode everything that tells two derivatives apart, or the second
        // request silently reads the value of the first.
        if (m_compiler->hasLocalVariable(name, context))
        {
            return;
        }
        CMaterialManager* manager = _managerOf(owner);
        CRefPtr<CMaterialNode> derivative;
        if (alongX)
        {
            derivative = CMaterialManager::_registerNode(manager, new CMaterialNodeDDX());
        }
        else
        {
            derivative = CMaterialManager::_registerNode(manager, new CMaterialNodeDDY());
        }
        derivative->setInput(0, operand, type);
        const CRefPtr<CMaterialNodeLink> link = _makeLocalLink(derivative.get(), type, owner);
        m_compiler->defineLocalVariable(owner, name, context, constantType, link.get(), true);
    }

    // Both names are outputs: whatever the caller had in them is replaced. They depend only on the
    // value type and the UV set, so samples of different textures on the same set share one pair
    // of derivatives.
    void CMaterialNodeCompiler::declareDefaultTexCoordDerivatives(SMaterialCompilerContext& context,
                                                                  CMaterialNode* node, CString& ddxName,
                                                                  CString& ddyName, TMaterialValueType type,
                                                                  std::uint32_t set, int constantType)
    {
        // Sets 0 to 15 are accepted, the same range that _compileTexCoord allows. Here a larger
        // set raises an exception instead of being recorded as a compile error.
        if (set > 15)
        {
            ORVANE_RAISE(CInvalidArgumentException, "Invalid UV Index!\n");
        }
        // Constant type 6 goes with two-component coordinates; the other value passed in this
        // code, 5, goes with the three components of a cube lookup.
        const std::uint32_t components = constantType == 6 ? 2 : 3;
        // The mapper is given the set number plus one, so set 0 is registered as 1. _compileSample
        // uses the same offset, and the two have to stay in step.
        context.m_uvMapper.addUV(static_cast<int>(set) + 1, components,
                                 static_cast<std::uint32_t>(context.m_stageMask));
        ddxName.format("_orvane_default_ddx_size%d_index%u", static_cast<int>(type), set);
        ddyName.format("_orvane_default_ddy_size%d_index%u", static_cast<int>(type), set);
        // A fresh coordinate node stands in as the operand, so the derivatives do not depend on
        // the sample having a coordinate node of its own. Both derivatives read this one node.
        CRefPtr<CMaterialNodeTexCoord> coordinates =
            CMaterialManager::_registerNode(_managerOf(node), new CMaterialNodeTexCoord());
        coordinates->m_uvSet = set;
        coordinates->m_componentCount = components;
        _defineDerivative(context, node, ddxName, coordinates.get(), type, constantType, true);
        _defineDerivative(context, node, ddyName, coordinates.get(), type, constantType, false);
    }

    void CMaterialNodeCompiler::_compileTexCoord(SMaterialCompilerContext& context, CStringWriter& expression,
                                                 CMaterialNode* node, TMaterialValueType requested)
    {
        const CMaterialNodeTexCoord* coordinates = static_cast<CMaterialNodeTexCoord*>(node);
        const std::uint32_t n = coordinates->m_componentCount;
        // Only single-channel requests are checked against the width. With two components, a
        // request for Z fails because it needs three, while X passes whatever the width. Wider
        // requests such as Float3 are not tested here.
        const bool enough = (requested != TMaterialValueType::Y || n >= 2) &&
                            (requested != TMaterialValueType::Z || n >= 3) &&
                            (requested != TMaterialValueType::W || n >= 4);
        if (!enough || coordinates->m_uvSet >= 16)
        {
            _error(context, node, "Invalid channel type");
            return;
        }
        m_compiler->emitTexCoord(context, expression, static_cast<int>(coordinates->m_uvSet), static_cast<int>(n));
    }

    namespace
    {
        // The value a constant node hands through a link: the float, or the vector's component the link selects.
        float constantLinkValue(CMaterialNodeLink* link)
        {
            // An ID other than 13 is read as a CMaterialNodeConstantVector4DF without a check, so
            // the caller has to filter the IDs first. The link must not be null.
            CMaterialNode* source = link->getSource();
            if (source->getOperationID() == 13)
            {
                return static_cast<CMaterialNodeConstantFloat*>(source)->m_value;
            }
            const SVec4DF& value = static_cast<CMaterialNodeConstantVector4DF*>(source)->m_value;
            switch (link->getValueType())
            {
            case TMaterialValueType::Y:
                return value.y;
            case TMaterialValueType::Z:
                return value.z;
            case TMaterialValueType::W:
                return value.w;
            default:
                // X ends up here, and so do the vector types: a link that selects no single
                // channel hands over the first component.
                return value.x;
            }
        }
    } // namespace

    // Writes the sample of a 2D, cube or array texture. The cases are tried in a fixed order: a
    // local's own value first, then linked coordinates inside a branch, linked coordinates
    // elsewhere, and last the default coordinates. Each case returns, so the later ones can rely
    // on the earlier ones not applying.
    void CMaterialNodeCompiler::_compileSample(SMaterialCompilerContext& context, CStringWriter& expression,
                                               CStringWriter& statements, CMaterialNode* node)
    {
        const std::uint32_t id = node->getOperationID();
        // IDs 52 and 65 are the array samples. Only for them is input 1 read, as the layer.
        const bool array = id == 52 || id == 65;
        CString name;
        CNameTag texture;
        TMaterialValueType coordinateType = TMaterialValueType::Float2;
        int constantType = 6;
        if (id == 5)
        {
            texture = static_cast<CMaterialNodeSampleTexture2D*>(node)->m_texture;
            // The texture's ID in hex makes the shader name, so nodes that sample the same texture
            // arrive at the same name and the same entry. A texture parameter uses its own name
            // instead, which is why the source textures are compared further down.
            name.format("_orvane_tex2d_%x", texture.getID());
        }
        else if (id == 40)
        {
            texture = static_cast<CMaterialNodeSampleTextureCube*>(node)->m_texture;
            name.format("_orvane_texCube_%x", texture.getID());
            // A cube lookup takes a direction, so its coordinates, and the locals made for them,
            // have three components instead of two.
            coordinateType = TMaterialValueType::Float3;
            constantType = 5;
        }
        else if (id == 52)
        {
            texture = static_cast<CMaterialNodeSampleTextureArray2D*>(node)->m_texture;
            name.format("_orvane_texArray2d_%x", texture.getID());
        }
        else
        {
            CMaterialNodeTexture2DParameter* parameter = static_cast<CMaterialNodeTexture2DParameter*>(node);
            texture = parameter->m_defaultTexture;
            name = parameter->m_name;
        }

        CStringWriter defaults;
        m_compiler->emitTexCoord(context, defaults, 0, 2);

        // The entry must have been collected before the node is compiled; nothing is added here.
        // It also carries the use counts and the name counter that the cases below read.
        const auto found = context.m_textures.find(name.getHash());
        if (found == context.m_textures.end())
        {
            logPrint("Could not find texture param '%s' from texture '%s'\n", name.getBuffer(),
                     texture.getString().getBuffer());
            _error(context, node, "An internal error within the material compiler has occured.");
            return;
        }
        SMaterialTextureParam& entry = found->second;
        // The texture has to exist on both sides and be the same one. Two parameter nodes with one
        // name but different textures fail on the last test, since one shader resource cannot
        // stand for both.
        if (texture.getID() == 0 || entry.m_texture.getID() == 0 || texture != entry.m_texture)
        {
            // White is written along with the error so that the enclosing expression still has a
            // float4 operand at this place.
            expression.printf("%s(1, 1, 1, 1)", m_instructions->float4TypeName());
            _error(context, node,
                   (texture.getID() == 0 || entry.m_texture.getID() == 0)
                       ? "Source texture does not exist!"
                       : "A texture parameter of the same name but with a different source texture already exists!");
            return;
        }

        const bool linked = node->getInputLink(0) != nullptr;
        CMaterialNode* coordinateSource = node->getInputSource(0);
        int set = 0;
        if (coordinateSource != nullptr)
        {
            set = coordinateSource->getOperationID() == 9
                      ? static_cast<int>(static_cast<CMaterialNodeTexCoord*>(coordinateSource)->m_uvSet)
                      : -1;
        }

        CStringWriter index;
        int layer = 0;
        if (array)
        {
            CMaterialNode* indexSource = node->getInputSource(1);
            const std::uint32_t indexID = indexSource != nullptr ? indexSource->getOperationID() : 0;
            // IDs 13, 14 and 15 are the constants whose layer is known now, which is what lets
            // samples of equal layers share a local later.
            if (indexID == 13 || indexID == 14 || indexID == 15)
            {
                // The conversion cuts towards zero: a constant of 2.7 gives layer 2 and the text
                // "2.0". Writing the cut value keeps the text and the layer used for sharing in
                // agreement.
                layer = static_cast<int>(constantLinkValue(node->getInputLink(1)));
                index.printf("%d.0", layer);
            }
            else if (indexSource != nullptr)
            {
                compileInput(context, index, statements, node, 1, -1);
                // A layer known only at run time is marked -1. It can match no other sample, so
                // such a sample is never shared.
                layer = -1;
            }
            else
            {
                index.write("0.0");
            }
        }
        // Array samples read a float3 of the coordinates and the layer.
        auto coordinates = [&](const char* uv)
        {
            CString text;
            if (array)
            {
                // The selector drops any third coordinate before the layer takes its place. With
                // coordinates "uv" and layer 2, the back end's float3 type is written around
                // "uv.xy, 2.0".
                text.format("%s(%s.xy, %s)", m_instructions->float3TypeName(), uv, index.getString());
            }
            else
            {
                text = uv;
            }
            return text;
        };

        // The shared local defined further down has this same node as its value. While locals are
        // being written the sample is therefore spelled out in full and returned before it can
        // name a local; otherwise that local would be defined by its own name.
        if (context.m_declaringLocals)
        {
            CStringWriter uv;
            if (linked)
            {
                compileInput(context, uv, statements, node, 0, -1);
            }
            else
            {
                uv.write(defaults.getString());
            }
            m_instructions->sampleTexture(expression, name.getBuffer(), coordinates(uv.getString()).getBuffer(),
                                          nullptr);
            return;
        }

        // Inside a branch the implicit derivatives of a plain sample are not reliable, because
        // neighbouring pixels may not take the same path. The coordinates and their derivatives
        // become locals, and the sample receives the gradients explicitly.
        if (linked && context.m_branchDepth > 0)
        {
            CString uvName;
            CString ddxName;
            CString ddyName;
            uvName.format("%s_uv%x", name.getBuffer(), entry.m_derivedNameCounter);
            ddxName.format("%s_ddx%x", name.getBuffer(), entry.m_derivedNameCounter);
            ddyName.format("%s_ddy%x", name.getBuffer(), entry.m_derivedNameCounter);
            // The counter moves on once per sample, so two samples of one texture with different
            // coordinates get "_uv0" and "_uv1" instead of reading each other's locals. It belongs
            // to the texture's entry, not to the node.
            ++entry.m_derivedNameCounter;
            if (coordinateSource != nullptr && coordinateSource->getOperationID() == 9)
            {
                // For plain texture coordinates this call overwrites both derivative names with
                // the shared ones of that UV set. The names formatted above then go unused, and
                // further samples on the set add no new derivatives.
                declareDefaultTexCoordDerivatives(context, node, ddxName, ddyName, coordinateType,
                                                  static_cast<CMaterialNodeTexCoord*>(coordinateSource)->m_uvSet,
                                                  constantType);
            }
            else
            {
                // The inline code node writes nothing but the name of the coordinate local. The
                // derivatives are thus taken of that local, and the coordinate expression, which
                // can be long, is not compiled again for each of them.
                CRefPtr<CMaterialNodeInlineCode> uvValue =
                    CMaterialManager::_registerNode(_managerOf(node), new CMaterialNodeInlineCode());
                uvValue->m_code = uvName;
                uvValue->m_outputType = coordinateType;
                _defineDerivative(context, node, ddxName, uvValue.get(), coordinateType, constantType, true);
                _defineDerivative(context, node, ddyName, uvValue.get(), coordinateType, constantType, false);
            }
            if (coordinateSource != nullptr && !m_compiler->hasLocalVariable(uvName, context))
            {
                // A link of the local's own: clearing the locals drops it without touching the sample's input.
                const CRefPtr<CMaterialNodeLink> link =
                    _makeLocalLink(coordinateSource, node->getInputLink(0)->getLinkType(), node);
                m_compiler->defineLocalVariable(node, uvName, context, constantType, link.get(), false);
            }
            m_instructions->sampleTextureGrad(expression, name.getBuffer(), ddxName.getBuffer(), ddyName.getBuffer(),
                                              coordinates(uvName.getBuffer()).getBuffer());
            return;
        }

        if (linked)
        {
            CStringWriter uv;
            compileInput(context, uv, statements, node, 0, -1);
            const CString text = coordinates(uv.getString());
            // Stage mask 2 can use a plain sample, whose level comes from screen-space
            // derivatives. Stage mask 1 names level 0 explicitly, because a vertex stage has no
            // such derivatives. The tests are for equality, so a combination of both stages
            // matches neither.
            if (context.m_stageMask == 2)
            {
                m_instructions->sampleTexture(expression, name.getBuffer(), text.getBuffer(), nullptr);
            }
            else if (context.m_stageMask == 1)
            {
                m_instructions->sampleTextureLevel(expression, name.getBuffer(), text.getBuffer(), "0");
            }
            return;
        }

        if (context.m_stageMask == 2)
        {
            context.m_uvMapper.addUV(set + 1, constantType == 6 ? 2 : 3, 2);
            // The counts say how many samples read this texture with the given set and, for
            // arrays, with the given layer. They are only read here, so they must be complete
            // before the expressions are compiled.
            const auto uvUses = entry.m_uvUses.find(set);
            const auto sliceUses = entry.m_sliceUses.find(layer);
            const bool sharedUV = uvUses != entry.m_uvUses.end() && uvUses->second > 1;
            // Textures that are not arrays need only the shared set. For arrays the layer must be
            // known and counted more than once too: -1 fails the first test before the count is
            // looked at.
            const bool sharedSlice =
                !array || (layer >= 0 && sliceUses != entry.m_sliceUses.end() && sliceUses->second > 1);
            // Repeated samples collapse into one local. Two samples of a 2D texture on set 0 both
            // write "<name>_local_uv0", and the texture is read once. This comes before the branch
            // test, so a shared sample needs no gradients even inside a branch.
            if (sharedUV && sharedSlice)
            {
                CString local;
                local.format("%s_local_uv%d", name.getBuffer(), set);
                if (array)
                {
                    // The layer has to be part of the name; without it, layers 1 and 2 on the same
                    // set would read the same local.
                    CString suffix;
                    suffix.format("_index%d", layer);
                    local += suffix;
                }
                // The first sample to get here defines the local and the others only name it. The
                // local's value is this node itself, compiled through the case for locals above.
                if (!m_compiler->hasLocalVariable(local, context))
                {
                    const CRefPtr<CMaterialNodeLink> link = _makeLocalLink(node, TMaterialValueType::Float4, node);
                    m_compiler->defineLocalVariable(node, local, context, 2, link.get(), false);
                }
                expression.write(local.getBuffer());
                return;
            }
            if (context.m_branchDepth == 0)
            {
                m_instructions->sampleTexture(expression, name.getBuffer(),
                                              coordinates(defaults.getString()).getBuffer(), nullptr);
                return;
            }
            CString ddxName;
            CString ddyName;
            // Default coordinates come from set 0, so the derivatives are asked for set 0 as well.
            // Gradients of another set would pick the wrong level of detail.
            declareDefaultTexCoordDerivatives(context, node, ddxName, ddyName, coordinateType, 0, constantType);
            m_instructions->sampleTextureGrad(expression, name.getBuffer(), ddxName.getBuffer(), ddyName.getBuffer(),
                                              coordinates(defaults.getString()).getBuffer());
            return;
        }
        if (context.m_stageMask == 1)
        {
            CStringWriter uv;
            // The coordinates are written again with the width the texture needs, three components
            // for a cube, instead of reusing the two-component text prepared above.
            m_compiler->emitTexCoord(context, uv, 0, constantType == 6 ? 2 : 3);
            m_instructions->sampleTextureLevel(expression, name.getBuffer(), coordinates(uv.getString()).getBuffer(),
                                               "0");
        }
    }

    // Writes the point at which a noise is evaluated: input 0 when it has a source, otherwise the
    // object-space position. Both noise writers go through here, so they share the same default.
    void CMaterialNodeCompiler::_compileNoisePosition(SMaterialCompilerContext& context, CStringWriter& text,
                                                      CStringWriter& statements, CMaterialNode* node)
    {
        if (_hasSource(node, 0))
        {
            m_compiler->compileNoiseInput(context, text, statements, node, 0, -1);
            return;
        }
        // The flags are indexed by space: 0 goes with Object, and elsewhere in this code 1 goes
        // with World, 3 with View and 4 with Projection. The flag asks for the value that the next
        // call names, so the two must be kept for the same space.
        context.m_needsPosition[0] = true;
        m_instructions->writeStageInputValue(context, text, TMaterialBuiltinValue::Position,
                                             TMaterialSpaceCoord::Object, 0);
    }

    // Gathers position, offset, octaves and parameters as text, calls the noise function in a
    // statement and writes only the resulting name. The function then runs once even when the
    // scalar has to be repeated to fill a wider type.
    void CMaterialNodeCompiler::_compileFractalNoise(SMaterialCompilerContext& context, CStringWriter& expression,
                                                     CStringWriter& statements, CMaterialNode* node,
                                                     TMaterialValueType requested)
    {
        CMaterialNodeNoise* noise = static_cast<CMaterialNodeNoise*>(node);
        const std::uint32_t id = node->getOperationID();
        if (id != 32 && id != 35 && id != 36 && id != 60)
        {
            ORVANE_RAISE(CInvalidOperationException, "Unknown noise operation!\n");
        }
        context.m_usesNoise = true;
        // The name is taken before the inputs are compiled, so a noise nested in an input gets a
        // later number. The declaration itself is still printed last, after the statements of
        // those inputs.
        const CString name = _nextTemporary("_noiseFbm");
        CString octaves;
        octaves.format("%u", noise->m_octaves);

        CStringWriter position;
        _compileNoisePosition(context, position, statements, node);
        CStringWriter offset;
        // A linked offset replaces the node's own. When the link is missing and the stored offset
        // is zero, the writer stays empty, and that emptiness is what the test further down takes
        // as "no offset".
        if (_hasSource(node, 2))
        {
            m_compiler->compileNoiseInput(context, offset, statements, node, 2, -1);
        }
        else
        {
            const float epsilon = 1.1920929e-07f;
            const SVec3DF& value = noise->m_offset;
            // One component beyond the tolerance is enough for all three to be written. An offset
            // of (0, 0.5, 0) gives a float3 of 0.000000, 0.500000 and 0.000000.
            if (std::fabs(value.x) > epsilon || std::fabs(value.y) > epsilon || std::fabs(value.z) > epsilon)
            {
                offset.printf("%s(%f, %f, %f)", m_instructions->float3TypeName(), static_cast<double>(value.x),
                              static_cast<double>(value.y), static_cast<double>(value.z));
            }
        }
        CString positionText(position.getString());
        if (offset.getPosition() > 0)
        {
            // A separate writer is needed because the old position text is still being read as an
            // argument; it is replaced only after the combined text is complete.
            CStringWriter combined;
            m_compiler->combineNoiseOffset(context, combined, positionText.getBuffer(), offset.getString());
            positionText = combined.getString();
        }
        if (_hasSource(node, 1))
        {
            CStringWriter count;
            compileInput(context, count, statements, node, 1, -1);
            // The count is an integer argument, while a linked input supplies a floating-point
            // value, hence the conversion. It replaces the stored number formatted above.
            octaves.format("int(%s)", count.getString());
        }
        CArray<CString> parameters;
        for (std::uint32_t i = 0; i < noise->m_parameters.getSize(); ++i)
        {
            // Parameter i belongs to input 3 + i, as inputs 0 to 2 are position, octaves and
            // offset. A source on input 4 therefore overrides only parameter 1, and the others
            // keep their stored values.
            if (_hasSource(node, 3 + i))
            {
                CStringWriter parameter;
                compileInput(context, parameter, statements, node, 3 + i, -1);
                parameters.add(CString(parameter.getString()));
            }
            else
            {
                parameters.add(CString(noise->m_parameters[i]));
            }
        }
        // Reading past the array gives empty text instead of an invalid access. The node should
        // hold as many parameters as its function reads: two for ID 32, three for 35 and 60, five
        // for 36.
        auto p = [&](std::uint32_t k) { return k < parameters.getSize() ? parameters[k].getBuffer() : ""; };

        CStringWriter call;
        const char* pos = positionText.getBuffer();
        switch (id)
        {
        case 32:
            // One fixed octave needs no summing, so the single noise function is called with the
            // position alone and the parameters are not passed. The test looks at the link: with a
            // link on input 1 the count is not known now and the general function stays.
            if (noise->m_octaves == 1 && node->getInputLink(1) == nullptr)
            {
                call.printf("%s(%s)", getNoiseFunctionName(1), pos);
            }
            else
            {
                call.printf("%s(%s, %s, %s, %s)", getNoiseFunctionName(0), octaves.getBuffer(), pos, p(0), p(1));
            }
            break;
        case 35:
            call.printf("%s(%s, %s, %s, %s, %s)", getNoiseFunctionName(2), octaves.getBuffer(), pos, p(0), p(1), p(2));
            break;
        case 36:
            call.printf("%s(%s, %s, %s, %s, %s, %s, %s)", getNoiseFunctionName(3), octaves.getBuffer(), pos, p(0), p(1),
                        p(2), p(3), p(4));
            break;
        default:
            call.printf("%s(%s, %s, %s, %s, %s)", getNoiseFunctionName(6), octaves.getBuffer(), pos, p(0), p(1), p(2));
            break;
        }
        statements.printf("float %s = %s;\n", name.getBuffer(), call.getString());
        writeScalarAsType(expression, name.getBuffer(), requested);
    }

    // Works like the fractal noises, with a call in a statement and its name in the expression,
    // but the requested type is not passed in. The result is written as a plain float, so any
    // widening is left to the caller.
    void CMaterialNodeCompiler::_compileCellOrCraterNoise(SMaterialCompilerContext& context, CStringWriter& expression,
                                                          CStringWriter& statements, CMaterialNode* node)
    {
        context.m_usesNoise = true;
        const bool cell = node->getOperationID() == 55;
        const CString name = _nextTemporary(cell ? "_noiseCell" : "_noiseCrater");
        CStringWriter position;
        _compileNoisePosition(context, position, statements, node);
        if (cell)
        {
            statements.printf("float %s = %s(%s);\n", name.getBuffer(), getNoiseFunctionName(4), position.getString());
        }
        else
        {
            const CMaterialNodeCraterNoise* crater = static_cast<CMaterialNodeCraterNoise*>(node);
            CStringWriter a;
            // Inputs 1 and 2 fall back separately, so a crater noise may combine a linked scalar
            // with a stored vector.
            if (_hasSource(node, 1))
            {
                compileInput(context, a, statements, node, 1, -1);
            }
            else
            {
                a.write(CString(crater->m_scalar).getBuffer());
            }
            CStringWriter b;
            if (_hasSource(node, 2))
            {
                compileInput(context, b, statements, node, 2, -1);
            }
            else
            {
                b.printf("%s(%f, %f, %f, %f)", m_instructions->float4TypeName(),
                         static_cast<double>(crater->m_vector.x), static_cast<double>(crater->m_vector.y),
                         static_cast<double>(crater->m_vector.z), static_cast<double>(crater->m_vector.w));
            }
            statements.printf("float %s = %s(%s, %s, %s);\n", name.getBuffer(), getNoiseFunctionName(5),
                              position.getString(), a.getString(), b.getString());
        }
        expression.write(name.getBuffer());
    }

    // Builds the call from the inputs followed by the texture arguments, then adapts the return
    // type to the requested one. When the result has to be mentioned more than once it goes
    // through a temporary, so that the function is not called again for each component.
    void CMaterialNodeCompiler::_compileFunctionCall(SMaterialCompilerContext& context, CStringWriter& expression,
                                                     CStringWriter& statements, CMaterialNode* node,
                                                     TMaterialValueType requested)
    {
        CMaterialNodeFunctionCall* function = static_cast<CMaterialNodeFunctionCall*>(node);
        // An include is registered for the stage being compiled. With a stage mask of 0 there is
        // no stage to attach it to, so it is left out.
        if (!function->m_include.isEmpty() && context.m_stageMask != 0)
        {
            context.registerInclude(function->m_include, static_cast<std::uint32_t>(context.m_stageMask));
        }
        // The call is assembled on its own because only the return type decides whether it belongs
        // in the expression or in a statement.
        CStringWriter call;
        call.printf("%s(", function->m_function.getBuffer());
        for (std::uint32_t i = 0; i < node->getInputCount(); ++i)
        {
            if (i > 0)
            {
                call.write(",");
            }
            compileInput(context, call, statements, node, i, -1);
        }
        for (std::uint64_t i = 0; i < function->m_textureArguments.getSize(); ++i)
        {
            const TMaterialNodeFuncCallTexArg& argument = function->m_textureArguments[i];
            if (argument.name.isEmpty())
            {
                ORVANE_RAISE(CInvalidOperationException,
                             "Function call material node has an empty texture parameter argument\n");
            }
            // The separator depends on what has already been written, not only on i: with two
            // inputs the first texture needs a comma, with no inputs it must not have one.
            if (i > 0 || node->getInputCount() > 0)
            {
                call.write(",");
            }
            m_instructions->writeTextureArguments(call, argument.name.getBuffer(), nullptr);
        }
        call.write(")");

        const TMaterialValueType result = function->m_returnType;
        // SameAsSource and None accept whatever the function returns, so the call can stand
        // directly in the expression.
        if (requested == result || requested == TMaterialValueType::SameAsSource ||
            requested == TMaterialValueType::None)
        {
            expression.write(call.getString());
            return;
        }
        if (result == TMaterialValueType::Float)
        {
            // A float is widened by repeating its text. With the temporary, a Float3 request
            // repeats a name such as "_tempVar7" and the function still runs once.
            const CString temporary = _nextTemporary("_tempVar");
            statements.printf("float %s = %s;\n", temporary.getBuffer(), call.getString());
            if (countOf(requested) <= 4)
            {
                writeScalarAsType(expression, temporary.getBuffer(), requested);
            }
            else
            {
                _error(context, node, UnsupportedType);
            }
            return;
        }
        if (result == TMaterialValueType::Float4)
        {
            // Indexed by the numeric value of the requested type, so the order has to follow the
            // enumeration. A value of 3 appends ".xy" and 5 appends ".y"; one mention of the call
            // is enough here, so no temporary is made.
            static const char* const Selectors[] = {"", "", ".xyz", ".xy", ".x", ".y", ".z", ".w"};
            expression.write(call.getString());
            const std::uint32_t type = toUInt(requested);
            if (type >= 2 && type <= 7)
            {
                expression.write(Selectors[type]);
            }
            else
            {
                _error(context, node, UnsupportedType);
            }
            return;
        }
        if (result == TMaterialValueType::Float3 && requested == TMaterialValueType::Float4)
        {
            const CString temporary = _nextTemporary("_tempVar");
            const char* t = temporary.getBuffer();
            statements.printf("%s %s = %s;\n", m_instructions->float3TypeName(), t, call.getString());
            // The missing fourth component becomes 0. The three components are read separately,
            // which is why the call was stored first.
            expression.printf("%s(%s.x, %s.y, %s.z, 0)", m_instructions->float4TypeName(), t, t, t);
            return;
        }
        // The remaining combinations, such as Float2 to Float4, have no conversion. They report an
        // error and write nothing to the expression.
        _error(context, node, UnsupportedType);
    }

    // Registers the parameter for the current stage and then writes its name and mask. IDs 11, 12
    // and 42 carry a default value and are registered as user parameters; ID 43 is registered as a
    // variable parameter with no default copied here.
    void CMaterialNodeCompiler::_compileParameter(SMaterialCompilerContext& context, CStringWriter& expression,
                                                  CMaterialNode* node)
    {
        CMaterialNodeParameter* parameter = static_cast<CMaterialNodeParameter*>(node);
        SMaterialParameter record;
        record.m_name = parameter->m_name;
        // This type holds for vectors and for ID 43; the float and matrix cases replace it below.
        record.m_type = 2;
        record.m_tracker = 0;
        record.m_stageMask = static_cast<std::uint32_t>(context.m_stageMask);
        record.m_count = 1;
        const std::uint32_t id = node->getOperationID();
        if (id == 11 || id == 12 || id == 42)
        {
            if (id == 11)
            {
                const SVec4DF& value = static_cast<CMaterialNodeUserVectorParameter*>(node)->m_defaultValue;
                // The components are gathered into an array first, so the copy does not depend on
                // how the vector type lays out its members.
                const float components[] = {value.x, value.y, value.z, value.w};
                std::memcpy(record.m_data, components, sizeof(components));
            }
            else if (id == 12)
            {
                record.m_type = 7;
                const float value = static_cast<CMaterialNodeUserFloatParameter*>(node)->m_defaultValue;
                std::memcpy(record.m_data, &value, sizeof(value));
            }
            else
            {
                record.m_type = 1;
                const SMatrix44F& value = static_cast<CMaterialNodeUserMatrixParameter*>(node)->m_defaultValue;
                // The matrix fills the data block exactly. If either side changes size, the build
                // stops here instead of the copy running past the block or leaving part of it
                // unset.
                static_assert(sizeof(value.m) == sizeof(record.m_data));
                std::memcpy(record.m_data, value.m, sizeof(value.m));
            }
            record.m_source = 1;
            record.m_scope = TMaterialParameterScope::User;
            m_compiler->registerUserParameter(context, record);
        }
        else if (id == 43)
        {
            record.m_source = 0;
            record.m_scope = TMaterialParameterScope::Variable;
            m_compiler->registerVariableParameter(context, record);
        }
        else
        {
            ORVANE_RAISE(CInvalidOperationException, "Invalid user parameter node!\n");
        }
        expression.write(parameter->m_name.getBuffer());
        writeParameterMask(expression, node);
    }

    // Marks the vertex value as needed and writes its name for the requested space. IDs other than
    // 6, 33 and 34 write nothing.
    void CMaterialNodeCompiler::_compileVertexInput(SMaterialCompilerContext& context, CStringWriter& expression,
                                                    CMaterialNode* node)
    {
        const CMaterialNodeVertexInput* input = static_cast<CMaterialNodeVertexInput*>(node);
        const std::uint32_t space = static_cast<std::uint32_t>(input->m_space);
        switch (node->getOperationID())
        {
        case 6:
            context.m_needsVertexColor = true;
            m_instructions->writeStageInputValue(context, expression, TMaterialBuiltinValue::Color, input->m_space, 0);
            return;
        case 33:
        case 34:
            // The space indexes the flag arrays below, so it is checked first. Because it was
            // converted to an unsigned number, a negative value becomes very large and is rejected
            // by the same comparison. Color has no flag per space and skips the test.
            if (space >= SMaterialCompilerContext::SpaceCount)
            {
                ORVANE_RAISE(CInvalidArgumentException, "spaceCoord was an invalid argument!\n");
            }
            if (node->getOperationID() == 33)
            {
                context.m_needsPosition[space] = true;
                m_instructions->writeStageInputValue(context, expression, TMaterialBuiltinValue::Position,
                                                     input->m_space, 0);
            }
            else
            {
                context.m_needsNormal[space] = true;
                m_instructions->writeStageInputValue(context, expression, TMaterialBuiltinValue::Normal, input->m_space,
                                                     0);
            }
            return;
        default:
            return;
        }
    }

    // Each value is registered as a per-instance parameter for the current stage before its access
    // is written, using the same name for both. IDs 57, 66 and 67 write the whole value; ID 58
    // writes one channel of it.
    void CMaterialNodeCompiler::_compileParticleInput(SMaterialCompilerContext& context, CStringWriter& expression,
                                                      CMaterialNode* node, TMaterialValueType requested)
    {
        CString name;
        switch (node->getOperationID())
        {
        case 57:
            name = "_orvane_particleUVs";
            break;
        case 58:
            name = "_orvane_particlePos";
            break;
        case 66:
            name.format("_orvane_particleUserParam%u", static_cast<CMaterialNodeParticleUserParam*>(node)->m_index);
            break;
        default:
            name = "_orvane_particleColor";
            break;
        }
        const std::uint32_t stage = static_cast<std::uint32_t>(context.m_stageMask);
        m_compiler->addPerInstanceParameter(context, name.getBuffer(), 2, stage, 0, 1, 0);
        if (node->getOperationID() != 58)
        {
            m_compiler->emitInstanceDataAccess(context, expression, name.getBuffer());
            return;
        }
        // ID 58 uses only the fourth channel of the position parameter. As a scalar it has to be
        // spread over the requested type, while the other IDs hand their value on as it is.
        CStringWriter access;
        m_compiler->emitInstanceDataAccess(context, access, name.getBuffer());
        access.write(".w");
        writeScalarAsType(expression, access.getString(), requested);
    }

    // Writes the distance between the shaded point and the camera as one parenthesized expression.
    // The scene camera is supported only in space 1; the current camera is handled in object or
    // view space, whichever gives the distance directly.
    void CMaterialNodeCompiler::_compileCameraDistance(SMaterialCompilerContext& context, CStringWriter& expression,
                                                       CStringWriter& statements, CMaterialNode* node)
    {
        const CMaterialNodeCameraDistance* distance = static_cast<CMaterialNodeCameraDistance*>(node);
        const std::uint32_t stage = static_cast<std::uint32_t>(context.m_stageMask);
        expression.write("(");
        if (distance->m_useSceneCamera == 1)
        {
            // The scene camera comes from a parameter in world space, so the position it is
            // compared with must be the world position, and flag 1 is the one to set.
            m_compiler->addCameraParameter(context, "_orvane_sceneCamPosWorld", 2, stage, 0, 1, 8);
            if (distance->m_space == 1)
            {
                context.m_needsPosition[1] = true;
                expression.write("length((");
                m_instructions->writeStageInputValue(context, expression, TMaterialBuiltinValue::Position,
                                                     TMaterialSpaceCoord::World, 0);
                expression.write(").xyz - (_orvane_sceneCamPosWorld.xyz))");
            }
            else
            {
                _error(context, node, InvalidSpace);
            }
        }
        else
        {
            switch (distance->m_space)
            {
            case 0:
            case 2:
            {
                // The camera sits at the origin of view space. Sending (0, 0, 0, 1) through the
                // inverse world-view matrix gives its object-space position, and the length of the
                // difference to the vertex is the distance.
                context.m_needsPosition[0] = true;
                // The matrix goes into the statements, as the expression below only refers to it
                // by name.
                m_compiler->emitMatrix(context, statements, 2);
                expression.write("length(");
                m_instructions->writeStageInputValue(context, expression, TMaterialBuiltinValue::Position,
                                                     TMaterialSpaceCoord::Object, 0);
                expression.write(".xyz - (");
                CString origin;
                origin.format("%s(0, 0, 0, 1)", m_instructions->float4TypeName());
                m_instructions->multiply(expression, origin.getBuffer(), "_orvane_mmg_invwv");
                expression.write(").xyz)");
                break;
            }
            case 1:
            case 3:
                // In view space the camera is the origin, so the length of the position is already
                // the distance. Space 1 can share this because a view transform without scaling
                // leaves lengths unchanged.
                context.m_needsPosition[3] = true;
                expression.write("length(");
                m_instructions->writeStageInputValue(context, expression, TMaterialBuiltinValue::Position,
                                                     TMaterialSpaceCoord::View, 0);
                expression.write(".xyz)");
                break;
            default:
                _error(context, node, InvalidSpace);
                break;
            }
        }
        // A scale of 1 within the tolerance adds no factor. A scale of 0.01 appends " * 0.010000",
        // still inside the outer parentheses, so the surrounding expression cannot split the
        // product.
        if (std::fabs(distance->m_scale - 1.0f) > 1.1920929e-07f)
        {
            expression.printf(" * %f", static_cast<double>(distance->m_scale));
        }
        expression.write(")");
    }

    // Chooses the writer by operation ID. A new node kind of this group needs a case here, since
    // an unknown ID raises an exception instead of being recorded as a node error. The requested
    // type is passed only to writers that adapt their result to it.
    void CMaterialNodeCompiler::_compileExternal(SMaterialCompilerContext& context, CStringWriter& expression,
                                                 CStringWriter& statements, CMaterialNode* node,
                                                 TMaterialValueType requested)
    {
        switch (node->getOperationID())
        {
        case 5:
        case 10:
        case 40:
        case 52:
        case 65:
            _compileSample(context, expression, statements, node);
            return;
        case 6:
        case 33:
        case 34:
            _compileVertexInput(context, expression, node);
            return;
        case 9:
            _compileTexCoord(context, expression, node, requested);
            return;
        case 11:
        case 12:
        case 42:
        case 43:
            _compileParameter(context, expression, node);
            return;
        case 31:
            _compileTime(context, expression, node);
            return;
        case 45:
            _compileCameraPosition(context, expression, statements, node);
            return;
        case 77:
            _compileTriPlanar(context, expression, statements, node);
            return;
        case 32:
        case 35:
        case 36:
        case 60:
            _compileFractalNoise(context, expression, statements, node, requested);
            return;
        case 44:
            _compileFunctionCall(context, expression, statements, node, requested);
            return;
        case 49:
            m_compiler->compileMaterialCall(context, expression, statements, node);
            return;
        case 51:
            // The code is written word for word, with no check or conversion. _compileSample
            // relies on this to refer to a coordinate local by its name.
            expression.write(static_cast<CMaterialNodeInlineCode*>(node)->m_code.getBuffer());
            return;
        case 54:
        case 55:
            _compileCellOrCraterNoise(context, expression, statements, node);
            return;
        case 57:
        case 58:
        case 66:
        case 67:
            _compileParticleInput(context, expression, node, requested);
            return;
        case 62:
            _compileCameraDistance(context, expression, statements, node);
            return;
        case 56:
        {
            const std::uint32_t stage = static_cast<std::uint32_t>(context.m_stageMask);
            m_compiler->addPerInstanceParameter(context, "_orvane_particleSize", 2, stage, 0, 1, 0);
            CStringWriter access;
            m_compiler->emitInstanceDataAccess(context, access, "_orvane_particleSize");
            // As with ID 58, the scalar is kept in the fourth channel and then spread over the
            // requested type.
            access.write(".w");
            writeScalarAsType(expression, access.getString(), requested);
            return;
        }
        case 83:
            _compileNormalUnpacking(context, expression, statements, node);
            return;
        case 84:
            _compileScreenCoordinates(context, expression, statements);
            return;
        case 85:
            if (!_hasSource(node, 0))
            {
                _error(context, node, MissingInput);
                return;
            }
            context.registerInclude("$StdShaderLib/noiseHelpers.$ShaderHeaderExt",
                                    static_cast<std::uint32_t>(context.m_stageMask));
            expression.write("computeFastNoise3D(");
            // The count of 3 writes "xyz", so a wider input is cut to the three-component position
            // that the function is given.
            compileInput(context, expression, statements, node, 0, 3);
            expression.write(")");
            return;
        case 64:
            // The statements must come first: they are meant to provide the factor that the
            // expression then names.
            m_compiler->emitLightOccluders(context, statements, "_orvane_lightDir");
            expression.write("_orvane_lightocc_factor");
            return;
        default:
            ORVANE_RAISE(CInvalidOperationException, "Unknown material node ID!");
        }
    }

    // Registers a global parameter that holds the node's rates and limits, and writes its name as
    // the value. No arithmetic on time is written into the shader here.
    void CMaterialNodeCompiler::_compileTime(SMaterialCompilerContext& context, CStringWriter& expression,
                                             CMaterialNode* node)
    {
        const CMaterialNodeTime* time = static_cast<CMaterialNodeTime*>(node);
        // Named by the globals declared so far, so that every time node of a compile gets its own clocks.
        std::uint32_t globals = 0;
        for (const auto& entry : context.m_parameters)
        {
            // Only globals count towards the number. With two of them declared the name is
            // "_orvane_time_2"; the next time node gets another name only once this one is in the
            // table with Global scope.
            globals += entry.second.m_scope == TMaterialParameterScope::Global ? 1 : 0;
        }
        SMaterialParameter record;
        record.m_name.format("_orvane_time_%x", globals);
        record.m_type = 2;
        record.m_tracker = 0;
        record.m_stageMask = static_cast<std::uint32_t>(context.m_stageMask);
        record.m_source = 2;
        record.m_scope = TMaterialParameterScope::Global;
        record.m_count = 1;
        // The order is fixed: four rates, then four limits, and whoever reads the data has to
        // follow it. The eight floats fit, since the block is as large as a 4x4 matrix, which the
        // assertion in _compileParameter ensures.
        const float values[] = {time->m_rates.x,  time->m_rates.y,  time->m_rates.z,  time->m_rates.w,
                                time->m_limits.x, time->m_limits.y, time->m_limits.z, time->m_limits.w};
        std::memcpy(record.m_data, values, sizeof(values));
        m_compiler->registerGlobalParameter(context, record);
        expression.write(record.m_name.getBuffer());
    }

    // Writes the camera position in the node's space as a four-component point. The scene camera
    // is read from its parameter; for the current camera the view-space origin (0, 0, 0, 1) is
    // transformed into the space asked for.
    void CMaterialNodeCompiler::_compileCameraPosition(SMaterialCompilerContext& context, CStringWriter& expression,
                                                       CStringWriter& statements, CMaterialNode* node)
    {
        const CMaterialNodeCameraPosition* camera = static_cast<CMaterialNodeCameraPosition*>(node);
        const std::uint32_t stage = static_cast<std::uint32_t>(context.m_stageMask);
        if (camera->m_useSceneCamera == 1)
        {
            m_compiler->addCameraParameter(context, "_orvane_sceneCamPosWorld", 2, stage, 0, 1, 8);
            if (camera->m_space == 1)
            {
                expression.write("_orvane_sceneCamPosWorld");
            }
            else
            {
                _error(context, node, InvalidSpace);
            }
            return;
        }
        CString origin;
        origin.format("%s(0, 0, 0, 1)", m_instructions->float4TypeName());
        switch (camera->m_space)
        {
        case 0:
            // Space 0 needs the object-space position, so the inverse world-view matrix is made
            // available in the statements before the product names it.
            m_compiler->emitMatrix(context, statements, 2);
            m_instructions->multiply(expression, origin.getBuffer(), "_orvane_mmg_invwv");
            break;
        case 1:
            // Space 1 stops at world space, so the inverse view matrix is enough. Its name comes
            // from the back end and has to be the same in the registration and in the product.
            m_compiler->addCameraParameter(context, m_instructions->inverseViewMatrixName(), 1, stage, 9, 1, 0);
            m_instructions->multiply(expression, origin.getBuffer(), m_instructions->inverseViewMatrixName());
            break;
        case 3:
            // In view space the camera is the origin itself, so a constant does and no matrix is
            // requested.
            expression.write(origin.getBuffer());
            break;
        default:
            _error(context, node, InvalidSpace);
            break;
        }
    }

    // All four inputs are checked before anything is written, so a missing one leaves no
    // half-built call behind. The mode then decides between a weighted sum of three projections
    // and a call that combines normals.
    void CMaterialNodeCompiler::_compileTriPlanar(SMaterialCompilerContext& context, CStringWriter& expression,
                                                  CStringWriter& statements, CMaterialNode* node)
    {
        for (std::uint32_t i = 0; i < 4; ++i)
        {
            if (!_hasSource(node, i))
            {
                _error(context, node, MissingInput);
                return;
            }
        }
        context.registerInclude("$StdShaderLib/lightingHelpers.$ShaderHeaderExt",
                                static_cast<std::uint32_t>(context.m_stageMask));
        const std::uint32_t mode = static_cast<CMaterialNodeTriPlanar*>(node)->m_mode;
        if (mode == CMaterialNodeTriPlanar::Weights)
        {
            const CString name = _nextTemporary("_triPlanarWeights");
            const char* w = name.getBuffer();
            CStringWriter normal;
            compileInput(context, normal, statements, node, 0, 3);
            CStringWriter projected[3];
            for (std::uint32_t i = 0; i < 3; ++i)
            {
                compileInput(context, projected[i], statements, node, i + 1, -1);
            }
            // Printed after the inputs are compiled, because the normal may depend on statements
            // of its own. The weights are stored since each of their components is used
            // separately.
            statements.printf("%s %s = TriPlanarMappingWeights(%s);\n", m_instructions->float3TypeName(), w,
                              normal.getString());
            // Input 1 is weighted by x, input 2 by y and input 3 by z. With weights (0.5, 0.5, 0)
            // the first two projections count equally and the third drops out.
            expression.printf("(%s.x * %s + %s.y * %s + %s.z * %s)", w, projected[0].getString(), w,
                              projected[1].getString(), w, projected[2].getString());
            return;
        }
        if (mode == CMaterialNodeTriPlanar::NormalMapping)
        {
            context.m_needsObjectToTangent = true;
            expression.write("TriPlanarNormalMapping(");
            for (std::uint32_t i = 0; i < 4; ++i)
            {
                compileInput(context, expression, statements, node, i, 3);
                // The separator also follows the last input, because the object-to-tangent value
                // is still to come as the final argument.
                expression.write(", ");
            }
            m_instructions->writeStageInputValue(context, expression, TMaterialBuiltinValue::ObjectToTangent,
                                                 TMaterialSpaceCoord::Object, 0);
            expression.write(")");
            return;
        }
        _error(context, node, UnsupportedType);
    }

    // Rebuilds a unit normal from two stored channels. Each is mapped from 0..1 to -1..1 and z
    // follows from the unit length: stored 0.8 and 0.5 become 0.6 and 0, so z is sqrt(1 - 0.36) =
    // 0.8. The root makes z never negative, so the normal cannot point below the surface.
    void CMaterialNodeCompiler::_compileNormalUnpacking(SMaterialCompilerContext& context, CStringWriter& expression,
                                                        CStringWriter& statements, CMaterialNode* node)
    {
        if (!_hasSource(node, 0) || !_hasSource(node, 1))
        {
            _error(context, node, MissingInput);
            return;
        }
        const CString name = _nextTemporary("_unpackNormal");
        const char* n = name.getBuffer();
        const char* float2 = m_instructions->float2TypeName();
        CStringWriter first;
        CStringWriter second;
        compileInput(context, first, statements, node, 0, -1);
        compileInput(context, second, statements, node, 1, -1);
        // Each input is wrapped in parentheses so that a sum in its text is multiplied as a whole.
        // The pair is stored because the expression below reads it four times.
        statements.printf("%s %s = %s((%s) * 2.0 - 1.0, (%s) * 2.0 - 1.0);", float2, n, float2, first.getString(),
                          second.getString());
        // A stored pair rounded just past the unit circle (x^2 + y^2 a little over 1) is a horizontal normal, not NaN.
        expression.printf("%s(%s.x, %s.y, sqrt(max(1.0 - dot(%s, %s), 0.0)))", m_instructions->float3TypeName(), n, n,
                          n, n);
    }

    // Stores the projection-space position in a local and rewrites its first two components in
    // place, which takes statements; the expression is only the local's name. The other two
    // components keep their projected values.
    void CMaterialNodeCompiler::_compileScreenCoordinates(SMaterialCompilerContext& context, CStringWriter& expression,
                                                          CStringWriter& statements)
    {
        // Numbered across every compiler of the process.
        static std::atomic<std::uint32_t> s_screenCoordinates{0};
        CString name;
        // The counter returns its old value, so the numbering starts at 0. The increment is
        // atomic, so compilers running at the same time do not receive the same number.
        name.format("_orvane_screenCoords_%u", s_screenCoordinates.fetch_add(1));
        const char* n = name.getBuffer();
        context.m_needsPosition[4] = true;
        statements.printf("%s %s = ", m_instructions->float4TypeName(), n);
        m_instructions->writeStageInputValue(context, statements, TMaterialBuiltinValue::Position,
                                             TMaterialSpaceCoord::Projection, 0);
        statements.write(";\n");
        statements.printf("%s.xy = (%s.xy / %s.z) * 0.5 + 0.5;\n", n, n, n);
        expression.write(n);
    }
} // namespace Orvane::Engine
