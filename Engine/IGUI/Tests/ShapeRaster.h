/*
 * Turns triangles into a grid of covered pixels, so that two renderings of one shape can be
 * compared by how far they overlap. addShape takes a shape's vertices to pixel coordinates and
 * passes each index triple to addTriangle, which sets bits and never clears them, so several
 * shapes add up in one mask. A reference mask can instead be filled byte by byte through
 * operator[]. Indices run row by row, y * width + x, and none of the accessors checks its range.
 */
#pragma once

#include "IGUI/Path/CUIShape.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace Orvane::Engine::Tests
{
    // Coverage of shapes' triangles at pixel centres: pixel (x, y) is covered when the point
    // ((x + 0.5) / scale + offsetX, (y + 0.5) / scale + offsetY) lies in a triangle (edges count).
    class CCoverageMask
    {
    public:
        CCoverageMask(int width, int height) : m_width(width), m_height(height), m_bits(width * height, 0) {}

        void addShape(const CUIShape& shape, double scale, double offsetX = 0.0, double offsetY = 0.0)
        {
            // Adding 2 on the left keeps an empty index list from wrapping the unsigned size, and
            // leaves out an incomplete last triple.
            for (std::uint64_t t = 0; t + 2 < shape.m_indices.getSize(); t += 3)
            {
                const SVec3DD& a = shape.m_vertices[shape.m_indices[t]];
                const SVec3DD& b = shape.m_vertices[shape.m_indices[t + 1]];
                const SVec3DD& c = shape.m_vertices[shape.m_indices[t + 2]];
                // The offset is in shape units, so it is scaled too: with scale 2 and offsetX 3, x
                // = 5 lands at pixel coordinate 4.
                addTriangle(a.x * scale - offsetX * scale, a.y * scale - offsetY * scale, b.x * scale - offsetX * scale,
                            b.y * scale - offsetY * scale, c.x * scale - offsetX * scale, c.y * scale - offsetY * scale);
            }
        }

        // Pixel coordinates.
        void addTriangle(double ax, double ay, double bx, double by, double cx, double cy)
        {
            // The box is clipped to the mask. A triangle wholly outside it leaves an empty range,
            // so the loops do not run.
            const int x0 = std::max(0, static_cast<int>(std::floor(std::min({ax, bx, cx}))));
            const int x1 = std::min(m_width - 1, static_cast<int>(std::ceil(std::max({ax, bx, cx}))));
            const int y0 = std::max(0, static_cast<int>(std::floor(std::min({ay, by, cy}))));
            const int y1 = std::min(m_height - 1, static_cast<int>(std::ceil(std::max({ay, by, cy}))));
            // Twice the signed area; its sign tells the winding.
            const double area = (bx - ax) * (cy - ay) - (by - ay) * (cx - ax);
            if (area == 0.0)
            {
                // With three equal corners all the weights below would be zero, and the edge rule
                // would count pixels of a triangle that has no area.
                return;
            }
            for (int y = y0; y <= y1; ++y)
            {
                for (int x = x0; x <= x1; ++x)
                {
                    const double px = x + 0.5, py = y + 0.5;
                    double w0 = (bx - ax) * (py - ay) - (by - ay) * (px - ax);
                    double w1 = (cx - bx) * (py - by) - (cy - by) * (px - bx);
                    double w2 = (ax - cx) * (py - cy) - (ay - cy) * (px - cx);
                    // The opposite winding gives negative weights inside, so flipping them lets
                    // one test serve both.
                    if (area < 0.0)
                    {
                        w0 = -w0;
                        w1 = -w1;
                        w2 = -w2;
                    }
                    if (w0 >= 0.0 && w1 >= 0.0 && w2 >= 0.0)
                    {
                        m_bits[y * m_width + x] = 1;
                    }
                }
            }
        }

        bool at(int x, int y) const { return m_bits[y * m_width + x] != 0; }
        std::uint8_t& operator[](std::size_t i) { return m_bits[i]; }
        std::uint8_t operator[](std::size_t i) const { return m_bits[i]; }
        std::size_t size() const { return m_bits.size(); }

        // Intersection over union of two masks of one size; 1 for two empty masks.
        static double iou(const CCoverageMask& a, const CCoverageMask& b)
        {
            std::size_t both = 0, either = 0;
            for (std::size_t i = 0; i < a.size(); ++i)
            {
                // The index comes from a alone, so b must have the same width and height.
                both += (a[i] && b[i]) ? 1 : 0;
                either += (a[i] || b[i]) ? 1 : 0;
            }
            return either == 0 ? 1.0 : static_cast<double>(both) / static_cast<double>(either);
        }

    private:
        int m_width;
        int m_height;
        std::vector<std::uint8_t> m_bits;
    };
} // namespace Orvane::Engine::Tests
