/*
 * Noise nodes of two kinds. The fractal ones derive from CMaterialNodeNoise and differ in
 * operation id and default parameters, leaving the output type to that base. The cell and crater
 * nodes derive straight from CMaterialNode, declare their own inputs and report a single Float.
 * All are duplicated through clone, which keeps the concrete class.
 */
#pragma once

#include "IRenderer/3DRenderer/Materials/CMaterialNode.h"

#include "IKernel/Maths/3D/SVec4DF.h"

namespace Orvane::Engine
{
    // Fractal Brownian motion; parameters (0.5, 2.0).
    class CMaterialNodeFbm : public CMaterialNodeNoise
    {
    public:
        CMaterialNodeFbm();

        std::uint32_t getOperationID() const override { return 32; }
        CRefPtr<CMaterialNode> clone() const override { return CRefPtr<CMaterialNode>::adopt(new CMaterialNodeFbm(*this)); }

    protected:
        // Copying does not run the default constructor, so a clone does not append the two default
        // parameters a second time.
        CMaterialNodeFbm(const CMaterialNodeFbm& source) = default;
    };

    // Ridged fractal Brownian motion; parameters (0.5, 2.0, 2.0).
    class CMaterialNodeRidgedFbm : public CMaterialNodeNoise
    {
    public:
        CMaterialNodeRidgedFbm();

        std::uint32_t getOperationID() const override { return 60; }
        CRefPtr<CMaterialNode> clone() const override
        {
            // A class derived from this one needs its own clone; with the inherited one, a copy
            // would be a plain CMaterialNodeRidgedFbm without the derived part.
            return CRefPtr<CMaterialNode>::adopt(new CMaterialNodeRidgedFbm(*this));
        }

    protected:
        CMaterialNodeRidgedFbm(const CMaterialNodeRidgedFbm& source) = default;
    };

    // Multifractal; parameters (0.8, 2.0, 0.05).
    class CMaterialNodeMultifractal : public CMaterialNodeNoise
    {
    public:
        CMaterialNodeMultifractal();

        std::uint32_t getOperationID() const override { return 35; }
        CRefPtr<CMaterialNode> clone() const override
        {
            return CRefPtr<CMaterialNode>::adopt(new CMaterialNodeMultifractal(*this));
        }

    protected:
        CMaterialNodeMultifractal(const CMaterialNodeMultifractal& source) = default;
    };

    // Ridged multifractal; parameters (0.95, 1.7, 1.8, 0.6, 2.0).
    class CMaterialNodeRidgedMultifractal : public CMaterialNodeNoise
    {
    public:
        CMaterialNodeRidgedMultifractal();

        std::uint32_t getOperationID() const override { return 36; }
        CRefPtr<CMaterialNode> clone() const override
        {
            return CRefPtr<CMaterialNode>::adopt(new CMaterialNodeRidgedMultifractal(*this));
        }

    protected:
        CMaterialNodeRidgedMultifractal(const CMaterialNodeRidgedMultifractal& source) = default;
    };

    // Cell noise at the position on input 0.
    class CMaterialNodeCellNoise : public CMaterialNode
    {
    public:
        CMaterialNodeCellNoise();

        std::uint32_t getOperationID() const override { return 55; }
        // Fixed, whatever is linked: a Float3 position goes in and one scalar comes out.
        TMaterialValueType getOutputType() const override { return TMaterialValueType::Float; }
        CRefPtr<CMaterialNode> clone() const override
        {
            return CRefPtr<CMaterialNode>::adopt(new CMaterialNodeCellNoise(*this));
        }

    protected:
        CMaterialNodeCellNoise(const CMaterialNodeCellNoise& source) = default;
    };

    // Crater noise at the position on input 0; the two settings are the defaults of inputs 1 and 2.
    class CMaterialNodeCraterNoise : public CMaterialNode
    {
    public:
        CMaterialNodeCraterNoise();

        std::uint32_t getOperationID() const override { return 54; }
        TMaterialValueType getOutputType() const override { return TMaterialValueType::Float; }
        CRefPtr<CMaterialNode> clone() const override
        {
            return CRefPtr<CMaterialNode>::adopt(new CMaterialNodeCraterNoise(*this));
        }

        // Has the Float type declared for input 1; as a plain member it is copied by clone, so a
        // changed setting carries over to the copy.
        float m_scalar = 0.8f;
        // Four components, to fit the Float4 declared for input 2.
        SVec4DF m_vector{-0.5f, 0.8f, 3.0f, 0.5f};

    protected:
        CMaterialNodeCraterNoise(const CMaterialNodeCraterNoise& source) = default;
    };
} // namespace Orvane::Engine
