#pragma once

#include "IRenderer/3DRenderer/Materials/CMaterialNode.h"

namespace Orvane::Engine
{
    // Selects and reorders components of input 0 by a mask of up to four letters.
    class CMaterialNodeSwizzle : public CMaterialNode
    {
    public:
        CMaterialNodeSwizzle() { _declareInput(TMaterialValueType::SameAsSource); }

        std::uint32_t getOperationID() const override { return 53; }
        TMaterialValueType getOutputType() const override;
        CRefPtr<CMaterialNode> clone() const override
        {
            return CRefPtr<CMaterialNode>::adopt(new CMaterialNodeSwizzle(*this));
        }

        // Copies exactly four characters; a shorter text is padded with blanks, which end the mask.
        void setMask(const char* mask);
        // The number of leading component letters of the mask (x y z w r g b a in either case), at most 4.
        std::uint32_t getMaskLength() const;
        static bool isComponentLetter(char c);

        char m_mask[4] = {'x', 'y', 'z', 'w'};

    protected:
        CMaterialNodeSwizzle(const CMaterialNodeSwizzle& source) = default;
    };
} // namespace Orvane::Engine
