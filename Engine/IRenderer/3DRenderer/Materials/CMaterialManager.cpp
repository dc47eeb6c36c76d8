/*
 * Creates the parts of material graphs, keeps track of the live ones and connects compiled
 * materials to loading by name. Compilers, nodes, targets, compiled targets and links sit in
 * separate pools of raw pointers; add picks the pool by dynamic type, and remove finds the slot
 * again through the object's id. Materials and instances are not pooled but looked up through
 * CNameManager, whose callbacks read them from a resource stream. On destruction the manager runs
 * the objects' destroy hooks first and then detaches whatever is still alive. One manager at a
 * time is published as the current one.
 */
#include "IRenderer/3DRenderer/Materials/CMaterialManager.h"

#include "IRenderer/3DRenderer/C3DRenderer.h"
#include "IRenderer/3DRenderer/Materials/CCompiledMaterial.h"
#include "IRenderer/3DRenderer/Materials/CCompiledMaterialInstance.h"
#include "IRenderer/3DRenderer/Materials/CCompiledMaterialTarget.h"
#include "IRenderer/3DRenderer/Materials/CMaterialCompiler.h"
#include "IRenderer/3DRenderer/Materials/CMaterialNode.h"
#include "IRenderer/3DRenderer/Materials/CMaterialNodeLink.h"
#include "IRenderer/3DRenderer/Materials/CMaterialTarget.h"
#include "IRenderer/3DRenderer/Materials/Nodes/CMaterialNodeBasicMath.h"
#include "IRenderer/3DRenderer/Materials/Nodes/CMaterialNodeConstants.h"
#include "IRenderer/3DRenderer/Materials/Nodes/CMaterialNodeDerivatives.h"
#include "IRenderer/3DRenderer/Materials/Nodes/CMaterialNodeInlineCode.h"
#include "IRenderer/3DRenderer/Materials/Nodes/CMaterialNodeNoises.h"
#include "IRenderer/3DRenderer/Materials/Nodes/CMaterialNodeParameters.h"
#include "IRenderer/3DRenderer/Materials/Nodes/CMaterialNodeSampleTexture2D.h"
#include "IRenderer/3DRenderer/Materials/Nodes/CMaterialNodeTexCoord.h"
#include "IRenderer/3DRenderer/Materials/Nodes/CMaterialNodeVector.h"
#include "IRenderer/3DRenderer/Materials/Types/CAmbientMaterial.h"
#include "IRenderer/3DRenderer/Materials/Types/CAmbientMaterialCompiler.h"
#include "IRenderer/3DRenderer/Materials/Types/CFluidMaterial.h"
#include "IRenderer/3DRenderer/Materials/Types/CParticleMaterial.h"
#include "IRenderer/3DRenderer/Materials/Types/CStandardMaterial.h"
#include "IRenderer/3DRenderer/Materials/Types/CStandardMaterialCompiler.h"

#include "IKernel/Debugging/CException.h"
#include "IKernel/Debugging/CLog.h"
#include "IKernel/Patterns/CNameManager.h"
#include "IKernel/Resources/CResourceLocation.h"
#include "IKernel/Resources/CStream.h"

#include <atomic>

namespace Orvane::Engine
{
    namespace
    {
        // Holds no reference. The constructor and destructor change it by compare-and-exchange
        // only, so a manager never overwrites or clears another's entry.
        std::atomic<CMaterialManager*> s_currentMaterialManager{nullptr};

        // Reading happens in the create step, on the render thread.
        void prepareMaterialResource(CReferenced*, std::uint32_t, void*, void*, std::uint64_t* result)
        {
            *result = 0;
        }

        // Reads the object of a resource entry from its location's stream; a damaged record is logged
        // and gives no object.
        template <typename TRead> CManaged* createMaterialObjectFromLocation(CReferenced* source, std::uint32_t name, TRead read)
        {
            // A null source or one of another type leaves the stream empty, and the load ends
            // without an object and without a log line.
            auto* location = dynamic_cast<CResourceLocation*>(source);
            CRefPtr<CStream> stream = location != nullptr ? location->openStream() : CRefPtr<CStream>();
            if (!stream)
            {
                return nullptr;
            }
            try
            {
                // detach gives up the smart pointer's hold, so the object outlives the temporary
                // and its reference passes to the caller. A null result from read is passed on as
                // null.
                return read(*stream, CNameTag::fromID(name)).detach();
            }
            catch (const CException& e)
            {
                // Only CException is handled here; an exception of another type passes through to
                // the caller.
                logPrint("Warning: Could not read '%s': %s", CNameTag::fromID(name).getString().getBuffer(),
                         e.getMessage().getBuffer());
                return nullptr;
            }
        }

        CManaged* createMaterialResource(CReferenced* source, std::uint32_t name, void*, void*, std::uint64_t)
        {
            return createMaterialObjectFromLocation(source, name, [](CStream& stream, CNameTag tag) {
                // The callback gets no manager to ask for a renderer, so the global one is used.
                return CCompiledMaterial::read(stream, tag, C3DRenderer::getGlobal());
            });
        }

        CManaged* createMaterialInstanceResource(CReferenced* source, std::uint32_t name, void*, void*, std::uint64_t)
        {
            return createMaterialObjectFromLocation(source, name, [](CStream& stream, CNameTag tag) { return loadMaterialInstance(tag, stream); });
        }

        void destroyMaterialResource(CManaged* object, void*, void*)
        {
            // Deleting null does nothing, so an entry whose create step gave no object needs no
            // test here.
            delete object;
        }
    }

    // The first manager becomes the current one. If another already holds that place the exchange
    // fails and the new manager works without being current.
    CMaterialManager::CMaterialManager(CNameTag name, C3DRenderer* renderer)
        : CNamed(name, CNameTag("MaterialManager")), m_renderer(renderer)
    {
        CMaterialManager* expected = nullptr;
        s_currentMaterialManager.compare_exchange_strong(expected, this);
    }

    // The order matters. The current pointer is cleared first so that getCurrent no longer hands
    // out this manager while hooks run. Releasing comes next, and the objects still pooled because
    // someone else holds them then lose their manager pointer, which would otherwise dangle.
    CMaterialManager::~CMaterialManager()
    {
        CMaterialManager* expected = this;
        // Succeeds only if this manager is the current one. With A created before B, destroying B
        // leaves A current, while destroying A leaves none, as B is not promoted.
        s_currentMaterialManager.compare_exchange_strong(expected, nullptr);
        releaseAll();
        _detach(m_compilers);
        _detach(m_targets);
        _detach(m_nodes);
        _detach(m_compiledTargets);
        _detach(m_links);
    }

    // Returns null before the first manager exists and after the current one is gone. The caller
    // gets a plain pointer and must not keep it beyond the manager's life.
    CMaterialManager* CMaterialManager::getCurrent()
    {
        return s_currentMaterialManager.load();
    }

    void CMaterialManager::update(float) {}

    // Tries the types in turn and stores the object in the first pool that fits. The returned id
    // is the slot in that pool, so ids are unique within one pool only. No reference is taken.
    // Null fails all the casts and raises the exception, just as an unknown type does.
    std::uint32_t CMaterialManager::add(CManaged* object)
    {
        if (CCompiledMaterialTarget* compiled = dynamic_cast<CCompiledMaterialTarget*>(object))
        {
            return m_compiledTargets.add(compiled);
        }
        if (CMaterialCompiler* compiler = dynamic_cast<CMaterialCompiler*>(object))
        {
            return m_compilers.add(compiler);
        }
        if (CMaterialNode* node = dynamic_cast<CMaterialNode*>(object))
        {
            return m_nodes.add(node);
        }
        if (CMaterialTarget* target = dynamic_cast<CMaterialTarget*>(object))
        {
            return m_targets.add(target);
        }
        if (CMaterialNodeLink* link = dynamic_cast<CMaterialNodeLink*>(object))
        {
            return m_links.add(link);
        }
        ORVANE_RAISE(CInvalidArgumentException, "The material type cannot be recognized by the manager\n");
    }

    // Frees a slot only if it really holds this object. Null arrives here whenever remove tried a
    // pool of the wrong type, and the size test has to come before the index.
    template <typename T> bool CMaterialManager::_free(CPool<T*>& pool, T* object, std::uint32_t id)
    {
        if (object == nullptr || id >= pool.getSize() || pool[id] != object)
        {
            return false;
        }
        // Cleared before it is freed, so that loops over the pool skip the slot instead of meeting
        // a stale pointer.
        pool.set(id, nullptr);
        pool.free(id);
        return true;
    }

    // The object must not be null, as its id is read at once. Ids repeat between pools, so a node
    // and a link may both have id 3; the cast and the slot comparison in _free keep the wrong one
    // from being freed. An object found in no pool is silently ignored.
    void CMaterialManager::remove(CManaged* object)
    {
        const std::uint32_t id = object->getManagedID();
        if (_free(m_compiledTargets, dynamic_cast<CCompiledMaterialTarget*>(object), id))
        {
            return;
        }
        if (_free(m_compilers, dynamic_cast<CMaterialCompiler*>(object), id))
        {
            return;
        }
        if (_free(m_nodes, dynamic_cast<CMaterialNode*>(object), id))
        {
            return;
        }
        if (_free(m_targets, dynamic_cast<CMaterialTarget*>(object), id))
        {
            return;
        }
        _free(m_links, dynamic_cast<CMaterialNodeLink*>(object), id);
    }

    // Runs the destroy hook of the objects in one pool. Objects that others still reference
    // survive this and stay in the pool.
    template <typename T> void CMaterialManager::_release(CPool<T*>& pool)
    {
        // The pool may shrink and entries may clear while hooks run: re-read both every step.
        for (std::uint32_t i = 0; i < pool.getSize(); ++i)
        {
            T* object = pool[i];
            if (object == nullptr)
            {
                continue;
            }
            // The extra reference keeps the object alive while its hook drops other references to
            // it. Without it the object could be deleted inside its own _onDestroy; now the
            // release below may be the one that ends it.
            object->addRef();
            object->_onDestroy();
            object->release();
        }
    }

    // Takes the manager away from what remains in the pool without releasing it, since the pool
    // owns no reference to give back.
    template <typename T> void CMaterialManager::_detach(CPool<T*>& pool)
    {
        for (std::uint32_t i = 0; i < pool.getSize(); ++i)
        {
            if (T* object = pool[i])
            {
                object->setManager(nullptr);
            }
        }
    }

    // Links go before the nodes and targets, and compiled targets come last. The pools themselves
    // stay usable afterwards, so this can run outside the destructor too.
    void CMaterialManager::releaseAll()
    {
        _release(m_links);
        _release(m_compilers);
        _release(m_nodes);
        _release(m_targets);
        _release(m_compiledTargets);
    }

    // A name that belongs to an object of another type gives null, the same as an unknown name.
    // The result takes its own reference, as found drops its hold on return.
    CRefPtr<CCompiledMaterial> CMaterialManager::findCompiledMaterial(CNameTag name)
    {
        CRefPtr<CNamed> found = CNameManager::findNamed(name);
        return CRefPtr<CCompiledMaterial>(dynamic_cast<CCompiledMaterial*>(found.get()));
    }

    // Accepts the name of an instance or of a material; for a material its default instance is
    // returned. Callers can therefore use either kind of name, and get null for anything else.
    CRefPtr<CCompiledMaterialInstance> CMaterialManager::findMaterialInstance(CNameTag name)
    {
        CRefPtr<CNamed> found = CNameManager::findNamed(name);
        if (auto* instance = dynamic_cast<CCompiledMaterialInstance*>(found.get()))
        {
            return CRefPtr<CCompiledMaterialInstance>(instance);
        }
        if (auto* material = dynamic_cast<CCompiledMaterial*>(found.get()))
        {
            return material->getDefaultInstance();
        }
        return CRefPtr<CCompiledMaterialInstance>();
    }

    // The new object's first reference is adopted, not added to, so the returned pointer is its
    // only owner as far as this function goes. Unlike the lookup above it does not check whether
    // the name is taken.
    CRefPtr<CCompiledMaterialInstance> CMaterialManager::createMaterialInstance(CNameTag name, CCompiledMaterial* material)
    {
        return CRefPtr<CCompiledMaterialInstance>::adopt(new CCompiledMaterialInstance(name, material));
    }

    // Connects both resource types to the name manager. The callbacks are plain functions
    // registered without user data, so they do not depend on this manager staying alive.
    void CMaterialManager::registerResourceTypes()
    {
        SNamedTypeCallbacks materials;
        materials.load = &prepareMaterialResource;
        materials.create = &createMaterialResource;
        materials.destroy = &destroyMaterialResource;
        // Reading a material involves the renderer, so the create step is asked to finish on the
        // render thread.
        materials.finishOnRenderThread = true;
        CNameManager::registerTypeManager(CNameTag(CCompiledMaterial::ResourceType), materials, nullptr);

        // Instances copy the material callbacks and replace only the create step; a later change
        // to the shared ones affects both types.
        SNamedTypeCallbacks instances = materials;
        instances.create = &createMaterialInstanceResource;
        CNameManager::registerTypeManager(CNameTag(CCompiledMaterialInstance::ResourceType), instances, nullptr);
    }

    // Scans the live nodes for another parameter with this name. The asking node is left out so
    // that its own name does not count as a clash. Cleared slots are null, and the cast turns them
    // into a null that the test skips.
    bool CMaterialManager::_isParameterNameUsed(const char* name, const CMaterialNodeParameter* asking) const
    {
        for (std::uint32_t i = 0; i < m_nodes.getSize(); ++i)
        {
            const CMaterialNodeParameter* parameter = dynamic_cast<const CMaterialNodeParameter*>(m_nodes[i]);
            if (parameter != nullptr && parameter != asking && parameter->m_name == name)
            {
                return true;
            }
        }
        return false;
    }

    // Accepts any node, so the caller need not know the type; nodes that are not parameters are
    // left unchanged.
    void CMaterialManager::_nameIfParameter(CMaterialNode* node)
    {
        if (CMaterialNodeParameter* parameter = dynamic_cast<CMaterialNodeParameter*>(node))
        {
            parameter->makeUniqueName();
        }
    }

    // Materials are created unnamed with this manager's renderer. They are not given a manager
    // here, unlike compilers and targets.
    CRefPtr<CStandardMaterial> CMaterialManager::createStandardMaterial()
    {
        return CRefPtr<CStandardMaterial>::adopt(new CStandardMaterial(CNameTag(), m_renderer));
    }

    CRefPtr<CFluidMaterial> CMaterialManager::createFluidMaterial()
    {
        return CRefPtr<CFluidMaterial>::adopt(new CFluidMaterial(CNameTag(), m_renderer));
    }

    CRefPtr<CAmbientMaterial> CMaterialManager::createAmbientMaterial()
    {
        return CRefPtr<CAmbientMaterial>::adopt(new CAmbientMaterial(CNameTag(), m_renderer));
    }

    // Shares an already loaded material when a name is given. If the name belongs to a loaded
    // object of another type the result is null and nothing is created. An unnamed request gives a
    // new material on each call.
    CRefPtr<CParticleMaterial> CMaterialManager::createParticleMaterial(CNameTag name)
    {
        if (!name.isEmptyOrUnnamed())
        {
            CRefPtr<CNamed> found = CNameManager::findLoaded(name);
            if (found)
            {
                return CRefPtr<CParticleMaterial>(dynamic_cast<CParticleMaterial*>(found.get()));
            }
        }
        return CRefPtr<CParticleMaterial>::adopt(new CParticleMaterial(name, m_renderer));
    }

    // Appends a hexadecimal counter to the prefix. The counter is shared by all managers and
    // prefixes, so a standard compiler followed by an ambient one gets suffixes 0 and 1, and a
    // count of 25 prints as 19. The atomic increment keeps two threads from drawing the same
    // number.
    CNameTag CMaterialManager::compilerName(const char* prefix)
    {
        static std::atomic<std::uint32_t> s_compilerCounter{0};
        CString name;
        name.format("%s%x", prefix, static_cast<unsigned int>(s_compilerCounter.fetch_add(1)));
        return CNameTag(name);
    }

    CRefPtr<CStandardMaterialCompiler> CMaterialManager::createStandardMaterialCompiler()
    {
        CRefPtr<CStandardMaterialCompiler> compiler = CRefPtr<CStandardMaterialCompiler>::adopt(
            new CStandardMaterialCompiler(m_renderer, compilerName("StdMaterialCompiler_"), nullptr));
        // Set after adopt, so the compiler is already owned by a smart pointer when the manager is
        // attached.
        compiler->setManager(this);
        return compiler;
    }

    CRefPtr<CAmbientMaterialCompiler> CMaterialManager::createAmbientMaterialCompiler()
    {
        CRefPtr<CAmbientMaterialCompiler> compiler = CRefPtr<CAmbientMaterialCompiler>::adopt(
            new CAmbientMaterialCompiler(m_renderer, compilerName("AmbientMaterialCompiler_"), nullptr));
        compiler->setManager(this);
        return compiler;
    }

    CRefPtr<CMaterialTarget> CMaterialManager::createStandardMaterialTarget(std::uint32_t shaderModel)
    {
        CRefPtr<CMaterialTarget> target = CRefPtr<CMaterialTarget>::adopt(new CStandardMaterialTarget(shaderModel));
        target->setManager(this);
        return target;
    }

    CRefPtr<CMaterialTarget> CMaterialManager::createFluidMaterialTarget(std::uint32_t shaderModel)
    {
        CRefPtr<CMaterialTarget> target = CRefPtr<CMaterialTarget>::adopt(new CFluidMaterialTarget(shaderModel));
        target->setManager(this);
        return target;
    }

    // Keeps the derived pointer beside the smart pointer because declareAmbientInput is called on
    // the ambient type. The input is declared before the manager is attached.
    CRefPtr<CMaterialTarget> CMaterialManager::createAmbientMaterialTarget(std::uint32_t shaderModel)
    {
        CAmbientMaterialTarget* ambient = new CAmbientMaterialTarget(shaderModel);
        CRefPtr<CMaterialTarget> target = CRefPtr<CMaterialTarget>::adopt(ambient);
        ambient->declareAmbientInput();
        target->setManager(this);
        return target;
    }

    // The node factories from here on share one pattern: a new node goes through _registerNode
    // together with this manager, and the result is returned as it comes. Addition and
    // multiplication use the same class and differ only in the number given to the constructor, 1
    // here and 2 below.
    CRefPtr<CMaterialNodeBinaryBasicMath> CMaterialManager::createAddNode()
    {
        return _registerNode(this, new CMaterialNodeBinaryBasicMath(1));
    }

    CRefPtr<CMaterialNodeBinaryBasicMath> CMaterialManager::createMulNode()
    {
        return _registerNode(this, new CMaterialNodeBinaryBasicMath(2));
    }

    CRefPtr<CMaterialNodeVector> CMaterialManager::createVectorNode()
    {
        return _registerNode(this, new CMaterialNodeVector(37));
    }

    CRefPtr<CMaterialNodeConstantFloat> CMaterialManager::createConstantFloatNode()
    {
        return _registerNode(this, new CMaterialNodeConstantFloat());
    }

    CRefPtr<CMaterialNodeConstantVector4DF> CMaterialManager::createConstantVector4Node()
    {
        return _registerNode(this, new CMaterialNodeConstantVector4DF());
    }

    CRefPtr<CMaterialNodeTexCoord> CMaterialManager::createTexCoordNode()
    {
        return _registerNode(this, new CMaterialNodeTexCoord());
    }

    CRefPtr<CMaterialNodeSampleTexture2D> CMaterialManager::createSampleTexture2DNode()
    {
        return _registerNode(this, new CMaterialNodeSampleTexture2D());
    }

    CRefPtr<CMaterialNodeUserVectorParameter> CMaterialManager::createUserVectorParameterNode()
    {
        return _registerNode(this, new CMaterialNodeUserVectorParameter());
    }

    CRefPtr<CMaterialNodeTexture2DParameter> CMaterialManager::createTexture2DParameterNode()
    {
        return _registerNode(this, new CMaterialNodeTexture2DParameter());
    }

    CRefPtr<CMaterialNodeVariableVectorParameter> CMaterialManager::createVariableVectorParameterNode()
    {
        return _registerNode(this, new CMaterialNodeVariableVectorParameter());
    }

    // The noise nodes are built without arguments, so they start from the defaults of their
    // classes.
    CRefPtr<CMaterialNodeFbm> CMaterialManager::createFbmNode()
    {
        return _registerNode(this, new CMaterialNodeFbm());
    }

    CRefPtr<CMaterialNodeRidgedFbm> CMaterialManager::createRidgedFbmNode()
    {
        return _registerNode(this, new CMaterialNodeRidgedFbm());
    }

    CRefPtr<CMaterialNodeMultifractal> CMaterialManager::createMultifractalNode()
    {
        return _registerNode(this, new CMaterialNodeMultifractal());
    }

    CRefPtr<CMaterialNodeRidgedMultifractal> CMaterialManager::createRidgedMultifractalNode()
    {
        return _registerNode(this, new CMaterialNodeRidgedMultifractal());
    }

    CRefPtr<CMaterialNodeCellNoise> CMaterialManager::createCellNoiseNode()
    {
        return _registerNode(this, new CMaterialNodeCellNoise());
    }

    CRefPtr<CMaterialNodeCraterNoise> CMaterialManager::createCraterNoiseNode()
    {
        return _registerNode(this, new CMaterialNodeCraterNoise());
    }

    // The two derivative nodes are separate classes, unlike addition and multiplication, which
    // share one.
    CRefPtr<CMaterialNodeDDX> CMaterialManager::createDDXNode()
    {
        return _registerNode(this, new CMaterialNodeDDX());
    }

    CRefPtr<CMaterialNodeDDY> CMaterialManager::createDDYNode()
    {
        return _registerNode(this, new CMaterialNodeDDY());
    }

    // Nothing is set on the node here; whatever code it should carry has to be supplied by the
    // caller afterwards.
    CRefPtr<CMaterialNodeInlineCode> CMaterialManager::createInlineCodeNode()
    {
        return _registerNode(this, new CMaterialNodeInlineCode());
    }
} // namespace Orvane::Engine
