/*
 * Chooses which mesh an object shows, and whether it counts as enabled, from the share of the view
 * its world bounding sphere covers. updateLod() measures this and stamps the frame; several
 * getters compare the stamp with the scene's frame counter and measure again only when it is old.
 * Apart from that, storePreviousTransform() keeps the transform that
 * getRelativePreviousWorldMatrix() later reads, and updateNode() looks up the atmosphere while the
 * object has a parent.
 */
#include "ISceneGraph/Nodes/CObject.h"

#include "IKernel/Debugging/CException.h"
#include "ISceneGraph/CScene.h"
#include "ISceneGraph/Nodes/CAtmosphereObject.h"
#include "ISceneGraph/Nodes/COrthoCamera.h"
#include "ISceneGraph/Nodes/CPerspectiveCamera.h"

#include <algorithm>
#include <cmath>

namespace Orvane::Engine
{
    CObject::CObject(CNameTag name, CScene* scene, CRenderObject* mesh) : CBoundedNode(name, scene, 4)
    {
        _addTypeBit(ObjectBit);
        setMeshInstance(mesh);
        m_previousWorldPosition = getWorldPosition();
        m_previousWorldMatrix = SMatrix44F(getWorldMatrix());
    }

    CObject::~CObject()
    {
        // The qualified name makes plain that no derived override runs here: the derived parts are
        // already gone.
        CObject::_onDestroy();
    }

    void CObject::_onDestroy()
    {
        CBoundedNode::_onDestroy();
        m_atmosphere = nullptr;
        m_meshInstance = nullptr;
        m_lodMeshes.clear();
        // The count has to go with the list, or _meshOfLevel() would index an empty vector.
        m_lodCount = 0;
    }

    void CObject::setMeshInstance(CRenderObject* mesh)
    {
        m_meshInstance = mesh;
        // A null mesh leaves the earlier local bounds in place.
        if (mesh != nullptr)
        {
            setLocalBounds(mesh->getBoundingSphere(), mesh->getBoundingBox());
        }
    }

    void CObject::setLodMesh(std::uint32_t level, CRenderObject* mesh)
    {
        if (level == 0)
        {
            setMeshInstance(mesh);
            return;
        }
        if (level > MaxLodLevel)
        {
            ORVANE_RAISE(CInvalidArgumentException, "Invalid LOD level\n");
        }
        // Setting level 3 first grows the list to three entries and leaves levels 1 and 2 null
        // until they are set. Growing may move the entries, so references handed out earlier for
        // coarser levels do not survive it.
        if (level > m_lodCount)
        {
            m_lodMeshes.resize(level);
            m_lodCount = level;
        }
        m_lodMeshes[level - 1] = mesh;
    }

    CRefPtr<CRenderObject>& CObject::_meshOfLevel(std::uint32_t level)
    {
        // Levels past the last give the coarsest one: with two coarser levels, 7 becomes 2 and
        // reads entry 1.
        level = std::min(level, m_lodCount);
        return level == 0 ? m_meshInstance : m_lodMeshes[level - 1];
    }

    CRefPtr<CRenderObject>& CObject::getLodMesh(std::uint32_t level)
    {
        return _meshOfLevel(level);
    }

    bool CObject::_lodIsStale() const
    {
        // Without a scene nothing counts as stale, so the last measured values stand.
        return m_scene != nullptr && m_lodFrame != m_scene->getFrameCounter();
    }

    CRefPtr<CRenderObject>& CObject::getCurrentMesh()
    {
        // With no coarser levels _meshOfLevel() gives the main mesh whatever the current level is,
        // so the measuring is spared.
        if (m_lodCount != 0 && _lodIsStale())
        {
            updateLod();
        }
        return _meshOfLevel(m_currentLod);
    }

    CRefPtr<CRenderObject>& CObject::getMeshForCamera(CCamera* camera)
    {
        if (m_lodCount == 0)
        {
            return m_meshInstance;
        }
        if (camera->isTransformDirty())
        {
            camera->updateTransform();
        }
        const double falloff = std::clamp(std::exp(-static_cast<double>(m_screenCoverage) * m_lodPower), 0.0, 1.0);
        // The factor 0.9999 keeps a falloff of 1 from reaching one level too many: with two
        // coarser levels, 2.9997 truncates to 2.
        const auto level = static_cast<std::uint32_t>(falloff * 0.9999 * (m_lodCount + 1));
        return _meshOfLevel(level);
    }

    void CObject::updateLod()
    {
        // Reset first, so that the early returns below leave a complete result behind.
        m_currentLod = 0;
        m_screenCoverage = 1.0f;
        m_rejected = false;
        if (m_scene == nullptr)
        {
            return;
        }
        // Stamped before the camera test, so a frame without a camera is not measured again by
        // every getter.
        m_lodFrame = m_scene->getFrameCounter();
        // Without a camera there is nothing to measure against: the finest level, never rejected.
        CCamera* camera = m_scene->getCamera();
        if (camera == nullptr)
        {
            return;
        }
        const SSphere3DD sphere = getWorldSphere()->m_sphere;
        const SVec3DD& cameraPosition = camera->getWorldPosition();
        // The floor of 2^-23 keeps the division below finite when the camera sits at the sphere's
        // centre.
        const double distance = std::max((sphere.center - cameraPosition).length(), 1.0 / 8388608.0);
        m_cameraDistance = distance;

        // A camera that is neither perspective nor orthographic keeps full coverage.
        double coverage = 1.0;
        const std::uint32_t cameraMask = camera->getTypeMask();
        if ((cameraMask & PerspectiveCameraBit) != 0)
        {
            const auto* perspective = static_cast<CPerspectiveCamera*>(camera);
            // Half the angle the sphere spans over half the field of view: radius 10 at distance
            // 100 in a view of 1 radian gives 0.0997 / 0.5, about 0.2.
            coverage = std::atan(sphere.radius / distance) / (perspective->getFov() * 0.5);
        }
        else if ((cameraMask & OrthoCameraBit) != 0)
        {
            const auto* ortho = static_cast<COrthoCamera*>(camera);
            // The diameter over the shorter side of the view: radius 1 in a view of 10 by 4 gives
            // 0.5.
            coverage = (2.0 * sphere.radius) /
                       std::min(ortho->getRight() - ortho->getLeft(), ortho->getTop() - ortho->getBottom());
        }
        coverage = std::clamp(coverage, 0.0, 1.0);
        m_screenCoverage = static_cast<float>(coverage);
        if (m_rejectionSize > 0.0f && m_screenCoverage < m_rejectionSize)
        {
            m_rejected = true;
        }
        if (m_lodCount == 0)
        {
            return;
        }
        // The base of the floor term is 2.718, not e: coverage 1 then falls just below it.
        const double power = m_lodPower;
        const double floorTerm = std::pow(2.718, -power);
        // Rescales the exponential to run from 1 at coverage 0 down to 0 at coverage 1, where the
        // clamp takes up the slightly negative result.
        const double x = std::clamp((std::exp(-power * m_screenCoverage) - floorTerm) / (1.0 - floorTerm), 0.0, 1.0);
        // With power 20, coverage 0.05 and three coarser levels, x is about 0.368 and 0.368 *
        // 0.9999 * 4 = 1.47 gives level 1.
        const auto level = static_cast<std::uint32_t>(x * 0.9999 * (m_lodCount + 1));
        // The maximum is applied after the minimum, so it wins where the two cross, and the number
        // of levels bounds both.
        m_currentLod = std::min(std::min(std::max(level, m_minLod), m_maxLod), m_lodCount);
    }

    bool CObject::isRejected()
    {
        if (m_rejectionSize > 0.0f && _lodIsStale())
        {
            updateLod();
        }
        return m_rejected;
    }

    double CObject::getFrameCameraDistance()
    {
        // Without a scene or a camera the last measured distance stands, 0 if there has been none.
        if (_lodIsStale())
        {
            updateLod();
        }
        return m_cameraDistance;
    }

    SSphere3DD CObject::getPartWorldSphere(CRenderObject* part)
    {
        // A copy, so the part's own sphere stays in local space.
        SSphere3DD sphere = part->getBoundingSphere();
        const SMatrix44D& world = getWorldMatrix();
        sphere.center = world.transformPoint(sphere.center);
        // The matrix rows carry the axis scales: the largest one keeps the sphere around the part.
        sphere.radius *= std::max({world.getRow(0).length(), world.getRow(1).length(), world.getRow(2).length()});
        return sphere;
    }

    bool CObject::isEnabled() const
    {
        if (m_rejectionSize > 0.0f && _lodIsStale())
        {
            // Reading the level refreshes it, as every lazily derived value of a node does.
            const_cast<CObject*>(this)->updateLod();
        }
        return m_enabled && !m_rejected;
    }

    void CObject::storePreviousTransform()
    {
        // The world matrix and position are read straight from the fields below, so a pending
        // change has to be applied first.
        if (m_transformDirty)
        {
            updateTransform();
        }
        m_previousWorldMatrix = SMatrix44F(m_worldMatrix);
        m_previousWorldPosition = m_worldPosition;
        m_previousStored = true;
    }

    void CObject::getRelativePreviousWorldMatrix(CTransformNode* other, SMatrix44F& output) const
    {
        // Before its first stored frame an object stands where it is drawn now, not where it was made.
        const SVec3DD& position = m_previousStored ? m_previousWorldPosition : m_worldPosition;
        // Subtracted in double and narrowed only afterwards: at 1e7 units a float moves in steps
        // of 1, which would make the motion jump.
        const SVec3DD offset = position - other->m_previousWorldPosition;
        output = m_previousStored ? m_previousWorldMatrix : SMatrix44F(m_worldMatrix);
        output.m[12] = static_cast<float>(offset.x);
        output.m[13] = static_cast<float>(offset.y);
        output.m[14] = static_cast<float>(offset.z);
        output.m[15] = 1.0f;
    }

    void CObject::setAtmosphere(CRefPtr<CAtmosphereObject> atmosphere)
    {
        // While m_trackAtmosphere is on and the object has a parent, the next updateNode()
        // replaces what is set here.
        m_atmosphere = std::move(atmosphere);
    }

    void CObject::describe(const CString& prefix, CString& output)
    {
        output += prefix;
        output += "Type: Object  Name: ";
        output += m_name.getString();
        output += "  Mesh: ";
        output += m_meshInstance.get() != nullptr ? m_meshInstance->getName().getString() : CString("nullptr");
        output += "  ID: ";
        output += CString::fromUInt(getManagedID());
        output += "\n";
    }

    void CObject::updateNode(float frameTime)
    {
        CBoundedNode::updateNode(frameTime);
        if (m_trackAtmosphere && m_parent != nullptr)
        {
            _trackAtmosphere();
        }
    }

    void CObject::_trackAtmosphere()
    {
        m_atmosphere = CAtmosphereObject::findHolding(m_scene, *getWorldVolume(), m_atmosphere.get());
    }
} // namespace Orvane::Engine
