#pragma once
// A UV sphere for lighting tests on curved surfaces, and the normal the rasteriser shows along a view ray, which
// the tests' CPU references light.

#include "IRenderer/3DRenderer/C3DRenderer.h"
#include "IRenderer/3DRenderer/CBuffer.h"
#include "IRenderer/3DRenderer/CRenderMesh.h"
#include "IRenderer/3DRenderer/CVertexFormat.h"

#include <cmath>
#include <numbers>
#include <vector>

namespace Orvane::Engine::Testing
{
    // Slices around y, stacks from pole to pole, as a triangle list of positions and unit normals (six floats a
    // vertex).
    inline std::vector<float> uvSphereVertices(float radius)
    {
        constexpr std::uint32_t Slices = 32;
        constexpr std::uint32_t Stacks = 16;
        std::vector<float> vertices;
        auto corner = [&](std::uint32_t slice, std::uint32_t stack) {
            const double theta = std::numbers::pi * stack / Stacks;
            const double phi = 2.0 * std::numbers::pi * slice / Slices;
            const float nx = static_cast<float>(std::sin(theta) * std::cos(phi));
            const float ny = static_cast<float>(std::cos(theta));
            const float nz = static_cast<float>(std::sin(theta) * std::sin(phi));
            for (const float value : {nx * radius, ny * radius, nz * radius, nx, ny, nz})
            {
                vertices.push_back(value);
            }
        };
        for (std::uint32_t stack = 0; stack < Stacks; ++stack)
        {
            for (std::uint32_t slice = 0; slice < Slices; ++slice)
            {
                corner(slice, stack);
                corner(slice + 1, stack);
                corner(slice, stack + 1);
                corner(slice + 1, stack);
                corner(slice + 1, stack + 1);
                corner(slice, stack + 1);
            }
        }
        return vertices;
    }

    inline CRefPtr<CRenderMesh> uvSphereMesh(C3DRenderer* renderer, const std::vector<float>& vertices, float radius)
    {
        const auto count = static_cast<std::uint32_t>(vertices.size() / 6);
        CRefPtr<CVertexFormat> format = renderer->createVertexFormat();
        format->addComponentOfType(static_cast<std::int32_t>(TVertexComponent::Position), TVertexComponentType::Float3);
        format->addComponentOfType(static_cast<std::int32_t>(TVertexComponent::Normal), TVertexComponentType::Float3);
        format->commit();
        CRefPtr<CVertexBuffer> buffer = renderer->createVertexBuffer(format.get(), TBufferUsage::Static, vertices.data(), count, 0);
        CRefPtr<CVertexBufferGroup> group = renderer->createVertexBufferGroup(&buffer, 1, nullptr);
        return CRefPtr<CRenderMesh>::adopt(new CRenderMesh(CNameTag(), renderer, group.get(),
                                                           SBox3DD(SVec3DD(-radius, -radius, -radius), SVec3DD(radius, radius, radius)),
                                                           SSphere3DD(SVec3DD(0.0, 0.0, 0.0), radius), count, 0));
    }

    // The normal a triangle list about the centre shows along a ray from the origin: the nearest triangle's vertex
    // normals blended by where the ray meets it, as the rasteriser interpolates them, and normalised; false when the
    // ray misses.
    inline bool normalAlongRay(const std::vector<float>& vertices, const SVec3DD& centre, const SVec3DD& ray, SVec3DD& normal)
    {
        double nearest = 1e30;
        for (std::size_t t = 0; t + 18 <= vertices.size(); t += 18)
        {
            auto point = [&](int k) {
                const float* v = &vertices[t + 6 * k];
                return centre + SVec3DD(v[0], v[1], v[2]);
            };
            const SVec3DD a = point(0);
            const SVec3DD e1 = point(1) - a;
            const SVec3DD e2 = point(2) - a;
            const SVec3DD p = ray.cross(e2);
            const double det = e1.dot(p);
            if (std::abs(det) < 1e-18)
            {
                continue;
            }
            const SVec3DD s = SVec3DD(0.0, 0.0, 0.0) - a;
            const double u = s.dot(p) / det;
            const SVec3DD q = s.cross(e1);
            const double v = ray.dot(q) / det;
            const double distance = e2.dot(q) / det;
            if (u < 0.0 || v < 0.0 || u + v > 1.0 || distance <= 0.0 || distance >= nearest)
            {
                continue;
            }
            nearest = distance;
            auto vertexNormal = [&](int k) {
                const float* n = &vertices[t + 6 * k + 3];
                return SVec3DD(n[0], n[1], n[2]);
            };
            normal = (vertexNormal(0).scaled(1.0 - u - v) + vertexNormal(1).scaled(u) + vertexNormal(2).scaled(v)).normalized();
        }
        return nearest < 1e30;
    }
} // namespace Orvane::Engine::Testing
