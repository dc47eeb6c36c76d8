/*
 * Walks an SVG document as an XML tree and replays its paths, polygons and rectangles as drawing
 * commands on a CUIPathContext. The walk is recursive: an element pushes its brush and, if it has
 * a readable one, its transform, draws itself, visits its children and pops both again, so
 * children inherit and siblings do not affect each other. The text scanners share one convention:
 * they take a position by reference, move it past what they have read and return false when the
 * text does not fit.
 */
#include "IGUI/Path/CUISvgReader.h"

#include "IKernel/Debugging/CLog.h"
#include "IKernel/Resources/CXML.h"
#include "IKernel/Resources/CXMLNode.h"
#include "IKernel/Resources/Images/CImage.h"

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <numbers>
#include <string>

namespace Orvane::Engine
{
    namespace
    {
        bool isBlank(char c)
        {
            return c == '\t' || c == '\n' || c == '\r' || c == ' ';
        }

        bool isLetter(char c)
        {
            // The cast is needed because isalpha is undefined for negative values, which a plain
            // char above 127 can have.
            return std::isalpha(static_cast<unsigned char>(c)) != 0;
        }

        // With the hyphen included, a property such as fill-rule is read as one whole name and is
        // not mistaken for fill.
        bool isNameCharacter(char c)
        {
            return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '-' || c == '_';
        }

        // Between two numbers: nothing before '-' or '.', else one tab, space or comma.
        bool readSeparator(const char* text, int& position)
        {
            const char c = text[position];
            // The character belongs to the next number and stays unread, so "10-5" gives 10 and
            // -5, and "1.5.5" gives 1.5 and .5.
            if (c == '-' || c == '.')
            {
                return true;
            }
            if (c == '\t' || c == ' ' || c == ',')
            {
                // One character is enough here, because parseSvgNumber skips the blanks before a
                // number; "3, 4" is read this way.
                ++position;
                return true;
            }
            return false;
        }

        // Numbers separated by the separator rule.
        bool readNumbers(const char* text, int& position, double* values, int count)
        {
            // On failure the values read so far stay in the array and the position stays where
            // reading stopped, so callers give up on the text instead of trying again.
            for (int i = 0; i < count; ++i)
            {
                if (i > 0 && !readSeparator(text, position))
                {
                    return false;
                }
                if (!CUISvgReader::parseSvgNumber(text, position, values[i]))
                {
                    return false;
                }
            }
            return true;
        }

        bool equalsNoCase(const std::string& a, const char* b)
        {
            return strcasecmp(a.c_str(), b) == 0;
        }

        int hexDigit(char c)
        {
            if (c >= '0' && c <= '9')
            {
                return c - '0';
            }
            if (c >= 'a' && c <= 'f')
            {
                return c - 'a' + 10;
            }
            if (c >= 'A' && c <= 'F')
            {
                return c - 'A' + 10;
            }
            return -1;
        }

        // The fill rule shared by the attribute and the style declaration.
        void applyFill(const std::string& value, SUIPathBrush& brush)
        {
            // A missing attribute arrives as an empty string and keeps the inherited fill.
            if (value.empty())
            {
                return;
            }
            if (equalsNoCase(value, "none"))
            {
                brush.m_fill = false;
            }
            else if (value[0] == '#')
            {
                brush.m_fill = true;
                // The colour is left as it was if the digits cannot be read, so the inherited one
                // remains in use.
                CUISvgReader::parseSvgColour(value.c_str() + 1, brush.m_colour);
            }
        }

        // Reads the declarations; false when the element must be skipped.
        bool applyStyle(const char* text, SUIPathBrush& brush)
        {
            const int length = static_cast<int>(std::strlen(text));
            int position = 0;
            for (;;)
            {
                // Each pass reads one declaration, a name up to the colon and a value up to the
                // semicolon or the end of the text. Properties other than fill are passed over.
                while (position < length && isBlank(text[position]))
                {
                    ++position;
                }
                if (position >= length || !isLetter(text[position]))
                {
                    return false;
                }
                const int nameStart = position;
                while (position < length && isNameCharacter(text[position]))
                {
                    ++position;
                }
                if (position >= length || text[position] != ':')
                {
                    return false;
                }
                const std::string name(text + nameStart, static_cast<std::size_t>(position - nameStart));
                ++position;
                const int valueStart = position;
                while (position < length && text[position] != ';')
                {
                    ++position;
                }
                if (equalsNoCase(name, "fill"))
                {
                    applyFill(std::string(text + valueStart, static_cast<std::size_t>(position - valueStart)), brush);
                }
                // The list ends with the text or with a semicolon as its last character. In
                // "fill:none;" the value stops at position 9 of 10 characters, which is length -
                // 1.
                if (position >= length || position == length - 1)
                {
                    return true;
                }
                ++position;
            }
        }

        CString nameOf(CXMLNode* element)
        {
            return element->getName().toLower();
        }
    } // namespace

    CUISvgReader::CUISvgReader(CUIPathContext* context) : m_context(context) {}

    // Reads an optional minus sign, digits and an optional fraction after any leading blanks. The
    // value is written only on success; at the end of the text, or at a character that starts no
    // number, the result is false.
    bool CUISvgReader::parseSvgNumber(const char* text, int& position, double& value)
    {
        const int length = static_cast<int>(std::strlen(text));
        while (position < length && isBlank(text[position]))
        {
            ++position;
        }
        if (position >= length)
        {
            return false;
        }
        const int start = position;
        if (text[position] == '-')
        {
            ++position;
        }
        while (position < length && std::isdigit(static_cast<unsigned char>(text[position])) != 0)
        {
            ++position;
        }
        if (position < length && text[position] == '.')
        {
            ++position;
            while (position < length && std::isdigit(static_cast<unsigned char>(text[position])) != 0)
            {
                ++position;
            }
        }
        if (position == start)
        {
            return false;
        }
        // The scanned characters are copied out so that atof converts exactly the span the
        // position has passed.
        value = std::atof(std::string(text + start, static_cast<std::size_t>(position - start)).c_str());
        return true;
    }

    // Recognises a translation by two numbers: "translate(10,-5)" gives an offset of (10, -5, 0).
    // Another function name, a name not directly followed by the parenthesis, or unreadable
    // numbers give no value, and the element then keeps its parent's transform.
    std::optional<SMatrix44D> CUISvgReader::parseSvgTransform(const char* text)
    {
        const int length = static_cast<int>(std::strlen(text));
        int position = 0;
        while (position < length && isBlank(text[position]))
        {
            ++position;
        }
        if (position >= length || !isLetter(text[position]))
        {
            return std::nullopt;
        }
        const int nameStart = position;
        while (position < length && isNameCharacter(text[position]))
        {
            ++position;
        }
        const std::string name(text + nameStart, static_cast<std::size_t>(position - nameStart));
        if (!equalsNoCase(name, "translate") || position >= length || text[position] != '(')
        {
            return std::nullopt;
        }
        ++position;
        double xy[2] = {};
        if (!readNumbers(text, position, xy, 2))
        {
            return std::nullopt;
        }
        return SMatrix44D::makeTranslation(SVec3DD(xy[0], xy[1], 0.0));
    }

    // Expects the text after the '#', two hexadecimal digits per channel. In "ff8000" the green
    // pair is 8 * 16 + 0 = 128, or about 0.502 before the gamma curve is decoded.
    bool CUISvgReader::parseSvgColour(const char* text, SColorF& colour)
    {
        float channels[3];
        for (int i = 0; i < 3; ++i)
        {
            // The second digit is looked at only after a valid first one, and the first failure
            // returns, so reading does not go past the terminator. "fff" fails on its second pair.
            const int high = text[2 * i] != 0 ? hexDigit(text[2 * i]) : -1;
            const int low = high >= 0 && text[2 * i + 1] != 0 ? hexDigit(text[2 * i + 1]) : -1;
            if (high < 0 || low < 0)
            {
                return false;
            }
            channels[i] = decodeGammaCurve(static_cast<float>(high * 16 + low) / 255.0f, 2.4f);
        }
        // Written only once all three channels are known, so a failure cannot leave a half-changed
        // colour. Alpha is not touched.
        colour.r = channels[0];
        colour.g = channels[1];
        colour.b = channels[2];
        return true;
    }

    void CUISvgReader::parse(const CString& path)
    {
        CXML document(path);
        m_brushes.clear();
        // This bottom entry is the brush of elements that inherit nothing. It must be there before
        // the walk starts, because _readElement copies the last brush without checking for an
        // empty array.
        m_brushes.add(SUIPathBrush{true, SColorF(1.0f, 1.0f, 1.0f, 1.0f)});
        _readChildren(document.getRoot());
    }

    void CUISvgReader::_readChildren(CXMLNode* element)
    {
        const CArray<CXMLNode*>& children = element->getChildArray();
        for (std::uint64_t i = 0; i < children.getSize(); ++i)
        {
            _readElement(children[i]);
        }
    }

    // Undoes one push by _readElement and must be called only after one. The entries of
    // m_transforms are already accumulated, so the new last one is the parent's complete transform
    // and nothing has to be inverted.
    void CUISvgReader::_popTransform()
    {
        m_localTransforms.removeLast();
        m_transforms.removeLast();
        m_transform = m_transforms.isEmpty() ? SMatrix44D() : m_transforms[m_transforms.getSize() - 1];
    }

    void CUISvgReader::_readElement(CXMLNode* element)
    {
        bool pushedTransform = false;
        const CString transformText = element->getAttribute("Transform", CString::getEmpty());
        if (!transformText.isEmpty())
        {
            if (std::optional<SMatrix44D> local = parseSvgTransform(transformText.getBuffer()))
            {
                m_localTransforms.add(*local);
                // Combines the element's transform with those of its ancestors: a translation by
                // (5, 2) inside one by (10, 0) moves points by (15, 2).
                m_transform = *local * m_transform;
                m_transforms.add(m_transform);
                pushedTransform = true;
            }
        }

        // Works on a copy of the parent's brush, so what the element does not set is inherited and
        // what it sets ends with it.
        SUIPathBrush brush = m_brushes[m_brushes.getSize() - 1];
        applyFill(element->getAttribute("Fill", CString::getEmpty()).getBuffer(), brush);
        // The style comes after the attribute and therefore wins: a red fill attribute with the
        // style "fill:none" leaves the element unfilled.
        const CString style = element->getAttribute("Style", CString::getEmpty());
        if (!style.isEmpty() && !applyStyle(style.getBuffer(), brush))
        {
            // The brush is not pushed yet at this point, so only the transform has to be taken
            // back. The element's children are skipped with it.
            if (pushedTransform)
            {
                _popTransform();
            }
            return;
        }

        m_brushes.add(brush);
        const CString name = nameOf(element);
        // An element with a name not listed here draws nothing, and its children are not visited
        // either.
        if (name == "svg" || name == "g")
        {
            _readChildren(element);
        }
        else if (name == "path")
        {
            // Has to be set before the commands are replayed, since the context applies it to the
            // vertices when a shape closes.
            m_context->m_transform = m_transform;
            if (!_readPathData(element->getAttribute("d", CString::getEmpty()).getBuffer(), 0))
            {
                logPrint("Error: cannot analyze path\n");
            }
            _readChildren(element);
        }
        else if (name == "polygon")
        {
            _readPolygon(element);
        }
        else if (name == "rect")
        {
            _readRect(element);
        }
        m_brushes.removeLast();
        if (pushedTransform)
        {
            _popTransform();
        }
    }

    // Draws the four corners as a group of one shape. With x 2, y 3, width 10 and height 4 they
    // are (2, 3), (12, 3), (12, 7) and (2, 7). A missing attribute counts as 0.
    void CUISvgReader::_readRect(CXMLNode* element)
    {
        const double x = element->getAttributeFloat("x", 0.0f);
        const double y = element->getAttributeFloat("y", 0.0f);
        const double width = element->getAttributeFloat("width", 0.0f);
        const double height = element->getAttributeFloat("height", 0.0f);
        CUIPathContext& context = *m_context;
        context.m_transform = m_transform;
        context.beginGroup(m_brushes[m_brushes.getSize() - 1]);
        context.beginShape();
        context.moveTo(SVec3DD(x, y, 0.0), false);
        context.lineTo(SVec3DD(x + width, y, 0.0), false);
        context.lineTo(SVec3DD(x + width, y + height, 0.0), false);
        context.lineTo(SVec3DD(x, y + height, 0.0), false);
        context.closeShape();
        context.endGroup();
        _readChildren(element);
    }

    void CUISvgReader::_readPolygon(CXMLNode* element)
    {
        const CString points = element->getAttribute("points", CString::getEmpty());
        const char* text = points.getBuffer();
        const int length = points.getLength();
        CUIPathContext& context = *m_context;
        context.m_transform = m_transform;
        context.beginGroup(m_brushes[m_brushes.getSize() - 1]);
        context.beginShape();
        int position = 0;
        bool first = true;
        for (;;)
        {
            while (position < length && isBlank(text[position]))
            {
                ++position;
            }
            // The text may end only between points; an end after a lone x coordinate makes
            // readNumbers fail instead.
            if (position >= length)
            {
                context.closeShape();
                context.endGroup();
                break;
            }
            double xy[2];
            if (!readNumbers(text, position, xy, 2))
            {
                logPrint("Error: cannot analyze polygon\n");
                break;
            }
            // The first point starts the outline and the later ones extend it, so "0,0 10,0 5,8"
            // becomes one move and two lines.
            if (first)
            {
                context.moveTo(SVec3DD(xy[0], xy[1], 0.0), false);
                first = false;
            }
            else
            {
                context.lineTo(SVec3DD(xy[0], xy[1], 0.0), false);
            }
        }
        _readChildren(element);
    }

    // Replays path data as one group with the current brush. Each pass of the loop takes a command
    // letter and then its numbers; the end of the text closes the last shape and the group. The
    // result is false as soon as a command's numbers cannot be read, and the commands before it
    // stay recorded.
    bool CUISvgReader::_readPathData(const char* text, int position)
    {
        CUIPathContext& context = *m_context;
        const int length = static_cast<int>(std::strlen(text));
        context.beginGroup(m_brushes[m_brushes.getSize() - 1]);
        context.beginShape();
        bool firstCommand = true;
        for (;;)
        {
            while (position < length && isBlank(text[position]))
            {
                ++position;
            }
            if (position >= length)
            {
                context.closeShape();
                context.endGroup();
                return true;
            }
            const char command = text[position];
            // A relative move that opens the path data counts from the origin, as in SVG: the
            // context's current point is still where the previous element ended.
            const bool relative = std::islower(static_cast<unsigned char>(command)) != 0 && !(firstCommand && command == 'm');
            firstCommand = false;
            // Seven is the largest number of arguments read at once, by the arc command.
            double n[7];
            ++position;
            switch (std::toupper(static_cast<unsigned char>(command)))
            {
            case 'M':
                if (!readNumbers(text, position, n, 2))
                {
                    return false;
                }
                // A move after a Z finds no open shape and starts another in the same group. A
                // filled group becomes one tessellated shape, so an inner outline added this way
                // can cut a hole.
                if (context.m_shapeID == -1)
                {
                    context.beginShape();
                }
                context.moveTo(SVec3DD(n[0], n[1], 0.0), relative);
                break;
            case 'L':
                do
                {
                    if (!readNumbers(text, position, n, 2))
                    {
                        return false;
                    }
                    context.lineTo(SVec3DD(n[0], n[1], 0.0), relative);
                    // Further pairs may follow without repeating the letter: "L10 0 20 5" draws
                    // two lines. The look ahead uses its own index, so position still stands right
                    // after the last number whatever comes next.
                    int next = position;
                    while (next < length && isBlank(text[next]))
                    {
                        ++next;
                    }
                    // The 0 at the end of the text is neither a digit, a sign nor a point, so it
                    // ends the repetition.
                    const char c = next < length ? text[next] : 0;
                    if (!(std::isdigit(static_cast<unsigned char>(c)) != 0 || c == '-' || c == '.'))
                    {
                        break;
                    }
                } while (true);
                break;
            case 'H':
                if (!readNumbers(text, position, n, 1))
                {
                    return false;
                }
                context.horizontalLineTo(n[0], relative);
                break;
            case 'V':
                if (!readNumbers(text, position, n, 1))
                {
                    return false;
                }
                context.verticalLineTo(n[0], relative);
                break;
            case 'C':
                if (!readNumbers(text, position, n, 6))
                {
                    return false;
                }
                context.cubicTo(SVec3DD(n[0], n[1], 0.0), SVec3DD(n[2], n[3], 0.0), SVec3DD(n[4], n[5], 0.0),
                                relative);
                break;
            case 'S':
                if (!readNumbers(text, position, n, 4))
                {
                    return false;
                }
                // The text holds only the second control and the end; the context derives the
                // first control from the curve before.
                context.smoothCubicTo(SVec3DD(n[0], n[1], 0.0), SVec3DD(n[2], n[3], 0.0), relative);
                break;
            case 'Q':
                if (!readNumbers(text, position, n, 4))
                {
                    return false;
                }
                context.quadraticTo(SVec3DD(n[0], n[1], 0.0), SVec3DD(n[2], n[3], 0.0), relative);
                break;
            case 'T':
                if (!readNumbers(text, position, n, 2))
                {
                    return false;
                }
                // Only the end is given, as the context supplies the control by reflection.
                context.smoothQuadraticTo(SVec3DD(n[0], n[1], 0.0), relative);
                break;
            case 'A':
            {
                if (!readNumbers(text, position, n, 7))
                {
                    return false;
                }
                constexpr double FlagEpsilon = 2.220446049250313e-16;
                // The numbers are the two radii, the rotation, the two flags and the end. The
                // rotation is in degrees in the text and in radians for arcTo, so 90 becomes about
                // 1.571. The flags are read as ordinary numbers and reduced to the 0 or 1 that
                // arcTo expects.
                context.arcTo(SVec3DD(n[0], n[1], 0.0), n[2] * std::numbers::pi / 180.0,
                              std::fabs(n[3]) > FlagEpsilon ? 1 : 0, std::fabs(n[4]) > FlagEpsilon ? 1 : 0,
                              SVec3DD(n[5], n[6], 0.0), relative);
                break;
            }
            case 'Z':
                context.closeShape();
                break;
            default:
                // The position has already moved past the character, hence the - 1 in the message.
                // Reading goes on with the character after it, and the path is not given up.
                logPrint("Unrecognized command: %d %c\n", position - 1, command);
                break;
            }
        }
    }
} // namespace Orvane::Engine
