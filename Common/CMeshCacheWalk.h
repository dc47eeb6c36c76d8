#pragma once

#include "IKernel/Types/CString.h"

#include <cstdint>
#include <functional>
#include <vector>

namespace Orvane::Engine
{
    class CXMLNode;
}

class CGameActorManager;

// The walk over actor class descriptions that the mesh caches share: a "Link" loads another file and
// walks its root, a "Filter" walks the first of its conditions whose target the filter text names, and
// every element's children are walked after it. Each cache does its own work for the other elements.
class CMeshCacheWalk
{
public:
    virtual ~CMeshCacheWalk();

protected:
    CMeshCacheWalk() = default;
    CMeshCacheWalk(const CMeshCacheWalk&) = delete;
    CMeshCacheWalk& operator=(const CMeshCacheWalk&) = delete;

    // Element names are matched without regard to case.
    static bool _isNamed(const Orvane::Engine::CXMLNode& element, const char* name);
    // Every class of the manager that has a description, in index order, announced in the log; the
    // manager may be null.
    static void _forEachActorClass(CGameActorManager* actorManager,
                                   const std::function<void(Orvane::Engine::CXMLNode& root)>& visitClass);
    // Throws CInvalidOperationException for a "Link" to a missing file or back into a file being walked.
    void _visitElement(Orvane::Engine::CXMLNode& element, const Orvane::Engine::CString& filter);
    void _visitChildren(Orvane::Engine::CXMLNode& element, const Orvane::Engine::CString& filter);
    // The cache's work for an element other than "Link" and "Filter", before its children are walked.
    virtual void _visitOwnElement(Orvane::Engine::CXMLNode& element) = 0;

private:
    void _visitLink(Orvane::Engine::CXMLNode& element, const Orvane::Engine::CString& filter);
    void _visitFilter(Orvane::Engine::CXMLNode& element, const Orvane::Engine::CString& filter);

    // Name tags of the linked files being walked, innermost last.
    std::vector<std::uint32_t> m_linksInProgress;
};
