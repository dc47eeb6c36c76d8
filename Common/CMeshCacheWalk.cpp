/*
 * Walks XML trees depth first and hands elements to the derived cache. _visitElement is the
 * centre: it follows a link, examines a filter or calls _visitOwnElement, then recurses through
 * _visitChildren with the same filter text. m_linksInProgress mirrors the linked files open on the
 * call stack, which is how a circle of links is noticed.
 */
#include "Common/CMeshCacheWalk.h"

#include "Common/Actors/CGameActorManager.h"
#include "IKernel/Debugging/CException.h"
#include "IKernel/Debugging/CLog.h"
#include "IKernel/Resources/CXML.h"
#include "IKernel/Resources/CXMLNode.h"
#include "IKernel/System/CFileUtils.h"
#include "IKernel/Types/CNameTag.h"

#include <algorithm>
#include <memory>

using namespace Orvane::Engine;

CMeshCacheWalk::~CMeshCacheWalk() = default;

bool CMeshCacheWalk::_isNamed(const CXMLNode& element, const char* name)
{
    return equalsNoCaseAscii(element.getName(), CString(name));
}

void CMeshCacheWalk::_forEachActorClass(CGameActorManager* actorManager,
                                        const std::function<void(CXMLNode& root)>& visitClass)
{
    // A null manager counts as zero classes, so the loop body never dereferences it.
    const std::uint64_t classCount = actorManager != nullptr ? actorManager->m_actorClasses.getSize() : 0;
    for (std::uint32_t i = 0; i < classCount; ++i)
    {
        const SActorClassEntry* actorClass = actorManager->getActorClass(i);
        if (actorClass == nullptr || actorClass->m_config == nullptr)
        {
            continue;
        }
        logPrint("Preparing cached data for actor class %d '%s'\n", static_cast<int>(i),
                 actorClass->m_className.getBuffer());
        if (CXMLNode* root = actorClass->m_config->getRoot())
        {
            visitClass(*root);
        }
    }
}

void CMeshCacheWalk::_visitElement(CXMLNode& element, const CString& filter)
{
    if (_isNamed(element, "Link"))
    {
        _visitLink(element, filter);
    }
    else if (_isNamed(element, "Filter"))
    {
        _visitFilter(element, filter);
    }
    else
    {
        _visitOwnElement(element);
    }
    _visitChildren(element, filter);
}

void CMeshCacheWalk::_visitChildren(CXMLNode& element, const CString& filter)
{
    const CArray<CXMLNode*> children = element.getChildArray();
    for (std::uint64_t i = 0; i < children.getSize(); ++i)
    {
        _visitElement(*children[static_cast<unsigned int>(i)], filter);
    }
}

void CMeshCacheWalk::_visitLink(CXMLNode& element, const CString& filter)
{
    const CString target = element.getAttribute("Target", CString());
    if (!CFileUtils::exists(target))
    {
        ORVANE_RAISE(CInvalidOperationException, CString("Target file '") + target + "' does not exist\n");
    }
    // A file reached again while it is being walked would be walked without end.
    const std::uint32_t key = CNameTag(target).getID();
    // The list holds only files still open. Two sibling links to B are each loaded and walked, but
    // B linking to C linking to B raises at the second B, when the list holds B and C.
    if (std::find(m_linksInProgress.begin(), m_linksInProgress.end(), key) != m_linksInProgress.end())
    {
        ORVANE_RAISE(CInvalidOperationException, CString("Target file '") + target + "' links to itself\n");
    }
    // The document lives only until this method returns, so _visitOwnElement must not keep a
    // pointer to a linked file's node. Loading comes before the push, so a constructor that throws
    // leaves the list unchanged.
    auto document = std::make_unique<CXML>(target);
    m_linksInProgress.push_back(key);
    try
    {
        _visitElement(*document->getRoot(), filter);
    }
    catch (...)
    {
        // Without this pop, a walk started after a caught exception would still find the file
        // listed and wrongly report a circle.
        m_linksInProgress.pop_back();
        throw;
    }
    m_linksInProgress.pop_back();
}

void CMeshCacheWalk::_visitFilter(CXMLNode& element, const CString& filter)
{
    const CArray<CXMLNode*> conditions = element.getChildren("Condition");
    for (std::uint64_t i = 0; i < conditions.getSize(); ++i)
    {
        CXMLNode& condition = *conditions[static_cast<unsigned int>(i)];
        const CString target = condition.getAttribute("Target", CString());
        // The target is searched for inside the filter text, not the reverse: with the filter
        // "server high", the target "High" matches and "High detail" does not.
        if (!target.isEmpty() && filter.findNoCase(target, 0) >= 0)
        {
            _visitChildren(condition, filter);
            return;
        }
    }
}
