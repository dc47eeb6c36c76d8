/*
 * Holds the compiled form of a material: one target per shader model, plus raster, blend and
 * depth-stencil blocks for each subsystem. Targets are kept in ascending order of shader model;
 * lookup, replacement and removal depend on that order. Rendering code asks for the best target
 * for its shader model and applies the state blocks of a subsystem, with empty slots falling back
 * to the renderer's defaults. Writing and reading share one binary layout, so a change to a field
 * or its order must be made in both, and a new field needs a version check in read.
 */
#include "IRenderer/3DRenderer/Materials/CCompiledMaterial.h"

#include "IRenderer/3DRenderer/C3DRenderer.h"
#include "IRenderer/3DRenderer/CStateBlock.h"
#include "IRenderer/3DRenderer/CStateBlockManager.h"
#include "IRenderer/3DRenderer/Materials/CCompiledMaterialInstance.h"
#include "IRenderer/3DRenderer/Materials/CCompiledMaterialInstanceTarget.h"

#include "IKernel/Debugging/CException.h"
#include "IKernel/Debugging/CLog.h"
#include "IKernel/Patterns/CNameManager.h"
#include "IKernel/Resources/CStream.h"

#include <cstdio>

namespace Orvane::Engine
{
    namespace CompiledMaterialFile
    {
        // Bits of the presence byte stored for each subsystem, so their values are part of the
        // file format. A byte of 5 means that a raster and a depth-stencil description follow,
        // with no blend description between them.
        constexpr std::uint8_t RasterPresent = 1;
        constexpr std::uint8_t BlendPresent = 2;
        constexpr std::uint8_t DepthStencilPresent = 4;

        // The target getters return references, so an empty result needs an object that outlives
        // the call; a local one would leave the reference dangling.
        const CRefPtr<CCompiledMaterialTarget>& noTarget()
        {
            static const CRefPtr<CCompiledMaterialTarget> none;
            return none;
        }

        // A block's name id and its description bytes, as the block reports them.
        void writeBlock(CStream& stream, const CStateBlock& block)
        {
            stream.writeUInt32(block.getName().getID());
            // No length is stored. readBlock takes exactly sizeof(TDesc) bytes, so the size a
            // block reports must equal the size of its description struct, and a change to that
            // struct's layout changes the file format.
            stream.writeBytes(block.getDescriptionBytes(), block.getDescriptionSize());
        }

        // An unnamed block is asked for by the empty name, under which the state-block manager shares
        // an existing block of equal description.
        template <typename TDesc> CNameTag readBlock(CStream& stream, TDesc& desc)
        {
            const std::uint32_t id = stream.readUInt32();
            stream.readBytes(&desc, sizeof(desc));
            return CNameTag::fromID(id == CNameTag::UnnamedID ? CNameTag::EmptyID : id);
        }
    } // namespace CompiledMaterialFile

    CCompiledMaterial::CCompiledMaterial(CNameTag name, C3DRenderer* renderer)
        : C3DRenderResource(renderer, name, CNameTag(ResourceType))
    {
    }

    CCompiledMaterial::~CCompiledMaterial()
    {
        for (std::uint32_t i = 0; i < SubsystemCount; ++i)
        {
            m_depthStencilStates[i] = nullptr;
            m_blendStates[i] = nullptr;
            m_rasterStates[i] = nullptr;
        }
        m_targets.clear();
    }

    void CCompiledMaterial::reload()
    {
        CNamed::reload();
    }

    // Accepts 2 to 5 inclusive and raises for the rest. getTarget, setTarget and removeTarget call
    // it before they touch the array, and getTargetExact is covered through getTarget.
    void CCompiledMaterial::_checkShaderModel(int shaderModel)
    {
        if (shaderModel < 2 || shaderModel > 5)
        {
            ORVANE_RAISE(CInvalidArgumentException, "Invalid shader model!\n");
        }
    }

    // Searches from the back of the ascending array, so the first fit is the highest model that
    // does not exceed the request. With targets 2 and 4, a request for 5 gives 4 and a request for
    // 3 gives 2; with 4 alone, 3 gives an empty reference. The result refers into the array, so
    // copy it if it must survive a call to setTarget or removeTarget.
    const CRefPtr<CCompiledMaterialTarget>& CCompiledMaterial::getTarget(int shaderModel) const
    {
        _checkShaderModel(shaderModel);
        for (std::uint64_t i = m_targets.getSize(); i > 0; --i)
        {
            if (m_targets[i - 1]->getShaderModel() <= shaderModel)
            {
                return m_targets[i - 1];
            }
        }
        return CompiledMaterialFile::noTarget();
    }

    const CRefPtr<CCompiledMaterialTarget>& CCompiledMaterial::getTargetExact(int shaderModel) const
    {
        // If an exact match exists, the fallback search finds it first, so comparing its model is
        // enough.
        const CRefPtr<CCompiledMaterialTarget>& target = getTarget(shaderModel);
        return target && target->getShaderModel() == shaderModel ? target : CompiledMaterialFile::noTarget();
    }

    // A null target removes the entry for that model. The position is found from the argument,
    // while later searches ask the target itself, so both must name the same shader model or the
    // order breaks.
    void CCompiledMaterial::setTarget(int shaderModel, CCompiledMaterialTarget* target)
    {
        _checkShaderModel(shaderModel);
        if (target == nullptr)
        {
            removeTarget(shaderModel);
            return;
        }
        // A recompile hands a new target for a model already held: it replaces the old one, so the
        // material never holds more targets than there are models.
        std::uint64_t at = 0;
        // Finds the first entry that is not below the new model. With 2 and 5 held, a target for 4
        // stops at index 1 and goes in between them.
        while (at < m_targets.getSize() && m_targets[at]->getShaderModel() < shaderModel)
        {
            ++at;
        }
        if (at < m_targets.getSize() && m_targets[at]->getShaderModel() == shaderModel)
        {
            m_targets[at] = target;
            return;
        }
        m_targets.insertAt(at, CRefPtr<CCompiledMaterialTarget>(target));
    }

    void CCompiledMaterial::removeTarget(int shaderModel)
    {
        _checkShaderModel(shaderModel);
        // The ascending order lets the search end at the first higher model; a model that is not
        // held leaves the array as it was.
        for (std::uint64_t i = 0; i < m_targets.getSize() && m_targets[i]->getShaderModel() <= shaderModel; ++i)
        {
            if (m_targets[i]->getShaderModel() == shaderModel)
            {
                m_targets.removeAt(i);
                return;
            }
        }
    }

    // An index beyond the last subsystem is ignored, as in the two setters below. A null block
    // empties the slot, which makes applyStateBlocks use the renderer's default.
    void CCompiledMaterial::setRasterState(std::uint32_t subsystem, CRasterStateBlock* block)
    {
        if (subsystem < SubsystemCount)
        {
            m_rasterStates[subsystem] = block;
        }
    }

    void CCompiledMaterial::setBlendState(std::uint32_t subsystem, CBlendStateBlock* block)
    {
        if (subsystem < SubsystemCount)
        {
            m_blendStates[subsystem] = block;
        }
    }

    void CCompiledMaterial::setDepthStencilState(std::uint32_t subsystem, CDepthStencilStateBlock* block)
    {
        if (subsystem < SubsystemCount)
        {
            m_depthStencilStates[subsystem] = block;
        }
    }

    void CCompiledMaterial::applyStateBlocks(std::uint32_t subsystem) const
    {
        // A material can be read without a renderer, in which case there is nothing to apply the
        // blocks to.
        if (m_renderer == nullptr || subsystem >= SubsystemCount)
        {
            return;
        }
        // An empty slot means the renderer's default block: a back end given null would bind its device's
        // default state instead, whose faces wind the other way.
        CBlendStateBlock* blend = m_blendStates[subsystem].get();
        CRasterStateBlock* raster = m_rasterStates[subsystem].get();
        CDepthStencilStateBlock* depthStencil = m_depthStencilStates[subsystem].get();
        m_renderer->setBlendState(blend != nullptr ? blend : m_renderer->getDefaultBlendState(),
                                  SColorF(0.0f, 0.0f, 0.0f, 0.0f));
        m_renderer->setRasterState(raster != nullptr ? raster : m_renderer->getDefaultRasterState());
        m_renderer->setDepthStencilState(depthStencil != nullptr ? depthStencil : m_renderer->getDefaultDepthStencilState(),
                                         0);
    }

    // Expects an empty array and raises otherwise, so that existing entries are not mixed with new
    // ones. The caller receives raw pointers to newly created objects, one per target and in the
    // same ascending order.
    void CCompiledMaterial::createInstanceTargets(CArray<CCompiledMaterialInstanceTarget*>& targets)
    {
        if (targets.getSize() != 0)
        {
            ORVANE_RAISE(CInvalidArgumentException, "Array of instances already exists\n");
        }
        for (std::uint64_t i = 0; i < m_targets.getSize(); ++i)
        {
            targets.add(new CCompiledMaterialInstanceTarget(this, m_targets[i].get()));
        }
    }

    // Finds or creates the default instance by name. The material remembers just the name id and
    // takes no reference here, so the caller must hold the result to keep it alive.
    CRefPtr<CCompiledMaterialInstance> CCompiledMaterial::getDefaultInstance()
    {
        if (m_defaultInstanceName == CNameTag::EmptyID || m_defaultInstanceName == CNameTag::UnnamedID)
        {
            char text[64];
            // The material's own name id makes the text distinct: id 17 gives
            // _orvane_defaultMaterialInstance_17. The prefix has 32 characters and a 32-bit id at
            // most 10 digits, so 64 bytes are enough.
            std::snprintf(text, sizeof(text), "_orvane_defaultMaterialInstance_%u", getName().getID());
            m_defaultInstanceName = CNameTag(text).getID();
        }
        CNameTag name = CNameTag::fromID(m_defaultInstanceName);
        CRefPtr<CNamed> holder = CNameManager::findLoaded(name);
        if (auto* instance = dynamic_cast<CCompiledMaterialInstance*>(holder.get()))
        {
            return CRefPtr<CCompiledMaterialInstance>(instance);
        }
        // Reached with a holder when the name belongs to an object of another type. The new unique
        // name is remembered, so that the next call looks for the instance under it.
        if (holder)
        {
            name = CNameManager::makeUniqueName(name);
            m_defaultInstanceName = name.getID();
        }
        return CRefPtr<CCompiledMaterialInstance>::adopt(new CCompiledMaterialInstance(name, this));
    }

    // Stores one self-contained record. The stream must support seeking, because the record size
    // is filled in after the content has been written.
    void CCompiledMaterial::write(CStream& stream, bool embedShaders) const
    {
        using namespace CompiledMaterialFile;
        logPrint("Saving compiled material '%s' (Runtime: %d, flags %d)\n", getName().getString().getBuffer(), m_runtime,
                 static_cast<int>(m_flags));
        // Checked before the header so that a refused material leaves no partial record.
        if (m_runtime == 0)
        {
            ORVANE_RAISE(CInvalidOperationException, "Invalid material runtime\n");
        }
        stream.writeUInt32(Magic);
        stream.writeUInt16(Version);
        // Remembers where the size goes and reserves its four bytes. The final value counts from
        // this position and so includes the field itself: 100 bytes of content are stored as 104,
        // and read subtracts the 4 again when it skips a record.
        const std::uint64_t sizeAt = stream.getPosition();
        stream.writeUInt32(0);
        stream.writeUInt32(m_flags);
        stream.writeUInt8(static_cast<std::uint8_t>(m_lightingModel));
        stream.writeUInt8(static_cast<std::uint8_t>(m_runtime));
        stream.writeUInt8(static_cast<std::uint8_t>(m_blendMode));
        stream.writeUInt32(static_cast<std::uint32_t>(m_sortOrder));
        stream.writeUInt8(static_cast<std::uint8_t>(SubsystemCount));
        stream.writeUInt32(m_defaultInstanceName);
        for (std::uint32_t i = 0; i < SubsystemCount; ++i)
        {
            // The descriptions follow in the order raster, blend, depth-stencil, and read has to
            // test the bits in that same order.
            const std::uint8_t present = (m_rasterStates[i] ? RasterPresent : 0) | (m_blendStates[i] ? BlendPresent : 0) |
                                         (m_depthStencilStates[i] ? DepthStencilPresent : 0);
            stream.writeUInt8(present);
            if (m_rasterStates[i])
            {
                writeBlock(stream, *m_rasterStates[i]);
            }
            if (m_blendStates[i])
            {
                writeBlock(stream, *m_blendStates[i]);
            }
            if (m_depthStencilStates[i])
            {
                writeBlock(stream, *m_depthStencilStates[i]);
            }
        }
        stream.writeUInt8(static_cast<std::uint8_t>(m_targets.getSize()));
        // Targets go out in ascending model order, which read relies on when it appends them.
        for (std::uint64_t i = 0; i < m_targets.getSize(); ++i)
        {
            m_targets[i]->write(stream, embedShaders);
        }
        const std::uint64_t end = stream.getPosition();
        stream.setPosition(sizeAt);
        stream.writeUInt32(static_cast<std::uint32_t>(end - sizeAt));
        // Returns to the end of the record, so that whatever is written next does not overwrite
        // its content.
        stream.setPosition(end);
    }

    // Returns an empty reference if the record cannot be used. With a null renderer the material
    // still loads, but its state-block slots stay empty.
    CRefPtr<CCompiledMaterial> CCompiledMaterial::read(CStream& stream, CNameTag name, C3DRenderer* renderer)
    {
        using namespace CompiledMaterialFile;
        const std::uint64_t start = stream.getPosition();
        const std::uint32_t magic = stream.readUInt32();
        const std::uint16_t version = stream.readUInt16();
        if (magic != Magic || version < 2)
        {
            // Puts the stream back to where it was, so the caller can try to read the same bytes
            // as something else.
            stream.setPosition(start);
            return CRefPtr<CCompiledMaterial>();
        }
        const std::uint32_t size = stream.readUInt32();
        if (CRefPtr<CNamed> known = CNameManager::findLoaded(name))
        {
            // A name that is already loaded is shared instead of read twice, and the stream moves
            // past the record so that the next one can follow. The size field has just been
            // consumed, hence the 4; the test keeps a smaller value from wrapping around in
            // unsigned arithmetic.
            stream.setPosition(stream.getPosition() + (size >= 4 ? size - 4 : 0));
            // If the name belongs to an object that is not a compiled material, the cast yields
            // null and the result is empty.
            return CRefPtr<CCompiledMaterial>(dynamic_cast<CCompiledMaterial*>(known.get()));
        }

        CRefPtr<CCompiledMaterial> material = CRefPtr<CCompiledMaterial>::adopt(new CCompiledMaterial(name, renderer));
        material->m_flags = stream.readUInt32();
        material->m_lightingModel = stream.readUInt8();
        material->m_runtime = stream.readUInt8();
        // write refuses a runtime of 0, so raising it to 1 lets a loaded material be saved again.
        if (material->m_runtime == 0)
        {
            material->m_runtime = 1;
        }
        material->m_blendMode = stream.readUInt8();
        // Version 2 records have no sort order. Reading one regardless would consume the subsystem
        // count and shift each field after it.
        material->m_sortOrder = version >= 3 ? static_cast<int>(stream.readUInt32()) : 0;
        if (!name.getString().isEmpty())
        {
            logPrint("Loading compiled material '%s' (flags %d)\n", name.getString().getBuffer(),
                     static_cast<int>(material->m_flags));
        }
        const std::uint32_t subsystems = stream.readUInt8();
        material->m_defaultInstanceName = stream.readUInt32();
        // The blocks are stored once per subsystem, so with a different count they could not be
        // matched to the slots here.
        if (subsystems != SubsystemCount)
        {
            logPrint("Warning: Could not load material '%x' due to a material subsystem count mismatch!\n", name.getID());
            return CRefPtr<CCompiledMaterial>();
        }
        // Without a manager the descriptions below are still read and then dropped, because the
        // stream has to reach the targets that follow them.
        CStateBlockManager* blocks = renderer != nullptr ? renderer->getStateBlockManager() : nullptr;
        for (std::uint32_t i = 0; i < SubsystemCount; ++i)
        {
            const std::uint8_t present = stream.readUInt8();
            if ((present & RasterPresent) != 0)
            {
                SRasterStateDesc desc;
                const CNameTag blockName = readBlock(stream, desc);
                material->m_rasterStates[i] = blocks != nullptr ? blocks->createRasterStateBlock(desc, blockName) : nullptr;
            }
            if ((present & BlendPresent) != 0)
            {
                SBlendStateDesc desc;
                const CNameTag blockName = readBlock(stream, desc);
                material->m_blendStates[i] = blocks != nullptr ? blocks->createBlendStateBlock(desc, blockName) : nullptr;
            }
            if ((present & DepthStencilPresent) != 0)
            {
                SDepthStencilStateDesc desc;
                const CNameTag blockName = readBlock(stream, desc);
                material->m_depthStencilStates[i] =
                    blocks != nullptr ? blocks->createDepthStencilStateBlock(desc, blockName) : nullptr;
            }
        }
        const std::uint32_t targets = stream.readUInt8();
        if (targets > MaxTargets)
        {
            logPrint("Warning: Could not load material '%x' due to an invalid number of material targets!\n", name.getID());
            return CRefPtr<CCompiledMaterial>();
        }
        for (std::uint32_t i = 0; i < targets; ++i)
        {
            CRefPtr<CCompiledMaterialTarget> target = CCompiledMaterialTarget::read(stream, renderer);
            // A target that cannot be read ends the loop but not the load: if the second of three
            // fails, the material is returned with the first one alone.
            if (!target)
            {
                break;
            }
            // Appended without sorting or a check of the shader model, so the ascending order that
            // getTarget needs comes from the file.
            material->m_targets.add(target);
        }
        return material;
    }
} // namespace Orvane::Engine
