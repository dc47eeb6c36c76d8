/*
 * Gives other code the ids of reserved name tags as plain integers, so a built-in program can be
 * referred to without its string. The values are set when the defining file's static initialisers
 * run, so an initialiser in another source file may still read 0 here. allNames lists more names
 * than have an id; the others are only interned.
 */
#pragma once

#include <cstdint>

namespace Orvane::Engine::BuiltinProgramNames
{
    // Ids of the name tags reserved for the built-in GPU programs, interned during static
    // initialisation together with the other reserved names (every name is listed in allNames).
    extern const std::uint32_t shaderVertexUI;
    extern const std::uint32_t shaderPixelUI;
    extern const std::uint32_t uiRasterize8Vertex;
    extern const std::uint32_t uiRasterize8Pixel;
    extern const std::uint32_t uiRasterizeMSAA8Vertex;
    extern const std::uint32_t uiRasterizeMSAA8Pixel;
    // For this and the compute programs below only the pipeline name has an id; their root
    // signature and shader names do not.
    extern const std::uint32_t uiVertexTransformComputePipeline;
    extern const std::uint32_t uiPathCutsComputePipeline;
    extern const std::uint32_t uiPathCuts2ComputePipeline;
    extern const std::uint32_t uiWriteNumFragDispatchComputePipeline;
    extern const std::uint32_t uiGenStencilFragDataComputePipeline;
    extern const std::uint32_t uiBinarySearchPartitionsMemCountComputePipeline;
    extern const std::uint32_t uiSegBlocksortIndicesComputePipeline;
    extern const std::uint32_t uiShuffleFragmentsComputePipeline;
    extern const std::uint32_t uiMarkMergedFragAndSpanComputePipeline;
    extern const std::uint32_t uiGenStencilSm8ComputePipeline;
    extern const std::uint32_t uiGenStencilBlockBoundary8ComputePipeline;
    extern const std::uint32_t uiGenVerticesComputePipeline;
    extern const std::uint32_t uiWriteDrawIndirectInfoComputePipeline;
    extern const std::uint32_t uiWriteSegSortIndirectInfoComputePipeline;
    extern const std::uint32_t computeHelperScanPrefixSumUIntComputePipeline;
    extern const std::uint32_t computeHelperScanPrefixSumIntComputePipeline;
    extern const std::uint32_t computeHelperScanPrefixSumIndirectUIntComputePipeline;
    extern const std::uint32_t computeHelperScanPrefixSumIndirectIntComputePipeline;
    extern const std::uint32_t computeHelperScanFixupSumUIntComputePipeline;
    extern const std::uint32_t computeHelperScanFixupSumIntComputePipeline;
    extern const std::uint32_t computeHelperScanFixupSumIndirectUIntComputePipeline;
    extern const std::uint32_t computeHelperScanFixupSumIndirectIntComputePipeline;
    extern const std::uint32_t computeHelperBinarySearchPartitionsComputePipeline;
    extern const std::uint32_t computeHelperBinarySearchPartitionsIndirectComputePipeline;
    // Only the direct variant has an id here; the Indirect names are in allNames alone. The same
    // holds for the Base group below.
    extern const std::uint32_t computeHelperSegBlocksortIndicesComputePipeline;
    extern const std::uint32_t computeHelperSegBlocksortParitionsBaseComputePipeline;
    extern const std::uint32_t computeHelperSegBlocksortParitionsDerivedComputePipeline;

    // Every reserved name, in the order of creation.
    extern const char* const allNames[];
    // The array is declared here without a bound, so sizeof cannot give its length outside the
    // defining file; a loop over allNames needs this count.
    extern const std::uint32_t allNameCount;
} // namespace Orvane::Engine::BuiltinProgramNames
