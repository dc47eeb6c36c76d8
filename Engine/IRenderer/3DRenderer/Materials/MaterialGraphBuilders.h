#pragma once

#include "IRenderer/3DRenderer/Materials/CMaterialNode.h"
#include "IRenderer/3DRenderer/Materials/Nodes/CMaterialNodeBasicMath.h"
#include "IRenderer/3DRenderer/Materials/Nodes/CMaterialNodeCameraDistance.h"
#include "IRenderer/3DRenderer/Materials/Nodes/CMaterialNodeConstants.h"
#include "IRenderer/3DRenderer/Materials/Nodes/CMaterialNodeFunctionCall.h"
#include "IRenderer/3DRenderer/Materials/Nodes/CMaterialNodeNoises.h"
#include "IRenderer/3DRenderer/Materials/Nodes/CMaterialNodeParameters.h"
#include "IRenderer/3DRenderer/Materials/Nodes/CMaterialNodeParticle.h"
#include "IRenderer/3DRenderer/Materials/Nodes/CMaterialNodeSampleTextureArray2D.h"
#include "IRenderer/3DRenderer/Materials/Nodes/CMaterialNodeSwizzle.h"
#include "IRenderer/3DRenderer/Materials/Nodes/CMaterialNodeTexCoord.h"
#include "IRenderer/3DRenderer/Materials/Nodes/CMaterialNodeVector.h"

#include "IKernel/Maths/3D/SVec4DF.h"

#include <initializer_list>

// Builders of material graphs in code. Each makes its node through the current material manager,
// links the nodes it is given (a null node leaves the input unlinked) and returns a new reference.
namespace Orvane::Engine
{
    using CMaterialNodeRef = CRefPtr<CMaterialNode>;

    CRefPtr<CMaterialNodeConstantFloat> makeConstantFloatNode(float value);
    CRefPtr<CMaterialNodeConstantVector4DF> makeConstantVectorNode(float x, float y, float z, float w);
    CRefPtr<CMaterialNodeTexCoord> makeTexCoordNode(std::uint32_t uvSet);

    CRefPtr<CMaterialNodeBinaryBasicMath> makeAddNode(CMaterialNodeRef a, CMaterialNodeRef b, TMaterialValueType linkType);
    CRefPtr<CMaterialNodeBinaryBasicMath> makeMulNode(CMaterialNodeRef a, CMaterialNodeRef b, TMaterialValueType linkType);
    CRefPtr<CMaterialNodeBinaryBasicMath> makeSubNode(CMaterialNodeRef a, CMaterialNodeRef b, TMaterialValueType linkType);
    CRefPtr<CMaterialNodeBinaryBasicMath> makeDivNode(CMaterialNodeRef a, CMaterialNodeRef b, TMaterialValueType linkType);
    // (a * b) + c, both links of the caller's type.
    CRefPtr<CMaterialNodeBinaryBasicMath> makeMulAddNode(CMaterialNodeRef a, CMaterialNodeRef b, CMaterialNodeRef c,
                                                         TMaterialValueType linkType);
    CRefPtr<CMaterialNodeBinaryBasicMath> makeMaxNode(CMaterialNodeRef a, CMaterialNodeRef b);
    CRefPtr<CMaterialNodeBinaryBasicMath> makeMinNode(CMaterialNodeRef a, CMaterialNodeRef b);
    // 1 where b >= edge a, else 0.
    CRefPtr<CMaterialNodeBinaryBasicMath> makeStepNode(CMaterialNodeRef edge, CMaterialNodeRef b);
    CRefPtr<CMaterialNodeBinaryBasicMath> makePowNode(CMaterialNodeRef a, CMaterialNodeRef b);
    CRefPtr<CMaterialNodeUnaryBasicMath> makeSaturateNode(CMaterialNodeRef a);
    CRefPtr<CMaterialNodeUnaryBasicMath> makeExp2Node(CMaterialNodeRef a);
    CRefPtr<CMaterialNodeUnaryBasicMath> makeSmoothstepNode(CMaterialNodeRef a);
    CRefPtr<CMaterialNodeUnaryBasicMath> makeFracNode(CMaterialNodeRef a);
    CRefPtr<CMaterialNodeUnaryBasicMath> makeAbsNode(CMaterialNodeRef a);
    CRefPtr<CMaterialNodeInterpolate> makeLerpNode(CMaterialNodeRef a, CMaterialNodeRef b, CMaterialNodeRef factor);
    // A float4 of four scalar inputs; the leading-vector input stays unlinked.
    CRefPtr<CMaterialNodeVector> makeVectorNode(CMaterialNodeRef x, CMaterialNodeRef y, CMaterialNodeRef z, CMaterialNodeRef w);
    // Copies exactly four characters of the mask; null keeps "xyzw".
    CRefPtr<CMaterialNodeSwizzle> makeSwizzleNode(CMaterialNodeRef a, const char* mask);

    CRefPtr<CMaterialNodeUserVectorParameter> makeUserVectorParameterNode(const CString& name, const SVec4DF& defaultValue,
                                                                          std::uint32_t componentSelection);
    // An empty texture keeps the dummy texture; the coordinates are linked when given.
    CRefPtr<CMaterialNodeTexture2DParameter> makeTexture2DParameterNode(const CNameTag& texture, const CString& name,
                                                                        CMaterialNodeRef coordinates);
    // An empty texture throws; the coordinates and slice are linked when given.
    CRefPtr<CMaterialNodeSampleTextureArray2D> makeSampleTextureArray2DNode(const CNameTag& texture,
                                                                            CMaterialNodeRef coordinates, CMaterialNodeRef slice);
    // The offset is linked only when given.
    CRefPtr<CMaterialNodeFbm> makeFbmNode(CMaterialNodeRef position, CMaterialNodeRef octaves, CMaterialNodeRef p1,
                                          CMaterialNodeRef p2, CMaterialNodeRef offset);
    // The arguments are left unlinked for the caller.
    CRefPtr<CMaterialNodeFunctionCall> makeFunctionCallNode(const CString& function, const CString& library,
                                                            TMaterialValueType returnType,
                                                            std::initializer_list<TMaterialValueType> arguments);
    // Space 1, that scale, measured against the camera of the pass.
    CRefPtr<CMaterialNodeCameraDistance> makeCameraDistanceNode(float scale);
    CRefPtr<CMaterialNodeParticleTexCoord> makeParticleTexCoordNode();
    CRefPtr<CMaterialNodeParticleUID> makeParticleUIDNode();
    CRefPtr<CMaterialNodeParticleUserParam> makeParticleUserParamNode();
    CRefPtr<CMaterialNodeParticleColor> makeParticleColorNode();
    // The light-occluder factor.
    CRefPtr<CMaterialNodeConstantParameter> makeConstantParameterNode();
} // namespace Orvane::Engine
