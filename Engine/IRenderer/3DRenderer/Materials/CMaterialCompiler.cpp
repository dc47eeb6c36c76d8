/*
 * Gathers what a material compile needs while shader text is generated: errors, shader locals and
 * parameters go into the SMaterialCompilerContext passed to each call, and text goes to the
 * writers the caller supplies. The constructor settles the shading-language instructions first,
 * since the node compiler and the BRDF table are built after them. Parameters funnel from the add
 * methods through _add, which builds a record, to the register method of its scope and on to
 * _register, which merges it by name and marks the scope and stages in use. The emit methods write
 * text fragments, asking the instructions for the language-specific spellings.
 */
#include "IRenderer/3DRenderer/Materials/CMaterialCompiler.h"

#include "IRenderer/3DRenderer/C3DRenderer.h"

#include "IRenderer/3DRenderer/Materials/BRDFs/CMaterialDisneyBRDF.h"
#include "IRenderer/3DRenderer/Materials/BRDFs/CMaterialLambertBRDF.h"
#include "IRenderer/3DRenderer/Materials/BRDFs/CMaterialMetalBRDF.h"
#include "IRenderer/3DRenderer/Materials/BRDFs/CMaterialOceanBRDF.h"
#include "IRenderer/3DRenderer/Materials/BRDFs/CMaterialPhysicalDielectricBRDF.h"
#include "IRenderer/3DRenderer/Materials/BRDFs/CMaterialRefractionBRDF.h"
#include "IRenderer/3DRenderer/Materials/CMaterialCompilerInstructions.h"
#include "IRenderer/3DRenderer/Materials/CMaterialNode.h"
#include "IRenderer/3DRenderer/Materials/Nodes/CMaterialNodeCompiler.h"

#include "IKernel/Debugging/CException.h"
#include "IKernel/Debugging/CLog.h"
#include "IKernel/Types/CStringWriter.h"

#include <cstring>

namespace Orvane::Engine
{
    namespace
    {
        // Bit of a scope within one stage's group of six.
        std::uint32_t scopeFlagBit(TMaterialParameterScope scope)
        {
            // The results must stay distinct and within 0 to 5, because _register adds them to a
            // stage offset that is a multiple of 6. A value of 6 would land on the Global bit of
            // the next stage.
            switch (scope)
            {
            case TMaterialParameterScope::Global:
                return 0;
            case TMaterialParameterScope::PerObject:
                return 1;
            case TMaterialParameterScope::PerCamera:
                return 2;
            case TMaterialParameterScope::User:
                return 3;
            case TMaterialParameterScope::PerInstance:
                return 4;
            // LightInfo ends up here. Variable would too, but _register returns before asking for
            // its bit.
            default:
                return 5;
            }
        }
    } // namespace

    // With neither instructions nor a renderer, m_instructions stays null and the BRDF emitters
    // are handed a null pointer.
    CMaterialCompiler::CMaterialCompiler(C3DRenderer* renderer, CNameTag name, CMaterialCompilerInstructions* instructions)
        : C3DRenderResource(renderer, name, CNameTag("MaterialCompiler")), m_nodeCompiler(nullptr), m_instructions(instructions)
    {
        // Without instructions of its own the compiler writes the renderer's shading language.
        if (!m_instructions && renderer != nullptr)
        {
            // The renderer receives this object half built: the node compiler is still null and
            // the BRDF table empty, so the callee may keep the pointer but must not use either of
            // them yet.
            m_instructions = CRefPtr<CMaterialCompilerInstructions>::adopt(renderer->createMaterialCompilerInstructions(this));
            m_rendererInstructions = true;
        }
        // Reuses the parameter for the resolved pointer, so the emitters below get the same
        // instructions whether the caller or the renderer provided them.
        instructions = m_instructions.get();
        // Held as a raw pointer and released in the destructor. Virtual calls made on this object
        // during construction do not reach a derived kind's overrides.
        m_nodeCompiler = new CMaterialNodeCompiler(this);
        // One emitter per lighting model; models 0 and 2 are both Disney.
        m_brdfs[0] = CRefPtr<CMaterialGenericBRDF>::adopt(new CMaterialDisneyBRDF(this, instructions));
        m_brdfs[1] = CRefPtr<CMaterialGenericBRDF>::adopt(new CMaterialMetalBRDF(this, instructions));
        m_brdfs[2] = CRefPtr<CMaterialGenericBRDF>::adopt(new CMaterialDisneyBRDF(this, instructions));
        m_brdfs[3] = CRefPtr<CMaterialGenericBRDF>::adopt(new CMaterialPhysicalDielectricBRDF(this, instructions));
        m_brdfs[4] = CRefPtr<CMaterialGenericBRDF>::adopt(new CMaterialRefractionBRDF(this, instructions));
        m_brdfs[5] = CRefPtr<CMaterialGenericBRDF>::adopt(new CMaterialOceanBRDF(this, instructions));
        // The index is the lighting model number, and 6 fills the last slot. A further model needs
        // BRDFCount raised along with its entry here.
        m_brdfs[6] = CRefPtr<CMaterialGenericBRDF>::adopt(new CMaterialLambertBRDF(this, instructions));
    }

    CMaterialCompiler::~CMaterialCompiler()
    {
        m_nodeCompiler->release();
        // All three conditions matter: instructions supplied by the caller must not go back to the
        // renderer, creation may have yielded null, and the hand-back needs a renderer to call.
        if (m_rendererInstructions && m_instructions && m_renderer != nullptr)
        {
            // Detaching gives up the reference without releasing it, so the renderer takes it over
            // and the member's own destructor has nothing left to release.
            m_renderer->releaseMaterialCompilerInstructions(m_instructions.detach());
        }
    }

    // Keeps the error in the context for the caller to read after the compile. Nothing is thrown,
    // so code that reports an error must still leave the context usable.
    void CMaterialCompiler::addError(SMaterialCompilerContext& context, int inputId, std::uint32_t nodeId, const CString& message)
    {
        SMaterialCompilerError error;
        error.m_message = message + "\n";
        error.m_nodeId = nodeId;
        error.m_inputId = inputId;
        context.m_errors.add(std::move(error));
        // Logs the untouched message, since the record has been moved away and its text already
        // ends in a line break. A local without an owner has node id 0xFFFFFFFF, which shows up as
        // -1.
        logPrintLevel(1, "Material compiler error on node %d: %s\n", static_cast<int>(nodeId), message.getBuffer());
    }

    // The default adds no noise-specific handling: the node compiler writes straight into the
    // caller's two writers.
    void CMaterialCompiler::compileNoiseInput(SMaterialCompilerContext& context, CStringWriter& text, CStringWriter& statements,
                                              CMaterialNode* node, std::uint32_t index, int swizzleCount)
    {
        m_nodeCompiler->compileInput(context, text, statements, node, index, swizzleCount);
    }

    // The sum is written without parentheses: "p" and "o" give "p + o". A caller that puts it next
    // to a tighter operator must add its own, or "p + o * 2" scales the offset alone.
    void CMaterialCompiler::combineNoiseOffset(SMaterialCompilerContext&, CStringWriter& text, const char* position,
                                               const char* offset)
    {
        text.printf("%s + %s", position, offset);
    }

    // Declaring the same name again with the same type is accepted while the local has no link,
    // which lets several emitters ask for one shared temporary. The first declaration's initial
    // text stays in force.
    void CMaterialCompiler::declareLocalVariable(CMaterialNode* owner, const CString& name, SMaterialCompilerContext& context,
                                                 int type, const char* initialValue)
    {
        // All bits set stands for "no node", so errors can be reported for locals that no node
        // owns.
        const std::uint32_t ownerID = owner != nullptr ? owner->getManagedID() : 0xFFFFFFFFu;
        if (SMaterialLocalVariable* existing = context.findLocal(name))
        {
            if (existing->m_type != type)
            {
                addError(context, context.m_inputId, ownerID,
                         "Attempted to create a local variable with a duplicate name but a different value. This may be a "
                         "bug with the material compiler.");
            }
            else if (existing->m_link)
            {
                addError(context, context.m_inputId, ownerID,
                         "Attempted to initialize a local variable with two different values. This may be a bug in the "
                         "material compiler.");
            }
            // An existing local is never altered, not even after an error, so the pass keeps one
            // declaration per name.
            return;
        }
        SMaterialLocalVariable local;
        // Null becomes an empty string, which defineLocalVariable reads as "no initial text".
        local.m_initialValue = initialValue != nullptr ? CString(initialValue) : CString();
        local.m_name = name;
        local.m_nameHash = name.getHash();
        local.m_type = type;
        context.m_locals.add(std::move(local));
    }

    // Repeating a definition is fine when it means the same value, so a node reached along several
    // paths can define its local each time. A repeat stores nothing: the first link and its
    // ownsGraph flag remain.
    void CMaterialCompiler::defineLocalVariable(CMaterialNode* owner, const CString& name, SMaterialCompilerContext& context,
                                                int type, CMaterialNodeLink* link, bool ownsGraph)
    {
        const std::uint32_t ownerID = owner != nullptr ? owner->getManagedID() : 0xFFFFFFFFu;
        if (SMaterialLocalVariable* existing = context.findLocal(name))
        {
            if (existing->m_type != type)
            {
                addError(context, context.m_inputId, ownerID,
                         "Attempted to create a local variable with a duplicate name but a different value. This may be a "
                         "bug with the material compiler.");
                // Leaves at once so that a type clash yields one error and not a second one about
                // the value.
                return;
            }
            // Two different link objects count as the same value when they share the source and
            // the link type. If one side is null and the other is not, they differ, so a local
            // declared without a link cannot be given one later.
            const bool sameLink = existing->m_link.get() == link ||
                                  (existing->m_link && link != nullptr && existing->m_link->getSource() == link->getSource() &&
                                   existing->m_link->getLinkType() == link->getLinkType());
            // A local that already has initial text is rejected even for a matching link, because
            // it would then have two initialisers.
            if (!sameLink || !existing->m_initialValue.isEmpty())
            {
                addError(context, context.m_inputId, ownerID,
                         "Attempted to initialize a local variable with two different values. This may be a bug in the "
                         "material compiler.");
            }
            return;
        }
        SMaterialLocalVariable local;
        local.m_link = link;
        local.m_name = name;
        local.m_nameHash = name.getHash();
        local.m_type = type;
        local.m_ownsGraph = ownsGraph;
        context.m_locals.add(std::move(local));
    }

    bool CMaterialCompiler::hasLocalVariable(const CString& name, SMaterialCompilerContext& context) const
    {
        return context.findLocal(name) != nullptr;
    }

    // Both checks raise before anything is stored, so a refused parameter leaves the context as it
    // was. A null wrongScope turns the scope check off.
    void CMaterialCompiler::_register(SMaterialCompilerContext& context, const SMaterialParameter& parameter,
                                      TMaterialParameterScope scope, const char* wrongScope, const char* incompatible)
    {
        if (wrongScope != nullptr && parameter.m_scope != scope)
        {
            ORVANE_RAISE(CInvalidArgumentException, wrongScope);
        }
        // Variable parameters live in a map of their own, so one may carry the same name as a
        // scoped parameter without the two being compared.
        auto& parameters = scope == TMaterialParameterScope::Variable ? context.m_variableParameters : context.m_parameters;
        const std::uint32_t key = parameter.m_name.getHash();
        auto found = parameters.find(key);
        if (found == parameters.end())
        {
            parameters.emplace(key, parameter);
        }
        else
        {
            SMaterialParameter& existing = found->second;
            // These four fields must agree because both registrations end up sharing a single
            // record.
            if (existing.m_tracker != parameter.m_tracker || existing.m_type != parameter.m_type ||
                existing.m_source != parameter.m_source || existing.m_count != parameter.m_count)
            {
                ORVANE_RAISE(CInvalidOperationException, incompatible);
            }
            // Stages accumulate: a parameter registered with mask 1 and later with mask 2 ends
            // with mask 3.
            existing.m_stageMask |= parameter.m_stageMask;
        }
        // Variable has no flag bit. Without this return it would fall to the default of
        // scopeFlagBit and mark the light scope as used.
        if (scope == TMaterialParameterScope::Variable)
        {
            return;
        }
        const std::uint32_t bit = scopeFlagBit(scope);
        for (std::uint32_t group = 0; group < 3; ++group)
        {
            if ((parameter.m_stageMask & (1u << group)) != 0)
            {
                // Each stage owns six bits. A PerCamera parameter (bit 2) with stage mask 3 sets
                // bit 2 for group 0 and bit 8 for group 1; the highest possible is bit 17, for
                // LightInfo in group 2. Only the new mask is needed here, as earlier stages set
                // their bits when they were registered.
                context.m_parameterFlags |= 1u << (group * 6 + bit);
            }
        }
    }

    void CMaterialCompiler::registerGlobalParameter(SMaterialCompilerContext& context, const SMaterialParameter& parameter)
    {
        _register(context, parameter, TMaterialParameterScope::Global, "Invalid global parameter!\n",
                  "Global parameter already exists and isn't compatible\n");
    }

    void CMaterialCompiler::registerPerObjectParameter(SMaterialCompilerContext& context, const SMaterialParameter& parameter)
    {
        _register(context, parameter, TMaterialParameterScope::PerObject, "Invalid per-object parameter!\n",
                  "Per-object parameter already exists and isn't compatible\n");
    }

    void CMaterialCompiler::registerUserParameter(SMaterialCompilerContext& context, const SMaterialParameter& parameter)
    {
        _register(context, parameter, TMaterialParameterScope::User, "Invalid per-light parameter!\n",
                  "User parameter already exists and isn't compatible\n");
    }

    void CMaterialCompiler::registerCameraParameter(SMaterialCompilerContext& context, const SMaterialParameter& parameter)
    {
        _register(context, parameter, TMaterialParameterScope::PerCamera, "Invalid camera parameter!\n",
                  "Per-camera parameter already exists and isn't compatible\n");
    }

    void CMaterialCompiler::registerPerInstanceParameter(SMaterialCompilerContext& context, const SMaterialParameter& parameter)
    {
        _register(context, parameter, TMaterialParameterScope::PerInstance, "Invalid per-instance parameter!\n",
                  "Per-instance parameter already exists and isn't compatible\n");
    }

    void CMaterialCompiler::registerLightParameter(SMaterialCompilerContext& context, const SMaterialParameter& parameter)
    {
        _register(context, parameter, TMaterialParameterScope::LightInfo, "Invalid per-light parameter!\n",
                  "Light-info parameter already exists and isn't compatible\n");
    }

    // Passes no scope message, so the record's m_scope is not checked.
    void CMaterialCompiler::registerVariableParameter(SMaterialCompilerContext& context, const SMaterialParameter& parameter)
    {
        _register(context, parameter, TMaterialParameterScope::Variable, nullptr,
                  "Variable parameter already exists and isn't compatible\n");
    }

    // Stamps the record with the scope it is dispatched on, so the scope check in _register passes
    // for the six scopes the add methods use.
    void CMaterialCompiler::_add(SMaterialCompilerContext& context, const char* name, std::uint32_t type,
                                 std::uint32_t stageMask, std::uint32_t tracker, std::uint32_t count, std::uint32_t source,
                                 TMaterialParameterScope scope)
    {
        // The null test has to come first, as the second test reads the first character.
        if (name == nullptr || name[0] == '\0')
        {
            ORVANE_RAISE(CInvalidArgumentException, "Name cannot be nullptr or 0 length!\n");
        }
        SMaterialParameter parameter;
        parameter.m_name = name;
        parameter.m_type = type;
        parameter.m_tracker = tracker;
        parameter.m_stageMask = stageMask;
        parameter.m_source = source;
        parameter.m_scope = scope;
        parameter.m_count = count;
        switch (scope)
        {
        case TMaterialParameterScope::Global:
            registerGlobalParameter(context, parameter);
            break;
        case TMaterialParameterScope::PerObject:
            registerPerObjectParameter(context, parameter);
            break;
        case TMaterialParameterScope::User:
            registerUserParameter(context, parameter);
            break;
        case TMaterialParameterScope::PerCamera:
            registerCameraParameter(context, parameter);
            break;
        case TMaterialParameterScope::PerInstance:
            registerPerInstanceParameter(context, parameter);
            break;
        // Meant for LightInfo. Any other scope arriving here, such as Variable, is refused by the
        // scope check behind registerLightParameter.
        default:
            registerLightParameter(context, parameter);
            break;
        }
    }

    // Type, stage mask, tracker, count and source are all plain 32-bit integers, so arguments in
    // the wrong order still compile. The order is the same for all the add methods.
    void CMaterialCompiler::addGlobalParameter(SMaterialCompilerContext& context, const char* name, std::uint32_t type,
                                               std::uint32_t stageMask, std::uint32_t tracker, std::uint32_t count,
                                               std::uint32_t source)
    {
        _add(context, name, type, stageMask, tracker, count, source, TMaterialParameterScope::Global);
    }

    void CMaterialCompiler::addPerObjectParameter(SMaterialCompilerContext& context, const char* name, std::uint32_t type,
                                                  std::uint32_t stageMask, std::uint32_t tracker, std::uint32_t count,
                                                  std::uint32_t source)
    {
        _add(context, name, type, stageMask, tracker, count, source, TMaterialParameterScope::PerObject);
    }

    void CMaterialCompiler::addUserParameter(SMaterialCompilerContext& context, const char* name, std::uint32_t type,
                                             std::uint32_t stageMask, std::uint32_t tracker, std::uint32_t count,
                                             std::uint32_t source)
    {
        _add(context, name, type, stageMask, tracker, count, source, TMaterialParameterScope::User);
    }

    void CMaterialCompiler::addCameraParameter(SMaterialCompilerContext& context, const char* name, std::uint32_t type,
                                               std::uint32_t stageMask, std::uint32_t tracker, std::uint32_t count,
                                               std::uint32_t source)
    {
        _add(context, name, type, stageMask, tracker, count, source, TMaterialParameterScope::PerCamera);
    }

    void CMaterialCompiler::addPerInstanceParameter(SMaterialCompilerContext& context, const char* name, std::uint32_t type,
                                                    std::uint32_t stageMask, std::uint32_t tracker, std::uint32_t count,
                                                    std::uint32_t source)
    {
        _add(context, name, type, stageMask, tracker, count, source, TMaterialParameterScope::PerInstance);
    }

    // With stage mask 2, for example, the registration sets flag bit 11: group 1 times 6, plus 5.
    void CMaterialCompiler::addLightParameter(SMaterialCompilerContext& context, const char* name, std::uint32_t type,
                                              std::uint32_t stageMask, std::uint32_t tracker, std::uint32_t count,
                                              std::uint32_t source)
    {
        _add(context, name, type, stageMask, tracker, count, source, TMaterialParameterScope::LightInfo);
    }

    void CMaterialCompiler::emitInstanceDataAccess(SMaterialCompilerContext& context, CStringWriter& text, const char* member)
    {
        text.write("_orvane_instances");
        text.write("[");
        // The instructions write the instance id because its spelling belongs to the shading
        // language; the brackets and the member are added around it.
        m_instructions->writeStageInputValue(context, text, TMaterialBuiltinValue::InstanceID, TMaterialSpaceCoord::Object, 0);
        text.write("].");
        text.write(member);
    }

    void CMaterialCompiler::emitIncludes(SMaterialCompilerContext& context, CStringWriter& header)
    {
        // Converts the stage number to a mask bit: stage 1 tests bit value 2, and any other stage
        // tests 1. A header with mask 3 is therefore included in both texts.
        const std::uint32_t stageBit = context.m_stage == 1 ? 2u : 1u;
        // Lines follow registration order, so a header that relies on another must be registered
        // after it.
        for (std::uint64_t i = 0; i < context.m_includes.getSize(); ++i)
        {
            if ((context.m_includes[i].m_stageMask & stageBit) != 0)
            {
                header.printf("#include \"%s\"\n", context.m_includes[i].m_path.getBuffer());
            }
        }
    }

    // Both positions are pasted several times and followed directly by a member access, so pass a
    // variable name or a parenthesised expression. The pass must also provide the EncodeVelocity
    // function that the text calls.
    void CMaterialCompiler::emitVelocity(SMaterialCompilerContext& context, CStringWriter& text, const char* current,
                                         const char* previous)
    {
        // Records the demand for the previous position in the context, as the code written here
        // reads it.
        context.m_needsPreviousPosition = true;
        const char* float2 = m_instructions->float2TypeName();
        // The output's name goes into a scratch writer because it is used in both branches. The
        // writer has to outlive the pointer taken from it below.
        CStringWriter target;
        m_instructions->writeStageOutputValue(context, target, TMaterialBuiltinValue::RenderTarget, TMaterialSpaceCoord::Object, 4);
        const char* velocity = target.getString();
        text.printf("if (%s.z / %s.w < 0.0) {\n", previous, previous);
        text.printf("%s.xy = EncodeVelocity(%s(0.0, 0.0));\n", velocity, float2);
        text.write("} else {\n");
        // Halving the divided coordinates turns the -1 to 1 range into screen fractions, with y
        // flipped. From (0.3, 0.5) to (0.5, 0.5) the positions are (0.15, -0.25) and (0.25,
        // -0.25), a velocity of (0.1, 0). The usual 0.5 offset is not needed, since it would
        // cancel in the subtraction.
        text.printf("%s curPos = ((%s.xy * %s(0.5, -0.5)) / %s.w);\n", float2, current, float2, current);
        text.printf("%s prevPos = ((%s.xy * %s(0.5, -0.5)) / %s.w);\n", float2, previous, float2, previous);
        text.printf("%s.xy = EncodeVelocity(curPos - prevPos);\n", velocity);
        // curPos and prevPos are declared inside the else block, so their names cannot clash with
        // locals outside it.
        text.write("}\n");
    }
} // namespace Orvane::Engine
