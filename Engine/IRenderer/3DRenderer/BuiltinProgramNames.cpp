/*
 * Interns a fixed list of names as name tags during static initialisation and keeps the ids of
 * some of them in constants. allNames holds the strings in creation order, and internUpTo walks it
 * with a counter that carries over between calls. Each constant passes its own position in the
 * list, so names without a constant are interned on the way to the next one that has one. The
 * definitions run from top to bottom, and their indices must rise and match the list.
 */
#include "IRenderer/3DRenderer/BuiltinProgramNames.h"

#include "IKernel/Types/CNameTag.h"

namespace Orvane::Engine::BuiltinProgramNames
{
    // The literal indices below are positions in this list, so inserting, removing or moving a
    // string shifts the later ones, and the calls that use them must change to match. Pointers to
    // literals are constant-initialised, so the list is ready before the first call of internUpTo.
    const char* const allNames[] = {
        "_orvane_shaderVertexUI",
        "_orvane_shaderPixelUI",
        "_orvane_uiRasterize8Vertex",
        "_orvane_uiRasterize8Pixel",
        "_orvane_uiRasterizeMSAA8Vertex",
        "_orvane_uiRasterizeMSAA8Pixel",
        "_orvane_uiVertexTransformComputePipeline",
        "_orvane_uiVertexTransformRootSignature",
        "_orvane_uiVertexTransformComputeShader",
        "_orvane_uiPathCutsRootSignature",
        "_orvane_uiPathCutsComputeShader",
        "_orvane_uiPathCutsComputePipeline",
        "_orvane_uiPathCuts2RootSignature",
        "_orvane_uiPathCuts2ComputeShader",
        "_orvane_uiPathCuts2ComputePipeline",
        "_orvane_uiWriteNumFragDispatchRootSignature",
        "_orvane_uiWriteNumFragDispatchComputeShader",
        "_orvane_uiWriteNumFragDispatchComputePipeline",
        "_orvane_uiGenStencilFragDataRootSignature",
        "_orvane_uiGenStencilFragDataComputeShader",
        "_orvane_uiGenStencilFragDataComputePipeline",
        "_orvane_uiBinarySearchPartitionsMemCountRootSignature",
        "_orvane_uiBinarySearchPartitionsMemCountComputeShader",
        "_orvane_uiBinarySearchPartitionsMemCountComputePipeline",
        "_orvane_uiSegBlocksortIndicesRootSignature",
        "_orvane_uiSegBlocksortIndicesComputeShader",
        "_orvane_uiSegBlocksortIndicesComputePipeline",
        "_orvane_uiShuffleFragmentsRootSignature",
        "_orvane_uiShuffleFragmentsComputeShader",
        "_orvane_uiShuffleFragmentsComputePipeline",
        "_orvane_uiMarkMergedFragAndSpanRootSignature",
        "_orvane_uiMarkMergedFragAndSpanComputeShader",
        "_orvane_uiMarkMergedFragAndSpanComputePipeline",
        "_orvane_uiGenStencilSm8RootSignature",
        "_orvane_uiGenStencilSm8ComputeShader",
        "_orvane_uiGenStencilSm8ComputePipeline",
        "_orvane_uiGenStencilBlockBoundary8RootSignature",
        "_orvane_uiGenStencilBlockBoundary8ComputeShader",
        "_orvane_uiGenStencilBlockBoundary8ComputePipeline",
        "_orvane_uiGenVerticesRootSignature",
        "_orvane_uiGenVerticesComputeShader",
        "_orvane_uiGenVerticesComputePipeline",
        "_orvane_uiWriteDrawIndirectInfoRootSignature",
        "_orvane_uiWriteDrawIndirectInfoComputeShader",
        "_orvane_uiWriteDrawIndirectInfoComputePipeline",
        "_orvane_uiWriteSegSortIndirectInfoRootSignature",
        "_orvane_uiWriteSegSortIndirectInfoComputeShader",
        "_orvane_uiWriteSegSortIndirectInfoComputePipeline",
        "_orvane_computeHelperScanPrefixSumRootSignature",
        "_orvane_computeHelperScanPrefixSumUIntComputeShader",
        "_orvane_computeHelperScanPrefixSumUIntComputePipeline",
        "_orvane_computeHelperScanPrefixSumIntComputeShader",
        "_orvane_computeHelperScanPrefixSumIntComputePipeline",
        "_orvane_computeHelperScanPrefixSumIndirectRootSignature",
        "_orvane_computeHelperScanPrefixSumIndirectUIntComputeShader",
        "_orvane_computeHelperScanPrefixSumIndirectUIntComputePipeline",
        "_orvane_computeHelperScanPrefixSumIndirectIntComputeShader",
        "_orvane_computeHelperScanPrefixSumIndirectIntComputePipeline",
        "_orvane_computeHelperScanFixupSumRootSignature",
        "_orvane_computeHelperScanFixupSumUIntComputeShader",
        "_orvane_computeHelperScanFixupSumUIntComputePipeline",
        "_orvane_computeHelperScanFixupSumIntComputeShader",
        "_orvane_computeHelperScanFixupSumIntComputePipeline",
        "_orvane_computeHelperScanFixupSumIndirectRootSignature",
        "_orvane_computeHelperScanFixupSumIndirectUIntComputeShader",
        "_orvane_computeHelperScanFixupSumIndirectUIntComputePipeline",
        "_orvane_computeHelperScanFixupSumIndirectIntComputeShader",
        "_orvane_computeHelperScanFixupSumIndirectIntComputePipeline",
        "_orvane_computeHelperBinarySearchPartitionsRootSignature",
        "_orvane_computeHelperBinarySearchPartitionsComputeShader",
        "_orvane_computeHelperBinarySearchPartitionsComputePipeline",
        "_orvane_computeHelperBinarySearchPartitionsIndirectRootSignature",
        "_orvane_computeHelperBinarySearchPartitionsIndirectComputeShader",
        "_orvane_computeHelperBinarySearchPartitionsIndirectComputePipeline",
        "_orvane_computeHelperSegBlocksortIndicesRootSignature",
        "_orvane_computeHelperSegBlocksortIndicesComputeShader",
        "_orvane_computeHelperSegBlocksortIndicesComputePipeline",
        "_orvane_computeHelperSegBlocksortIndicesIndirectRootSignature",
        "_orvane_computeHelperSegBlocksortIndicesIndirectComputeShader",
        "_orvane_computeHelperSegBlocksortIndicesIndirectComputePipeline",
        "_orvane_computeHelperSegBlocksortParitionsBaseRootSignature",
        "_orvane_computeHelperSegBlocksortParitionsBaseComputeShader",
        "_orvane_computeHelperSegBlocksortParitionsBaseComputePipeline",
        "_orvane_computeHelperSegBlocksortParitionsBaseIndirectRootSignature",
        "_orvane_computeHelperSegBlocksortParitionsBaseIndirectComputeShader",
        "_orvane_computeHelperSegBlocksortParitionsBaseIndirectComputePipeline",
        "_orvane_computeHelperSegBlocksortParitionsDerivedRootSignature",
        "_orvane_computeHelperSegBlocksortParitionsDerivedComputeShader",
        "_orvane_computeHelperSegBlocksortParitionsDerivedComputePipeline",
        "_orvane_computeHelperSegBlocksortParitionsMergeRootSignature",
        "_orvane_computeHelperSegBlocksortParitionsMergeComputeShader",
        "_orvane_computeHelperSegBlocksortParitionsMergeComputePipeline",
        "_orvane_computeHelperSegBlocksortCopyKeysValuesIntRootSignature",
        "_orvane_computeHelperSegBlocksortCopyKeysValuesIntComputeShader",
        "_orvane_computeHelperSegBlocksortCopyKeysValuesIntComputePipeline",
        "_orvane_computeHelperSrgbToLinearInPlaceRootSignature",
        "_orvane_computeHelperSrgbToLinearInPlaceComputeShader",
        "_orvane_computeHelperSrgbToLinearInPlaceComputePipeline",
        "_orvane_computeHelperLinearToSrgbInPlaceRootSignature",
        "_orvane_computeHelperLinearToSrgbInPlaceComputeShader",
        "_orvane_computeHelperLinearToSrgbInPlaceComputePipeline",
        "_orvane_samplerPoint",
        "_orvane_samplerBilinear",
        "_orvane_samplerTrilinear",
        "VertexShader",
        "PixelShader",
        "HullShader",
        "DomainShader",
        "GeometryShader",
        "ComputeShader",
        "RootSignatureStatic",
        "ComputePipelineStatic",
        "SamplerStatic",
    };
    // The size of the array over the size of one pointer gives 113 entries, so the last valid
    // index is 112. This is a constant expression, set before the dynamic initialisers below run.
    const std::uint32_t allNameCount = sizeof(allNames) / sizeof(allNames[0]);

    namespace BuiltinProgramNameTags
    {
        // Interns every name up to index that is not interned yet, in order, and answers the id of
        // the one at index.
        std::uint32_t internUpTo(std::uint32_t index)
        {
            // Index of the first name not yet interned, shared by all calls. It starts as a
            // constant 0, so it is set before the first initialiser that calls this function.
            static std::uint32_t s_interned = 0;
            // Fills the gap since the previous call. With the counter at 7 and index 11, names 7,
            // 8, 9 and 10 are interned here and 11 by the return line; when index equals the
            // counter the loop does nothing.
            for (; s_interned < index; ++s_interned)
            {
                // Constructed only to intern the name; no constant keeps this id.
                CNameTag earlier(allNames[s_interned]);
            }
            // Counts the name at index as done too, though the next line interns it. This is a
            // plain assignment, not a maximum, so calls must come in rising order: a lower index
            // would move the counter back.
            s_interned = index + 1;
            // The index is not checked, so it must be below allNameCount.
            return CNameTag(allNames[index]).getID();
        }
    } // namespace BuiltinProgramNameTags

    // Dynamic initialisers in one source file run in the order written, which keeps the interning
    // order equal to the list order. Until its own line has run, a constant reads 0. The extern
    // declarations in the header give these constants external linkage; a const at namespace scope
    // would otherwise be local to this file.
    const std::uint32_t shaderVertexUI = BuiltinProgramNameTags::internUpTo(0);
    const std::uint32_t shaderPixelUI = BuiltinProgramNameTags::internUpTo(1);
    const std::uint32_t uiRasterize8Vertex = BuiltinProgramNameTags::internUpTo(2);
    const std::uint32_t uiRasterize8Pixel = BuiltinProgramNameTags::internUpTo(3);
    const std::uint32_t uiRasterizeMSAA8Vertex = BuiltinProgramNameTags::internUpTo(4);
    const std::uint32_t uiRasterizeMSAA8Pixel = BuiltinProgramNameTags::internUpTo(5);
    // In this group the pipeline name stands first, at 6, with the root signature and shader at 7
    // and 8. In the later compute groups a pipeline follows its shader.
    const std::uint32_t uiVertexTransformComputePipeline = BuiltinProgramNameTags::internUpTo(6);
    // Interns 7 to 10 first: the two names left from the vertex transform group, then the root
    // signature and shader of this one.
    const std::uint32_t uiPathCutsComputePipeline = BuiltinProgramNameTags::internUpTo(11);
    // From here to index 47 each group is three names, root signature, shader and pipeline, so the
    // index grows by 3 per constant.
    const std::uint32_t uiPathCuts2ComputePipeline = BuiltinProgramNameTags::internUpTo(14);
    const std::uint32_t uiWriteNumFragDispatchComputePipeline = BuiltinProgramNameTags::internUpTo(17);
    const std::uint32_t uiGenStencilFragDataComputePipeline = BuiltinProgramNameTags::internUpTo(20);
    const std::uint32_t uiBinarySearchPartitionsMemCountComputePipeline = BuiltinProgramNameTags::internUpTo(23);
    const std::uint32_t uiSegBlocksortIndicesComputePipeline = BuiltinProgramNameTags::internUpTo(26);
    const std::uint32_t uiShuffleFragmentsComputePipeline = BuiltinProgramNameTags::internUpTo(29);
    const std::uint32_t uiMarkMergedFragAndSpanComputePipeline = BuiltinProgramNameTags::internUpTo(32);
    const std::uint32_t uiGenStencilSm8ComputePipeline = BuiltinProgramNameTags::internUpTo(35);
    const std::uint32_t uiGenStencilBlockBoundary8ComputePipeline = BuiltinProgramNameTags::internUpTo(38);
    const std::uint32_t uiGenVerticesComputePipeline = BuiltinProgramNameTags::internUpTo(41);
    const std::uint32_t uiWriteDrawIndirectInfoComputePipeline = BuiltinProgramNameTags::internUpTo(44);
    const std::uint32_t uiWriteSegSortIndirectInfoComputePipeline = BuiltinProgramNameTags::internUpTo(47);
    // A scan group has five names: one root signature, here at 48, then a shader and a pipeline
    // for UInt and the same for Int. That puts the pipelines at 50 and 52, and those of the
    // Indirect group, which starts at 53, at 55 and 57.
    const std::uint32_t computeHelperScanPrefixSumUIntComputePipeline = BuiltinProgramNameTags::internUpTo(50);
    const std::uint32_t computeHelperScanPrefixSumIntComputePipeline = BuiltinProgramNameTags::internUpTo(52);
    const std::uint32_t computeHelperScanPrefixSumIndirectUIntComputePipeline = BuiltinProgramNameTags::internUpTo(55);
    const std::uint32_t computeHelperScanPrefixSumIndirectIntComputePipeline = BuiltinProgramNameTags::internUpTo(57);
    // Same five-name layout, starting at 58 and, for the Indirect group, at 63.
    const std::uint32_t computeHelperScanFixupSumUIntComputePipeline = BuiltinProgramNameTags::internUpTo(60);
    const std::uint32_t computeHelperScanFixupSumIntComputePipeline = BuiltinProgramNameTags::internUpTo(62);
    const std::uint32_t computeHelperScanFixupSumIndirectUIntComputePipeline = BuiltinProgramNameTags::internUpTo(65);
    const std::uint32_t computeHelperScanFixupSumIndirectIntComputePipeline = BuiltinProgramNameTags::internUpTo(67);
    // Back to three names per group: 68 to 70 here, 71 to 73 for the Indirect one.
    const std::uint32_t computeHelperBinarySearchPartitionsComputePipeline = BuiltinProgramNameTags::internUpTo(70);
    const std::uint32_t computeHelperBinarySearchPartitionsIndirectComputePipeline = BuiltinProgramNameTags::internUpTo(73);
    const std::uint32_t computeHelperSegBlocksortIndicesComputePipeline = BuiltinProgramNameTags::internUpTo(76);
    // Passes over the Indirect group at 77 to 79, which has no constant; this call's loop interns
    // it along with 80 and 81.
    const std::uint32_t computeHelperSegBlocksortParitionsBaseComputePipeline = BuiltinProgramNameTags::internUpTo(82);
    // Likewise interns 83 to 85, the Indirect base group, then 86 and 87. Names 89 to 112 are left
    // to the definition below, whose initialiser runs for its side effects though nothing here
    // reads the value.
    const std::uint32_t computeHelperSegBlocksortParitionsDerivedComputePipeline = BuiltinProgramNameTags::internUpTo(88);
    // The names after the last kept one.
    [[maybe_unused]] const std::uint32_t lastReservedName = BuiltinProgramNameTags::internUpTo(allNameCount - 1);
} // namespace Orvane::Engine::BuiltinProgramNames
