/*
 * Builds an actor's scene node through the application's actor loader and takes it out of the
 * scene again on destruction. The loader is reached through the entity's actor component, so that
 * must exist before load runs. While the loader works, a thread-local pointer names the loading
 * component, and code that is handed the same user data can get back to it through
 * fromLoadingContext.
 */
#include "Common/Actors/CNodeComponent.h"

#include "Common/Actors/CActorComponent.h"
#include "Common/Actors/CGameActorManager.h"
#include "Common/CKorvessa.h"
#include "Common/Entities/CMyEntity.h"
#include "IEngine/CActorLoader.h"
#include "IEngine/CApplication.h"
#include "IKernel/Debugging/CLog.h"
#include "IKernel/Resources/CXMLNode.h"
#include "ISceneGraph/Nodes/CTransformNode.h"

using namespace Orvane::Engine;

namespace
{
    // The node component whose load is inside the loader on this thread.
    thread_local CNodeComponent* s_loadingNodeComponent = nullptr;

    // Restores the previous pointer instead of null, so a load nested on the same thread hands the
    // context back to the outer one, also when the loader throws.
    class CLoadingContext
    {
    public:
        explicit CLoadingContext(CNodeComponent* comp) : m_previous(s_loadingNodeComponent)
        {
            s_loadingNodeComponent = comp;
        }
        ~CLoadingContext() { s_loadingNodeComponent = m_previous; }
        CLoadingContext(const CLoadingContext&) = delete;
        CLoadingContext& operator=(const CLoadingContext&) = delete;

    private:
        CNodeComponent* m_previous;
    };
}

CNodeComponent::~CNodeComponent()
{
    if (m_node.get() != nullptr && m_node->getParent() != nullptr)
    {
        // m_node still holds its reference here, so the node outlives its removal from the parent.
        m_node->getParent()->removeChild(m_node.get());
    }
    m_node = nullptr;
}

CNodeComponent* CNodeComponent::fromLoadingContext(void* userData)
{
    // The context is only compared, never cast, so a foreign pointer gives null.
    return userData != nullptr && userData == s_loadingNodeComponent ? s_loadingNodeComponent : nullptr;
}

bool CNodeComponent::load(CXMLNode* element)
{
    if (element == nullptr || element->isEmpty())
    {
        return true;
    }
    const CArray<CXMLNode*>& children = element->getChildArray();
    if (children.isEmpty())
    {
        logPrint("Failed to load CClientNodeComponent: empty node\n");
        return false;
    }
    // The game is reached through the actor's actor component.
    CMyEntity* entity = m_entity.get();
    CActorComponent* actorComp = entity != nullptr ? *entity->getComponent<CActorComponent>() : nullptr;
    CKorvessa* game = actorComp != nullptr ? actorComp->m_game.get() : nullptr;
    CApplication* application = game != nullptr ? game->m_application.get() : nullptr;
    if (application == nullptr || application->m_actorLoader.get() == nullptr)
    {
        logPrint("Failed to load CClientNodeComponent: no actor loader\n");
        return false;
    }
    CPropertyManager* properties =
        game->m_actorManager.get() != nullptr ? game->m_actorManager->m_propertyManager.get() : nullptr;
    // Without an actor manager the node loads as "Client".
    const CString side(properties != nullptr && properties->isAuthority() ? "Server" : "Client");

    CRefPtr<CTransformNode> node;
    {
        CLoadingContext context(this);
        application->m_actorLoader->loadNode(node, nullptr, *children[0], side, this);
    }
    m_node = node;
    // A loader that yields no node still counts as success, so users of m_node must check for
    // null.
    if (m_node.get() != nullptr)
    {
        m_node->setEnabled(false);
    }
    return true;
}
