#pragma once

#include "IKernel/Maths/3D/SVec3DD.h"
#include "IKernel/Maths/3D/SVec3DF.h"
#include "IKernel/Patterns/CRefPtr.h"
#include "IKernel/Types/CArray.h"
#include "IKernel/Types/CString.h"
#include "ISceneGraph/Nodes/CSceneResource.h"

#include <cstdint>
#include <map>
#include <memory>
#include <unordered_map>
#include <utility>
#include <vector>

namespace Orvane::Engine
{
    class CApplication;
    class CCollisionMesh;
    class CComponent;
    class CLight;
    class CMaterialNode;
    class CObject;
    class CPlanet;
    class CPhysicsMaterial;
    class CSceneNode;
    class CStaticMesh;
    class CThrusterComponentModel;
    class CTransformNode;
    class CXML;
    class CXMLNode;

    // What loading a whole actor gives: its one root node.
    struct SLoadedActor
    {
        CRefPtr<CTransformNode> m_rootNode;
    };

    // Reads actor and scene descriptions into trees of scene nodes with their components, in the
    // application's scene. Element and parameter names compare without regard to case. A node is
    // built in a fixed order: made, attached to its parent, placed, then its children, then its
    // components. Linked files and thruster models are read once and kept while the loader lives.
    // Main thread only. Every operation is virtual, so derived managers may take over any step.
    class CActorLoader : public CSceneResource
    {
    public:
        explicit CActorLoader(CApplication* application);
        ~CActorLoader() override;
        CActorLoader(const CActorLoader&) = delete;
        CActorLoader& operator=(const CActorLoader&) = delete;

        // The components the element's children describe, added to the node.
        virtual void createComponents(CTransformNode* node, CXMLNode& element, const CString& conditions,
                                      void* userData);
        // A node for each child element that describes one, in document order, appended to nodes.
        virtual void createChildren(CTransformNode* parent, CXMLNode& element, const CString& conditions,
                                    void* userData, CArray<CRefPtr<CTransformNode>>& nodes);
        // A light of the type ("pointlight", "spotlight" or "infinitelight", exact); null for another.
        virtual void createLight(CRefPtr<CLight>& out, CXMLNode& element, const CString& typeName);
        // One node with its subtree; null when the element describes none.
        virtual void createNode(CRefPtr<CTransformNode>& out, CSceneNode* parent, CXMLNode& element,
                                const CString& conditions, void* userData);
        // The two ground inputs of a terrestrial planet: a constant 0, and none.
        virtual void createPlanetGroundNode(CRefPtr<CMaterialNode>& out, const CString& planetName,
                                            const CString& planetType, void* userData);
        virtual void createPlanetGroundOverride(CRefPtr<CMaterialNode>& out, const CString& planetName,
                                                const CString& planetType, void* userData);
        // The loader's own cut-off when set, else 2 to the power of the application camera's minimum
        // exposure (2.5 stops without a camera).
        virtual double getCutoffIntensity();
        // Hooks for elements the loader does not know; nothing here.
        virtual void createCustomNode(CRefPtr<CTransformNode>& out, CSceneNode* parent, CXMLNode& element,
                                      void* userData);
        virtual void createCustomComponent(CRefPtr<CComponent>& out, CTransformNode* node, CXMLNode& element,
                                           void* userData);
        // The static mesh an object draws, or null.
        virtual void getObjectMesh(CRefPtr<CStaticMesh>& out, CObject* object);
        // Throws CInvalidOperationException unless the element gives exactly one top node.
        virtual void loadActorFromNode(SLoadedActor& target, CXMLNode& actor, const CString& conditions,
                                       void* userData);
        // The "Actor" element of a file (not kept).
        virtual void loadActor(SLoadedActor& target, const CString& path, const CString& conditions, void* userData);

        CRefPtr<CTransformNode>& loadNode(CRefPtr<CTransformNode>& out, CSceneNode* parent, CXMLNode& element,
                                          const CString& conditions, void* userData);

        // The sides of the box around the static mesh an object draws and the offset that centres it
        // (logged); throws CInvalidOperationException for a node that is no object or draws no static mesh.
        void sizeBoxFromObject(CTransformNode* node, SVec3DF& sides, SVec3DD& offset);
        // The loaded collision mesh of that name, else (no name) the file's, loaded once under its own
        // name; throws CInvalidOperationException naming both when there is none.
        static CRefPtr<CCollisionMesh> findCollisionMesh(const CString& meshName, const CString& file);
        // A material of the world with that bounce and friction, shared by the bodies asking the same.
        CPhysicsMaterial* bodyMaterial(float bounce, float friction);

        CApplication* getApplication() const { return m_application; }
        std::uint64_t getLinkedDocumentCount() const { return m_linkedDocuments.size(); }
        std::uint64_t getThrusterModelCount() const { return m_thrusterModels.size(); }
        // Every planet a "Planet" element made, in creation order; held until the loader goes.
        const CArray<CRefPtr<CPlanet>>& getPlanets() const { return m_planets; }

        double m_cutoffIntensity = 0.0;

    private:
        void _createObject(CRefPtr<CTransformNode>& out, CXMLNode& element);
        void _createLink(CRefPtr<CTransformNode>& out, CSceneNode* parent, CXMLNode& element,
                         const CString& conditions, void* userData);
        void _createFilter(CRefPtr<CTransformNode>& out, CXMLNode& element, const CString& conditions,
                           void* userData);
        void _createParticleSystemInstance(CRefPtr<CTransformNode>& out, CXMLNode& element);
        // A planet of the application's planet manager from "$Config/" + File + ".xml" by its Type.
        void _createPlanet(CRefPtr<CTransformNode>& out, CXMLNode& element, void* userData);
        void _applyShadowMap(CLight& light, CXMLNode& element, std::uint32_t sizeLimit);
        void _createThruster(CTransformNode* node, CXMLNode& element);
        void _createSocket(CTransformNode* node, CXMLNode& element, const CString& conditions, void* userData);
        void _createPhysicsBody(CTransformNode* node, CXMLNode& element);

        CApplication* m_application;
        std::unordered_map<std::uint32_t, std::unique_ptr<CXML>> m_linkedDocuments;
        std::unordered_map<std::uint32_t, CRefPtr<CThrusterComponentModel>> m_thrusterModels;
        std::map<std::pair<float, float>, CRefPtr<CPhysicsMaterial>> m_bodyMaterials;
        CArray<CRefPtr<CPlanet>> m_planets;
        // Keys of the linked files being built, outermost first: a file met again links to itself.
        std::vector<std::uint32_t> m_linksInProgress;
    };
} // namespace Orvane::Engine
