// The ring of a standard planet: its field map, mesh, asteroid field, textures, particle materials, light
// occluder, and the asteroid meshes and levels of its description.

#include "IPlanet/Planets/CStandardPlanet.h"

#include "IPlanet/Planets/CPlanetManager.h"
#include "IPlanet/Planets/CPlanetRing.h"
#include "IPlanet/Planets/PlanetProceduralSurfaces.h"

#include "IKernel/Debugging/CException.h"
#include "IKernel/Debugging/CLog.h"
#include "IKernel/Maths/3D/SBox3DD.h"
#include "IKernel/Patterns/CNameManager.h"
#include "IKernel/Resources/CXMLNode.h"
#include "IKernel/Resources/XMLValueErrors.h"
#include "IKernel/Resources/Images/C2DImage.h"
#include "IKernel/Resources/Images/CImageManager.h"
#include "IPhysics/CPhysics.h"
#include "IPhysics/CPhysicsSpace.h"
#include "IPhysics/Mesh/CCollisionMesh.h"
#include "IPhysics/Mesh/CPhysicsCollisionMeshInstance.h"
#include "IPhysics/Mesh/CPhysicsManager.h"
#include "IRenderer/3DRenderer/C3DRenderer.h"
#include "IRenderer/3DRenderer/CGeometryManager.h"
#include "IRenderer/3DRenderer/CTexture.h"
#include "IRenderer/3DRenderer/CTextureManager.h"
#include "IRenderer/3DRenderer/Materials/CCompiledMaterial.h"
#include "IRenderer/3DRenderer/Materials/CCompiledMaterialInstance.h"
#include "IRenderer/3DRenderer/Meshes/CStaticMesh.h"
#include "IRenderer/3DRenderer/Meshes/CStaticMeshInstance.h"
#include "IRenderer/3DRenderer/STextureDesc.h"
#include "ISceneGraph/CResourceManager.h"
#include "ISceneGraph/CScene.h"
#include "ISceneGraph/Effects/Particles/Behaviors/CParticleOrientationBehaviors.h"
#include "ISceneGraph/Effects/Particles/CParticleEmitter.h"
#include "ISceneGraph/Nodes/CLightOccluder.h"
#include "ISpace/CSpaceManager.h"
#include "ISpace/Fields/CAsteroidField.h"
#include "ISpace/Fields/CRingFieldMap.h"

#include <atomic>

namespace Orvane::Engine
{
    namespace
    {
        // The two material names are looked up among the registered named objects. The texture
        // files below serve the fallback materials, built when nothing holds the name.
        constexpr const char* kDustMaterialName = "Engine/Materials/M_AsteroidField_Dust";
        constexpr const char* kDebrisMaterialName = "Engine/Materials/M_AsteroidField_Debris";
        constexpr const char* kDustTexturePath = "$Engine/Textures/Space/RingDust.tga";
        constexpr const char* kDebrisNormalPath = "$Engine/Textures/Space/SpaceRockN.png";
        constexpr const char* kDebrisDiffusePath = "$Engine/Textures/Space/SpaceRockDiff.tga";
        constexpr const char* kDebrisNormalName = "_orvane_ringDebrisNormal";
        constexpr std::uint32_t kFormatRGBA8SRGB = 29;
        constexpr std::int32_t kAsteroidTreeDepth = 15;
        // The asteroid field's mode: spinning asteroids, no orbits.
        constexpr std::uint32_t kAsteroidFieldFlags = 2;
        // The rock sprite sheet of the debris and impostor particles: 4 x 4 frames.
        constexpr std::uint32_t kRockSheetColumns = 4;
        constexpr std::uint32_t kRockSheetRows = 4;
        // A collision bounding box whose minimum x is this large was never computed from vertices.
        constexpr double kEmptyBoundsX = 99999999998.0;
        // A MinSize or MaxSize has to be larger than this to count as given, so the default of -1
        // leaves the scale alone.
        constexpr float kSizeEpsilon = 1.1920929e-7f;

        // Numbers the ring textures of the process apart.
        std::atomic<std::uint32_t> s_ringTextureCounter{0};

        // An absent or empty attribute gives the default.
        std::int32_t attributeInt(const CXMLNode& node, const char* name, std::int32_t defaultValue)
        {
            const CString text = node.getAttribute(name, CString());
            return text.isEmpty() ? defaultValue : parseIntC(text.getBuffer());
        }

        // Matches names without regard to ASCII case and keeps the order of the child array, so
        // "Level" and "LEVEL" both count. The pointers belong to the XML tree and must not outlive
        // it.
        CArray<CXMLNode*> childrenNamed(CXMLNode& node, const char* name)
        {
            CArray<CXMLNode*> found;
            const CArray<CXMLNode*>& children = node.getChildArray();
            for (std::uint64_t i = 0; i < children.getSize(); ++i)
            {
                if (equalsNoCaseAscii(children[i]->getName(), name))
                {
                    found.add(children[i]);
                }
            }
            return found;
        }

        // A 2D texture of the whole image, its mip chain made first when it has none.
        CRefPtr<CTexture> textureOfImage(CTextureManager& textures, CNameTag name, C2DImage* image)
        {
            // Reached with null when an image could not be loaded, so a missing file ends in an
            // exception here and not in a texture without content.
            if (image == nullptr)
            {
                ORVANE_RAISE(CInvalidDataException, "This is not a 2D image");
            }
            if (image->getMipCount() <= 1)
            {
                image->generateMips(nullptr);
            }
            // Filled in after the mip step, because generateMips changes the mip count that the
            // description has to match.
            STextureDesc desc;
            desc.m_type = TTexType::Tex2D;
            desc.m_width = image->getWidth();
            desc.m_height = image->getHeight();
            desc.m_mipCount = image->getMipCount();
            desc.m_arraySize = image->getArraySize();
            desc.m_format = image->getFormat();
            return textures.createTexture(name, desc, image);
        }

        // Accepts null, so a texture that failed to load can be passed straight in.
        void clampTrilinear(CTexture* texture)
        {
            if (texture != nullptr)
            {
                texture->setAddressMode(TTexAddressMode::Clamp);
                texture->setFilter(TTexFilter::Trilinear);
            }
        }

        // More candidate points per node make the first update of the field run for seconds and longer.
        constexpr std::int32_t kMaxAsteroidLevelCount = 65536;

        // The ring field map's values of the section.
        struct SRingMapValues
        {
            std::int32_t width;
            std::int32_t height;
            float contrastMin;
            float contrastMax;
        };

        // Values that would make the map or the asteroid field run away are refused, naming the file, before
        // anything of the planet's previous ring goes.
        SRingMapValues checkedRingValues(CXMLNode& ringElement, CXMLNode& asteroidElement)
        {
            CXMLNode& widthNode = *ringElement.getChild("Width");
            CXMLNode& heightNode = *ringElement.getChild("Height");
            CXMLNode& contrast = *ringElement.getChild("ContrastRange");
            // A description that gives no values gets a map of 1024 x 64 with 0.95 for both ends
            // of the contrast range.
            const SRingMapValues map{widthNode.getIntValue(1024), heightNode.getIntValue(64),
                                     contrast.getAttributeFloat("X", 0.95f), contrast.getAttributeFloat("Y", 0.95f)};
            if (!CRingFieldMap::isValidSize(map.width, map.height))
            {
                CString size;
                size.format("%d x %d", map.width, map.height);
                raiseInvalidXMLValue(ringElement, "Invalid ring map size", size);
            }
            // Both ends go through the same test, and the error carries the value that failed.
            for (const float value : {map.contrastMin, map.contrastMax})
            {
                if (!CRingFieldMap::isValidContrast(value))
                {
                    raiseInvalidXMLValue(contrast, "Invalid ring ContrastRange", value);
                }
            }
            // The counts are read again by _addAsteroidLevels after the old ring is gone, so they
            // are tested here. Both places must use -1 for an absent attribute.
            const CArray<CXMLNode*> levels = childrenNamed(asteroidElement, "Level");
            for (std::uint64_t i = 0; i < levels.getSize(); ++i)
            {
                const std::int32_t count = attributeInt(*levels[i], "Count", -1);
                // -1 passes because it stands for a level without a count, which is skipped later.
                // 0 and 65536 are accepted; -2 and 65537 are refused.
                if (count != -1 && (count < 0 || count > kMaxAsteroidLevelCount))
                {
                    raiseInvalidXMLInteger(*levels[i], "Invalid asteroid level Count", count);
                }
            }
            return map;
        }

        // The fallback materials take their textures by name, so a texture that is null turns into
        // an empty tag there.
        CNameTag nameOf(CTexture* texture) { return texture != nullptr ? texture->getName() : CNameTag(); }

        // The compiled material registered under the name; null when nothing is, and the flag tells whether
        // something else holds the name.
        CRefPtr<CCompiledMaterial> findCompiledMaterial(const char* name, bool& found)
        {
            // There are three outcomes: nothing registered gives null and false, a compiled
            // material gives the material and true, and an object of another type gives null and
            // true. Callers build a fallback in the first case and raise in the last.
            CRefPtr<CNamed> named = CNameManager::findNamed(CNameTag(name));
            found = named.get() != nullptr;
            return CRefPtr<CCompiledMaterial>(dynamic_cast<CCompiledMaterial*>(named.get()));
        }
    } // namespace

    // Builds the ring in the order its parts depend on each other: the field map, the ring mesh,
    // the asteroid field over the map's image, the graphics that need all three, then the asteroid
    // meshes and the levels that refer to them by ID.
    void CStandardPlanet::applyRing(const SPlanetRingDesc& values, CXMLNode& element)
    {
        CPlanetManager& manager = PlanetProceduralSurfaces::managerOf(*this);
        // Both the description's switch and a renderer are needed. The result is handed to the
        // ring, the asteroid field and the mesh loading, so a headless planet still gets its field
        // and collision meshes.
        const bool graphicsOn = m_desc.m_ringGraphics && m_scene->getRenderer() != nullptr;
        CXMLNode& ringElement = *element.getChild("Ring");
        CXMLNode& asteroidElement = *ringElement.getChild("AsteroidField");
        const SRingMapValues map = checkedRingValues(ringElement, asteroidElement);

        // Placed after the checks, so a refused description leaves the old ring and the values
        // that describe it in agreement.
        _releaseRing();
        m_ringValues = values;

        manager.getSpaceManager()->createRingFieldMap(m_ringFieldMap, map.width, map.height,
                                                      ringElement.getChild("ColorRange")->getIntValue(1), map.contrastMin,
                                                      map.contrastMax, ringElement.getChild("NoiseAmp")->getFloatValue(0.1f));
        CXMLNode& baseColor = *ringElement.getChild("BaseColor");
        // An empty BaseColor leaves the map's color table untouched.
        if (!baseColor.isEmpty())
        {
            CArray<SColorB> palette;
            const CArray<CXMLNode*> colors = childrenNamed(baseColor, "Color");
            for (std::uint64_t i = 0; i < colors.getSize(); ++i)
            {
                const CXMLNode* color = colors[i];
                // The fourth component carries the color's Proba and not an opacity. An element
                // without attributes gives white with a Proba of 100.
                palette.add(SColorB(static_cast<std::uint8_t>(attributeInt(*color, "R", 255)),
                                    static_cast<std::uint8_t>(attributeInt(*color, "G", 255)),
                                    static_cast<std::uint8_t>(attributeInt(*color, "B", 255)),
                                    static_cast<std::uint8_t>(attributeInt(*color, "Proba", 100))));
            }
            m_ringFieldMap->setColorTable(palette);
        }
        // Comes after the color table is set and before the image is used, since the asteroid
        // field and the ring texture are both made from the generated image. The seed is the one
        // the asteroid field gets below.
        m_ringFieldMap->generate(CString(), static_cast<unsigned>(values.m_seed));

        // Stays null without graphics, and the ring is then created without a material.
        CRefPtr<CCompiledMaterial> material;
        if (graphicsOn)
        {
            material = CPlanetRing::createMaterial(&manager, CNameTag("RingMaterial"), values.m_fadeFactor);
        }
        m_ring = manager.createRing(CNameTag::fromID(CNameTag::UnnamedID), static_cast<double>(values.m_minRadius),
                                    static_cast<double>(values.m_maxRadius), RingMaxSegmentsAround, RingMaxSegmentsAcross,
                                    material.get(), graphicsOn);
        // As a child of the planet's node the ring turns with the planet's spin.
        getNode()->addChild(m_ring.get());

        // The field's box is a cube around the planet's centre. An outer radius of 200 gives -200
        // to 200 on each axis, so the ring fits whatever its thickness.
        const double r = static_cast<double>(values.m_maxRadius);
        manager.getSpaceManager()->createAsteroidField(m_asteroidField, CNameTag("AsteroidField"), m_ringFieldMap->getImage(),
                                                       SBox3DD(SVec3DD(-r, -r, -r), SVec3DD(r, r, r)), kAsteroidTreeDepth,
                                                       m_ring.get(), m_desc.m_physicsSpace.get(), graphicsOn);
        m_asteroidField->m_flags = kAsteroidFieldFlags;
        m_asteroidField->m_seed = static_cast<std::uint32_t>(values.m_seed);
        m_asteroidField->m_halfThickness = static_cast<double>(values.m_thickness);
        // These are the radii the ring mesh was created with, so the asteroids and the drawn ring
        // cover the same band.
        m_asteroidField->m_innerRadius = static_cast<double>(values.m_minRadius);
        m_asteroidField->m_outerRadius = static_cast<double>(values.m_maxRadius);
        m_asteroidField->readConfiguration(asteroidElement);

        // Needs the ring, the asteroid field and the generated map, so it cannot move further up.
        if (graphicsOn)
        {
            _applyRingGraphics(manager);
        }
        // Has to run before the levels, which look their meshes up in the field by ID.
        _addAsteroidMeshes(asteroidElement, graphicsOn);
        _addAsteroidLevels(asteroidElement);
    }

    // Makes the ring texture from the field map and shares it between the ring's material, the
    // dust and the light occluder, then gives the particle emitters their materials. A registered
    // material is preferred; otherwise one is built here from textures. A particle material that
    // cannot be had raises CInvalidOperationException.
    void CStandardPlanet::_applyRingGraphics(CPlanetManager& manager)
    {
        C3DRenderer* renderer = manager.getRenderer();
        CTextureManager& textures = *renderer->getTextureManager();

        CString ringName;
        // fetch_add returns the count before the increment, so the first ring gets
        // _orvane_ringTex0 and the next _orvane_ringTex1. A ring applied again takes a new number
        // as well, which keeps its texture apart from the one it replaces.
        ringName.format("_orvane_ringTex%u", static_cast<unsigned>(s_ringTextureCounter.fetch_add(1)));
        CRefPtr<CTexture> ringTexture = textureOfImage(textures, CNameTag(ringName), m_ringFieldMap->getImage());
        // Coordinates past the map's width hold the edge texel, while those past its height start
        // over.
        ringTexture->setAddressModeU(TTexAddressMode::Clamp);
        ringTexture->setAddressModeV(TTexAddressMode::Wrap);
        ringTexture->setFilter(TTexFilter::Anisotropic);
        ringTexture->setMaxAnisotropy(8.0f);

        // A ring without a material instance skips the parameters; the texture is still needed by
        // the dust and the occluder.
        if (CCompiledMaterialInstance* instance = m_ring->getMaterialInstance())
        {
            const SColorF& d = m_ringValues.m_diffuseColor;
            const SColorF& a = m_ringValues.m_ambientColor;
            instance->setTextureParameter(hashString("ringDiffuse"), ringTexture.get());
            instance->setVectorParameter(hashString("diffuseColor"), SVec4DF(d.r, d.g, d.b, d.a));
            instance->setVectorParameter(hashString("ambientColor"), SVec4DF(a.r, a.g, a.b, a.a));
        }

        CParticleEmitter* dustEmitter = m_asteroidField->getDustEmitter()->getEmitter();
        bool named = false;
        CRefPtr<CCompiledMaterial> dust = findCompiledMaterial(kDustMaterialName, named);
        // With the name free, a material is built for this ring with the ring texture's name in
        // it. With the name taken, the registered material is used and the ring texture is set on
        // the emitter.
        if (!named)
        {
            ORVANE_ASSERT_TEXT(false, "dustMatNamed != nullptr");
            CRefPtr<CTexture> dustTexture = m_ringValues.m_dustTexture;
            // A dust texture from the description wins over the default file and keeps its own
            // sampling settings.
            if (!dustTexture)
            {
                dustTexture = textures.loadTexture(CString(kDustTexturePath), 0, true);
                clampTrilinear(dustTexture.get());
            }
            dust = createAsteroidDustMaterial(CNameTag("DustMat"), renderer, nameOf(dustTexture.get()), ringTexture->getName());
            if (!dust)
            {
                ORVANE_RAISE(CInvalidOperationException, "Ring dust material cannot be created\n");
            }
            dustEmitter->setMaterial(dust.get());
        }
        else
        {
            // The name is held by something that is not a compiled material.
            if (!dust)
            {
                ORVANE_RAISE(CInvalidOperationException, "Ring dust material cannot be loaded\n");
            }
            dustEmitter->setMaterial(dust.get());
            // Set on the emitter's material instance and not on the registered material, so rings
            // that use the same material can have different colors. It follows setMaterial, which
            // decides the material the instance belongs to.
            dustEmitter->m_materialInstance->setTextureParameter(hashString("ringColor"), ringTexture.get());
        }

        // Overwrites the flag left by the dust lookup; the test below is about the debris material
        // alone.
        CRefPtr<CCompiledMaterial> debris = findCompiledMaterial(kDebrisMaterialName, named);
        if (!named)
        {
            ORVANE_ASSERT_TEXT(false, "debrisMatNamed != nullptr");
            // One normal map serves every ring of the process.
            CRefPtr<CTexture> normal = textures.findTexture(CNameTag(kDebrisNormalName));
            if (!normal)
            {
                CImageManager* images = CImageManager::getInstance();
                // Without an image manager the image stays null, and textureOfImage raises.
                CRefPtr<C2DImage> image = images != nullptr ? images->load2D(CString(kDebrisNormalPath)) : CRefPtr<C2DImage>();
                normal = textureOfImage(textures, CNameTag(kDebrisNormalName), image.get());
            }
            CRefPtr<CTexture> diffuse = textures.loadTexture(CString(kDebrisDiffusePath), kFormatRGBA8SRGB, true);
            // Applied to a normal map found by name too, which just sets the same values again.
            clampTrilinear(normal.get());
            clampTrilinear(diffuse.get());
            debris = createAsteroidDebrisMaterial(renderer, nameOf(diffuse.get()), normal->getName());
        }
        // Covers both ways of getting here: a name held by another type of object, and a fallback
        // that could not be created.
        if (!debris)
        {
            ORVANE_RAISE(CInvalidOperationException, "Ring debris material cannot be loaded\n");
        }
        // Debris and impostors share one material and one sprite sheet. The frame count passed on
        // is 4 * 4 = 16, so a sheet with another layout needs the two constants changed together
        // with the texture.
        for (CParticleEmitterInstance* emitter : {m_asteroidField->getDebrisEmitter(), m_asteroidField->getImpostorEmitter()})
        {
            CParticleEmitter* particles = emitter->getEmitter();
            particles->setMaterial(debris.get());
            particles->addBehavior(CRefPtr<CParticleStaticUVPackBehavior>::adopt(
                                       new CParticleStaticUVPackBehavior(CNameTag("StaticUVPack"), kRockSheetColumns, kRockSheetRows,
                                                                         kRockSheetColumns * kRockSheetRows))
                                       .get());
        }

        CResourceManager* resources = m_scene->getResourceManager();
        m_ringOccluder = CRefPtr<CRingLightOccluder>::adopt(new CRingLightOccluder(m_scene));
        // The occluder is made with new and not through the resource manager, so it is registered
        // by hand.
        resources->_register(m_ringOccluder.get());
        // Given in the planet node's space: centred on the origin with Y as the axis, which is
        // also the axis of the spin. The ring therefore keeps its plane while the planet turns.
        m_ringOccluder->setRing(SVec3DD(0.0, 0.0, 0.0), SVec3DF(0.0f, 1.0f, 0.0f), m_ringValues.m_minRadius,
                                m_ringValues.m_maxRadius);
        // _releaseRing takes this texture away again before it lets the occluder go.
        m_ringOccluder->setTexture(ringTexture.get());
        getNode()->addChild(m_ringOccluder.get());
    }

    // Registers the declared asteroid meshes with the field under their IDs. An entry may have a
    // drawn mesh, a collision mesh or both, depending on the graphics and on its attributes.
    void CStandardPlanet::_addAsteroidMeshes(CXMLNode& asteroidElement, bool graphicsOn)
    {
        // Called for entries that name a collision mesh, so a ring whose meshes have none can be
        // loaded without a physics space or manager.
        const auto physicsManager = [this]() -> CPhysicsManager&
        {
            CPhysicsManager* physics = CPhysicsManager::getInstance();
            if (!m_desc.m_physicsSpace || physics == nullptr)
            {
                ORVANE_RAISE(CInvalidOperationException, "Invalid physics manager in planet manager\n");
            }
            return *physics;
        };
        const CArray<CXMLNode*> meshes = childrenNamed(*asteroidElement.getChild("Meshes"), "Mesh");
        for (std::uint64_t i = 0; i < meshes.getSize(); ++i)
        {
            const CXMLNode* mesh = meshes[i];
            const std::int32_t id = attributeInt(*mesh, "ID", -1);
            const CString name = mesh->getAttribute("Name", CString());
            // An entry without an ID or a name is passed over silently. The name is required even
            // without graphics, where it is not looked up.
            if (id == -1 || name.isEmpty())
            {
                continue;
            }
            const CString collName = mesh->getAttribute("CollName", CString());
            const CString collFile = mesh->getAttribute("CollFile", CString());
            CRefPtr<CCollisionMesh> collision;
            if (!collName.isEmpty() || !collFile.isEmpty())
            {
                CPhysicsManager& physics = physicsManager();
                // CollName takes precedence and must name a mesh that can already be found.
                // CollFile is loaded, with the file path serving as the mesh's name.
                collision = !collName.isEmpty() ? physics.findCollisionMesh(CNameTag(collName))
                                                : physics.loadCollisionMesh(CNameTag(collFile), collFile);
                if (!collision)
                {
                    ORVANE_RAISE(CInvalidOperationException, CString("Could not locate asteroid collision mesh ") +
                                                                 (!collName.isEmpty() ? collName : collFile) + "\n");
                }
            }
            CRefPtr<CStaticMeshInstance> instance;
            if (graphicsOn)
            {
                // Looked up and not loaded, so the static mesh has to exist before the ring is
                // applied.
                CRefPtr<CStaticMesh> staticMesh = m_scene->getRenderer()->getGeometryManager()->findStaticMesh(CNameTag(name));
                if (!staticMesh)
                {
                    ORVANE_RAISE(CInvalidOperationException, CString("Cannot read asteroid field mesh declaration ") + name + "\n");
                }
                instance = staticMesh->createInstance();
            }
            // The drawn mesh is null without graphics, and the collision mesh is null when the
            // entry names none. The latter is accepted here and refused once a level uses the
            // mesh.
            m_asteroidField->addAsteroidMesh(static_cast<std::uint32_t>(id), instance.get(), collision.get());
        }
    }

    // Fills the field's levels from the Level elements: the count for a depth, and a record for
    // each mesh with its probability and scale range. Sizes given in the description are turned
    // into scales through the bounds of the collision mesh.
    void CStandardPlanet::_addAsteroidLevels(CXMLNode& asteroidElement)
    {
        const CArray<CXMLNode*> levels = childrenNamed(asteroidElement, "Level");
        for (std::uint64_t i = 0; i < levels.getSize(); ++i)
        {
            CXMLNode* levelElement = levels[i];
            const std::int32_t depth = attributeInt(*levelElement, "Depth", -1);
            const std::int32_t count = attributeInt(*levelElement, "Count", -1);
            if (depth == -1 || count == -1)
            {
                continue;
            }
            // A reference into the field, so the assignments below change the field's own level.
            SAsteroidLevel& level = m_asteroidField->getLevel(static_cast<std::uint32_t>(depth));
            // The cast cannot meet a negative number: checkedRingValues refused those below -1,
            // and -1 was skipped above.
            level.m_count = static_cast<std::uint32_t>(count);
            logPrint("Level: %d Count: %d\n", depth, count);
            const CArray<CXMLNode*> entries = childrenNamed(*levelElement, "Mesh");
            for (std::uint64_t k = 0; k < entries.getSize(); ++k)
            {
                const CXMLNode* entry = entries[k];
                const std::int32_t id = attributeInt(*entry, "ID", -1);
                SAsteroidLevelMesh record;
                record.m_meshID = static_cast<std::uint32_t>(id);
                record.m_probability = entry->getAttributeFloat("Proba", 0.0f);
                record.m_minScale = entry->getAttributeFloat("MinScale", 1.0f);
                record.m_maxScale = entry->getAttributeFloat("MaxScale", 1.0f);

                // The ID has to be one that _addAsteroidMeshes registered.
                CCollisionMesh* collision = m_asteroidField->getAsteroidMesh(record.m_meshID)->m_collisionMesh.get();
                // The level sizes its asteroids from the collision bounds: a mesh declared without one has none.
                if (collision == nullptr)
                {
                    CString message;
                    message.format("Asteroid level mesh %d has no collision mesh\n", id);
                    ORVANE_RAISE(CInvalidOperationException, message);
                }
                // The mesh works its bounds out on demand, so they are brought up to date before
                // they are read.
                if (collision->isBoundsDirty())
                {
                    collision->computeBounds();
                }
                const SBox3DD bounds = collision->getBounds();
                if (bounds.min.x >= kEmptyBoundsX)
                {
                    ORVANE_RAISE(CInvalidOperationException, "Invalid asteroid field mesh bounding box\n");
                }
                // Sizes are measured along the diagonal of the box. Bounds of 3 x 4 x 12 have a
                // diagonal of 13, so a MinSize of 6.5 becomes a scale of 0.5 and a MaxSize of 26 a
                // scale of 2.
                const double diagonal = bounds.getSize().length();
                const float minSize = entry->getAttributeFloat("MinSize", -1.0f);
                const float maxSize = entry->getAttributeFloat("MaxSize", -1.0f);
                // A given size replaces the scale read above. The two ends are independent, so an
                // entry can combine a MinSize with a MaxScale.
                if (minSize > kSizeEpsilon)
                {
                    record.m_minScale = static_cast<float>(static_cast<double>(minSize) / diagonal);
                }
                if (maxSize > kSizeEpsilon)
                {
                    record.m_maxScale = static_cast<float>(static_cast<double>(maxSize) / diagonal);
                }

                // Three indices make a triangle.
                logPrint("\t\tMesh %d (%d tris):\n", id, static_cast<int>(collision->getIndices().getSize() / 3));
                CPhysics* physics = m_desc.m_physicsSpace ? m_desc.m_physicsSpace->getPhysics() : nullptr;
                // This loop serves the log and leaves the record as it is. It prints the box at
                // the smallest and at the largest scale.
                for (const float scale : {record.m_minScale, record.m_maxScale})
                {
                    SBox3DD scaled(static_cast<double>(scale) * bounds.min, static_cast<double>(scale) * bounds.max);
                    if (physics != nullptr)
                    {
                        // With physics at hand the box comes from a temporary instance at that
                        // scale, which is released at the end of the block. Otherwise the scaled
                        // corners of the mesh's own box are printed.
                        CRefPtr<CPhysicsCollisionMeshInstance> instance = CRefPtr<CPhysicsCollisionMeshInstance>::adopt(
                            physics->createCollisionMeshInstance(collision, static_cast<double>(scale)));
                        scaled = instance->getBounds();
                    }
                    const SVec3DD size = scaled.getSize();
                    // The factor of 1000 turns the field's units into meters, so one unit is a
                    // kilometer: an edge of 0.25 prints as 250.000.
                    logPrint("\t\t\tAsteroid bbox: %d %.3f -> %.3f x %.3f x %.3f meters\n", depth, static_cast<double>(scale),
                             size.x * 1000.0, size.y * 1000.0, size.z * 1000.0);
                }
                // Added last, so an entry that raised above leaves no half-filled record in the
                // level.
                level.m_meshes.add(record);
            }
        }
    }
} // namespace Orvane::Engine
