#pragma once

#include "Platform/Window/CWindowLayer.h"
#include "Platform/Window/TestSupport/CXvfbServer.h"

namespace Orvane::Platform::Testing
{
    // A fixture over Base whose tests share one private Xvfb server, started with the suite; each test goes
    // back to the headless window layer when it ends. Tests skip when s_server is not running.
    template <typename Base> class CXvfbSuite : public Base
    {
    protected:
        static void SetUpTestSuite() { s_server = new CXvfbServer(); }
        static void TearDownTestSuite()
        {
            delete s_server;
            s_server = nullptr;
        }
        void TearDown() override
        {
            Base::TearDown();
            CWindowLayer::selectHeadless();
        }

        static inline CXvfbServer* s_server = nullptr;
    };
} // namespace Orvane::Platform::Testing
