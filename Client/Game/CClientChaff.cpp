/*
 * Keeps a chaff cloud's scene node at the cloud's drawn position and fades the attached sound with
 * its age; destruction detaches the node.
 */
#include "Client/Game/CClientChaff.h"

#include "IKernel/Types/CString.h"
#include "ISceneGraph/Nodes/CTransformNode.h"
#include "ISound/C3DSound.h"
#include "ISound/C3DSoundComponent.h"

#include <algorithm>
#include <cmath>

using namespace Orvane::Engine;

CClientChaff::~CClientChaff()
{
    if (m_node)
    {
        if (CSceneNode* parent = m_node->getParent())
        {
            // m_node still holds its reference during this call and lets go only afterwards.
            parent->removeChild(m_node.get());
        }
        m_node = nullptr;
    }
}

float CClientChaff::fadeVolume(float age, float lifeTime)
{
    // A cloud without a lifetime is already over.
    const float ratio = lifeTime > 0.0f ? std::clamp(age / lifeTime, 0.0f, 1.0f) : 1.0f;
    // The fourth root makes the volume drop early: at 1 of 16 seconds the ratio is 0.0625, its
    // root 0.5 and the volume already 0.5.
    return 1.0f - std::pow(ratio, 0.25f);
}

void CClientChaff::updateVisual()
{
    if (!m_node)
    {
        return;
    }
    m_node->setPosition(m_renderPosition);
    m_node->setOrientation(m_orientation);
    static const std::int32_t s_soundType = static_cast<std::int32_t>(hashString("3DSound"));
    auto* soundComp = dynamic_cast<C3DSoundComponent*>(m_node->findComponent(s_soundType));
    if (soundComp != nullptr && soundComp->getSound() != nullptr)
    {
        soundComp->getSound()->setVolume(fadeVolume(m_age, m_lifeTime));
    }
}
