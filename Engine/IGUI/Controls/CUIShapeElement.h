#pragma once

#include "IGUI/Controls/CUIControl.h"
#include "IGUI/Path/CUIShape.h"
#include "IKernel/Maths/3D/SBox3DD.h"

namespace Orvane::Engine
{
    // A vector image from an SVG file, drawn in the foreground colour and, with AutoScale, stretched
    // to the padded area. The shapes are shared with the manager's SVG cache.
    class CUIShapeElement : public CUIControl
    {
    public:
        explicit CUIShapeElement(CGUIManager* manager);

        // Takes the cached image of the file at that tessellation quality; the size stays.
        virtual void setSvg(const CString& path, float quality);

        void draw(CUIRenderContext* ctx) override;
        // The image's extent; (0, 0) without shapes.
        SVec2DF measure() override;

        CUIPropertyValue<bool> AutoScale;
        CArray<CRefPtr<CUIShape>> m_shapes;
        SBox3DD m_bounds;
    };
} // namespace Orvane::Engine
