/*
 * Constructors of the noise nodes: four fill the parameter list of CMaterialNodeNoise with
 * defaults, while the cell and crater nodes declare their inputs themselves.
 */
#include "IRenderer/3DRenderer/Materials/Nodes/CMaterialNodeNoises.h"

#include <initializer_list>

namespace Orvane::Engine
{
    namespace
    {
        // Appends without clearing, so it is meant to run once per node, from the constructor.
        void setParameters(CArray<float>& parameters, std::initializer_list<float> values)
        {
            for (float value : values)
            {
                parameters.add(value);
            }
        }
    } // namespace

    CMaterialNodeFbm::CMaterialNodeFbm() : CMaterialNodeNoise(2)
    {
        // Two values match the 2 given to the base constructor; the other fractal nodes keep the
        // same match with 3, 3 and 5.
        setParameters(m_parameters, {0.5f, 2.0f});
    }

    CMaterialNodeRidgedFbm::CMaterialNodeRidgedFbm() : CMaterialNodeNoise(3)
    {
        setParameters(m_parameters, {0.5f, 2.0f, 2.0f});
    }

    CMaterialNodeMultifractal::CMaterialNodeMultifractal() : CMaterialNodeNoise(3)
    {
        setParameters(m_parameters, {0.8f, 2.0f, 0.05f});
    }

    CMaterialNodeRidgedMultifractal::CMaterialNodeRidgedMultifractal() : CMaterialNodeNoise(5)
    {
        setParameters(m_parameters, {0.95f, 1.7f, 1.8f, 0.6f, 2.0f});
    }

    CMaterialNodeCellNoise::CMaterialNodeCellNoise()
    {
        _declareInput(TMaterialValueType::Float3);
    }

    CMaterialNodeCraterNoise::CMaterialNodeCraterNoise()
    {
        // Position, scalar and vector take inputs 0, 1 and 2 in this order, which m_scalar and
        // m_vector rely on.
        _declareInput(TMaterialValueType::Float3);
        _declareInput(TMaterialValueType::Float);
        _declareInput(TMaterialValueType::Float4);
    }
} // namespace Orvane::Engine
