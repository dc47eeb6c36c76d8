/*
 * Loads an actor's outside cockpit model and owns it for the component's lifetime. load has the
 * actor loader build the node below the actor's scene node and accepts it only if it is a CObject.
 * _dropModel takes a model out of the scene again, both when a new one replaces it and on
 * destruction.
 */
#include "Client/Actors/CClientExternalCockpitComponent.h"

#include "Common/Actors/CActorComponent.h"
#include "Common/Actors/CNodeComponent.h"
#include "Common/CKorvessa.h"
#include "Common/Entities/CMyEntity.h"
#include "IEngine/CActorLoader.h"
#include "IEngine/CApplication.h"
#include "IKernel/Debugging/CLog.h"
#include "IKernel/Resources/CXMLNode.h"
#include "ISceneGraph/Nodes/CObject.h"

using namespace Orvane::Engine;

CClientExternalCockpitComponent::~CClientExternalCockpitComponent()
{
    _dropModel();
}

void CClientExternalCockpitComponent::_dropModel()
{
    // m_model still holds a reference during removeChild, so the object outlives its removal from
    // the parent and is let go only afterwards.
    if (m_model != nullptr && m_model->getParent() != nullptr)
    {
        m_model->getParent()->removeChild(m_model.get());
    }
    m_model = nullptr;
}

bool CClientExternalCockpitComponent::load(CXMLNode* element)
{
    if (element == nullptr || element->isEmpty())
    {
        return true;
    }
    CXMLNode* object = element->getChild("Object");
    CMyEntity* entity = m_entity.get();
    CNodeComponent* nodeComp = entity != nullptr ? *entity->getComponent<CNodeComponent>() : nullptr;
    CActorComponent* actorComp = entity != nullptr ? *entity->getComponent<CActorComponent>() : nullptr;
    CKorvessa* game = actorComp != nullptr ? actorComp->m_game.get() : nullptr;
    CApplication* application = game != nullptr ? game->m_application.get() : nullptr;
    CActorLoader* loader = application != nullptr ? application->m_actorLoader.get() : nullptr;
    // The actor loader is reached through actor component, game and application; a gap anywhere in
    // that chain ends here as a null loader.
    if (object->isEmpty() || nodeComp == nullptr || nodeComp->m_node == nullptr || loader == nullptr)
    {
        logPrint("External cockpit without model: %s\n",
                 object->isEmpty() ? "no Object element" : "no scene node or actor loader");
        return true;
    }
    CRefPtr<CTransformNode> node;
    loader->loadNode(node, nodeComp->m_node.get(), *object, CString("Client"), nullptr);
    CRefPtr<CObject> model(dynamic_cast<CObject*>(node.get()));
    if (model == nullptr)
    {
        // The loader may have hung a node of another kind under the ship. Nothing here would keep
        // track of it, so it is taken out again.
        if (node != nullptr && node->getParent() != nullptr)
        {
            node->getParent()->removeChild(node.get());
        }
        logPrint("External cockpit without model: its Object gives no scene object\n");
        return true;
    }
    // The earlier model goes only now that the new one is known to be usable; the returns above
    // leave it in place.
    _dropModel();
    m_model = model;
    m_model->setEnabled(true);
    return true;
}
