/*
 * Builds the material node graphs that give each planet type its height from a position. Nothing
 * is evaluated here: each call only creates nodes and links them. CHeightGraph holds the manager
 * and the one shared position input, and offers short helpers for noises and scalar arithmetic.
 * Each builder first makes its noises, often bending the position of one noise by the value of
 * another, then blends them with fixed weights into a single output node. heightGraphBuilderOf
 * picks the builder for a planet type.
 */
#include "Common/Actors/PlanetHeightGraphs.h"

#include "IKernel/Maths/HashRandom.h"
#include "IRenderer/3DRenderer/Materials/CMaterialManager.h"
#include "IRenderer/3DRenderer/Materials/MaterialGraphBuilders.h"

#include <initializer_list>
#include <utility>

using namespace Orvane::Engine;

namespace
{
    using TNode = CRefPtr<CMaterialNode>;
    // Scalar arithmetic keeps the type of its source, whereas positions are forced to three
    // components; mixing up the two links would change how many components reach a noise.
    constexpr TMaterialValueType C_SCALAR_LINK = TMaterialValueType::SameAsSource;
    constexpr TMaterialValueType C_POSITION_LINK = TMaterialValueType::Float3;

    // The nodes of one graph: the shared position input, noises on the manager, scalar arithmetic.
    class CHeightGraph
    {
    public:
        explicit CHeightGraph(CMaterialManager* manager) : m_manager(manager)
        {
            // Created once per graph and reused by the noises, so they all sample the same point.
            CRefPtr<CMaterialNodeVariableVectorParameter> position = manager->createVariableVectorParameterNode();
            position->m_name = "planetPosWorld";
            m_position = TNode(position.get());
        }

        CMaterialNode* position() const { return m_position.get(); }

        // p x (x, y, z, w); only the first three components reach a noise.
        TNode scaled(float x, float y, float z, float w) const
        {
            // Scaling the position sets the noise's frequency: larger factors give smaller
            // features, and unequal factors stretch them along an axis.
            return TNode(makeMulNode(m_position, TNode(makeConstantVectorNode(x, y, z, w).get()), C_POSITION_LINK).get());
        }

        // p x (x, y, z, w) + s x noise, the scalar broadcast to the three components.
        TNode warped(float x, float y, float z, float w, float s, const TNode& noise) const
        {
            TNode offset(makeMulNode(constant(s), noise, C_POSITION_LINK).get());
            return TNode(makeAddNode(scaled(x, y, z, w), offset, C_POSITION_LINK).get());
        }

        // The stored octaves and parameters in the node's input order; the position linked as a 3-vector.
        template <typename TNoise>
        TNode noise(CRefPtr<TNoise> node, const TNode& at, std::uint32_t octaves, std::initializer_list<float> parameters) const
        {
            node->m_octaves = octaves;
            std::uint32_t i = 0;
            for (float value : parameters)
            {
                // Fills the parameters from index 0 upwards; slots beyond the list keep the node's
                // own values. The list must not be longer than the node's parameter array, as the
                // loop does not check.
                node->m_parameters[i++] = value;
            }
            node->setInput(0, at.get(), C_POSITION_LINK);
            return TNode(node.get());
        }

        TNode fbm(const TNode& at, std::uint32_t octaves, float gain, float lacunarity) const
        {
            return noise(m_manager->createFbmNode(), at, octaves, {gain, lacunarity});
        }

        TNode ridgedFbm(const TNode& at, std::uint32_t octaves, float gain, float lacunarity, float exponent) const
        {
            return noise(m_manager->createRidgedFbmNode(), at, octaves, {gain, lacunarity, exponent});
        }

        TNode multifractal(const TNode& at, std::uint32_t octaves, float signalOffset, float lacunarity, float h) const
        {
            return noise(m_manager->createMultifractalNode(), at, octaves, {signalOffset, lacunarity, h});
        }

        // Signal offset, lacunarity, weight gain, gain; the exponent keeps its 2.0.
        TNode ridgedMultifractal(const TNode& at, std::uint32_t octaves, float signalOffset, float lacunarity,
                                 float weightGain, float gain) const
        {
            return noise(m_manager->createRidgedMultifractalNode(), at, octaves, {signalOffset, lacunarity, weightGain, gain});
        }

        TNode cell(const TNode& at) const
        {
            CRefPtr<CMaterialNodeCellNoise> node = m_manager->createCellNoiseNode();
            node->setInput(0, at.get(), C_POSITION_LINK);
            return TNode(node.get());
        }

        TNode crater(const TNode& at, float threshold) const
        {
            CRefPtr<CMaterialNodeCraterNoise> node = m_manager->createCraterNoiseNode();
            node->m_scalar = threshold;
            node->setInput(0, at.get(), C_POSITION_LINK);
            return TNode(node.get());
        }

        // R(seed, f): the random fbm with gain 0.5, lacunarity 2.0 and frequency f.
        TNode randomFbm(std::int32_t seed, float frequency) const
        {
            // Both ends of each range are equal, so a draw from it leaves one possible value.
            return makeRandomFbmNode(m_manager, m_position.get(), seed, {0.5f, 0.5f}, {2.0f, 2.0f}, {frequency, frequency});
        }

        static TNode constant(float value) { return TNode(makeConstantFloatNode(value).get()); }
        static TNode mul(const TNode& a, const TNode& b) { return TNode(makeMulNode(a, b, C_SCALAR_LINK).get()); }
        // The overloads taking a float wrap it in a new constant node, so formulas can mix nodes
        // and plain numbers.
        static TNode mul(const TNode& a, float b) { return mul(a, constant(b)); }
        static TNode add(const TNode& a, const TNode& b) { return TNode(makeAddNode(a, b, C_SCALAR_LINK).get()); }
        static TNode add(const TNode& a, float b) { return add(a, constant(b)); }
        static TNode sub(const TNode& a, const TNode& b) { return TNode(makeSubNode(a, b, C_SCALAR_LINK).get()); }
        static TNode sub(float a, const TNode& b) { return sub(constant(a), b); }
        // a x b + c.
        static TNode mulAdd(const TNode& a, float b, const TNode& c)
        {
            return TNode(makeMulAddNode(a, constant(b), c, C_SCALAR_LINK).get());
        }
        static TNode mulAdd(const TNode& a, float b, float c) { return mulAdd(a, b, constant(c)); }
        static TNode pow(const TNode& a, float b) { return TNode(makePowNode(a, constant(b)).get()); }
        static TNode max(const TNode& a, float b) { return TNode(makeMaxNode(a, constant(b)).get()); }
        static TNode sat(const TNode& a) { return TNode(makeSaturateNode(a).get()); }
        static TNode smooth(const TNode& a) { return TNode(makeSmoothstepNode(a).get()); }

    private:
        CMaterialManager* m_manager;
        TNode m_position;
    };

    // The seed becomes unsigned before k is added, so a negative seed or a sum past the limit
    // wraps around instead of overflowing a signed integer.
    float drawValue(std::int32_t seed, std::uint32_t k, SRandomRange range)
    {
        // hashRandom draws with the kernel's hashInt twice, as the parameters of these graphs always have.
        return hashRandom(static_cast<std::uint32_t>(seed) + k, range.lo, range.hi);
    }
} // namespace

// Each parameter has its own fixed k: 0 to 2 for the frequencies per axis, 3 for the gain, 4 for
// the lacunarity. Renumbering them would change the look of existing seeds. Keys are seed + k, so
// seeds less than 5 apart share some: seed 100 uses 100 to 104, and 104 is also the first key of
// seed 104.
CRefPtr<CMaterialNode> makeRandomFbmNode(CMaterialManager* manager, CMaterialNode* position, std::int32_t seed,
                                         SRandomRange gain, SRandomRange lacunarity, SRandomRange frequency)
{
    const float f0 = drawValue(seed, 0, frequency);
    const float f1 = drawValue(seed, 1, frequency);
    const float f2 = drawValue(seed, 2, frequency);
    CRefPtr<CMaterialNodeFbm> fbm = manager->createFbmNode();
    fbm->m_octaves = 4;
    fbm->m_parameters[0] = drawValue(seed, 3, gain);
    fbm->m_parameters[1] = drawValue(seed, 4, lacunarity);
    // The fourth component only fills the vector, since the link carries three.
    TNode scale(makeConstantVectorNode(f0, f1, f2, f0).get());
    fbm->setInput(0, makeMulNode(TNode(position), scale, C_POSITION_LINK).get(), C_POSITION_LINK);
    // Moves the noise from -1..1 to 0..1: -1 gives 0, 0 gives 0.5, 1 gives 1, and anything outside
    // is cut off. Builders rely on this range when they raise the result to a power or compare it
    // with thresholds.
    return CHeightGraph::sat(CHeightGraph::mulAdd(TNode(fbm.get()), 0.5f, 0.5f));
}

// Layers several cell noises, most of them warped by ridged noise, over a broad multifractal base.
// The low-frequency random fbms act as region masks that decide where rims and spots appear.
CRefPtr<CMaterialNode> buildTerrestrialHeightGraph(const CRefPtr<CMaterialManager>& manager)
{
    using G = CHeightGraph;
    const G g(manager.get());
    const TNode f1 = g.randomFbm(103, 24.7f);
    const TNode f2 = g.randomFbm(104, 57.1f);
    const TNode f3 = g.randomFbm(100, 5.1f);
    const TNode m1 = g.multifractal(g.scaled(2.61f, 2.16f, 2.91f, 2.0f), 10, 0.7f, 2.0f, 0.05f);
    const TNode k1 = g.ridgedMultifractal(g.scaled(11.0f, 12.0f, 13.0f, 1.0f), 10, 0.99f, 2.3f, 1.9f, 0.5f);
    const TNode c1 = g.cell(g.warped(3.61f, 3.16f, 3.91f, 4.0f, 0.4f, k1));
    const TNode k2 = g.ridgedMultifractal(g.scaled(15.0f, 14.0f, 16.0f, 10.0f), 16, 0.9f, 2.0f, 1.9f, 0.5f);
    const TNode c2 = g.cell(g.warped(3.0f, 2.8f, 3.1f, 1.0f, 0.25f, k2));
    const TNode k3 = g.ridgedMultifractal(g.scaled(351.18f, 351.18f, 351.18f, 351.18f), 16, 0.9f, 2.0f, 1.9f, 0.45f);
    const TNode k4 = g.ridgedMultifractal(g.scaled(7.0f, 7.5f, 7.7f, 3.0f), 8, 0.9f, 2.0f, 1.9f, 0.5f);
    const TNode c3 = g.cell(g.warped(4.11f, 5.66f, 4.85f, 4.0f, 0.5f, k4));
    const TNode k5 = g.ridgedMultifractal(g.scaled(750.0f, 760.0f, 755.0f, 700.0f), 12, 0.9f, 2.0f, 1.9f, 0.5f);
    const TNode c4 = g.cell(g.warped(300.0f, 305.0f, 303.0f, 100.0f, 0.5f, k5));
    const TNode k6 = g.ridgedMultifractal(g.scaled(330.0f, 331.0f, 332.0f, 330.0f), 12, 0.9f, 2.3f, 1.9f, 0.5f);
    const TNode g1 = g.ridgedFbm(g.scaled(13.0f, 14.0f, 13.5f, 13.0f), 7, 0.75f, 2.3f, 3.0f);

    const TNode base = G::mulAdd(c1, 0.2f, G::mul(m1, 0.08f));
    // Scales the final height between 0.6 and 1 as the smoothstep goes from 0 to 1. The factor 50
    // makes the change abrupt, so the edge follows the cell pattern c2. Subtracting f1^8 x 0.25
    // shifts that edge only where f1 is high: 0.25 at f1 = 1, but about 0.001 at f1 = 0.5.
    const TNode mask = G::mulAdd(G::smooth(G::mul(G::sub(c2, G::mul(G::pow(f1, 8.0f), 0.25f)), 50.0f)), 0.4f, 0.6f);
    // The power of 16 keeps only places where c3 is near 0: c3 = 0.1 already leaves about 0.19
    // before smoothing. The second factor limits this to regions of low f3: full up to 0.4, 0.0625
    // at 0.5 and nothing from 0.6 on.
    const TNode rim = G::mul(G::smooth(G::pow(G::sub(1.0f, c3), 16.0f)),
                             G::pow(G::sub(1.0f, G::sat(G::mulAdd(f3, 5.0f, -2.0f))), 4.0f));
    const TNode peaks = G::mul(G::mul(k3, 0.4f), rim);
    // Both masks must be open for a spot to show: c4 opens between 0.05 and 0.3, f2 between 0.6
    // and 0.7. The weight then keeps spots to at most 0.03.
    const TNode spots = G::mul(G::mul(G::sat(G::mulAdd(c4, 4.0f, -0.2f)), G::sat(G::mulAdd(f2, 10.0f, -6.0f))), 0.03f);
    const TNode rough = G::mul(g1, 1.0f);
    const TNode ridges = G::mul(G::mul(k6, 0.1f), rough);
    // The rim enters twice: scaled with k3 inside the peaks, and as its square root times 0.5. The
    // root widens it, turning a rim of 0.0625 into 0.25, so the ground already rises around the
    // peaks.
    const TNode sum = G::add(
        ridges, G::add(spots, G::add(peaks, G::mulAdd(rough, 0.15f, G::mulAdd(G::pow(rim, 0.5f), 0.5f, base)))));
    // The mask scales the whole sum, and the floor then removes negative heights; there is no
    // upper limit.
    return G::max(G::mul(sum, mask), 0.0f);
}

// Stacks crater noises at frequencies from about 2 to 2000, then adds ridges, pebbles and two
// multifractals. The craters share their warp noises: m1 bends the two largest, k1 the next two
// and k2 the three finest, so changing one of these moves several crater layers at once.
CRefPtr<CMaterialNode> buildMartianHeightGraph(const CRefPtr<CMaterialManager>& manager)
{
    using G = CHeightGraph;
    const G g(manager.get());
    const TNode m1 = g.multifractal(g.scaled(10.0f, 15.0f, 12.0f, 13.0f), 16, 0.7f, 2.0f, 0.25f);
    const TNode d1 = g.crater(g.warped(2.1f, 1.7f, 1.9f, 2.0f, 0.1f, m1), 0.0f);
    const TNode d2 = g.crater(g.warped(3.1f, 2.7f, 2.9f, 3.0f, 0.5f, m1), 0.8f);
    const TNode k1 = g.ridgedMultifractal(g.scaled(40.0f, 40.0f, 40.0f, 40.0f), 10, 0.9f, 2.0f, 1.9f, 0.5f);
    const TNode d3 = g.crater(g.warped(6.0f, 6.0f, 6.0f, 6.0f, 0.1f, k1), 0.99f);
    const TNode d4 = g.crater(g.warped(50.0f, 50.0f, 50.0f, 50.0f, 0.2f, k1), 0.97f);
    const TNode k2 = g.ridgedMultifractal(g.scaled(300.0f, 300.0f, 300.0f, 300.0f), 10, 0.9f, 2.0f, 1.9f, 0.5f);
    const TNode d5 = g.crater(g.warped(200.0f, 200.0f, 200.0f, 200.0f, 0.25f, k2), 0.95f);
    const TNode d6 = g.crater(g.warped(700.0f, 700.0f, 700.0f, 700.0f, 0.25f, k2), 0.93f);
    const TNode d7 = g.crater(g.warped(2000.0f, 2000.0f, 2000.0f, 2000.0f, 0.5f, k2), 0.9f);
    const TNode g1 = g.ridgedFbm(g.scaled(1250.0f, 1250.0f, 1250.0f, 1250.0f), 16, 0.5f, 2.0f, 4.0f);
    const TNode k3 = g.ridgedMultifractal(g.scaled(64000.0f, 64000.0f, 64000.0f, 64000.0f), 10, 0.9f, 2.0f, 1.9f, 0.5f);
    const TNode k4 = g.ridgedMultifractal(g.scaled(218.0f, 322.4f, 293.91f, 300.0f), 8, 0.9f, 2.0f, 1.9f, 0.5f);
    const TNode c1 = g.cell(g.warped(35176.18f, 35176.18f, 35176.18f, 35176.18f, 0.1f, k3));
    const TNode m2 = g.multifractal(g.scaled(1.5f, 1.3f, 1.2f, 1.4f), 14, 0.7f, 2.0f, 0.1f);
    const TNode m3 = g.multifractal(g.scaled(17.0f, 18.0f, 16.0f, 17.0f), 8, 0.7f, 2.0f, 0.1f);

    // The power of 16 confines pebbles to the strongest ridges of k4: at k4 = 1 the mask is only
    // about 0.006, and it reaches 1 near k4 = 1.38.
    const TNode pebbles = G::mul(c1, G::sat(G::mul(G::pow(G::mul(k4, 0.45f), 16.0f), 2000.0f)));
    TNode height = G::mul(d1, 0.5f);
    // The smaller craters weigh less from d4 on, 0.125 down to 0.02, so that fine detail does not
    // drown the large shapes.
    const std::pair<TNode, float> terms[] = {{d2, 0.25f},  {d3, 0.45f}, {d4, 0.125f},       {d5, 0.075f}, {d6, 0.035f},
                                             {d7, 0.02f},  {g1, 0.15f}, {pebbles, 0.0075f}, {m2, 0.1f},   {m3, 0.1f}};
    for (const auto& [term, weight] : terms)
    {
        // Each pass wraps the graph so far in a new multiply-add node, so height ends as the root
        // of a chain that starts at d1 x 0.5. A new term needs only another entry in the list.
        height = G::mulAdd(term, weight, height);
    }
    // Returned as summed, without the floor at 0 that the terrestrial and volcanic graphs apply.
    return height;
}

// Uses one low-frequency mask, f1, to place plains ridges, cones and calderas, so these features
// gather in the same regions.
CRefPtr<CMaterialNode> buildVolcanicHeightGraph(const CRefPtr<CMaterialManager>& manager)
{
    using G = CHeightGraph;
    const G g(manager.get());
    const TNode f1 = g.randomFbm(100, 5.1f);
    const TNode m1 = g.multifractal(g.scaled(3.1f, 3.2f, 3.3f, 3.4f), 10, 0.7f, 2.0f, 0.25f);
    const TNode m2 = g.multifractal(g.scaled(1250.0f, 1250.0f, 1250.0f, 1250.0f), 6, 0.7f, 2.0f, 0.25f);
    const TNode g1 = g.ridgedFbm(g.warped(12.0f, 7.0f, 5.0f, 5.0f, 0.001f, m2), 7, 0.75f, 2.0f, 4.0f);
    const TNode k1 = g.ridgedMultifractal(g.scaled(70.0f, 75.0f, 73.0f, 10.0f), 16, 0.9f, 2.0f, 1.9f, 0.5f);
    const TNode c1 = g.cell(g.warped(71.0f, 76.0f, 74.0f, 10.0f, 0.6f, k1));
    const TNode k2 = g.ridgedMultifractal(g.scaled(2.0f, 3.0f, 2.5f, 1.0f), 5, 0.9f, 2.0f, 1.9f, 0.5f);
    const TNode c2 = g.cell(g.warped(3.0f, 3.1f, 2.7f, 5.0f, 1.0f, k2));
    const TNode k3 = g.ridgedMultifractal(g.scaled(47.0f, 45.0f, 46.0f, 1.0f), 10, 0.9f, 2.0f, 1.9f, 0.5f);
    const TNode c3 = g.cell(g.warped(15.0f, 16.1f, 15.7f, 5.0f, 0.3f, k3));

    // The factors 5 and 0.2 cancel out, so g1 counts in full where its mask is 1. The mask is 0 up
    // to f1 = 0.2 and 1 from f1 = 0.4.
    const TNode plains = G::mulAdd(G::mul(G::mul(g1, 5.0f), G::sat(G::mulAdd(f1, 5.0f, -1.0f))), 0.2f, G::mul(m1, 0.25f));
    // Slightly negative at cell value 0: c1 = 0 gives -0.06, c1 = 1/30 gives 0 and c1 = 0.1 gives
    // 0.12, each then scaled by f1.
    const TNode cones = G::mul(G::pow(f1, 1.0f), G::mul(G::sub(G::mulAdd(c1, 30.0f, -0.0f), G::constant(1.0f)), 0.06f));
    // Keeps the cones only near the low values of c2: at 0.1 about 17% is left, from 0.5 on
    // nothing.
    const TNode vents = G::mul(cones, G::pow(G::sub(1.0f, G::sat(G::mulAdd(c2, 2.0f, -0.0f))), 8.0f));
    // Stays between 0.5 and 1, and reaches 1 as soon as c3 is about 0.037, so the low part is a
    // narrow band.
    const TNode caldera = G::mulAdd(G::sat(G::mulAdd(c3, 30.0f, -0.1f)), 0.5f, 0.5f);
    // caldera - 1 lies between -0.5 and 0, so this term can only lower the ground, and the square
    // of f1 limits it to strong regions: at f1 = 0.8 by at most 0.32.
    const TNode sum = G::add(G::mul(G::add(caldera, -1.0f), G::pow(G::mul(f1, 1.0f), 2.0f)), G::add(vents, plains));
    // Needed because both the caldera term and the cones can push the sum below 0.
    return G::max(sum, 0.0f);
}

// Half of the height comes from a stretched ridged noise, up to another half from a very broad
// fbm, and k1 adds only a fine grain of 0.0005. The final saturate keeps the result within 0 to 1.
CRefPtr<CMaterialNode> buildAsteroidHeightGraph(const CRefPtr<CMaterialManager>& manager)
{
    using G = CHeightGraph;
    const G g(manager.get());
    const TNode f1 = g.fbm(g.scaled(0.1f, 0.1f, 0.1f, 0.1f), 5, 0.75f, 2.0f);
    const TNode k1 = g.ridgedMultifractal(g.scaled(128.0f, 128.0f, 128.0f, 128.0f), 10, 0.9f, 2.0f, 1.9f, 0.5f);
    const TNode g1 = g.ridgedFbm(g.scaled(1.0f, 0.8f, 1.4f, 0.4f), 16, 0.5f, 2.0f, 3.0f);
    // The same shift from -1..1 to 0..1 as in makeRandomFbmNode, done here by hand because fbm
    // returns the raw noise; halving it gives 0 to 0.5.
    const TNode inner = G::mulAdd(G::sat(G::mulAdd(f1, 0.5f, 0.5f)), 0.5f, 0.0f);
    return G::sat(G::mulAdd(k1, 0.0005f, G::mulAdd(g1, 0.5f, inner)));
}

// Returns the builder without calling it, so no nodes are made yet. Types without a case give
// null, which the caller has to test before calling; a new planet type with a height graph needs
// its own case here.
THeightGraphBuilder heightGraphBuilderOf(TPlanetType type)
{
    switch (type)
    {
    case TPlanetType::Terrestrial:
        return buildTerrestrialHeightGraph;
    case TPlanetType::Martian:
        return buildMartianHeightGraph;
    case TPlanetType::Volcanic:
        return buildVolcanicHeightGraph;
    case TPlanetType::Asteroid:
        return buildAsteroidHeightGraph;
    default:
        return nullptr;
    }
}
