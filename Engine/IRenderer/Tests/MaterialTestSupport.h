#pragma once

#include "IRenderer/3DRenderer/Materials/CMaterialManager.h"

#include "IKernel/Patterns/CRefPtr.h"
#include "IKernel/Types/CNameTag.h"

#include <gtest/gtest.h>

namespace Orvane::Engine::Testing
{
    // Gives each test a current material manager of its own, dropped (with whatever graphs are left)
    // at the end of the test.
    class MaterialTest : public ::testing::Test
    {
    protected:
        MaterialTest() : m_manager(CRefPtr<CMaterialManager>::adopt(new CMaterialManager(CNameTag::fromID(CNameTag::UnnamedID), nullptr)))
        {
        }

        void SetUp() override { ASSERT_EQ(CMaterialManager::getCurrent(), m_manager.get()); }

        CRefPtr<CMaterialManager> m_manager;
    };
} // namespace Orvane::Engine::Testing
