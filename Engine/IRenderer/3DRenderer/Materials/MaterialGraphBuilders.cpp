/*
 * Builds material graphs from nested calls: each builder constructs a node, registers it through
 * makeNode, then writes its fields or links its inputs. Node arguments are counted references
 * taken by value, and the specific pointer a builder returns converts to CMaterialNodeRef, so one
 * result can feed the next call directly. Basic math shares one binary and one unary node class,
 * told apart by an operation number. A finished graph takes effect by handing its last node to
 * CMaterialTarget::setInput.
 */
#include "IRenderer/3DRenderer/Materials/MaterialGraphBuilders.h"

#include "IRenderer/3DRenderer/Materials/CMaterialManager.h"

namespace Orvane::Engine
{
    namespace
    {
        // Asks for the current manager on every call, so a graph built across a change of manager
        // has its nodes registered with different ones. The raw pointer goes straight from new
        // into the registration, whose returned reference is what the builders work with.
        template <typename TNode> CRefPtr<TNode> makeNode(TNode* node)
        {
            return CMaterialManager::_registerNode(CMaterialManager::getCurrent(), node);
        }

        // Takes the operands by reference to the calling builder's own parameters, so clearing
        // them here never empties a reference held further out. Operand a becomes input 0 and b
        // input 1, which matters for operations where the order counts.
        CRefPtr<CMaterialNodeBinaryBasicMath> makeBinary(std::uint32_t operation, CMaterialNodeRef& a, CMaterialNodeRef& b,
                                                         TMaterialValueType linkType)
        {
            CRefPtr<CMaterialNodeBinaryBasicMath> node = makeNode(new CMaterialNodeBinaryBasicMath(operation));
            node->setInput(0, a.get(), linkType);
            node->setInput(1, b.get(), linkType);
            // Has to follow both setInput calls, because get() on a cleared reference is null and
            // would leave the input unlinked. Passing one node as both operands, as in squaring,
            // still works: a and b are separate references to it.
            a = nullptr;
            b = nullptr;
            return node;
        }

        // The one-operand counterpart of makeBinary, with the same order of linking before
        // clearing. The link type is fixed, so the caller can't ask for a conversion here.
        CRefPtr<CMaterialNodeUnaryBasicMath> makeUnary(std::uint32_t operation, CMaterialNodeRef& a)
        {
            CRefPtr<CMaterialNodeUnaryBasicMath> node = makeNode(new CMaterialNodeUnaryBasicMath(operation));
            node->setInput(0, a.get(), TMaterialValueType::SameAsSource);
            a = nullptr;
            return node;
        }
    } // namespace

    // The value is written after registration into an accessible field, so the caller can still
    // change it on the returned node.
    CRefPtr<CMaterialNodeConstantFloat> makeConstantFloatNode(float value)
    {
        CRefPtr<CMaterialNodeConstantFloat> node = makeNode(new CMaterialNodeConstantFloat());
        node->m_value = value;
        return node;
    }

    CRefPtr<CMaterialNodeConstantVector4DF> makeConstantVectorNode(float x, float y, float z, float w)
    {
        CRefPtr<CMaterialNodeConstantVector4DF> node = makeNode(new CMaterialNodeConstantVector4DF());
        node->m_value = SVec4DF(x, y, z, w);
        return node;
    }

    // The set number is stored as given, with no range check at this point.
    CRefPtr<CMaterialNodeTexCoord> makeTexCoordNode(std::uint32_t uvSet)
    {
        CRefPtr<CMaterialNodeTexCoord> node = makeNode(new CMaterialNodeTexCoord());
        node->m_uvSet = uvSet;
        return node;
    }

    CRefPtr<CMaterialNodeBinaryBasicMath> makeAddNode(CMaterialNodeRef a, CMaterialNodeRef b, TMaterialValueType linkType)
    {
        return makeBinary(1, a, b, linkType);
    }

    CRefPtr<CMaterialNodeBinaryBasicMath> makeMulNode(CMaterialNodeRef a, CMaterialNodeRef b, TMaterialValueType linkType)
    {
        return makeBinary(2, a, b, linkType);
    }

    // The operation numbers don't follow the order of the builders: this one passes 4 and
    // makeDivNode passes 3.
    CRefPtr<CMaterialNodeBinaryBasicMath> makeSubNode(CMaterialNodeRef a, CMaterialNodeRef b, TMaterialValueType linkType)
    {
        return makeBinary(4, a, b, linkType);
    }

    CRefPtr<CMaterialNodeBinaryBasicMath> makeDivNode(CMaterialNodeRef a, CMaterialNodeRef b, TMaterialValueType linkType)
    {
        return makeBinary(3, a, b, linkType);
    }

    // Creates two nodes and returns the outer sum; the product is reachable only as its input 0.
    // With 2, 3 and 4 the graph yields 2 * 3 + 4 = 10. The link type applies to all four links,
    // including the one from the product to the sum.
    CRefPtr<CMaterialNodeBinaryBasicMath> makeMulAddNode(CMaterialNodeRef a, CMaterialNodeRef b, CMaterialNodeRef c,
                                                         TMaterialValueType linkType)
    {
        return makeAddNode(makeMulNode(std::move(a), std::move(b), linkType), std::move(c), linkType);
    }

    // From here on the two-operand builders fix the link type at SameAsSource instead of taking it
    // from the caller.
    CRefPtr<CMaterialNodeBinaryBasicMath> makeMaxNode(CMaterialNodeRef a, CMaterialNodeRef b)
    {
        return makeBinary(20, a, b, TMaterialValueType::SameAsSource);
    }

    CRefPtr<CMaterialNodeBinaryBasicMath> makeMinNode(CMaterialNodeRef a, CMaterialNodeRef b)
    {
        return makeBinary(19, a, b, TMaterialValueType::SameAsSource);
    }

    // The edge must stay input 0. With edge 0.5, a b of 0.5 gives 1 and 0.4 gives 0; swapping the
    // operands would reverse the comparison.
    CRefPtr<CMaterialNodeBinaryBasicMath> makeStepNode(CMaterialNodeRef edge, CMaterialNodeRef b)
    {
        return makeBinary(41, edge, b, TMaterialValueType::SameAsSource);
    }

    CRefPtr<CMaterialNodeBinaryBasicMath> makePowNode(CMaterialNodeRef a, CMaterialNodeRef b)
    {
        return makeBinary(24, a, b, TMaterialValueType::SameAsSource);
    }

    CRefPtr<CMaterialNodeUnaryBasicMath> makeSaturateNode(CMaterialNodeRef a)
    {
        return makeUnary(30, a);
    }

    CRefPtr<CMaterialNodeUnaryBasicMath> makeExp2Node(CMaterialNodeRef a)
    {
        return makeUnary(26, a);
    }

    // Takes one input and no edges, unlike the three-argument shader function of that name, so a
    // caller with its own edges has to remap the value first.
    CRefPtr<CMaterialNodeUnaryBasicMath> makeSmoothstepNode(CMaterialNodeRef a)
    {
        return makeUnary(68, a);
    }

    CRefPtr<CMaterialNodeUnaryBasicMath> makeFracNode(CMaterialNodeRef a)
    {
        return makeUnary(27, a);
    }

    CRefPtr<CMaterialNodeUnaryBasicMath> makeAbsNode(CMaterialNodeRef a)
    {
        return makeUnary(69, a);
    }

    // The factor goes to input 2, after the two values it blends. The parameters are not cleared
    // here; their references end when the call does.
    CRefPtr<CMaterialNodeInterpolate> makeLerpNode(CMaterialNodeRef a, CMaterialNodeRef b, CMaterialNodeRef factor)
    {
        CRefPtr<CMaterialNodeInterpolate> node = makeNode(new CMaterialNodeInterpolate());
        node->setInput(0, a.get(), TMaterialValueType::SameAsSource);
        node->setInput(1, b.get(), TMaterialValueType::SameAsSource);
        node->setInput(2, factor.get(), TMaterialValueType::SameAsSource);
        return node;
    }

    CRefPtr<CMaterialNodeVector> makeVectorNode(CMaterialNodeRef x, CMaterialNodeRef y, CMaterialNodeRef z, CMaterialNodeRef w)
    {
        CRefPtr<CMaterialNodeVector> node = makeNode(new CMaterialNodeVector(39));
        // Numbering starts at 1 because input 0 is the leading vector. Shifting these down by one
        // would put x there and leave the last scalar unlinked.
        node->setInput(1, x.get(), TMaterialValueType::Float);
        node->setInput(2, y.get(), TMaterialValueType::Float);
        node->setInput(3, z.get(), TMaterialValueType::Float);
        node->setInput(4, w.get(), TMaterialValueType::Float);
        return node;
    }

    // A non-null mask needs four readable characters, so a shorter selection has to be padded:
    // "xxxx" rather than "x" to spread the first component.
    CRefPtr<CMaterialNodeSwizzle> makeSwizzleNode(CMaterialNodeRef a, const char* mask)
    {
        CRefPtr<CMaterialNodeSwizzle> node = makeNode(new CMaterialNodeSwizzle());
        if (mask != nullptr)
        {
            node->setMask(mask);
        }
        node->setInput(0, a.get(), TMaterialValueType::SameAsSource);
        return node;
    }

    // Makes a node without links, so it can start a graph. Name, default and component selection
    // are stored as given, without a check here.
    CRefPtr<CMaterialNodeUserVectorParameter> makeUserVectorParameterNode(const CString& name, const SVec4DF& defaultValue,
                                                                          std::uint32_t componentSelection)
    {
        CRefPtr<CMaterialNodeUserVectorParameter> node = makeNode(new CMaterialNodeUserVectorParameter());
        node->m_name = name;
        node->m_defaultValue = defaultValue;
        node->m_componentSelection = componentSelection;
        return node;
    }

    CRefPtr<CMaterialNodeTexture2DParameter> makeTexture2DParameterNode(const CNameTag& texture, const CString& name,
                                                                        CMaterialNodeRef coordinates)
    {
        CRefPtr<CMaterialNodeTexture2DParameter> node = makeNode(new CMaterialNodeTexture2DParameter());
        node->setDefaultTexture(texture);
        node->m_name = name;
        // Without coordinates setInput isn't called at all, and input 0 stays as the constructor
        // left it.
        if (coordinates)
        {
            node->setInput(0, coordinates.get(), TMaterialValueType::Float2);
        }
        return node;
    }

    CRefPtr<CMaterialNodeSampleTextureArray2D> makeSampleTextureArray2DNode(const CNameTag& texture,
                                                                            CMaterialNodeRef coordinates, CMaterialNodeRef slice)
    {
        CRefPtr<CMaterialNodeSampleTextureArray2D> node = makeNode(new CMaterialNodeSampleTextureArray2D());
        // Throws for an empty texture before any link is made; the local reference then releases
        // its hold on the node as the exception unwinds.
        node->setTexture(texture);
        if (coordinates)
        {
            node->setInput(0, coordinates.get(), TMaterialValueType::Float2);
        }
        // Tested apart from the coordinates, so either can be given without the other.
        if (slice)
        {
            node->setInput(1, slice.get(), TMaterialValueType::Float);
        }
        return node;
    }

    // The parameter order differs from the input numbers: offset comes last in the call but is
    // input 2, while p1 and p2 are inputs 3 and 4. Swapping them by position would also give them
    // the wrong link type, since the offset is Float3 and the other two are Float.
    CRefPtr<CMaterialNodeFbm> makeFbmNode(CMaterialNodeRef position, CMaterialNodeRef octaves, CMaterialNodeRef p1,
                                          CMaterialNodeRef p2, CMaterialNodeRef offset)
    {
        CRefPtr<CMaterialNodeFbm> node = makeNode(new CMaterialNodeFbm());
        node->setInput(0, position.get(), TMaterialValueType::Float3);
        node->setInput(1, octaves.get(), TMaterialValueType::Float);
        if (offset)
        {
            node->setInput(2, offset.get(), TMaterialValueType::Float3);
        }
        node->setInput(3, p1.get(), TMaterialValueType::Float);
        node->setInput(4, p2.get(), TMaterialValueType::Float);
        return node;
    }

    CRefPtr<CMaterialNodeFunctionCall> makeFunctionCallNode(const CString& function, const CString& library,
                                                            TMaterialValueType returnType,
                                                            std::initializer_list<TMaterialValueType> arguments)
    {
        CRefPtr<CMaterialNodeFunctionCall> node = makeNode(new CMaterialNodeFunctionCall());
        node->m_function = function;
        node->m_include = library;
        node->m_returnType = returnType;
        // Arguments are declared in list order, so {Float3, Float} declares the Float3 first, and
        // an empty list declares none. The caller has to link them on the returned node before the
        // graph is complete.
        for (TMaterialValueType type : arguments)
        {
            node->addArgument(type);
        }
        return node;
    }

    // Only the scale varies; space and camera choice are fixed here, though a caller can overwrite
    // those fields on the returned node.
    CRefPtr<CMaterialNodeCameraDistance> makeCameraDistanceNode(float scale)
    {
        CRefPtr<CMaterialNodeCameraDistance> node = makeNode(new CMaterialNodeCameraDistance());
        node->m_space = 1;
        node->m_scale = scale;
        node->m_useSceneCamera = 0;
        return node;
    }

    // This and the next three builders set no fields and link nothing, so their nodes keep the
    // constructor's defaults and serve as starting points of a graph.
    CRefPtr<CMaterialNodeParticleTexCoord> makeParticleTexCoordNode()
    {
        return makeNode(new CMaterialNodeParticleTexCoord());
    }

    CRefPtr<CMaterialNodeParticleUID> makeParticleUIDNode()
    {
        return makeNode(new CMaterialNodeParticleUID());
    }

    CRefPtr<CMaterialNodeParticleUserParam> makeParticleUserParamNode()
    {
        return makeNode(new CMaterialNodeParticleUserParam());
    }

    CRefPtr<CMaterialNodeParticleColor> makeParticleColorNode()
    {
        return makeNode(new CMaterialNodeParticleColor());
    }

    // Despite the general name, the parameter is always LightOcclusionFactor; another one needs
    // its own constructor call.
    CRefPtr<CMaterialNodeConstantParameter> makeConstantParameterNode()
    {
        return makeNode(new CMaterialNodeConstantParameter(CMaterialNodeConstantParameter::LightOcclusionFactor));
    }
} // namespace Orvane::Engine
