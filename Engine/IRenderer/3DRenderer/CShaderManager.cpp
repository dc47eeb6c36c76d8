/*
 * Creates, shares, reloads and destroys the shaders, techniques, constant buffers and include
 * headers that belong to one renderer. The free functions at the top are callbacks for the name
 * manager: a load step reads a stream into a heap object, and a create step turns that into the
 * finished resource. The shader and technique create methods look for a loaded object of the same
 * name first and ask the renderer for a new one only if this manager owns none. Techniques and
 * constant buffers are also kept in lists, which the update pass, the layout search and the
 * teardown walk.
 */
#include "IRenderer/3DRenderer/CShaderManager.h"

#include "IKernel/Debugging/CException.h"
#include "IKernel/Debugging/CLog.h"
#include "IKernel/Resources/CResourceLocation.h"
#include "IKernel/Resources/CStream.h"
#include "IRenderer/3DRenderer/C3DRenderer.h"

#include <cstring>
#include <string>

namespace Orvane::Engine
{
    namespace
    {
        // Lets the name manager's callbacks, which are plain functions with no object of their
        // own, reach the manager.
        CShaderManager* s_shaderManager = nullptr;

        // What the load step of a shader kind hands its create step.
        struct SShaderLoadRecord
        {
            // Owned by the record until the create step passes it to freeShaderBlob.
            SShaderBlob* m_blob = nullptr;
            // True when the blob holds source text still to be compiled, false when it goes to
            // createShaderFromBlob as it is.
            bool m_source = false;
        };

        const char* shaderName(const CShader* shader)
        {
            return shader != nullptr ? shader->getName().getString().getBuffer() : "null";
        }

        bool isPresent(const CString& text)
        {
            return text.getLength() != 0;
        }

        // Reads the blob and passes it on as a record whose address is cast to an integer in
        // result. Zero in result means failure, and each early return leaves it so.
        void loadShaderResource(CReferenced* source, std::uint32_t, void*, void* userData, std::uint64_t* result)
        {
            *result = 0;
            auto* location = dynamic_cast<CResourceLocation*>(source);
            if (location == nullptr)
            {
                return;
            }
            CRefPtr<CStream> stream = location->openStream();
            if (!stream)
            {
                return;
            }
            SShaderBlob* blob = readShaderBlob(stream.get());
            if (blob == nullptr)
            {
                return;
            }
            auto* record = new SShaderLoadRecord();
            // A non-zero type means the blob already says which stage it is for. Type 0 is taken
            // as source text, whose model, stage and flags must come from the creation parameters
            // in userData.
            if (blob->m_shaderType != 0)
            {
                record->m_blob = blob;
            }
            else
            {
                const auto* params = static_cast<const SShaderCreationParams*>(userData);
                // An empty blob is refused here because the create step uses m_size - 1 as the
                // text length and so needs a size of at least 1.
                if (params == nullptr || blob->m_size == 0)
                {
                    freeShaderBlob(blob);
                    delete record;
                    return;
                }
                blob->m_shaderModel = static_cast<std::uint8_t>(params->m_shaderModel);
                blob->m_shaderType = static_cast<std::uint8_t>(params->m_shaderType);
                blob->m_compileFlags = static_cast<std::uint8_t>(params->m_compileFlags);
                record->m_blob = blob;
                record->m_source = true;
            }
            *result = reinterpret_cast<std::uint64_t>(record);
        }

        // Second half of a shader load: takes over the record, builds the shader through the
        // global manager, then frees blob and record. A null return means there was no record, no
        // manager or no usable shader.
        CManaged* createShaderResource(CReferenced* source, std::uint32_t nameID, void*, void*, std::uint64_t result)
        {
            auto* record = reinterpret_cast<SShaderLoadRecord*>(result);
            if (record == nullptr)
            {
                return nullptr;
            }
            CRefPtr<CShader> shader;
            CShaderManager* manager = CShaderManager::getGlobal();
            SShaderBlob* blob = record->m_blob;
            if (manager != nullptr && blob != nullptr && blob->m_shaderType != 0)
            {
                const CNameTag name = CNameTag::fromID(nameID);
                auto* location = dynamic_cast<CResourceLocation*>(source);
                if (record->m_source)
                {
                    // The last byte of the blob is left out of the text, so a size of 101 gives at
                    // most 100 characters. Going through c_str() also ends the text at a zero byte
                    // inside it.
                    const CString text(std::string(reinterpret_cast<const char*>(blob->m_data), blob->m_size - 1).c_str());
                    const auto model = static_cast<TShaderModel>(blob->m_shaderModel);
                    const std::uint32_t flags = blob->m_compileFlags;
                    // The stage values are single bits, 1, 2, 4 and 8; a value such as 3 matches
                    // no case and leaves the shader null.
                    switch (blob->m_shaderType)
                    {
                    case 1:
                        shader = manager->createVertexShaderFromSource(name, text, model, flags, location);
                        break;
                    case 2:
                        shader = manager->createPixelShaderFromSource(name, text, model, flags, location);
                        break;
                    case 4:
                        shader = manager->createGeometryShaderFromSource(name, text, model, flags, location);
                        break;
                    case 8:
                        shader = manager->createComputeShaderFromSource(name, text, model, flags, location);
                        break;
                    default:
                        break;
                    }
                }
                else
                {
                    shader = manager->createShaderFromBlob(name, location, *blob);
                }
            }
            freeShaderBlob(blob);
            delete record;
            // Detaching hands the reference to the caller; without it the shader would be released
            // as the local pointer goes out of scope.
            return shader.detach();
        }

        void reloadShaderResource(CReferenced*, CNamed* object, void*, void*)
        {
            if (auto* shader = dynamic_cast<CShader*>(object))
            {
                shader->reload();
            }
        }

        // Sends the shader back to its renderer by type. An object that is no shader is mapped to
        // Source, which has no case here, so it ends in the exception instead of reaching a call
        // on the null renderer.
        void destroyShaderResource(CManaged* object, void*, void*)
        {
            auto* shader = dynamic_cast<CShader*>(object);
            C3DRenderer* renderer = shader != nullptr ? shader->getRenderer() : nullptr;
            switch (shader != nullptr ? shader->getType() : TShaderType::Source)
            {
            case TShaderType::Vertex:
                renderer->destroyVertexShader(static_cast<CVertexShader*>(shader));
                return;
            case TShaderType::Pixel:
                renderer->destroyPixelShader(static_cast<CPixelShader*>(shader));
                return;
            case TShaderType::Geometry:
                renderer->destroyGeometryShader(static_cast<CGeometryShader*>(shader));
                return;
            case TShaderType::Compute:
                renderer->destroyComputeShader(static_cast<CComputeShader*>(shader));
                return;
            default:
                break;
            }
            ORVANE_RAISE(CInvalidOperationException, "Unknown shader type!");
        }

        // Follows the same protocol as loadShaderResource, but the result is a heap CString that
        // the create step deletes. A false return from readText leaves the result at zero.
        void loadShaderHeaderResource(CReferenced* source, std::uint32_t, void*, void*, std::uint64_t* result)
        {
            *result = 0;
            auto* location = dynamic_cast<CResourceLocation*>(source);
            CRefPtr<CStream> stream = location != nullptr ? location->openStream() : CRefPtr<CStream>();
            if (!stream)
            {
                return;
            }
            CString text;
            if (CShaderHeader::readText(stream.get(), text))
            {
                *result = reinterpret_cast<std::uint64_t>(new CString(text));
            }
        }

        // Unlike a shader, a header is built even when no manager exists, since it holds only text
        // and needs no renderer; it then simply has no manager set here.
        CManaged* createShaderHeaderResource(CReferenced*, std::uint32_t nameID, void*, void*, std::uint64_t result)
        {
            auto* text = reinterpret_cast<CString*>(result);
            if (text == nullptr)
            {
                return nullptr;
            }
            auto* header = new CShaderHeader(CNameTag::fromID(nameID), *text);
            delete text;
            if (CShaderManager* manager = CShaderManager::getGlobal())
            {
                header->setManager(manager);
            }
            return header;
        }

        void destroyShaderHeaderResource(CManaged* object, void*, void*)
        {
            delete object;
        }
    } // namespace

    CShaderManager::CShaderManager(C3DRenderer* renderer)
        : C3DRenderResource(renderer, CNameTag("CShaderManager"), CNameTag("CShaderManager"))
    {
        if (s_shaderManager == nullptr)
        {
            s_shaderManager = this;
        }
    }

    CShaderManager::~CShaderManager()
    {
        destroyAll();
        // Only the registered manager clears the slot; destroying a second one must not take the
        // first away from the callbacks.
        if (s_shaderManager == this)
        {
            s_shaderManager = nullptr;
        }
    }

    CShaderManager* CShaderManager::getGlobal()
    {
        return s_shaderManager;
    }

    // Looks a name up and returns the object only if it has type T and belongs to this manager. A
    // name held by another type or another manager gives null, the same as an unknown name. With
    // load set the lookup goes through findNamed, otherwise through findLoaded.
    template <typename T> CRefPtr<T> CShaderManager::_findOwned(CNameTag name, bool load)
    {
        CRefPtr<CNamed> found = load ? CNameManager::findNamed(name) : CNameManager::findLoaded(name);
        T* object = dynamic_cast<T*>(found.get());
        if (object == nullptr || object->getManager() != static_cast<CManager*>(this))
        {
            return CRefPtr<T>();
        }
        return CRefPtr<T>(object);
    }

    // Common path of the typed shader create methods. The name decides reuse: an existing shader
    // is returned without running create, and only its shader model is compared, not its source or
    // flags.
    template <typename T, typename F>
    CRefPtr<T> CShaderManager::_createShader(CNameTag name, TShaderModel model, F&& create)
    {
        if (CRefPtr<T> existing = _findOwned<T>(name, false))
        {
            if (existing->getShaderModel() != model)
            {
                ORVANE_RAISE(CInvalidOperationException, "A shader already exists with another SM level");
            }
            return existing;
        }
        CRefPtr<T> shader = create();
        if (shader)
        {
            shader->setManager(this);
        }
        m_renderer->updateLoadingScreen(C3DRenderer::LoadingScreenInterval);
        return shader;
    }

    CRefPtr<CVertexShader> CShaderManager::createVertexShader(const CString& path, TShaderModel model,
                                                              std::uint32_t flags)
    {
        // The path doubles as the shader's name, so asking again for a path that is still loaded
        // finds the first shader.
        const CNameTag name(path);
        // The lambda captures by reference, which holds because _createShader calls it before
        // returning and does not store it.
        return _createShader<CVertexShader>(
            name, model, [&] { return m_renderer->createVertexShaderFromFile(name, path, model, flags); });
    }

    CRefPtr<CPixelShader> CShaderManager::createPixelShader(const CString& path, TShaderModel model, std::uint32_t flags)
    {
        const CNameTag name(path);
        return _createShader<CPixelShader>(
            name, model, [&] { return m_renderer->createPixelShaderFromFile(name, path, model, flags); });
    }

    CRefPtr<CComputeShader> CShaderManager::createComputeShader(const CString& path, TShaderModel model,
                                                                std::uint32_t flags)
    {
        const CNameTag name(path);
        return _createShader<CComputeShader>(
            name, model, [&] { return m_renderer->createComputeShaderFromFile(name, path, model, flags); });
    }

    CRefPtr<CGeometryShader> CShaderManager::createGeometryShader(const CString& path, TShaderModel model,
                                                                  std::uint32_t flags)
    {
        const CNameTag name(path);
        return _createShader<CGeometryShader>(
            name, model, [&] { return m_renderer->createGeometryShaderFromFile(name, path, model, flags); });
    }

    // The source variants take a separate name because there is no path to use. Different texts
    // need different names, since a second source under a loaded name returns the first shader.
    CRefPtr<CVertexShader> CShaderManager::createVertexShaderFromSource(CNameTag name, const CString& source,
                                                                        TShaderModel model, std::uint32_t flags,
                                                                        CResourceLocation* location)
    {
        return _createShader<CVertexShader>(
            name, model, [&] { return m_renderer->createVertexShader(name, source, model, flags, location); });
    }

    CRefPtr<CPixelShader> CShaderManager::createPixelShaderFromSource(CNameTag name, const CString& source,
                                                                      TShaderModel model, std::uint32_t flags,
                                                                      CResourceLocation* location)
    {
        return _createShader<CPixelShader>(
            name, model, [&] { return m_renderer->createPixelShader(name, source, model, flags, location); });
    }

    CRefPtr<CComputeShader> CShaderManager::createComputeShaderFromSource(CNameTag name, const CString& source,
                                                                          TShaderModel model, std::uint32_t flags,
                                                                          CResourceLocation* location)
    {
        return _createShader<CComputeShader>(
            name, model, [&] { return m_renderer->createComputeShader(name, source, model, flags, location); });
    }

    CRefPtr<CGeometryShader> CShaderManager::createGeometryShaderFromSource(CNameTag name, const CString& source,
                                                                            TShaderModel model, std::uint32_t flags,
                                                                            CResourceLocation* location)
    {
        return _createShader<CGeometryShader>(
            name, model, [&] { return m_renderer->createGeometryShader(name, source, model, flags, location); });
    }

    // The blob carries the shader's kind, so the lookup accepts a CShader of any stage. On a hit
    // the blob is not used, and its model is not compared with the existing shader's.
    CRefPtr<CShader> CShaderManager::createShaderFromBlob(CNameTag name, CResourceLocation* location,
                                                          const SShaderBlob& blob)
    {
        if (CRefPtr<CShader> existing = _findOwned<CShader>(name, false))
        {
            return existing;
        }
        CRefPtr<CShader> shader = m_renderer->createShaderFromBlob(name, location, blob);
        if (shader)
        {
            shader->setManager(this);
        }
        return shader;
    }

    // Gets each requested stage first, reusing shaders already loaded, then combines them in
    // createTechnique. An empty path leaves its stage null, and null comes back when no stage was
    // created.
    CRefPtr<CShaderTechnique> CShaderManager::createTechniqueFromFiles(CNameTag name, const CString& vertexPath,
                                                                       const CString& pixelPath,
                                                                       const CString& geometryPath,
                                                                       TShaderModel model, std::uint32_t flags)
    {
        CRefPtr<CVertexShader> vertex;
        CRefPtr<CPixelShader> pixel;
        CRefPtr<CGeometryShader> geometry;
        if (isPresent(vertexPath))
        {
            vertex = createVertexShader(vertexPath, model, flags);
        }
        if (isPresent(pixelPath))
        {
            pixel = createPixelShader(pixelPath, model, flags);
        }
        if (isPresent(geometryPath))
        {
            geometry = createGeometryShader(geometryPath, model, flags);
        }
        if (!vertex && !pixel && !geometry)
        {
            return CRefPtr<CShaderTechnique>();
        }
        return createTechnique(name, vertex.get(), pixel.get(), geometry.get());
    }

    CRefPtr<CShaderTechnique> CShaderManager::createTechniqueFromFiles(CNameTag name, const CString& vertexPath,
                                                                       const CString& pixelPath, TShaderModel model,
                                                                       std::uint32_t flags)
    {
        return createTechniqueFromFiles(name, vertexPath, pixelPath, CString(), model, flags);
    }

    // Returns the technique already loaded under the name if it uses the very same shader objects,
    // and asks the renderer for one if the name is free. A vertex or a pixel shader is required; a
    // geometry shader alone is not enough.
    CRefPtr<CShaderTechnique> CShaderManager::createTechnique(CNameTag name, CVertexShader* vertex, CPixelShader* pixel,
                                                              CGeometryShader* geometry)
    {
        if (vertex == nullptr && pixel == nullptr)
        {
            ORVANE_RAISE(CInvalidArgumentException, "Cannot create an empty technique");
        }
        if (CRefPtr<CShaderTechnique> existing = _findOwned<CShaderTechnique>(name, false))
        {
            // Pointers are compared, not shader contents. This works because the create methods
            // return the same object for the same loaded shader name.
            if (existing->getVertexShader() == vertex && existing->getPixelShader() == pixel &&
                existing->getGeometryShader() == geometry)
            {
                return existing;
            }
            logPrint("Technique '%s' badly referenced\n", existing->getName().getString().getBuffer());
            logPrint("  Vertex shader: %s expected, %s found\n", shaderName(vertex),
                     shaderName(existing->getVertexShader()));
            logPrint("  Pixel shader: %s expected, %s found\n", shaderName(pixel), shaderName(existing->getPixelShader()));
            logPrint("  Geometry shader: %s expected, %s found\n", shaderName(geometry),
                     shaderName(existing->getGeometryShader()));
            ORVANE_RAISE(CInvalidArgumentException, "Technique with same name but different shaders already exists");
        }
        CRefPtr<CShaderTechnique> technique = m_renderer->createShaderTechnique(name, vertex, pixel, geometry);
        if (technique)
        {
            technique->setManager(this);
        }
        m_renderer->updateLoadingScreen(C3DRenderer::LoadingScreenInterval);
        return technique;
    }

    // Builds a technique from text in memory and derives the shader names from its own. The name
    // 'ui.sky.fx' splits at the last dot into 'ui.sky' and 'fx', which gives 'ui.sky_vs.fx' and
    // 'ui.sky_ps.fx'. A name without a dot raises before anything is created.
    CRefPtr<CShaderTechnique> CShaderManager::createTechniqueFromSource(CNameTag name, const CString& vertexSource,
                                                                        const CString& pixelSource, TShaderModel model,
                                                                        std::uint32_t flags)
    {
        const char* text = name.getString().getBuffer();
        const std::string full(text != nullptr ? text : "");
        const std::size_t dot = full.rfind('.');
        if (dot == std::string::npos)
        {
            ORVANE_RAISE(CInvalidArgumentException, "Cannot local extension type");
        }
        const std::string base = full.substr(0, dot);
        const std::string extension = full.substr(dot + 1);
        CRefPtr<CVertexShader> vertex;
        CRefPtr<CPixelShader> pixel;
        if (isPresent(vertexSource))
        {
            // The suffix gives each stage a name of its own, as shaders and techniques are looked
            // up through the same name manager.
            vertex = createVertexShaderFromSource(CNameTag((base + "_vs." + extension).c_str()), vertexSource, model,
                                                  flags, nullptr);
        }
        if (isPresent(pixelSource))
        {
            pixel = createPixelShaderFromSource(CNameTag((base + "_ps." + extension).c_str()), pixelSource, model,
                                                flags, nullptr);
        }
        if (!vertex && !pixel)
        {
            return CRefPtr<CShaderTechnique>();
        }
        return createTechnique(name, vertex.get(), pixel.get(), nullptr);
    }

    namespace
    {
        // Equal lengths are checked first so that memcmp stays inside both buffers, and two empty
        // strings match without their buffers being touched.
        bool sameText(const CString& a, const CString& b)
        {
            return a.getLength() == b.getLength() &&
                   (a.getLength() == 0 || std::memcmp(a.getBuffer(), b.getBuffer(), a.getLength()) == 0);
        }

        // Decides whether an existing buffer can stand in for a requested one. Name, byte size and
        // constant count must agree first, which also keeps the loop index valid for both lists;
        // then constant i must match constant i in name, element count, type, data size and
        // structure flag. The same constants in another order do not match, and their values are
        // not compared.
        bool sameLayout(const CShaderConstantBuffer& buffer, const CString& name, std::uint32_t byteSize,
                        CShaderConstant** constants, std::uint32_t count)
        {
            if (!sameText(buffer.getName(), name) || buffer.getByteSize() != byteSize ||
                buffer.getConstantCount() != count)
            {
                return false;
            }
            for (std::uint32_t i = 0; i < count; ++i)
            {
                const CShaderConstant* mine = buffer.getConstant(i);
                const CShaderConstant* theirs = constants[i];
                if (!sameText(mine->getName(), theirs->getName()) || mine->getCount() != theirs->getCount() ||
                    mine->getType() != theirs->getType() || mine->getDataSize() != theirs->getDataSize() ||
                    mine->isStruct() != theirs->isStruct())
                {
                    return false;
                }
            }
            return true;
        }
    } // namespace

    // Finds or makes a constant buffer. With share set, the first listed buffer with the same
    // layout is returned, so its users work on one set of values; without share, or without a
    // match, the renderer is asked for a new one.
    CRefPtr<CShaderConstantBuffer> CShaderManager::createConstantBuffer(const CString& name, std::uint8_t* block,
                                                                        std::uint32_t byteSize,
                                                                        CShaderConstant** constants,
                                                                        std::uint32_t count, bool& reused, bool share)
    {
        reused = false;
        if (share)
        {
            for (unsigned int i = 0; i < m_constantBuffers.getSize(); ++i)
            {
                CShaderConstantBuffer* buffer = m_constantBuffers[i];
                if (buffer != nullptr && sameLayout(*buffer, name, byteSize, constants, count))
                {
                    // Tells the caller that block and constants were only compared here and not
                    // passed to a new buffer.
                    reused = true;
                    return CRefPtr<CShaderConstantBuffer>(buffer);
                }
            }
        }
        CRefPtr<CShaderConstantBuffer> buffer =
            CRefPtr<CShaderConstantBuffer>::adopt(m_renderer->createShaderConstantBuffer(name, block, byteSize, constants, count));
        if (buffer)
        {
            buffer->setManager(this);
        }
        return buffer;
    }

    // The find methods pass true for load and so search through findNamed, unlike the create
    // methods. They give null when the name holds another shader type or belongs to another
    // manager.
    CRefPtr<CVertexShader> CShaderManager::findVertexShader(CNameTag name)
    {
        return _findOwned<CVertexShader>(name, true);
    }

    CRefPtr<CPixelShader> CShaderManager::findPixelShader(CNameTag name)
    {
        return _findOwned<CPixelShader>(name, true);
    }

    CRefPtr<CComputeShader> CShaderManager::findComputeShader(CNameTag name)
    {
        return _findOwned<CComputeShader>(name, true);
    }

    CRefPtr<CGeometryShader> CShaderManager::findGeometryShader(CNameTag name)
    {
        return _findOwned<CGeometryShader>(name, true);
    }

    // Walks the techniques and rebuilds those with a shader file that reads as changed; the
    // elapsed time is not used.
    void CShaderManager::update(float)
    {
        if (!m_reloadEnabled)
        {
            return;
        }
        for (std::uint64_t i = 0; i < m_techniques.getSize(); ++i)
        {
            CShaderTechnique* technique = m_techniques[i];
            if (technique == nullptr)
            {
                continue;
            }
            // There is one entry for each of the three stages, so changedCount cannot pass 3. If
            // the vertex and geometry files changed, entries 0 and 1 are filled and the count is
            // 2.
            CResourceLocation* changed[3] = {};
            std::uint32_t changedCount = 0;
            CShader* shaders[] = {technique->getVertexShader(), technique->getPixelShader(),
                                  technique->getGeometryShader()};
            for (CShader* shader : shaders)
            {
                CResourceLocation* location = shader != nullptr ? shader->getLocation() : nullptr;
                if (location != nullptr && location->hasChanged())
                {
                    changed[changedCount++] = location;
                }
            }
            if (changedCount == 0)
            {
                continue;
            }
            // The snapshots follow the rebuild: a shader reloads its file only while the file still
            // reads as changed, so snapshotting first would recompile the old text.
            technique->rebuild();
            for (std::uint32_t k = 0; k < changedCount; ++k)
            {
                changed[k]->snapshot();
            }
        }
    }

    // Connects the callbacks above to the name manager. The four shader types share one set
    // because the callbacks tell the stages apart themselves, by the blob when creating and by
    // getType when destroying.
    void CShaderManager::registerResourceTypes()
    {
        SNamedTypeCallbacks shaders;
        shaders.load = &loadShaderResource;
        shaders.reload = &reloadShaderResource;
        shaders.create = &createShaderResource;
        shaders.destroy = &destroyShaderResource;
        // Creating a shader goes through the renderer, so the flag is set here; a header is only
        // text and leaves it false.
        shaders.finishOnRenderThread = true;
        for (const char* type : {CVertexShader::ResourceType, CPixelShader::ResourceType, CComputeShader::ResourceType,
                                 CGeometryShader::ResourceType})
        {
            CNameManager::registerTypeManager(CNameTag(type), shaders, nullptr);
        }

        SNamedTypeCallbacks headers;
        headers.load = &loadShaderHeaderResource;
        headers.create = &createShaderHeaderResource;
        headers.destroy = &destroyShaderHeaderResource;
        headers.finishOnRenderThread = false;
        CNameManager::registerTypeManager(CNameTag(CShaderHeader::ResourceType), headers, nullptr);
    }

    // Stores a technique or constant buffer and returns its slot. Other objects, such as shaders
    // and headers, are not listed and get 0, which is also the slot of the first technique, so the
    // result alone does not show whether an object is listed.
    std::uint32_t CShaderManager::add(CManaged* object)
    {
        if (auto* technique = dynamic_cast<CShaderTechnique*>(object))
        {
            for (std::uint64_t i = 0; i < m_techniques.getSize(); ++i)
            {
                // Filling a hole first keeps the array from growing. With techniques in slots 0
                // and 2 and null in 1, the next one goes into 1.
                if (m_techniques[i] == nullptr)
                {
                    m_techniques[i] = technique;
                    return static_cast<std::uint32_t>(i);
                }
            }
            return m_techniques.add(technique);
        }
        if (auto* buffer = dynamic_cast<CShaderConstantBuffer*>(object))
        {
            return m_constantBuffers.add(buffer);
        }
        return 0;
    }

    void CShaderManager::remove(CManaged* object)
    {
        if (dynamic_cast<CShaderConstantBuffer*>(object) != nullptr)
        {
            const std::uint32_t id = object->getManagedID();
            // The managed ID serves as the pool index, so it must still be the one add returned.
            // The slot is set to null before it is freed, because the loops over the pool take
            // null to mean unused.
            m_constantBuffers.set(id, nullptr);
            m_constantBuffers.free(id);
            return;
        }
        if (auto* technique = dynamic_cast<CShaderTechnique*>(object))
        {
            for (std::uint64_t i = 0; i < m_techniques.getSize(); ++i)
            {
                if (m_techniques[i] == technique)
                {
                    // The slot is blanked rather than removed, so later techniques keep the
                    // indexes that add returned for them; update skips the hole.
                    m_techniques[i] = nullptr;
                    return;
                }
            }
        }
    }

    // Destroys an object by its kind: shaders, techniques and constant buffers go back to the
    // renderer, and headers are deleted here. Whatever matches no branch, including a shader of
    // type Source, ends in the exception.
    void CShaderManager::destroyObject(CManaged* object)
    {
        if (auto* shader = dynamic_cast<CShader*>(object))
        {
            switch (shader->getType())
            {
            case TShaderType::Vertex:
                m_renderer->destroyVertexShader(static_cast<CVertexShader*>(shader));
                return;
            case TShaderType::Pixel:
                m_renderer->destroyPixelShader(static_cast<CPixelShader*>(shader));
                return;
            case TShaderType::Geometry:
                m_renderer->destroyGeometryShader(static_cast<CGeometryShader*>(shader));
                return;
            case TShaderType::Compute:
                m_renderer->destroyComputeShader(static_cast<CComputeShader*>(shader));
                return;
            default:
                break;
            }
        }
        else if (auto* technique = dynamic_cast<CShaderTechnique*>(object))
        {
            m_renderer->destroyShaderTechnique(technique);
            return;
        }
        else if (auto* buffer = dynamic_cast<CShaderConstantBuffer*>(object))
        {
            m_renderer->destroyShaderConstantBuffer(buffer);
            return;
        }
        else if (dynamic_cast<CShaderHeader*>(object) != nullptr)
        {
            delete object;
            return;
        }
        ORVANE_RAISE(CInvalidOperationException, "Could not determine type of shader resource");
    }

    // Destroys the constant buffers still in the pool and then empties both lists. Techniques are
    // only dropped from their list here, not destroyed.
    void CShaderManager::destroyAll()
    {
        for (unsigned int i = 0; i < m_constantBuffers.getSize(); ++i)
        {
            if (CShaderConstantBuffer* buffer = m_constantBuffers[i])
            {
                // The slot is cleared first, so the pool does not hold a pointer to a buffer that
                // is already destroyed.
                m_constantBuffers.set(i, nullptr);
                m_renderer->destroyShaderConstantBuffer(buffer);
            }
        }
        m_constantBuffers = CPool<CShaderConstantBuffer*>();
        m_techniques.clear();
    }
} // namespace Orvane::Engine
