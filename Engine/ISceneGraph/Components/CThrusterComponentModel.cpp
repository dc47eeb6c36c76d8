/*
 * Reads a thruster model file into two arrays, settings per group and placement per thruster,
 * which runtime components then copy from or refer to. Groups are read before thrusters, since a
 * thruster names its group by index and that index is checked against the groups present. A group
 * with mesh particles also gets its single particle instance here, hung under the given node until
 * the model is destroyed.
 */
#include "ISceneGraph/Components/CThrusterComponentModel.h"

#include "IKernel/Debugging/CException.h"
#include "IKernel/Maths/3D/SMatrix44F.h"
#include "IKernel/Patterns/CNameManager.h"
#include "IKernel/Resources/CXMLNode.h"
#include "IKernel/Types/CNameTag.h"
#include "ISceneGraph/CScene.h"
#include "ISceneGraph/Effects/Particles/CParticleSystem.h"
#include "ISceneGraph/Effects/Particles/CParticleSystemInstance.h"

#include <cmath>

namespace Orvane::Engine
{
    namespace
    {
        // An attribute that is present but empty counts as missing.
        bool thrusterHasAttribute(const CXMLNode& element, const char* name)
        {
            return !element.getAttribute(name, CString()).isEmpty();
        }

        // Has no default of its own, so callers first make sure with thrusterHasAttribute that
        // there is text to parse.
        int thrusterAttributeInt(const CXMLNode& element, const char* name)
        {
            const CString text = element.getAttribute(name, CString());
            return parseIntC(text.getBuffer());
        }

        double thrusterAttributeDouble(const CXMLNode& element, const char* name, double defaultValue)
        {
            const CString text = element.getAttribute(name, CString());
            return text.isEmpty() ? defaultValue : parseDoubleC(text.getBuffer());
        }

        SVec3DF thrusterUnit(const SVec3DF& v)
        {
            SVec3DF result = v;
            result.normalize();
            return result;
        }
    } // namespace

    CThrusterComponentModel::CThrusterComponentModel(CScene* scene, CSceneNode* meshParticleNode)
        : m_scene(scene), m_meshParticleNode(meshParticleNode)
    {
    }

    CThrusterComponentModel::~CThrusterComponentModel()
    {
        // The tree holds these instances as children of another node, so dropping the group's
        // reference alone would leave them there.
        for (std::uint64_t i = 0; i < m_groups.getSize(); ++i)
        {
            CParticleSystemInstance* instance = m_groups[i].m_meshParticleInstance.get();
            if (instance != nullptr && instance->getParent() != nullptr)
            {
                instance->getParent()->removeChild(instance);
            }
        }
    }

    void CThrusterComponentModel::readXML(CXMLNode& root)
    {
        // One cut-off serves all groups of the file: _readGroup derives each light range from it
        // as sqrt(intensity / cutoff), the same formula as CThrusterComponent::resetCutoff.
        const float cutoff = root.getChild("MLQ")->getFloatValue(1.0f);
        const CArray<CXMLNode*> groups = root.getChildren("Group");
        for (std::uint64_t i = 0; i < groups.getSize(); ++i)
        {
            _readGroup(*groups[i], cutoff);
        }
        const CArray<CXMLNode*> thrusters = root.getChildren("Thruster");
        for (std::uint64_t i = 0; i < thrusters.getSize(); ++i)
        {
            _readThruster(*thrusters[i]);
        }
    }

    void CThrusterComponentModel::_readGroup(CXMLNode& element, float cutoff)
    {
        // Without an ID a group takes the next free index at the end, so files that list groups in
        // order need no IDs.
        const int id = thrusterHasAttribute(element, "ID") ? thrusterAttributeInt(element, "ID")
                                                           : static_cast<int>(m_groups.getSize());
        // The sign is tested before the cast, and the upper limit bounds how far the loop at the
        // end can grow the array.
        if (id < 0 || static_cast<std::uint32_t>(id) > MaxGroupIndex)
        {
            ORVANE_RAISE(CInvalidOperationException, "Invalid thruster group ID\n");
        }

        SThrusterGroupModel group;
        group.m_deltaIntensity = element.getAttributeFloat("DeltaIntensity", 0.0f);
        group.m_angularAccelerationFactor = element.getAttributeFloat("AngAccFactor", 0.0f);
        group.m_range = element.getChild("Range")->getDoubleValue(99999.0);
        group.m_rangeSquared = group.m_range * group.m_range;

        CXMLNode* light = element.getChild("Light");
        group.m_lightOffset = light->getAttributeFloat("Offset", 0.0f);
        group.m_lightIntensity = light->getAttributeFloat("Intensity", 1.0f);
        group.m_lightColor = light->getVec3DF("Color", SVec3DF(0.0f, 0.0f, 0.0f));
        CXMLNode* fading = light->getChild("FadingSize");
        group.m_fadeStart = fading->getAttributeFloat("Min", 0.1f);
        group.m_fadeEnd = fading->getAttributeFloat("Max", 0.2f);
        group.m_lightRange = std::sqrt(group.m_lightIntensity / cutoff);

        CXMLNode* particles = element.getChild("Particles");
        const CString name = particles->getAttribute("Name", CString());
        group.m_useMeshParticles = particles->getAttribute("UseMeshParticles", CString()).toBool();
        group.m_particleIntensity = particles->getAttributeFloat("Intensity", 100000.0f);
        group.m_particleOffset = particles->getAttributeFloat("Offset", -0.0012f);
        group.m_particleLength = particles->getAttributeFloat("Length", 1.0f);
        if (!name.isEmpty())
        {
            group.m_sizeScale = particles->getAttributeFloat("SizeScale", 1.0f);
            group.m_rejectionDistance = thrusterAttributeDouble(*particles, "RejDist", 100000000.0);
            // The name is looked up in lower case. If nothing is found, or the object found is not
            // a particle system, the cast gives null and the group simply has no particles.
            CRefPtr<CNamed> named = CNameManager::findNamed(CNameTag(name.toLower()));
            group.m_particleSystem = dynamic_cast<CParticleSystem*>(named.get());
        }
        if (group.m_useMeshParticles && group.m_particleSystem)
        {
            CRefPtr<CParticleSystemInstance> instance = group.m_particleSystem->createInstance(CNameTag());
            instance->m_detachWhenDone = false;
            instance->m_groupMask = 2;
            // The node is held weakly and may be gone; the instance is then still created but
            // stays outside the tree.
            if (CSceneNode* node = m_meshParticleNode.get())
            {
                node->addChild(instance.get());
            }
            group.m_meshParticleInstance = instance;
        }

        const auto index = static_cast<std::uint32_t>(id);
        // IDs may leave gaps, which are filled with default groups: ID 3 after only group 0 grows
        // the array from 1 to 4, with 1 and 2 at defaults. An ID seen twice keeps the later
        // settings.
        while (m_groups.getSize() <= index)
        {
            m_groups.add(SThrusterGroupModel());
        }
        m_groups[index] = group;
    }

    void CThrusterComponentModel::_readThruster(CXMLNode& element)
    {
        // A thruster without a group is skipped silently, while one with an index out of range
        // stops the reading with an exception.
        if (!thrusterHasAttribute(element, "GroupID"))
        {
            return;
        }
        const int group = thrusterAttributeInt(element, "GroupID");
        if (group < 0 || static_cast<std::uint64_t>(group) >= m_groups.getSize())
        {
            ORVANE_RAISE(CInvalidOperationException, "Invalid thruster group ID\n");
        }

        SThrusterObjectModel thruster;
        const CString name = element.getAttribute("Name", CString());
        thruster.m_socketName = name.isEmpty() ? 0u : CNameTag(name).getID();
        thruster.m_groupIndex = static_cast<std::uint32_t>(group);
        thruster.m_position = element.getVec3DF("Position", SVec3DF(0.0f, 0.0f, 0.0f));
        const SVec3DF direction = thrusterUnit(element.getVec3DF("Direction", SVec3DF(0.0f, 0.0f, 1.0f)));
        const SVec3DF right = thrusterUnit(element.getVec3DF("Right", SVec3DF(1.0f, 0.0f, 0.0f)));
        // Direction cross right gives up: the defaults (0,0,1) x (1,0,0) make (0,1,0), and the
        // three rows then form the identity. It is normalized again because the product is shorter
        // than 1 when the two are not perpendicular. They must not be parallel, which would give a
        // zero vector.
        const SVec3DF up = thrusterUnit(direction.cross(right));
        SMatrix44F rotation;
        const SVec3DF rows[3] = {right, up, direction};
        for (int row = 0; row < 3; ++row)
        {
            rotation(row, 0) = rows[row].x;
            rotation(row, 1) = rows[row].y;
            rotation(row, 2) = rows[row].z;
        }
        thruster.m_direction = direction;
        thruster.m_orientation = SQuaternionF(rotation);
        // Not normalized, unlike the direction above, so its length weighs in the component's
        // threshold tests. A value longer than 1000 is treated as missing and replaced by the
        // socket's direction in onAttach.
        thruster.m_projectionDirection = element.getVec3DF("ProjDir", SVec3DF(-9999.0f, -9999.0f, -9999.0f));
        m_thrusters.add(thruster);
    }
} // namespace Orvane::Engine
