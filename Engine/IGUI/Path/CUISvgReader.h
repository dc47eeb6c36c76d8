#pragma once

#include "IGUI/Path/CUIPathContext.h"
#include "IKernel/Maths/3D/SMatrix44D.h"
#include "IKernel/Patterns/CRefPtr.h"
#include "IKernel/Patterns/CReferenced.h"
#include "IKernel/Types/CArray.h"
#include "IKernel/Types/CString.h"

#include <optional>

namespace Orvane::Engine
{
    class CXMLNode;

    // Reads the small SVG subset the GUI draws with (svg, g, path, polygon and rect; translations;
    // solid #rrggbb fills, also inside style) into a path context, one group per drawn element.
    class CUISvgReader : public CReferenced
    {
    public:
        explicit CUISvgReader(CUIPathContext* context);

        // Loads and reads the file (path aliases allowed); the loader's exceptions pass through.
        virtual void parse(const CString& path);

        // Text readers of the subset; position advances past what was read.
        static bool parseSvgNumber(const char* text, int& position, double& value);
        static std::optional<SMatrix44D> parseSvgTransform(const char* text);
        // Six hexadecimal digits to linear red, green and blue.
        static bool parseSvgColour(const char* text, SColorF& colour);

        CRefPtr<CUIPathContext> m_context;
        CArray<SMatrix44D> m_localTransforms;
        CArray<SMatrix44D> m_transforms;
        SMatrix44D m_transform;
        CArray<SUIPathBrush> m_brushes;

    private:
        void _readElement(CXMLNode* element);
        void _readChildren(CXMLNode* element);
        void _readRect(CXMLNode* element);
        void _readPolygon(CXMLNode* element);
        bool _readPathData(const char* text, int position);
        void _popTransform();
    };
} // namespace Orvane::Engine
