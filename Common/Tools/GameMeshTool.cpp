// Writes the game's meshes under "<folder>/Meshes": static mesh files ("orsm", with the sockets that
// hardpoints, front lights, modules and weapons name) and collision mesh files for bodies and hit meshes.
// Run by Data/Dev/make_game_meshes.sh; built with the tests, never shipped.
//
// Files store kilometres; the hulls below are laid out in metres (x right, y up, z ahead, the nose at +z) and
// made of closed convex-section parts (lofts of rings), flat shaded, overlapping where they join. The engine's
// front faces are counter-clockwise on screen in its left-handed frame: seen from outside, a triangle (a, b, c)
// has (c - a) x (b - a) pointing out. The warp tunnel is an open tube seen from inside.
//
// Overall sizes (metres, width x height x length, the bounds the data's physics boxes take):
//   Fighter 10 x 3.5 x 13, Interceptor 7 x 2.6 x 12, Bomber 16 x 5.1 x 19.6, Corvette 28 x 14.3 x 65,
//   Destroyer 50 x 36 x 180, Cruiser 88 x 77 x 280, Carrier 120 x 84 x 400, Station 706 x 350 x 920.
// Each ship's bounds are centred on its origin; the station stands on the hub's centre.
#include "IKernel/Tools/ToolFiles.h"
#include "IKernel/Patterns/CNameManager.h"
#include "IKernel/Resources/CMemoryStream.h"
#include "IKernel/Types/CNameTag.h"
#include "IPhysics/Mesh/CCollisionMesh.h"
#include "IRenderer/3DRenderer/CVertexFormat.h"
#include "IRenderer/3DRenderer/Meshes/CMeshData.h"
#include "IRenderer/3DRenderer/Meshes/CStaticMesh.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <map>
#include <string>
#include <tuple>
#include <vector>

using namespace Orvane::Engine;
using Orvane::Engine::Tools::save;

namespace
{
    constexpr unsigned C_POSITIONS = 0;
    constexpr unsigned C_NORMALS = 1;
    constexpr unsigned C_TEXCOORDS = 5;
    constexpr std::uint8_t C_TRIANGLE_LIST = 1;
    constexpr double C_KILOMETRES_PER_METRE = 0.001;
    constexpr double C_PI = 3.14159265358979323846;

    const char* const C_HULL_MATERIAL = "Materials/Ships/M_Hull";

    struct SV
    {
        double x = 0.0;
        double y = 0.0;
        double z = 0.0;
        SV operator+(const SV& o) const { return {x + o.x, y + o.y, z + o.z}; }
        SV operator-(const SV& o) const { return {x - o.x, y - o.y, z - o.z}; }
        SV operator*(double f) const { return {x * f, y * f, z * f}; }
        double dot(const SV& o) const { return x * o.x + y * o.y + z * o.z; }
        SV cross(const SV& o) const { return {y * o.z - z * o.y, z * o.x - x * o.z, x * o.y - y * o.x}; }
        double length() const { return std::sqrt(dot(*this)); }
        bool operator<(const SV& o) const { return std::tie(x, y, z) < std::tie(o.x, o.y, o.z); }
    };

    using Ring = std::vector<SV>;

    struct STriangle
    {
        // Counter-clockwise seen from outside in the engine's frame.
        SV p[3];
        SV normal;
        // Texture coordinates of the face's own (see CHullBuilder::mapFaces), else projected over the hull.
        bool mapped = false;
        double u[3] = {};
        double v[3] = {};
    };

    // One hull as its builder leaves it: the triangles of each drawn segment and the sockets, in metres.
    struct SHull
    {
        std::vector<std::vector<STriangle>> segments;
        std::vector<std::pair<const char*, SV>> sockets;
    };

    SV centreOf(const Ring& ring)
    {
        SV sum;
        for (const SV& p : ring)
        {
            sum = sum + p;
        }
        return sum * (1.0 / static_cast<double>(ring.size()));
    }

    class CHullBuilder
    {
    public:
        explicit CHullBuilder(SHull& hull) : m_hull(hull) { use(0); }

        // Later parts go to this drawn segment.
        void use(unsigned segment)
        {
            m_segment = segment;
            if (m_hull.segments.size() <= segment)
            {
                m_hull.segments.resize(segment + 1);
            }
        }

        // A closed part through rings of one count of convex sections, each around the line through the rings'
        // centres: the sides between rings and a cap on each end (none where a ring closes to a point).
        void loft(const std::vector<Ring>& rings)
        {
            const std::size_t count = rings.front().size();
            for (std::size_t i = 0; i + 1 < rings.size(); ++i)
            {
                const SV axis = (centreOf(rings[i]) + centreOf(rings[i + 1])) * 0.5;
                for (std::size_t j = 0; j < count; ++j)
                {
                    const std::size_t k = (j + 1) % count;
                    face({rings[i][j], rings[i][k], rings[i + 1][k], rings[i + 1][j]}, axis);
                }
            }
            face(rings.front(), centreOf(rings[1]));
            face(rings.back(), centreOf(rings[rings.size() - 2]));
        }

        // Two mirror images across x = 0 (the one given and its twin on the other side).
        void mirroredLoft(const std::vector<Ring>& rings)
        {
            loft(rings);
            std::vector<Ring> twin = rings;
            for (Ring& ring : twin)
            {
                for (SV& p : ring)
                {
                    p.x = -p.x;
                }
            }
            loft(twin);
        }

        void socket(const char* name, double x, double y, double z) { m_hull.sockets.emplace_back(name, SV{x, y, z}); }

        // Later faces take texture coordinates across themselves, 0 to 1 from their left to their right edge and
        // from their lowest to their highest as seen from outside, with "kind" added to u; a material tells
        // kinds apart by u's whole part. unmapFaces goes back to the hull's projection.
        void mapFaces(double kind)
        {
            m_mapped = true;
            m_kind = kind;
        }

        void unmapFaces() { m_mapped = false; }

    private:
        // A flat face (or a warped quad, split in two), turned to face away from the inside point.
        void face(Ring points, const SV& inside)
        {
            Ring polygon;
            for (const SV& p : points)
            {
                if (polygon.empty() || (p - polygon.back()).length() > 1e-9)
                {
                    polygon.push_back(p);
                }
            }
            while (polygon.size() > 1 && (polygon.front() - polygon.back()).length() <= 1e-9)
            {
                polygon.pop_back();
            }
            if (polygon.size() < 3)
            {
                return;
            }
            // Newell's normal of the polygon as ordered, right-handed.
            SV newell;
            for (std::size_t i = 0; i < polygon.size(); ++i)
            {
                const SV& a = polygon[i];
                const SV& b = polygon[(i + 1) % polygon.size()];
                newell = newell + SV{(a.y - b.y) * (a.z + b.z), (a.z - b.z) * (a.x + b.x), (a.x - b.x) * (a.y + b.y)};
            }
            const double area = newell.length();
            if (area < 1e-12)
            {
                return;
            }
            SV normal = newell * (1.0 / area);
            const SV centre = centreOf(polygon);
            if (normal.dot(centre - inside) < 0.0)
            {
                normal = normal * -1.0;
                std::reverse(polygon.begin(), polygon.end());
            }
            double size = 0.0;
            double warp = 0.0;
            for (const SV& p : polygon)
            {
                size = std::max(size, (p - centre).length());
                warp = std::max(warp, std::fabs((p - centre).dot(normal)));
            }
            const bool flat = warp <= 1e-6 * size;
            // The face's own axes: u level across it (x on a face turned up or down), v up along it.
            const SV up{0.0, 1.0, 0.0};
            SV across = std::fabs(normal.y) > 0.99 ? SV{1.0, 0.0, 0.0} : normal.cross(up);
            across = across * (1.0 / across.length());
            const SV along = across.cross(normal);
            double lowU = 1e30;
            double highU = -1e30;
            double lowV = 1e30;
            double highV = -1e30;
            for (const SV& p : polygon)
            {
                lowU = std::min(lowU, p.dot(across));
                highU = std::max(highU, p.dot(across));
                lowV = std::min(lowV, p.dot(along));
                highV = std::max(highV, p.dot(along));
            }
            const auto mapped = [&](const SV& p, double& u, double& v)
            {
                u = m_kind + (p.dot(across) - lowU) / std::max(highU - lowU, 1e-12);
                v = (p.dot(along) - lowV) / std::max(highV - lowV, 1e-12);
            };
            // The polygon now runs counter-clockwise about its outward normal, right-handed: reversed, it is
            // counter-clockwise seen from outside in the engine's left-handed frame.
            for (std::size_t i = 1; i + 1 < polygon.size(); ++i)
            {
                STriangle triangle{{polygon[0], polygon[i + 1], polygon[i]}, normal};
                if (m_mapped)
                {
                    triangle.mapped = true;
                    for (int k = 0; k < 3; ++k)
                    {
                        mapped(triangle.p[k], triangle.u[k], triangle.v[k]);
                    }
                }
                const SV winding = (triangle.p[2] - triangle.p[0]).cross(triangle.p[1] - triangle.p[0]);
                if (winding.length() < 1e-12)
                {
                    continue;
                }
                if (!flat)
                {
                    triangle.normal = winding * (1.0 / winding.length());
                }
                m_hull.segments[m_segment].push_back(triangle);
            }
        }

        SHull& m_hull;
        unsigned m_segment = 0;
        bool m_mapped = false;
        double m_kind = 0.0;
    };

    // A section across z at z: a rectangle of half sizes (w, h) about (x, y) with its corners cut by the
    // share "cut" of the smaller half size; eight points.
    Ring section(double x, double y, double z, double w, double h, double cut = 0.35)
    {
        const double c = cut * std::min(w, h);
        return {{x + w, y - h + c, z}, {x + w, y + h - c, z}, {x + w - c, y + h, z}, {x - w + c, y + h, z},
                {x - w, y + h - c, z}, {x - w, y - h + c, z}, {x - w + c, y - h, z}, {x + w - c, y - h, z}};
    }

    // A polygon of the given sides about the centre, radii ru along u and rv along v.
    Ring circle(const SV& centre, const SV& u, const SV& v, double ru, double rv, int sides = 10)
    {
        Ring ring;
        for (int i = 0; i < sides; ++i)
        {
            const double angle = 2.0 * C_PI * (i + 0.5) / sides;
            ring.push_back(centre + u * (ru * std::cos(angle)) + v * (rv * std::sin(angle)));
        }
        return ring;
    }

    // A circle across z.
    Ring round(double x, double y, double z, double r, int sides = 10)
    {
        return circle({x, y, z}, {1.0, 0.0, 0.0}, {0.0, 1.0, 0.0}, r, r, sides);
    }

    // A circle across y (a ring about the vertical).
    Ring flat(double y, double r, int sides = 16)
    {
        return circle({0.0, y, 0.0}, {1.0, 0.0, 0.0}, {0.0, 0.0, 1.0}, r, r, sides);
    }

    // A ring closed to one point, as the tip of a cone.
    Ring point(double x, double y, double z, std::size_t count = 8) { return Ring(count, SV{x, y, z}); }

    // A wing's section from its leading edge to its trailing edge, thickest a third of the way back,
    // thickness t across the given direction.
    Ring foil(const SV& lead, const SV& trail, const SV& across, double t)
    {
        const SV thickest = lead + (trail - lead) * 0.35;
        return {lead, thickest + across * (0.5 * t), trail, thickest - across * (0.5 * t)};
    }

    const SV C_UP{0.0, 1.0, 0.0};
    const SV C_SIDE{1.0, 0.0, 0.0};

    // A wing on the right from its root to its tip (mirrored to the left), each edge given as x, the leading
    // edge's z and the trailing edge's z, at height y; the tip as thick as its chord keeps the root's ratio.
    void wings(CHullBuilder& b, double y, std::array<double, 3> root, std::array<double, 3> tip, double t,
               double tipY = std::nan(""))
    {
        const double ty = std::isnan(tipY) ? y : tipY;
        const double tipT = t * (tip[1] - tip[2]) / (root[1] - root[2]);
        b.mirroredLoft({foil({root[0], y, root[1]}, {root[0], y, root[2]}, C_UP, t),
                        foil({tip[0], ty, tip[1]}, {tip[0], ty, tip[2]}, C_UP, tipT)});
    }

    // An upright fin at x from its root (y, leading z, trailing z) to its tip.
    void fin(CHullBuilder& b, double x, std::array<double, 3> root, std::array<double, 3> tip, double t)
    {
        const double tipT = t * (tip[1] - tip[2]) / (root[1] - root[2]);
        b.loft({foil({x, root[0], root[1]}, {x, root[0], root[2]}, C_SIDE, t),
                foil({x, tip[0], tip[1]}, {x, tip[0], tip[2]}, C_SIDE, tipT)});
    }

    // An engine along z at (x, y): an intake, the body from front to back and a narrower nozzle behind it.
    void engine(CHullBuilder& b, double x, double y, double front, double back, double r, double nozzle)
    {
        b.loft({round(x, y, front + 0.4 * r, 0.8 * r), round(x, y, front, r), round(x, y, back, r),
                round(x, y, back - nozzle, 0.85 * r)});
    }

    // A box between two corners.
    void box(CHullBuilder& b, const SV& low, const SV& high)
    {
        const double w = 0.5 * (high.x - low.x);
        const double h = 0.5 * (high.y - low.y);
        const double x = 0.5 * (high.x + low.x);
        const double y = 0.5 * (high.y + low.y);
        b.loft({section(x, y, low.z, w, h, 0.0), section(x, y, high.z, w, h, 0.0)});
    }

    // Guns' sockets, the missile rack, chaff, the front light, the three thrusters and the pilot's eye.
    void fighterSockets(CHullBuilder& b, SV gun, SV missile, SV chaff, SV light, SV main, SV side, SV eye)
    {
        b.socket("hp_gun_left", -gun.x, gun.y, gun.z);
        b.socket("hp_gun_right", gun.x, gun.y, gun.z);
        b.socket("hp_missile", missile.x, missile.y, missile.z);
        b.socket("hp_chaff", chaff.x, chaff.y, chaff.z);
        b.socket("s_frontlight", light.x, light.y, light.z);
        b.socket("t_main", main.x, main.y, main.z);
        b.socket("t_left", -side.x, side.y, side.z);
        b.socket("t_right", side.x, side.y, side.z);
        b.socket("s_cockpit", eye.x, eye.y, eye.z);
    }

    // A canopy on the fuselage from its front tip to its back, centred on height y. It stands tall enough over the
    // fuselage that the pilot's eye (the s_cockpit socket) sits some 0.45 m above the fuselage's top ahead, which
    // the cockpit view draws (the instrument panel below the view lies inside the hull otherwise), with the
    // canopy's roof over the head.
    void canopy(CHullBuilder& b, double front, double y, double w, double h, double back)
    {
        const double length = front - back;
        b.loft({point(0.0, y - 0.4 * h, front), section(0.0, y, front - 0.3 * length, 0.9 * w, 0.85 * h, 0.5),
                section(0.0, y + 0.05 * h, front - 0.65 * length, w, h, 0.5), point(0.0, y - 0.3 * h, back)});
    }

    void fighter(CHullBuilder& b)
    {
        b.loft({point(0.0, -0.2, 6.5), section(0.0, -0.1, 4.0, 0.7, 0.6), section(0.0, 0.0, 1.5, 1.1, 0.9),
                section(0.0, 0.0, -2.5, 1.2, 0.9), section(0.0, 0.0, -5.5, 0.9, 0.7)});
        canopy(b, 3.4, 0.95, 0.5, 0.6, -1.2);
        wings(b, -0.1, {1.0, 0.5, -3.5}, {5.0, -2.3, -4.0}, 0.3);
        for (double x : {-1.3, 1.3})
        {
            engine(b, x, -0.05, -1.5, -5.8, 0.6, 0.7);
        }
        fin(b, 0.0, {0.6, -2.5, -5.5}, {2.6, -4.6, -5.9}, 0.25);
        fighterSockets(b, {2.2, -0.1, 0.2}, {0.0, -0.9, 0.5}, {0.0, 0.9, -4.8}, {0.0, -0.2, 6.5}, {0.0, -0.05, -6.4},
                       {1.2, 0.0, 0.0}, {0.0, 1.35, 1.0});
    }

    void interceptor(CHullBuilder& b)
    {
        b.loft({point(0.0, -0.1, 6.2), section(0.0, -0.05, 3.5, 0.55, 0.5), section(0.0, 0.0, 0.5, 0.8, 0.7),
                section(0.0, 0.0, -4.5, 0.8, 0.7), section(0.0, 0.0, -5.2, 0.65, 0.55)});
        canopy(b, 3.2, 0.75, 0.4, 0.55, -1.0);
        b.loft({round(0.0, 0.0, -4.8, 0.6), round(0.0, 0.0, -5.8, 0.48)});
        wings(b, 0.0, {0.7, 0.5, -4.8}, {3.5, -3.6, -4.8}, 0.25);
        wings(b, 0.05, {0.5, 3.0, 2.2}, {1.5, 2.5, 2.1}, 0.12);
        fin(b, 0.0, {0.5, -2.8, -5.3}, {1.9, -4.4, -5.4}, 0.2);
        fighterSockets(b, {0.9, -0.2, 1.5}, {0.0, -0.7, 0.0}, {0.0, 0.7, -4.5}, {0.0, -0.1, 6.2}, {0.0, 0.0, -5.8},
                       {0.8, 0.0, -1.0}, {0.0, 1.15, 0.9});
    }

    void bomber(CHullBuilder& b)
    {
        b.loft({section(0.0, -0.3, 10.0, 0.6, 0.5), section(0.0, -0.1, 7.0, 1.5, 1.3), section(0.0, 0.0, 2.0, 1.9, 1.5),
                section(0.0, 0.0, -6.0, 1.8, 1.4), section(0.0, 0.0, -9.0, 1.2, 1.0)});
        b.loft({round(0.0, -0.1, -8.8, 0.85), round(0.0, -0.1, -9.6, 0.7)});
        canopy(b, 7.6, 1.35, 0.75, 0.7, 1.5);
        wings(b, -0.3, {1.7, 2.5, -3.5}, {8.0, 0.5, -2.5}, 0.5);
        for (double x : {-4.2, 4.2})
        {
            engine(b, x, -0.9, 1.6, -5.0, 0.9, 1.0);
        }
        for (double x : {-2.5, 2.5})
        {
            fin(b, x, {0.4, -5.5, -9.0}, {3.3, -7.8, -9.6}, 0.35);
        }
        wings(b, 0.3, {0.8, -6.5, -9.3}, {4.5, -8.3, -9.6}, 0.3);
        fighterSockets(b, {1.9, -0.6, 6.0}, {0.0, -1.5, 0.0}, {0.0, 1.4, -7.0}, {0.0, -0.3, 10.0}, {0.0, -0.1, -9.6},
                       {1.9, 0.0, 0.0}, {0.0, 1.85, 4.5});
    }

    // Corvette and destroyer: hull (segment 0), wings and superstructure (1), engines and bridge (2), so that
    // paints and skins take the parts apart.
    void corvette(CHullBuilder& b)
    {
        b.loft({section(0.0, -1.0, 32.5, 3.0, 2.0), section(0.0, -0.5, 24.0, 7.0, 4.5), section(0.0, 0.0, 8.0, 9.0, 5.5),
                section(0.0, 0.0, -20.0, 9.0, 5.5), section(0.0, 0.0, -28.0, 7.5, 5.0)});
        b.use(1);
        wings(b, -1.0, {7.0, 6.0, -18.0}, {14.0, -10.0, -22.0}, 3.0);
        b.use(2);
        b.loft({section(0.0, 5.5, 14.0, 3.5, 2.0), section(0.0, 6.3, 8.0, 4.5, 2.5), section(0.0, 6.3, 0.0, 4.5, 2.5),
                section(0.0, 6.0, -3.0, 3.5, 2.0)});
        for (double x : {-6.0, 6.0})
        {
            engine(b, x, 0.0, -16.0, -29.0, 3.5, 3.5);
        }
        b.socket("hp_fixed", 7.5, -1.0, 18.0);
        b.socket("hp_gimbal", -7.5, -1.0, 18.0);
        b.socket("hp_turret", 0.0, 5.0, 18.0);
        b.socket("s_frontlight", 0.0, -1.0, 32.5);
        b.socket("t_main", 0.0, 0.0, -31.0);
        b.socket("t_left", -9.0, 0.0, 0.0);
        b.socket("t_right", 9.0, 0.0, 0.0);
        b.socket("s_cockpit", 0.0, 7.5, 11.0);
    }

    void destroyer(CHullBuilder& b)
    {
        b.loft({section(0.0, -3.0, 90.0, 3.0, 3.0), section(0.0, -1.0, 60.0, 14.0, 9.0), section(0.0, 0.0, 20.0, 20.0, 11.0),
                section(0.0, 0.0, -60.0, 20.0, 11.0), section(0.0, 0.0, -78.0, 16.0, 10.0)});
        b.use(1);
        b.loft({section(0.0, 13.0, 25.0, 7.0, 3.0), section(0.0, 14.0, 10.0, 10.0, 5.0),
                section(0.0, 14.0, -30.0, 10.0, 5.0), section(0.0, 13.0, -40.0, 7.0, 4.0)});
        b.loft({section(0.0, 21.0, 5.0, 5.0, 4.0), section(0.0, 21.0, -10.0, 6.0, 4.0)});
        wings(b, -4.0, {18.0, 30.0, -50.0}, {25.0, 10.0, -55.0}, 8.0);
        b.use(2);
        engine(b, 0.0, 0.0, -70.0, -86.0, 7.0, 4.0);
        for (double x : {-12.0, 12.0})
        {
            engine(b, x, -2.0, -65.0, -86.0, 5.0, 4.0);
        }
        b.socket("hp_fixed", 15.0, -2.0, 55.0);
        b.socket("hp_gimbal", -15.0, -2.0, 55.0);
        b.socket("hp_turret", 0.0, 9.0, 45.0);
        b.socket("s_frontlight", 0.0, -3.0, 90.0);
        b.socket("t_main", 0.0, 0.0, -90.0);
        b.socket("t_left", -20.0, 0.0, 0.0);
        b.socket("t_right", 20.0, 0.0, 0.0);
        b.socket("s_cockpit", 0.0, 23.0, 0.0);
    }

    // Capital ships: turrets above and below, missiles, the front light and the bridge.
    void cruiser(CHullBuilder& b)
    {
        b.loft({section(0.0, 0.0, 140.0, 6.0, 5.0), section(0.0, 0.0, 90.0, 25.0, 16.0), section(0.0, 0.0, 20.0, 36.0, 22.0),
                section(0.0, 0.0, -110.0, 36.0, 22.0), section(0.0, 0.0, -130.0, 30.0, 20.0)});
        b.loft({section(0.0, 26.0, 0.0, 10.0, 6.0), section(0.0, 29.0, -20.0, 16.0, 9.0),
                section(0.0, 29.0, -80.0, 16.0, 9.0), section(0.0, 27.0, -95.0, 12.0, 7.0)});
        b.loft({section(0.0, 40.0, -40.0, 7.0, 6.0), section(0.0, 40.0, -70.0, 8.0, 6.0)});
        b.loft({section(0.0, -25.0, 60.0, 5.0, 5.0), section(0.0, -25.0, 40.0, 8.0, 6.0),
                section(0.0, -25.0, -90.0, 8.0, 6.0), section(0.0, -24.0, -100.0, 5.0, 4.0)});
        for (double x : {-14.0, 14.0})
        {
            for (double y : {-9.0, 9.0})
            {
                engine(b, x, y, -120.0, -136.0, 8.0, 4.0);
            }
        }
        wings(b, 0.0, {36.0, -60.0, -120.0}, {44.0, -95.0, -125.0}, 6.0);
        b.socket("hp_turret_top", 0.0, 20.0, 60.0);
        b.socket("hp_turret_bottom", 0.0, -20.0, 70.0);
        b.socket("hp_missile", 0.0, 38.0, -50.0);
        b.socket("s_frontlight", 0.0, 0.0, 140.0);
        b.socket("s_cockpit", 0.0, 44.0, -42.0);
    }

    void carrier(CHullBuilder& b)
    {
        b.loft({section(0.0, -5.0, 195.0, 10.0, 8.0), section(0.0, -2.0, 150.0, 30.0, 20.0), section(0.0, 0.0, 80.0, 40.0, 25.0),
                section(0.0, 0.0, -160.0, 40.0, 25.0), section(0.0, 0.0, -185.0, 32.0, 22.0)});
        // The flight deck above the hull, and the island on its right edge.
        b.loft({section(0.0, 28.0, 200.0, 45.0, 3.0, 0.5), section(0.0, 28.0, 150.0, 60.0, 3.0, 0.5),
                section(0.0, 28.0, -190.0, 60.0, 3.0, 0.5)});
        b.loft({section(45.0, 38.0, -30.0, 6.0, 8.0), section(45.0, 45.0, -45.0, 8.0, 14.0),
                section(45.0, 45.0, -95.0, 8.0, 14.0), section(45.0, 41.0, -105.0, 6.0, 10.0)});
        for (double x : {-16.0, 16.0})
        {
            for (double y : {-10.0, 10.0})
            {
                engine(b, x, y, -180.0, -196.0, 9.0, 4.0);
            }
        }
        b.socket("hp_turret_top", 0.0, 31.0, 120.0);
        b.socket("hp_turret_bottom", 0.0, -25.0, 120.0);
        b.socket("hp_missile", 45.0, 59.0, -70.0);
        b.socket("s_frontlight", 0.0, -5.0, 195.0);
        b.socket("s_cockpit", 45.0, 55.0, -40.0);
    }

    // The hangar pod under the carrier's hull, its top at the pod's origin plus 12 m.
    void carrierModule(CHullBuilder& b)
    {
        b.loft({section(0.0, 0.0, 60.0, 20.0, 8.0), section(0.0, 0.0, 50.0, 30.0, 12.0), section(0.0, 0.0, -50.0, 30.0, 12.0),
                section(0.0, 0.0, -60.0, 22.0, 9.0)});
        b.socket("hp_module_turret", 0.0, -12.0, 0.0);
    }

    // A hub on the vertical axis with a spire, a ring about it on four spokes and two docking piers along z,
    // each ending in a docking head; defence turrets on the hub's top and bottom.
    void station(CHullBuilder& b)
    {
        b.loft({flat(-130.0, 50.0), flat(-100.0, 90.0), flat(100.0, 90.0), flat(130.0, 50.0)});
        b.loft({flat(120.0, 10.0, 8), flat(220.0, 4.0, 8)});
        constexpr int C_RING_PARTS = 24;
        constexpr double C_RING_RADIUS = 330.0;
        for (int i = 0; i < C_RING_PARTS; ++i)
        {
            std::vector<Ring> rings;
            for (int j : {i, i + 1})
            {
                const double angle = 2.0 * C_PI * j / C_RING_PARTS;
                const SV out{std::cos(angle), 0.0, std::sin(angle)};
                rings.push_back(circle(out * C_RING_RADIUS, out, C_UP, 25.0, 30.0, 8));
            }
            b.loft(rings);
        }
        for (int i = 0; i < 4; ++i)
        {
            const double angle = C_PI * (0.25 + 0.5 * i);
            const SV out{std::cos(angle), 0.0, std::sin(angle)};
            const SV across{-out.z, 0.0, out.x};
            b.loft({circle(out * 80.0, across, C_UP, 8.0, 8.0, 6), circle(out * 315.0, across, C_UP, 8.0, 8.0, 6)});
        }
        for (double side : {-1.0, 1.0})
        {
            b.loft({section(0.0, 0.0, side * 80.0, 15.0, 12.0), section(0.0, 0.0, side * 430.0, 15.0, 12.0)});
            b.loft({section(0.0, 0.0, side * 420.0, 30.0, 20.0), section(0.0, 0.0, side * 460.0, 30.0, 20.0)});
        }
        b.socket("hp_defense_0", 0.0, 115.0, 70.0);
        b.socket("hp_defense_1", 0.0, -115.0, -70.0);
    }

    // Weapons: the origin is where the weapon sits on its hardpoint.
    void gun(CHullBuilder& b)
    {
        box(b, {-0.3, -0.3, -1.2}, {0.3, 0.3, -0.2});
        b.loft({round(0.0, 0.0, -0.3, 0.15, 8), round(0.0, 0.0, 1.2, 0.12, 8)});
        b.socket("s_muzzle", 0.0, 0.0, 1.2);
    }

    void blaster(CHullBuilder& b)
    {
        box(b, {-0.4, -0.4, -1.5}, {0.4, 0.4, 0.0});
        b.loft({round(0.0, 0.0, -0.1, 0.2, 8), round(0.0, 0.0, 1.2, 0.2, 8)});
        b.loft({round(0.0, 0.0, 1.1, 0.3, 8), round(0.0, 0.0, 1.5, 0.26, 8)});
        b.socket("s_muzzle", 0.0, 0.0, 1.5);
    }

    void turretMount(CHullBuilder& b)
    {
        b.loft({flat(-0.3, 1.0, 12), flat(0.3, 0.9, 12)});
        b.socket("s_base", 0.0, 0.3, 0.0);
    }

    void turretBase(CHullBuilder& b)
    {
        b.loft({flat(-0.5, 0.8, 12), flat(0.2, 0.8, 12), flat(0.5, 0.55, 12)});
        b.socket("s_barrel", 0.0, 0.5, 0.3);
    }

    void turretBarrel(CHullBuilder& b)
    {
        b.loft({round(0.0, 0.0, -0.3, 0.2, 8), round(0.0, 0.0, 1.5, 0.15, 8)});
        b.socket("s_muzzle", 0.0, 0.0, 1.5);
    }

    // Flat pads the client draws at the spawn slots of fighters, corvettes and capital ships, as wide as the
    // slots the modules give them.
    template <int HalfWidth, int HalfHeightCentimetres> void pad(CHullBuilder& b)
    {
        const double w = HalfWidth;
        const double h = HalfHeightCentimetres * 0.01;
        box(b, {-w, -h, -w}, {w, h, w});
    }

    // A part across x from x0 to x1 whose side view is the convex polygon of (y, z) points given.
    void prism(CHullBuilder& b, double x0, double x1, std::initializer_list<std::pair<double, double>> side)
    {
        Ring left;
        Ring right;
        for (const auto& [y, z] : side)
        {
            left.push_back({x0, y, z});
            right.push_back({x1, y, z});
        }
        b.loft({left, right});
    }

    // A flat block about the centre: half sizes hu along u, hv along v and hn along n (unit axes at right angles).
    void slab(CHullBuilder& b, const SV& centre, const SV& u, const SV& v, const SV& n, double hu, double hv, double hn)
    {
        const auto face = [&](double side)
        {
            const SV c = centre + n * (side * hn);
            return Ring{c - u * hu - v * hv, c + u * hu - v * hv, c + u * hu + v * hv, c - u * hu + v * hv};
        };
        b.loft({face(-1.0), face(1.0)});
    }

    // A bar of square section (half side r) from one point to another.
    void strut(CHullBuilder& b, const SV& from, const SV& to, double r)
    {
        const SV along = (to - from) * (1.0 / (to - from).length());
        SV u = std::fabs(along.y) > 0.9 ? along.cross(C_SIDE) : along.cross(C_UP);
        u = u * (1.0 / u.length());
        const SV v = along.cross(u);
        b.loft({circle(from, u, v, r, r, 4), circle(to, u, v, r, r, 4)});
    }

    const char* const C_COCKPIT_FRAME_MATERIAL = "Materials/Ships/M_CockpitFrame";
    const char* const C_COCKPIT_SCREEN_MATERIAL = "Materials/Ships/M_CockpitScreen";

    // The cockpit about the pilot's eye (the origin), looking along z; every piece lies beyond the camera's near
    // plane (0.3 m) and below or beside the view ahead. Segment 0, the frame: the instrument panel low ahead, its
    // face tilted toward the pilot under a glare shield, bezels for its two screens, consoles along both sides,
    // and the canopy's frame: a post rising from each end of the panel to the bow that arches over the pilot. The
    // frame's material is a dark coating on faces of kind 6, the glare shield's.
    // Segment 1, what glows (its material tells the kinds apart): the two screens, the left one's faces of kind 0
    // (green), the right one's of kind 2 (amber), and lamps of kind 4: a strip along the glare shield's lip and a
    // row over the middle of the face.
    void cockpitInterior(CHullBuilder& b)
    {
        // The panel's face, from its lower edge to its upper one, and the way it faces (toward the eye).
        const SV faceLow{0.0, -0.62, 0.58};
        const SV faceHigh{0.0, -0.175, 0.68};
        const SV up = (faceHigh - faceLow) * (1.0 / (faceHigh - faceLow).length());
        const SV out = up.cross(C_SIDE);
        prism(b, -0.6, 0.6, {{faceLow.y, faceLow.z}, {faceHigh.y, faceHigh.z}, {-0.16, 1.05}, {-0.62, 1.05}});
        // The glare shield over the panel's top, its lip overhanging the face, in a dark coating (kind 6).
        b.mapFaces(6.0);
        prism(b, -0.46, 0.46, {{-0.18, 0.62}, {-0.15, 0.625}, {-0.135, 1.0}, {-0.18, 1.0}});
        b.unmapFaces();
        // The screens' centres on the face, either side of the middle (where the HUD's radar is drawn).
        const SV middle = faceLow + (faceHigh - faceLow) * 0.82;
        const SV screens[2] = {middle + SV{-0.25, 0.0, 0.0}, middle + SV{0.25, 0.0, 0.0}};
        for (const SV& centre : screens)
        {
            slab(b, centre + out * 0.006, C_SIDE, up, out, 0.115, 0.085, 0.006);
        }
        // Side consoles from beside the panel back past the seat.
        for (double side : {-1.0, 1.0})
        {
            box(b, {side > 0.0 ? 0.5 : -0.8, -0.6, -0.3}, {side > 0.0 ? 0.8 : -0.5, -0.3, 0.66});
        }
        // The canopy's frame: the posts from the panel's ends up and back to the bow, which arches over the eye.
        constexpr double C_BOW_Z = 0.42;
        constexpr double C_BOW_HALF_WIDTH = 0.5;
        constexpr double C_BOW_FOOT = 0.25;
        constexpr double C_BOW_HEIGHT = 0.6;
        constexpr int C_BOW_PARTS = 8;
        const auto bow = [&](int i)
        {
            const double angle = C_PI * i / C_BOW_PARTS;
            return SV{-C_BOW_HALF_WIDTH * std::cos(angle), C_BOW_FOOT + (C_BOW_HEIGHT - C_BOW_FOOT) * std::sin(angle),
                      C_BOW_Z};
        };
        for (double side : {-1.0, 1.0})
        {
            strut(b, {side * 0.5, -0.17, 0.84}, {side * C_BOW_HALF_WIDTH, C_BOW_FOOT, C_BOW_Z}, 0.03);
        }
        for (int i = 0; i < C_BOW_PARTS; ++i)
        {
            strut(b, bow(i), bow(i + 1), 0.03);
        }

        b.use(1);
        for (int screen = 0; screen < 2; ++screen)
        {
            b.mapFaces(2.0 * screen);
            slab(b, screens[screen] + out * 0.014, C_SIDE, up, out, 0.1, 0.07, 0.003);
        }
        b.mapFaces(4.0);
        slab(b, {0.0, -0.172, 0.613}, C_SIDE, C_UP, {0.0, 0.0, -1.0}, 0.38, 0.005, 0.003);
        // A row of lamps across the face's top, over the middle.
        for (int lamp = 0; lamp < 4; ++lamp)
        {
            const SV at = faceLow + (faceHigh - faceLow) * 0.95 + SV{-0.09 + 0.06 * lamp, 0.0, 0.0};
            slab(b, at + out * 0.006, C_SIDE, up, out, 0.018, 0.008, 0.006);
        }
        b.unmapFaces();
    }

    // The pilot in the seat, as the outside views show the cockpit: the seat's back and headrest, the body and
    // the helmet about the eye.
    void cockpitPilot(CHullBuilder& b)
    {
        box(b, {-0.3, -0.9, -0.45}, {0.3, 0.1, -0.3});
        box(b, {-0.2, -0.8, -0.3}, {0.2, -0.2, 0.05});
        const auto across = [](double y, double r)
        { return circle({0.0, y, -0.14}, {1.0, 0.0, 0.0}, {0.0, 0.0, 1.0}, r, r, 8); };
        b.loft({point(0.0, -0.15, -0.14), across(-0.1, 0.15), across(0.05, 0.15), point(0.0, 0.13, -0.14)});
    }

    struct SMeshFile
    {
        // Under "Meshes/", without the extension.
        const char* path;
        void (*build)(CHullBuilder&);
        // A collision mesh file of the same triangles beside the static mesh.
        bool collision;
        // The bounds are moved to be centred on the origin (ships, whose bodies are centred boxes).
        bool centred;
        // The material its segments name: ships, stations and weapons draw with the lit hull material.
        const char* material = C_HULL_MATERIAL;
        // Where set, the material of each segment in turn instead.
        std::vector<const char*> segmentMaterials = {};
    };

    const SMeshFile C_MESHES[] = {
        {"Ships/Fighter", fighter, true, true},
        {"Ships/Carrier", carrier, true, true},
        {"Ships/CarrierModule", carrierModule, false, false},
        {"Stations/Station", station, true, false},
        {"Ships/Corvette", corvette, true, true},
        {"Ships/Interceptor", interceptor, true, true},
        {"Ships/Bomber", bomber, true, true},
        {"Ships/Destroyer", destroyer, true, true},
        {"Ships/Cruiser", cruiser, true, true},
        {"Weapons/Gun", gun, false, false},
        {"Weapons/Blaster", blaster, false, false},
        // A turret: the mount on the hull, the base that turns on it, the barrel that pitches on the base.
        {"Weapons/TurretMount", turretMount, false, false},
        {"Weapons/TurretBase", turretBase, false, false},
        {"Weapons/TurretBarrel", turretBarrel, false, false},
        // The landing pads have no material of their own yet.
        // The player's own cockpit inside its ship, and the pilot the ship shows outside it.
        {"Ships/Cockpits/Interior", cockpitInterior, false, false, C_COCKPIT_FRAME_MATERIAL,
         {C_COCKPIT_FRAME_MATERIAL, C_COCKPIT_SCREEN_MATERIAL}},
        {"Ships/Cockpits/Pilot", cockpitPilot, false, false},
        {"Structures/LandingMarkers/fighterbomber", pad<10, 20>, false, false, nullptr},
        {"Structures/LandingMarkers/corvette", pad<25, 20>, false, false, nullptr},
        {"Structures/LandingMarkers/cruisermarker", pad<100, 50>, false, false, nullptr},
    };

    void addStreams(CMeshData& data)
    {
        for (unsigned id : {C_POSITIONS, C_NORMALS})
        {
            data.m_streams[id] = SMeshStream::create(static_cast<std::int32_t>(TMeshStreamType::Float3), false, 0);
        }
        data.m_streams[C_TEXCOORDS] = SMeshStream::create(static_cast<std::int32_t>(TMeshStreamType::Float2), false, 0);
    }

    SBox3DD boundsOf(const CArray<SVec3DF>& positions, std::uint64_t first = 0, std::uint64_t end = ~0ull)
    {
        SBox3DD box(SVec3DD(1e30, 1e30, 1e30), SVec3DD(-1e30, -1e30, -1e30));
        for (std::uint64_t i = first; i < std::min<std::uint64_t>(end, positions.getSize()); ++i)
        {
            const SVec3DF& p = positions[i];
            box.min = SVec3DD(std::min<double>(box.min.x, p.x), std::min<double>(box.min.y, p.y),
                              std::min<double>(box.min.z, p.z));
            box.max = SVec3DD(std::max<double>(box.max.x, p.x), std::max<double>(box.max.y, p.y),
                              std::max<double>(box.max.z, p.z));
        }
        return box;
    }

    // Counts and bounds once the streams and indices are filled.
    void finishStreams(CMeshData& data)
    {
        for (unsigned id : {C_POSITIONS, C_NORMALS, C_TEXCOORDS})
        {
            data.m_streams[id]->refresh();
        }
        data.m_vertexCount = static_cast<std::uint32_t>(data.m_streams[C_POSITIONS]->getArray<SVec3DF>()->getSize());
        data.m_triangleCount = static_cast<std::uint32_t>(data.m_indices.getSize() / 3);
        data.m_boundingBox = boundsOf(*data.m_streams[C_POSITIONS]->getArray<SVec3DF>());
    }

    // One triangle-list segment of the whole mesh's vertices, drawn with the material of that name (none: 0).
    CPrimitive segment(const CMeshData& data, std::uint32_t indexStart, std::uint32_t indexCount, const SBox3DD& bounds,
                       std::uint32_t material = 0)
    {
        CPrimitive part;
        part.m_type = C_TRIANGLE_LIST;
        part.m_indexStart = indexStart;
        part.m_indexCount = indexCount;
        part.m_vertexCount = data.m_vertexCount;
        part.m_materialID = material;
        const double low[3] = {bounds.min.x, bounds.min.y, bounds.min.z};
        const double high[3] = {bounds.max.x, bounds.max.y, bounds.max.z};
        for (int i = 0; i < 3; ++i)
        {
            part.m_boundingBox[i] = static_cast<float>(low[i]);
            part.m_boundingBox[i + 3] = static_cast<float>(high[i]);
        }
        return part;
    }

    // The hull's triangles in kilometres, a vertex per corner of each flat face (shared within the face), texture
    // coordinates projected along the face's main axis over the hull's bounds; one segment per built segment.
    void buildHull(CMeshData& data, const SMeshFile& file)
    {
        SHull hull;
        CHullBuilder builder(hull);
        file.build(builder);
        SV low{1e30, 1e30, 1e30};
        SV high{-1e30, -1e30, -1e30};
        for (const auto& triangles : hull.segments)
        {
            for (const STriangle& triangle : triangles)
            {
                for (const SV& p : triangle.p)
                {
                    low = {std::min(low.x, p.x), std::min(low.y, p.y), std::min(low.z, p.z)};
                    high = {std::max(high.x, p.x), std::max(high.y, p.y), std::max(high.z, p.z)};
                }
            }
        }
        const SV shift = file.centred ? (low + high) * -0.5 : SV{};
        const SV size = high - low;
        addStreams(data);
        CArray<SVec3DF>& positions = *data.m_streams[C_POSITIONS]->getArray<SVec3DF>();
        CArray<SVec3DF>& normals = *data.m_streams[C_NORMALS]->getArray<SVec3DF>();
        CArray<SVec2DF>& texCoords = *data.m_streams[C_TEXCOORDS]->getArray<SVec2DF>();
        std::vector<std::pair<std::uint32_t, std::uint64_t>> ranges;
        for (const auto& triangles : hull.segments)
        {
            const auto indexStart = static_cast<std::uint32_t>(data.m_indices.getSize());
            const std::uint64_t vertexStart = positions.getSize();
            std::map<std::tuple<SV, SV, double, double>, std::uint32_t> made;
            for (const STriangle& triangle : triangles)
            {
                for (int corner = 0; corner < 3; ++corner)
                {
                    const SV& p = triangle.p[corner];
                    const SV n = triangle.normal;
                    const SV q = p - low;
                    const double ax = std::fabs(n.x);
                    const double ay = std::fabs(n.y);
                    const double az = std::fabs(n.z);
                    // Across the main axis's plane: never along one line for a face of some area.
                    const bool acrossX = ax >= ay && ax >= az;
                    const bool acrossY = !acrossX && ay >= az;
                    const double u = triangle.mapped ? triangle.u[corner] : acrossX ? q.z / size.z : q.x / size.x;
                    const double v = triangle.mapped ? triangle.v[corner] : acrossY ? q.z / size.z : q.y / size.y;
                    auto [at, added] =
                        made.try_emplace({p, n, u, v}, static_cast<std::uint32_t>(positions.getSize()));
                    if (added)
                    {
                        const SV k = (p + shift) * C_KILOMETRES_PER_METRE;
                        positions.add(SVec3DF(static_cast<float>(k.x), static_cast<float>(k.y), static_cast<float>(k.z)));
                        normals.add(SVec3DF(static_cast<float>(n.x), static_cast<float>(n.y), static_cast<float>(n.z)));
                        texCoords.add(SVec2DF(static_cast<float>(u), static_cast<float>(v)));
                    }
                    data.m_indices.add(at->second);
                }
            }
            ranges.emplace_back(indexStart, vertexStart);
        }
        finishStreams(data);
        for (std::size_t i = 0; i < ranges.size(); ++i)
        {
            const char* name = i < file.segmentMaterials.size() ? file.segmentMaterials[i] : file.material;
            const std::uint32_t material = name != nullptr ? CNameTag(name).getID() : 0u;
            const std::uint32_t end =
                i + 1 < ranges.size() ? ranges[i + 1].first : static_cast<std::uint32_t>(data.m_indices.getSize());
            const std::uint64_t vertexEnd = i + 1 < ranges.size() ? ranges[i + 1].second : positions.getSize();
            data.m_primitives.add(segment(data, ranges[i].first, end - ranges[i].first,
                                          boundsOf(positions, ranges[i].second, vertexEnd), material));
        }
        for (const auto& [name, at] : hull.sockets)
        {
            const SV k = (at + shift) * C_KILOMETRES_PER_METRE;
            auto made = CRefPtr<CMeshSocket>::adopt(new CMeshSocket());
            made->m_nameID = CNameTag(name).getID();
            made->m_position = SVec3DF(static_cast<float>(k.x), static_cast<float>(k.y), static_cast<float>(k.z));
            data.m_sockets.add(made);
        }
    }

    // The warp tunnel: an open tube along z around the ship, its normals facing in; u runs around it and v from
    // its back end (0) to its front (1). Drawn with the tunnel's material.
    constexpr const char* C_WARP_TUNNEL = "Particles/Warp/SM_WarpTunnelRound";
    constexpr const char* C_WARP_TUNNEL_MATERIAL = "Particles/Warp/M_WarpTunnel";
    constexpr float C_WARP_TUNNEL_RADIUS = 0.05f;
    constexpr float C_WARP_TUNNEL_HALF_LENGTH = 0.5f;
    constexpr unsigned C_WARP_TUNNEL_SIDES = 24;

    void buildTube(CMeshData& data)
    {
        addStreams(data);
        CArray<SVec3DF>& positions = *data.m_streams[C_POSITIONS]->getArray<SVec3DF>();
        CArray<SVec3DF>& normals = *data.m_streams[C_NORMALS]->getArray<SVec3DF>();
        CArray<SVec2DF>& texCoords = *data.m_streams[C_TEXCOORDS]->getArray<SVec2DF>();
        // The seam's column is made twice, at u = 0 and u = 1.
        for (unsigned side = 0; side <= C_WARP_TUNNEL_SIDES; ++side)
        {
            const float u = static_cast<float>(side) / C_WARP_TUNNEL_SIDES;
            const float angle = 6.2831853f * u;
            const float x = std::cos(angle);
            const float y = std::sin(angle);
            for (float v : {0.0f, 1.0f})
            {
                positions.add(SVec3DF(C_WARP_TUNNEL_RADIUS * x, C_WARP_TUNNEL_RADIUS * y,
                                      (2.0f * v - 1.0f) * C_WARP_TUNNEL_HALF_LENGTH));
                normals.add(SVec3DF(-x, -y, 0.0f));
                texCoords.add(SVec2DF(u, v));
            }
        }
        for (unsigned side = 0; side < C_WARP_TUNNEL_SIDES; ++side)
        {
            const unsigned base = side * 2;
            for (unsigned index : {0u, 2u, 1u, 1u, 2u, 3u})
            {
                data.m_indices.add(base + index);
            }
        }
        finishStreams(data);
        const SVec3DF half(C_WARP_TUNNEL_RADIUS, C_WARP_TUNNEL_RADIUS, C_WARP_TUNNEL_HALF_LENGTH);
        data.m_boundingBox = SBox3DD(SVec3DD(-half.x, -half.y, -half.z), SVec3DD(half.x, half.y, half.z));
        data.m_primitives.add(segment(data, 0, static_cast<std::uint32_t>(data.m_indices.getSize()), data.m_boundingBox,
                                      CNameTag(C_WARP_TUNNEL_MATERIAL).getID()));
    }

    // The static mesh file of the mesh's positions, normals and texture coordinates, drawn with the
    // default material. The engine reads this format but has no writer of its own.
    void writeStaticMesh(const CMeshData& data, CStream& out)
    {
        const auto indexCount = static_cast<std::uint32_t>(data.m_indices.getSize());
        out.writeUInt32(CStaticMesh::Magic);
        out.writeUInt16(CStaticMesh::Version);
        out.writeUInt32(data.m_vertexCount);
        out.writeUInt32(indexCount);
        out.writeUInt32(static_cast<std::uint32_t>(data.m_primitives.getSize()));
        out.writeUInt32(static_cast<std::uint32_t>(data.m_sockets.getSize()));
        const SVec3DD& min = data.m_boundingBox.min;
        const SVec3DD& max = data.m_boundingBox.max;
        for (double value : {min.x, min.y, min.z, max.x, max.y, max.z})
        {
            out.writeDouble(value);
        }
        out.writeFloat(0.0f);
        CVertexFormat format(nullptr);
        format.addComponentOfType(static_cast<std::int32_t>(TVertexComponent::Position), TVertexComponentType::Float3);
        format.addComponentOfType(static_cast<std::int32_t>(TVertexComponent::Normal), TVertexComponentType::Float3);
        // The first texture coordinates a material reads (uv0) are the third texture component: the first two
        // carry a tangent frame where a mesh has one.
        format.addComponentOfType(static_cast<std::int32_t>(TVertexComponent::TexCoord0) + 2, TVertexComponentType::Float2);
        format.commit();
        format.write(&out);
        const CArray<SVec3DF>& positions = *data.m_streams[C_POSITIONS]->getArray<SVec3DF>();
        const CArray<SVec3DF>& normals = *data.m_streams[C_NORMALS]->getArray<SVec3DF>();
        const CArray<SVec2DF>& texCoords = *data.m_streams[C_TEXCOORDS]->getArray<SVec2DF>();
        for (std::uint32_t i = 0; i < data.m_vertexCount; ++i)
        {
            for (float value : {positions[i].x, positions[i].y, positions[i].z, normals[i].x, normals[i].y,
                                normals[i].z, texCoords[i].x, texCoords[i].y})
            {
                out.writeFloat(value);
            }
        }
        for (std::uint32_t i = 0; i < indexCount; ++i)
        {
            if (indexCount < CStaticMesh::MaxShortIndexCount)
            {
                out.writeUInt16(static_cast<std::uint16_t>(data.m_indices[i]));
            }
            else
            {
                out.writeUInt32(data.m_indices[i]);
            }
        }
        for (std::uint64_t i = 0; i < data.m_primitives.getSize(); ++i)
        {
            data.m_primitives[i].writeRecord(out);
        }
        for (std::uint64_t i = 0; i < data.m_sockets.getSize(); ++i)
        {
            data.m_sockets[i]->write(out);
        }
    }

    // The same triangles with each corner welded to one vertex per position, so that faces share their edges.
    void writeCollisionMesh(const CMeshData& data, const char* name, CStream& out)
    {
        CCollisionMesh mesh{CNameTag(name)};
        const CArray<SVec3DF>& positions = *data.m_streams[C_POSITIONS]->getArray<SVec3DF>();
        std::map<std::tuple<float, float, float>, unsigned int> welded;
        std::vector<unsigned int> vertexOf(positions.getSize());
        for (std::uint64_t i = 0; i < positions.getSize(); ++i)
        {
            const SVec3DF& p = positions[i];
            auto [at, added] = welded.try_emplace({p.x, p.y, p.z}, static_cast<unsigned int>(welded.size()));
            if (added)
            {
                mesh.setVertex(CCollisionMesh::AppendIndex, p);
            }
            vertexOf[i] = at->second;
        }
        for (std::uint64_t i = 0; i < data.m_indices.getSize(); ++i)
        {
            mesh.setIndex(CCollisionMesh::AppendIndex, vertexOf[data.m_indices[i]]);
        }
        mesh.computeBounds();
        mesh.write(&out);
    }
} // namespace

int main(int argc, char** argv)
{
    if (argc != 2)
    {
        std::fprintf(stderr, "Usage: %s <data folder>\n", argv[0]);
        return 2;
    }
    // Socket names are written through the name table.
    CNameManager::install();
    const std::filesystem::path folder = std::filesystem::path(argv[1]) / "Meshes";
    bool written = true;
    for (const SMeshFile& file : C_MESHES)
    {
        CMeshData data;
        buildHull(data, file);
        CMemoryStream staticMesh(4096);
        writeStaticMesh(data, staticMesh);
        written = save(staticMesh, folder / (std::string(file.path) + ".orsm")) && written;
        if (file.collision)
        {
            CMemoryStream collisionMesh(4096);
            writeCollisionMesh(data, file.path, collisionMesh);
            written = save(collisionMesh, folder / (std::string(file.path) + ".ocm")) && written;
        }
    }
    CMeshData tunnel;
    buildTube(tunnel);
    CMemoryStream tunnelMesh(4096);
    writeStaticMesh(tunnel, tunnelMesh);
    written = save(tunnelMesh, folder / (std::string(C_WARP_TUNNEL) + ".orsm")) && written;
    CNameManager::uninstall();
    return written ? 0 : 1;
}
