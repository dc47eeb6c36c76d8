/*
 * Applies a list of textures to consecutive texture units of each subsystem's technique.
 * bindSubsystem stores the first unit of the variable in the entry, and bind and unbind then
 * attach and detach one texture per unit from there. The list comes from the caller, from name ids
 * in a stream or value record, or, for the four noise sources, from shared lookup textures that
 * are made on first request. Positions in the list matter, so a texture that is not found stays in
 * it as a null entry. The setters for plain constants all throw.
 */
#include "IRenderer/3DRenderer/Materials/CCompiledMaterialParameterTexture.h"

#include "IRenderer/3DRenderer/C3DRenderer.h"
#include "IRenderer/3DRenderer/CBuffer.h"
#include "IRenderer/3DRenderer/CShaderTechnique.h"
#include "IRenderer/3DRenderer/CTexture.h"
#include "IRenderer/3DRenderer/CTextureManager.h"
#include "IRenderer/3DRenderer/Materials/CCompiledMaterialParameterUser.h"
#include "IRenderer/3DRenderer/Materials/CCompiledMaterialTarget.h"

#include "IKernel/Debugging/CException.h"
#include "IKernel/Debugging/CLog.h"
#include "IKernel/Patterns/CNameManager.h"
#include "IKernel/Resources/CStream.h"
#include "IKernel/Resources/Images/C2DImage.h"
#include "IKernel/Resources/Images/CImageManager.h"
#include "IKernel/Resources/Procedural/Noise.h"

#include <cstring>

namespace Orvane::Engine
{
    namespace CompiledMaterialParameterTextureFile
    {
        constexpr const char* NoSetters = "This function cannot be called on a texture material parameter.";
        constexpr const char* FractalNoisePath = "$Engine/Textures/Procedural/fractalNoise.png";
        // Given both to the image made from texels here and to the noise file's load, so the two
        // share one format.
        constexpr std::uint32_t FormatRGBA8 = 28;

        // Marked noreturn so that each setter can consist of this call alone.
        [[noreturn]] void refuseSetter()
        {
            ORVANE_RAISE(CInternalErrorException, NoSetters);
        }

        // A lookup texture from a 2D image; null without an image.
        CRefPtr<CTexture> textureFromImage(CTextureManager& textures, CNameTag name, C2DImage* image)
        {
            // Lets a failed image creation pass through as a null texture, which
            // obtainNoiseTexture's caller then logs.
            if (image == nullptr)
            {
                return CRefPtr<CTexture>();
            }
            return textures.createTexture2DFromImage(name, image, TTextureUsage::Static, 0, false);
        }

        // The kernel's 512-entry permutation as 512 x 1 texels, the entry in every channel.
        CRefPtr<CTexture> makeImprovedNoiseLUT(CTextureManager& textures, CNameTag name)
        {
            CImageManager* images = CImageManager::getInstance();
            // Without an image manager there is no table; the caller gets null, not an exception.
            if (images == nullptr)
            {
                return CRefPtr<CTexture>();
            }
            std::uint8_t texels[512 * 4];
            for (std::uint32_t i = 0; i < 512; ++i)
            {
                // Entry i fills the bytes i * 4 to i * 4 + 3, so entry 3 goes to bytes 12 to 15
                // and a shader may read it from any channel.
                std::memset(texels + i * 4, static_cast<std::uint8_t>(g_permutation[i]), 4);
            }
            // The image has a name of its own, apart from the texture's.
            static const CNameTag imageName("_orvane_impNoiseLUT_img");
            CRefPtr<C2DImage> image = images->create2D(imageName, 512, 1, FormatRGBA8, texels, 1, 1);
            return textureFromImage(textures, name, image.get());
        }

        // Wrapping makes coordinates beyond the edge start the table again. The texture must not
        // be null.
        void setSampling(CTexture* texture, TTexFilter filter)
        {
            texture->setAddressMode(TTexAddressMode::Wrap);
            texture->setFilter(filter);
        }
    } // namespace CompiledMaterialParameterTextureFile

    using CompiledMaterialParameterTextureFile::refuseSetter;

    // The base gets value type 0, as a texture has no constant type. The array may be null when
    // count is 0, which is what clone passes for an empty list.
    CCompiledMaterialParameterTexture::CCompiledMaterialParameterTexture(CCompiledMaterialTarget* target, const CString& name,
                                                                         int tracker, const CRefPtr<CTexture>* textures,
                                                                         std::uint32_t count, int source, int bindingFlags)
        : CCompiledMaterialParameter(target, name, tracker, source, bindingFlags, 0)
    {
        for (std::uint32_t i = 0; i < count; ++i)
        {
            m_textures.add(textures[i]);
        }
        // Must follow the loop: for a noise source it throws away the textures just added and puts
        // the shared lookup texture in their place.
        _onInitialize();
    }

    // Reads what write put behind the common header. It does not call _onInitialize, so the list
    // holds exactly what the ids find.
    CCompiledMaterialParameterTexture::CCompiledMaterialParameterTexture(CCompiledMaterialTarget* target, const CString& name,
                                                                         int tracker, CStream& stream, int source,
                                                                         int bindingFlags)
        : CCompiledMaterialParameter(target, name, tracker, source, bindingFlags, 0)
    {
        const std::uint32_t count = stream.readUInt16();
        // Checked before the loop, so a count larger than the data fails before any id is looked
        // up. A count of 3 needs 12 bytes.
        _requireBytes(stream, static_cast<std::uint64_t>(count) * 4);
        for (std::uint32_t i = 0; i < count; ++i)
        {
            // A null result is added as well: dropping it would move the later textures to the
            // wrong units.
            m_textures.add(_findTexture(stream.readUInt32()));
        }
        // The unit counts that follow are stored per subsystem, so a record made for another
        // number of subsystems would put them out of step with this one.
        if (stream.readUInt8() != SubsystemCount)
        {
            ORVANE_RAISE(CInternalErrorException, "Material subsystem mismatch!");
        }
        for (int& units : m_unitCounts)
        {
            units = stream.readUInt16();
        }
    }

    CCompiledMaterialParameterTexture::~CCompiledMaterialParameterTexture() = default;

    // Turns a stored name id back into the object registered under that name. An unknown id gives
    // null without a message; an object of another type gives null and a warning.
    CRefPtr<CTexture> CCompiledMaterialParameterTexture::_findTexture(std::uint32_t id)
    {
        // These two ids stand for no particular object. write stores EmptyID for a null entry, so
        // this is also how a null entry comes back.
        if (id == CNameTag::EmptyID || id == CNameTag::UnnamedID)
        {
            return CRefPtr<CTexture>();
        }
        const CNameTag name = CNameTag::fromID(id);
        CRefPtr<CNamed> found = CNameManager::findNamed(name);
        if (!found)
        {
            return CRefPtr<CTexture>();
        }
        // Names are shared by all kinds of named objects, so the type has to be tested. The
        // reference in found keeps the object alive until the result holds its own.
        CTexture* texture = dynamic_cast<CTexture*>(found.get());
        if (texture == nullptr)
        {
            logPrintLevel(1, "Warning: Attempted to load named object '%s' however it is not the requested type!\n",
                          name.getString().getBuffer());
        }
        return CRefPtr<CTexture>(texture);
    }

    // Each lookup texture is shared by the parameters that ask for it: the manager is asked by
    // name first, and only a miss creates one. A source that is not one of the four gives null.
    CRefPtr<CTexture> CCompiledMaterialParameterTexture::obtainNoiseTexture(CTextureManager& textures, int source)
    {
        using namespace CompiledMaterialParameterTextureFile;
        // Static, so the tags are built once, on the first call.
        static const CNameTag improvedName("_orvane_impNoiseLUT");
        static const CNameTag gpuName("_orvane_gpuNoisePermLUT");
        static const CNameTag fractalName("_orvane_fractalNoiseTex");
        static const CNameTag randomName("_orvane_randomNoiseTex");
        // With other sources turned away here, the last branch of the name choice and the default
        // case below can only mean SourceRandomNoise.
        if (source != SourceImprovedNoise && source != SourceGpuNoise && source != SourceFractalNoise &&
            source != SourceRandomNoise)
        {
            return CRefPtr<CTexture>();
        }

        const CNameTag& name = source == SourceImprovedNoise ? improvedName
                               : source == SourceGpuNoise    ? gpuName
                               : source == SourceFractalNoise ? fractalName
                                                              : randomName;
        CRefPtr<CTexture> texture = textures.findTexture(name);
        // Returned as found: its sampling was set when it was made.
        if (texture)
        {
            return texture;
        }
        // A failure to create or load ends in a log line and null, so one missing noise texture
        // does not stop the material from being built. Only CException is caught.
        try
        {
            switch (source)
            {
            case SourceImprovedNoise:
                texture = makeImprovedNoiseLUT(textures, name);
                break;
            case SourceGpuNoise:
                texture = textureFromImage(textures, name, getGpuPermImage());
                break;
            case SourceFractalNoise:
                // Registered under the file's name: every request asks the manager, which loads it once.
                texture = textures.loadTexture(FractalNoisePath, FormatRGBA8, false);
                break;
            default:
                texture = textureFromImage(textures, name, getRandomNoiseImage());
                break;
            }
        }
        catch (const CException& e)
        {
            // The message goes through "%s" so that percent signs in it, such as in a path, are
            // not taken for format codes.
            logPrintLevel(1, "%s", e.getMessage().getBuffer());
            texture = nullptr;
        }
        if (texture)
        {
            // Point sampling returns the exact table entries: filtering halfway between the
            // neighbours 10 and 200 would yield 105, a number that is in neither. The fractal
            // noise is a picture and can be smoothed. The call also runs on each fractal request,
            // since that texture is not found under fractalName.
            setSampling(texture.get(), source == SourceFractalNoise ? TTexFilter::Trilinear : TTexFilter::Point);
        }
        return texture;
    }

    // Changes the list only for the four noise sources; for others the textures given to the
    // constructor stay.
    void CCompiledMaterialParameterTexture::_onInitialize()
    {
        // Creating a texture needs the target's renderer and its texture manager. Without them the
        // list is left as it is.
        if (m_target == nullptr || m_target->getRenderer() == nullptr || m_target->getRenderer()->getTextureManager() == nullptr)
        {
            return;
        }
        if (m_source != SourceImprovedNoise && m_source != SourceGpuNoise && m_source != SourceFractalNoise &&
            m_source != SourceRandomNoise)
        {
            return;
        }
        CRefPtr<CTexture> texture = obtainNoiseTexture(*m_target->getRenderer()->getTextureManager(), m_source);
        if (!texture)
        {
            // The label serves only the log line.
            const char* lut = m_source == SourceImprovedNoise ? "LUT1"
                              : m_source == SourceGpuNoise    ? "LUT2"
                              : m_source == SourceFractalNoise ? "LUT3"
                                                               : "LUT4";
            logPrintLevel(1, "Failed to create %s texture in CCompiledMaterialParameterTexture::_onInitialize()!\n", lut);
        }
        m_textures.clear();
        // Added even when null, so the list always has one entry here; bind skips it and leaves
        // the unit as it was.
        m_textures.add(texture);
    }

    // These entries never get a constant, so the base's test would always fail and begin would
    // never reach bind.
    bool CCompiledMaterialParameterTexture::hasBinding(const SCompiledMaterialParameterShaderEntry& entry) const
    {
        return entry.m_unit != -1;
    }

    // Follows the base method, but looks for a texture unit and sets no tracker on anything.
    void CCompiledMaterialParameterTexture::bindSubsystem(std::uint32_t subsystem, CShaderTechnique* technique)
    {
        SCompiledMaterialParameterShaderEntry& entry = _entryFor(subsystem);
        // The unit is already known for this technique. It also covers a null technique on an
        // entry that was never bound.
        if (entry.m_technique.get() == technique)
        {
            return;
        }
        _checkBindingFlags();
        // A null technique is treated like a name that was not found.
        const std::uint32_t unit = technique != nullptr ? technique->findTextureUnit(m_name) : CShaderTechnique::InvalidTextureUnit;
        if (unit == CShaderTechnique::InvalidTextureUnit)
        {
            logPrintLevel(1, "Cannot locate texture constant '%s' for compiled material parameter in sub-system %d\n",
                          m_name.getBuffer(), static_cast<int>(subsystem));
            // The entry keeps its earlier technique and unit, which still belong together.
            return;
        }
        entry.m_technique = technique;
        // The invalid value is ruled out above, so the signed -1 of an unbound entry remains the
        // only mark for no unit.
        entry.m_unit = static_cast<int>(unit);
    }

    // Uses this object's textures with the entry begin chose, which for a copy is the parent's.
    void CCompiledMaterialParameterTexture::bind(std::uint32_t subsystem, SCompiledMaterialParameterShaderEntry& entry)
    {
        const int units = getUnitCount(subsystem);
        // The technique is tested as well because the renderer is taken from it.
        if (units <= 0 || m_textures.getSize() == 0 || entry.m_unit == -1 || !entry.m_technique)
        {
            return;
        }
        C3DRenderer* renderer = entry.m_technique->getRenderer();
        // Stops at the shorter of units and textures. With first unit 4, three units and two
        // textures, units 4 and 5 are set and 6 is not touched.
        for (std::uint32_t i = 0; i < static_cast<std::uint32_t>(units) && i < m_textures.getSize(); ++i)
        {
            // A null entry leaves its unit with whatever was attached before, but still uses up
            // its position.
            if (m_textures[i])
            {
                renderer->getTextureUnit(static_cast<std::uint32_t>(entry.m_unit) + i)->attachTexture(m_textures[i].get());
            }
        }
    }

    // Walks the list as it is now, not as it was in bind. Do not change the textures between begin
    // and end: after three were bound, setTexture leaves a list of one, and only the first unit
    // would be detached.
    void CCompiledMaterialParameterTexture::unbind(std::uint32_t subsystem, SCompiledMaterialParameterShaderEntry& entry)
    {
        const int units = getUnitCount(subsystem);
        if (units <= 0 || m_textures.getSize() == 0 || entry.m_unit == -1 || !entry.m_technique)
        {
            return;
        }
        C3DRenderer* renderer = entry.m_technique->getRenderer();
        for (std::uint32_t i = 0; i < static_cast<std::uint32_t>(units) && i < m_textures.getSize(); ++i)
        {
            if (m_textures[i])
            {
                renderer->getTextureUnit(static_cast<std::uint32_t>(entry.m_unit) + i)->detachTexture();
            }
        }
    }

    // The copy shares the textures by reference but has its own list, so a later setTexture on it
    // does not affect this parameter. For a noise source the constructor asks for the lookup
    // texture again.
    std::unique_ptr<CCompiledMaterialParameter> CCompiledMaterialParameterTexture::clone() const
    {
        // The address of element 0 may be taken only if there is one, hence the null pointer for
        // an empty list.
        auto copy = std::make_unique<CCompiledMaterialParameterTexture>(
            m_target, m_name, m_tracker, m_textures.getSize() != 0 ? &m_textures[0] : nullptr,
            static_cast<std::uint32_t>(m_textures.getSize()), m_source, m_bindingFlags);
        // The constructor does not take the unit counts, so they are carried over here.
        std::memcpy(copy->m_unitCounts, m_unitCounts, sizeof(m_unitCounts));
        // No reference is held: this parameter must live as long as the copy points to it.
        copy->m_parent = const_cast<CCompiledMaterialParameterTexture*>(this);
        return copy;
    }

    // The constructor that takes a stream reads this back, so both must keep the same order. The
    // base header has to come first because read consumes it before it picks the class.
    void CCompiledMaterialParameterTexture::write(CStream& stream) const
    {
        CCompiledMaterialParameter::write(stream);
        stream.writeUInt16(static_cast<std::uint16_t>(m_textures.getSize()));
        for (std::uint64_t i = 0; i < m_textures.getSize(); ++i)
        {
            // Only the name's id is saved, not the image, so a texture must be registered under
            // the same name when the record is read. Two textures take 2 + 8 = 10 bytes with their
            // count.
            stream.writeUInt32(m_textures[i] ? m_textures[i]->getName().getID() : CNameTag::EmptyID);
        }
        // Lets the reader refuse a record with another number of subsystems before it takes the
        // unit counts.
        stream.writeUInt8(static_cast<std::uint8_t>(SubsystemCount));
        for (const int units : m_unitCounts)
        {
            stream.writeUInt16(static_cast<std::uint16_t>(units));
        }
    }

    // Replaces the whole list, also when several textures were set. Null gives one null entry, so
    // bind then attaches nothing. The unit counts stay.
    void CCompiledMaterialParameterTexture::setTexture(CTexture* texture)
    {
        m_textures.clear();
        m_textures.add(CRefPtr<CTexture>(texture));
    }

    // The parameter type admits only arrays of exactly TextureArraySize entries. Null ones are
    // kept so that the others hold their positions.
    void CCompiledMaterialParameterTexture::setTextureArray(const CRefPtr<CTexture> (&textures)[TextureArraySize])
    {
        m_textures.clear();
        for (const CRefPtr<CTexture>& texture : textures)
        {
            m_textures.add(texture);
        }
    }

    // Replaces the list with the textures whose ids the record holds. The unit counts and bindings
    // are not touched.
    void CCompiledMaterialParameterTexture::applyValue(const SCompiledMaterialParameterValue& record)
    {
        // 3 is the texture kind. Tested first, so a wrong record throws even when there is no
        // renderer.
        if (record.m_kind != 3)
        {
            ORVANE_RAISE(CInvalidArgumentException, "Invalid info parameter type!");
        }
        // Either the target's renderer or the global one is enough. With neither, the current list
        // is kept.
        if ((m_target == nullptr || m_target->getRenderer() == nullptr) && C3DRenderer::getGlobal() == nullptr)
        {
            return;
        }
        m_textures.clear();
        // A record whose data is shorter than its count says yields only the ids it holds.
        const std::uint64_t available = record.m_data.getSize() / 4;
        // Both limits are needed: 10 bytes hold two whole ids, so a record that claims three
        // yields two, and the odd bytes are ignored.
        for (std::uint64_t i = 0; i < record.m_count && i < available; ++i)
        {
            std::uint32_t id = 0;
            // Copied byte by byte because the data is a byte array and need not be aligned for a
            // 32-bit read.
            std::memcpy(&id, &record.m_data[i * 4], 4);
            m_textures.add(_findTexture(id));
        }
    }

    // clang-format off
    void CCompiledMaterialParameterTexture::setRawArray(std::uint32_t, const void*, std::uint32_t, std::uint32_t, std::uint32_t) { refuseSetter(); }
    // Throws whatever the subsystem, whereas the base setters return quietly when there is no
    // constant. Without these overrides a value meant for a constant would vanish unnoticed, as
    // the entries here have none.
    void CCompiledMaterialParameterTexture::setMatrix44Array(std::uint32_t, const SMatrix44F*, std::uint32_t, std::uint32_t) { refuseSetter(); }
    void CCompiledMaterialParameterTexture::setInt4Array(std::uint32_t, const std::int32_t*, std::uint32_t, std::uint32_t) { refuseSetter(); }
    void CCompiledMaterialParameterTexture::setInt3Array(std::uint32_t, const std::int32_t*, std::uint32_t, std::uint32_t) { refuseSetter(); }
    void CCompiledMaterialParameterTexture::setInt2Array(std::uint32_t, const std::int32_t*, std::uint32_t, std::uint32_t) { refuseSetter(); }
    void CCompiledMaterialParameterTexture::setVector4Array(std::uint32_t, const SVec4DF*, std::uint32_t, std::uint32_t) { refuseSetter(); }
    void CCompiledMaterialParameterTexture::setVector3Array(std::uint32_t, const SVec3DF*, std::uint32_t, std::uint32_t) { refuseSetter(); }
    void CCompiledMaterialParameterTexture::setVector2Array(std::uint32_t, const SVec2DF*, std::uint32_t, std::uint32_t) { refuseSetter(); }
    void CCompiledMaterialParameterTexture::setIntArray(std::uint32_t, const std::int32_t*, std::uint32_t, std::uint32_t) { refuseSetter(); }
    void CCompiledMaterialParameterTexture::setFloatArray(std::uint32_t, const float*, std::uint32_t, std::uint32_t) { refuseSetter(); }
    // Raw bytes are refused as well; textures change only through setTexture, setTextureArray and
    // applyValue.
    void CCompiledMaterialParameterTexture::setRaw(std::uint32_t, const void*, std::uint32_t) { refuseSetter(); }
    void CCompiledMaterialParameterTexture::setMatrix44(std::uint32_t, const SMatrix44F&) { refuseSetter(); }
    void CCompiledMaterialParameterTexture::setInt4(std::uint32_t, std::int32_t, std::int32_t, std::int32_t, std::int32_t) { refuseSetter(); }
    void CCompiledMaterialParameterTexture::setInt3(std::uint32_t, std::int32_t, std::int32_t, std::int32_t) { refuseSetter(); }
    void CCompiledMaterialParameterTexture::setInt2(std::uint32_t, std::int32_t, std::int32_t) { refuseSetter(); }
    void CCompiledMaterialParameterTexture::setVector4(std::uint32_t, const SVec4DF&) { refuseSetter(); }
    void CCompiledMaterialParameterTexture::setVector3(std::uint32_t, const SVec3DF&) { refuseSetter(); }
    void CCompiledMaterialParameterTexture::setVector2(std::uint32_t, const SVec2DF&) { refuseSetter(); }
    void CCompiledMaterialParameterTexture::setBool(std::uint32_t, std::uint32_t) { refuseSetter(); }
    void CCompiledMaterialParameterTexture::setInt(std::uint32_t, std::int32_t) { refuseSetter(); }
    void CCompiledMaterialParameterTexture::setFloat(std::uint32_t, float) { refuseSetter(); }
    // clang-format on
} // namespace Orvane::Engine
