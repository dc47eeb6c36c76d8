#pragma once

#include "IKernel/Patterns/CManager.h"
#include "IKernel/Patterns/CRefPtr.h"
#include "IKernel/Types/CNameTag.h"
#include "IKernel/Types/CPool.h"

namespace Orvane::Engine
{
    class C3DRenderer;
    class CEntityManager;
    class CScene;

    // Creates scenes and keeps them by managed id (their pool slot); a scene's last release removes
    // and deletes it here.
    class CSceneManager : public CManager
    {
    public:
        CSceneManager() = default;
        virtual ~CSceneManager();
        CSceneManager(const CSceneManager&) = delete;
        CSceneManager& operator=(const CSceneManager&) = delete;

        std::uint32_t add(CManaged* object) override;
        void remove(CManaged* object) override;
        void onDestroyAll() override;

        // The new scene, registered here and made current when there is none.
        virtual CRefPtr<CScene> createScene(CNameTag name, C3DRenderer* renderer, CEntityManager* entityManager);

        const CPool<CScene*>& getScenes() const { return m_scenes; }

        // The published scene manager, set by the module install.
        static CSceneManager* s_instance;

    private:
        CPool<CScene*> m_scenes;
    };
} // namespace Orvane::Engine
