#pragma once

namespace Orvane::Engine
{
    // The CIE 1931 2-degree standard observer: colour-matching functions x, y, z at 1 nm from 360 to 830 nm
    // (y is 1 at 555 nm).
    constexpr int kCIE1931Count = 471;
    constexpr int kCIE1931FirstNm = 360;
    extern const float kCIE1931X[kCIE1931Count];
    extern const float kCIE1931Y[kCIE1931Count];
    extern const float kCIE1931Z[kCIE1931Count];
}
