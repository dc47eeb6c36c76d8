/*
 * Fills a camera component from an actor class's XML element and copies one component's settings
 * into another. Loading starts from the values already held, overwrites the ones the XML gives and
 * appends each Camera element to the view list of its mode. Copying instead replaces everything,
 * so nothing of the previous target's views remains.
 */
#include "Client/Actors/Camera/CClientCameraViewComponent.h"

#include "IKernel/Debugging/CException.h"
#include "IKernel/Resources/CXMLNode.h"
#include "IKernel/Types/CString.h"

#include <cstdlib>

using namespace Orvane::Engine;

namespace
{
    // A number in the child's text, or the value kept when the text is empty.
    double textNumber(CXMLNode* element, const char* child, double kept)
    {
        // Only empty text keeps the old value; text that doesn't start with a number makes atof
        // return 0.
        const CString& text = element->getChild(child)->getValue();
        return text.isEmpty() ? kept : std::atof(text.getBuffer());
    }

    double attributeNumber(CXMLNode* element, const char* name, double kept)
    {
        const CString text = element->getAttribute(name, CString());
        return text.isEmpty() ? kept : std::atof(text.getBuffer());
    }

    TCameraMode modeOf(const CString& type)
    {
        // The index found becomes the enum value, so C_MODE_NAMES must stay in the order of
        // TCameraMode.
        for (std::uint32_t i = 0; i < MaxCameraModes; ++i)
        {
            if (equalsNoCaseAscii(CClientCameraViewComponent::C_MODE_NAMES[i], type.getBuffer()))
            {
                return static_cast<TCameraMode>(i);
            }
        }
        // A missing or unknown Type counts as External, so the result is always a valid index into
        // m_views.
        return TCameraMode::External;
    }
} // namespace

CClientCameraViewComponent::~CClientCameraViewComponent() = default;

bool CClientCameraViewComponent::load(CXMLNode* element)
{
    if (element == nullptr || element->isEmpty())
    {
        return true;
    }
    LinAccSmoothing = textNumber(element, "LinAccSmoothing", LinAccSmoothing);
    AngVelSmoothing = textNumber(element, "AngVelSmoothing", AngVelSmoothing);
    CXMLNode* range = element->getChild("ViewRangeExt");
    ViewRangeExt[0] = attributeNumber(range, "X", ViewRangeExt[0]);
    ViewRangeExt[1] = attributeNumber(range, "Y", ViewRangeExt[1]);
    // Falls back to the minimum just read, not to its own earlier value, so the range must be read
    // first: X = 2 without this child gives 2.
    DefaultViewRangeExt = textNumber(element, "DefaultViewRangeExt", ViewRangeExt[0]);

    const CArray<CXMLNode*> cameras = element->getChildren("Camera");
    for (std::uint64_t i = 0; i < cameras.getSize(); ++i)
    {
        CXMLNode* camera = cameras[i];
        const TCameraMode mode = modeOf(camera->getAttribute("Type", CString()));
        ORVANE_ASSERT_TEXT(static_cast<std::uint32_t>(mode) < MaxCameraModes, "camType < MaxCameraModes");
        SCameraView view;
        view.ViewPosition = camera->getVec3DF("ViewPosition", view.ViewPosition);
        view.ViewAngle = camera->getVec2DF("ViewAngle", view.ViewAngle);
        view.ViewOffset = static_cast<double>(static_cast<float>(textNumber(camera, "ViewOffset", 0.0)));
        const CString& hull = camera->getChild("RenderHull")->getValue();
        view.RenderHull = hull.isEmpty() || hull.toBool();
        // Document order within a mode sets the view index, and a second load adds after the first
        // one's views.
        getViews(mode).add(view);
    }
    return true;
}

void CClientCameraViewComponent::copyFrom(const CClientCameraViewComponent* other)
{
    if (other == this)
    {
        return;
    }
    // Without a source the numbers return to the header's member defaults, so the two must be
    // changed together.
    if (other == nullptr)
    {
        LinAccSmoothing = 1.0;
        AngVelSmoothing = 1.0;
        ViewRangeExt[0] = 1.0;
        ViewRangeExt[1] = 5.0;
        DefaultViewRangeExt = 1.0;
        for (CArray<SCameraView>& views : m_views)
        {
            views.clear();
        }
        return;
    }
    LinAccSmoothing = other->LinAccSmoothing;
    AngVelSmoothing = other->AngVelSmoothing;
    ViewRangeExt[0] = other->ViewRangeExt[0];
    ViewRangeExt[1] = other->ViewRangeExt[1];
    DefaultViewRangeExt = other->DefaultViewRangeExt;
    for (std::uint32_t i = 0; i < MaxCameraModes; ++i)
    {
        m_views[i] = other->m_views[i];
    }
}
