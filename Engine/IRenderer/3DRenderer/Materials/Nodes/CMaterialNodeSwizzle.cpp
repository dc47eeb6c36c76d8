/*
 * Keeps the swizzle mask and derives the output type from it. setMask stores characters unchecked;
 * getMaskLength decides later how many of them count.
 */
#include "IRenderer/3DRenderer/Materials/Nodes/CMaterialNodeSwizzle.h"

namespace Orvane::Engine
{
    bool CMaterialNodeSwizzle::isComponentLetter(char c)
    {
        switch (c)
        {
        case 'x': case 'y': case 'z': case 'w': case 'r': case 'g': case 'b': case 'a':
        case 'X': case 'Y': case 'Z': case 'W': case 'R': case 'G': case 'B': case 'A':
            return true;
        default:
            return false;
        }
    }

    void CMaterialNodeSwizzle::setMask(const char* mask)
    {
        // A null mask counts as already ended, which gives four blanks and length 0.
        bool ended = mask == nullptr;
        for (int i = 0; i < 4; ++i)
        {
            // Nothing is read after the terminator, so "xy" is stored as x, y and two blanks.
            if (!ended && mask[i] == '\0')
            {
                ended = true;
            }
            m_mask[i] = ended ? ' ' : mask[i];
        }
    }

    std::uint32_t CMaterialNodeSwizzle::getMaskLength() const
    {
        std::uint32_t count = 0;
        // The first other character ends the count: "xy1z" has length 2.
        while (count < 4 && isComponentLetter(m_mask[count]))
        {
            ++count;
        }
        return count;
    }

    TMaterialValueType CMaterialNodeSwizzle::getOutputType() const
    {
        if (getInputCount() == 0 || getInputSource(0) == nullptr)
        {
            return TMaterialValueType::None;
        }
        return getTypeFromComponentCount(getMaskLength());
    }
} // namespace Orvane::Engine
