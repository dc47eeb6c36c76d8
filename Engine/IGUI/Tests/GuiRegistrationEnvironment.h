#pragma once

namespace Orvane::Engine::Tests
{
    // Runs the GUI module's property registrations once per test program, in the module's install
    // order; the registries keep them for the life of the process.
    void ensureGuiRegistrations();
} // namespace Orvane::Engine::Tests
