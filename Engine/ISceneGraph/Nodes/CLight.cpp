/*
 * Holds a light's colour, intensity and reach and keeps its bounding volume and the octree's light
 * table in step with them. Intensity, cutoff and range give the influence radius, which
 * _computeInfluence turns into local bounds; setting bounds reports the change to the table of the
 * light's cell. updateNode then derives the fade from screen coverage and the flickered colour for
 * the frame, and _makeRenderColor joins these with the intensity. Transform and volume each have a
 * dirty flag, and updating one can call for the other, so the order in which the flags are cleared
 * matters.
 */
#include "ISceneGraph/Nodes/CLight.h"

#include "IKernel/Debugging/CException.h"
#include "IKernel/Maths/CVisibleLightSpectrum.h"
#include "IKernel/Maths/MathUtils.h"
#include "ISceneGraph/CResourceManager.h"
#include "ISceneGraph/CScene.h"
#include "ISceneGraph/Nodes/COrthoCamera.h"
#include "ISceneGraph/Nodes/Octree/CLightTable.h"
#include "ISceneGraph/Nodes/CPerspectiveCamera.h"

#include <algorithm>
#include <cmath>

namespace Orvane::Engine
{
    namespace CLightDetail
    {
        // Serves as the threshold below which a fade counts as zero, and keeps the fade's divisor
        // from being zero.
        constexpr float Epsilon = 1.1920929e-7f;
        // The float 0.001 widened: metres to world units.
        constexpr double MetresToWorld = static_cast<double>(0.001f);

        struct SChromaticity
        {
            float x = 0.0f;
            float y = 0.0f;
        };

        // Divides out the brightness: XYZ (0.5, 1, 0.5) gives x = 0.25 and y = 0.5. Black has no
        // chromaticity and gives 0, 0, which colorAt turns back into black.
        SChromaticity chromaticityOf(const SVec3DF& xyz)
        {
            SChromaticity c;
            const float sum = xyz.x + xyz.y + xyz.z;
            if (sum > 0.0f)
            {
                c.x = xyz.x / sum;
                c.y = xyz.y / sum;
            }
            return c;
        }

        // XYZ to linear sRGB (D65), clamped at 0.
        CRGBSpectrum xyzToRGB(float x, float y, float z)
        {
            const float r = 3.240479f * x - 1.53715f * y - 0.498535f * z;
            const float g = -0.969256f * x + 1.875991f * y + 0.041556f * z;
            const float b = 0.055648f * x - 0.204043f * y + 1.057311f * z;
            // A chromaticity outside the sRGB triangle makes at least one channel negative;
            // clamping it shifts the colour slightly but keeps negative light out of later sums.
            return CRGBSpectrum(std::max(0.0f, r), std::max(0.0f, g), std::max(0.0f, b));
        }

        // The colour of a chromaticity at a luminance; black when y or the luminance is 0.
        CRGBSpectrum colorAt(const SChromaticity& c, float luminance)
        {
            // The negated comparison also turns a NaN luminance into black.
            if (c.y == 0.0f || !(luminance > 0.0f))
            {
                return CRGBSpectrum(0.0f, 0.0f, 0.0f);
            }
            // Rebuilds X and Z from the chromaticity: x = 0.25, y = 0.5 at luminance 1 gives X =
            // 0.5 and Z = 0.25 / 0.5 = 0.5.
            return xyzToRGB(c.x * luminance / c.y, luminance, (1.0f - c.x - c.y) * luminance / c.y);
        }

        // Planck's law normalised to 1 at 555 nm, times a scale (1.4388e7 nm K is the second radiation
        // constant, 25924.32... that over 555 nm and 52658067346875 555^5).
        void fillBlackbody(CVisibleLightSpectrum& spectrum, float kelvin, float scale)
        {
            float* samples = spectrum.getSamples();
            const double temperature = kelvin;
            // The temperature must be well above 0: under about 37 K this exponential exceeds the
            // range of a double.
            const double atReference = std::exp(25924.324324324323 / temperature) - 1.0;
            for (int i = 0; i < CVisibleLightSpectrum::kSampleCount; ++i)
            {
                // Samples are 1 nm apart from 360 nm, so index 195 is 555 nm, where the quotient
                // is 1 and the sample equals the scale.
                const double w = 360.0 + i;
                const double w5 = w * w * w * w * w;
                samples[i] = static_cast<float>(atReference * 52658067346875.0 /
                                                ((std::exp(1.4388e7 / (w * temperature)) - 1.0) * w5)) *
                             scale;
            }
        }
    } // namespace CLightDetail

    void spectrumToRGB(double luminance, const CSpectrum& spectrum, CRGBSpectrum& output, float scale)
    {
        SVec3DF xyz;
        spectrum.toXYZ(xyz);
        // The spectrum's own brightness drops out in the chromaticity; the result is as bright as
        // luminance times scale says.
        output = CLightDetail::colorAt(CLightDetail::chromaticityOf(xyz), static_cast<float>(luminance) * scale);
    }

    CLight::CLight(CNameTag name, CScene* scene, std::uint32_t creationFlags)
        : CBoundedNode(name, scene, creationFlags)
    {
        _addTypeBit(LightBit);
        // Intensity is kept at or above the cutoff here and in the setters, because
        // getInfluenceRadius takes the root of their quotient minus 1.
        m_intensity = std::max(1.0, m_cutoffIntensity);
        _computeInfluence();
        // The first update computes it again, with the transform it then has.
        m_volumeDirty = true;
    }

    void CLight::_setParent(CSceneNode* parent, std::uint32_t index)
    {
        // Queries, the octree and the scene's updates know nodes by their managed id: a light made without
        // one (constructed directly rather than by the resource manager) joins the scene's entity manager
        // as it joins the tree. A light another manager holds stays with it.
        if (parent != nullptr && getManager() == nullptr && m_scene != nullptr && m_scene->getResourceManager() != nullptr)
        {
            m_scene->getResourceManager()->_register(this);
        }
        CBoundedNode::_setParent(parent, index);
        // A new parent moves the light in the world, so the volume is computed again; a null
        // parent comes this way too.
        m_volumeDirty = true;
        _lightChanged();
    }

    // Reports the light to its cell's table once, however many changes follow, until the mark is
    // cleared. The atomic exchange lets a single caller through when several threads change the
    // light together. It stands last in the condition, so a light without a cell or table stays
    // unmarked and a later change still gets reported.
    void CLight::_lightChanged()
    {
        if (m_octreeCell != nullptr && m_octreeCell->m_lightTable != nullptr && !m_tableMarked.exchange(true))
        {
            m_octreeCell->m_lightTable->lightChanged(this);
        }
    }

    void CLight::_setOctree(CHashSpace* hashSpace)
    {
        CBoundedNode::_setOctree(hashSpace);
        // After the base call, so the report goes to the cell the light is then in.
        _lightChanged();
    }

    void CLight::setEnabled(bool enabled)
    {
        CBoundedNode::setEnabled(enabled);
        _lightChanged();
    }

    void CLight::invalidateTransformData()
    {
        CBoundedNode::invalidateTransformData();
        _lightChanged();
    }

    void CLight::invalidateBounds()
    {
        CBoundedNode::invalidateBounds();
        _lightChanged();
    }

    CBoxVolume* CLight::setLocalBox(const SBox3DD& box)
    {
        CBoxVolume* volume = CBoundedNode::setLocalBox(box);
        _lightChanged();
        return volume;
    }

    CSphereVolume* CLight::setLocalSphere(const SSphere3DD& sphere)
    {
        CSphereVolume* volume = CBoundedNode::setLocalSphere(sphere);
        _lightChanged();
        return volume;
    }

    // _computeInfluence goes through here, so a recomputed radius reaches the light table without
    // a further call.
    CBoxVolume* CLight::setLocalBounds(const SSphere3DD& sphere, const SBox3DD& box)
    {
        CBoxVolume* volume = CBoundedNode::setLocalBounds(sphere, box);
        _lightChanged();
        return volume;
    }

    void CLight::updateNode(float frameTime)
    {
        CBoundedNode::updateNode(frameTime);
        ++m_updateCount;
        updateVolumeIfDirty();
        // A light that is switched off or outside the tree keeps its last fade and effective
        // colour.
        if (!m_enabled || m_parent == nullptr)
        {
            return;
        }
        // Must be read before the fade is reset below, as isEnabled depends on last frame's fade.
        const bool wasEnabled = isEnabled();
        m_fadeFactor = 1.0f;
        if (m_fadeEnd > CLightDetail::Epsilon)
        {
            // Rises from 0 at m_fadeStart to 1 at m_fadeEnd: with 0.02 and 0.06, a coverage of
            // 0.05 gives 0.03 / 0.04 = 0.75. An m_fadeEnd of 0 switches fading off and leaves the
            // factor at 1.
            const float t = (getScreenCoverage() - m_fadeStart) / (m_fadeEnd - m_fadeStart + CLightDetail::Epsilon);
            m_fadeFactor = std::clamp(t, 0.0f, 1.0f);
        }
        float factor = 1.0f;
        if (m_flickerEnabled)
        {
            m_flickerTime += frameTime;
            if (m_flickerTime >= m_flickerPeriod)
            {
                m_flickerTime = 0.0f;
                // The random factor holds for this one update, and the updates between use 1. An
                // amplitude of 0.2 draws from 0.8 to 1.2.
                factor = MRandRange(1.0f - m_flickerAmplitude, 1.0f + m_flickerAmplitude);
            }
        }
        const float* base = m_color.getSamples();
        m_effectiveColor = CRGBSpectrum(base[0] * factor, base[1] * factor, base[2] * factor);
        // Fading fully out or back in switches the light for isEnabled, although m_enabled has not
        // changed.
        if (isEnabled() != wasEnabled)
        {
            _lightChanged();
        }
    }

    void CLight::_makeRenderColor()
    {
        const float* color = m_effectiveColor.getSamples();
        SRenderColorInputs& inputs = m_renderColorInputs;
        CRGBSpectrum rgb(0.0f, 0.0f, 0.0f);
        // The intensity is the luminance here and the effective colour supplies the chromaticity:
        // intensity 100 at fade 0.5 gives 100 * 0.05 = 5.
        spectrumToRGB(m_intensity, m_effectiveColor, rgb, 0.1f * m_fadeFactor);
        const float* samples = rgb.getSamples();
        m_renderColor = SVec4DF(samples[0], samples[1], samples[2], 0.0f);
        // Records what the render colour was made from, so it can be compared with the light's
        // current values.
        inputs.intensity = m_intensity;
        inputs.color[0] = color[0];
        inputs.color[1] = color[1];
        inputs.color[2] = color[2];
        inputs.fade = m_fadeFactor;
        inputs.valid = true;
    }

    bool CLight::isEnabled() const
    {
        return m_enabled && m_fadeFactor > CLightDetail::Epsilon;
    }

    // The reach is tied to the placement, so the volume follows at once. Through updateVolume this
    // can be entered from a volume update and lead back into one; the base call has to clean the
    // transform first for that to end.
    void CLight::updateTransform()
    {
        CBoundedNode::updateTransform();
        m_volumeDirty = true;
        updateVolumeIfDirty();
    }

    void CLight::_refreshVolume()
    {
        if (m_transformDirty)
        {
            updateTransform();
        }
        if (m_volumeDirty)
        {
            updateVolume();
            // Setting new bounds can make the transform dirty again, so a second pass may be
            // needed before world volumes are read.
            if (m_transformDirty)
            {
                updateTransform();
            }
        }
    }

    CVolume* CLight::getLocalVolume()
    {
        _refreshVolume();
        return m_boundsMode == TBoundsMode::Box ? static_cast<CVolume*>(m_localBox) : m_localSphere;
    }

    CVolume* CLight::getWorldVolume()
    {
        _refreshVolume();
        return m_boundsMode == TBoundsMode::Box ? static_cast<CVolume*>(getWorldBox()) : getWorldSphere();
    }

    void CLight::updateVolume()
    {
        if (m_transformDirty)
        {
            // Marks the volume dirty and comes back here with a clean transform.
            updateTransform();
            return;
        }
        m_volumeDirty = false;
        _computeInfluence();
    }

    double CLight::getInfluenceRadius() const
    {
        // The distance at which intensity / (1 + d * d) has dropped to the cutoff. Intensity 101
        // with cutoff 1 gives the root of 100, so 10 metres, or 0.01 world units if the range is
        // no shorter. At the cutoff itself the radius is 0.
        const double distance = std::sqrt(m_intensity / m_cutoffIntensity - 1.0);
        return std::min(m_range, distance) * CLightDetail::MetresToWorld;
    }

    void CLight::_computeInfluence()
    {
        const double r = getInfluenceRadius();
        // The box is the cube around the sphere, so either bounds mode encloses the whole reach.
        setLocalBounds(SSphere3DD(SVec3DD(), r), SBox3DD(SVec3DD(-r, -r, -r), SVec3DD(r, r, r)));
        m_shaderParameters.x = 0.0f;
        // Uses the range as set, not the shorter influence radius: a range of 20 stores 0.05. The
        // range must not be 0.
        m_shaderParameters.y = 1.0f / static_cast<float>(m_range);
    }

    void CLight::updateVolumeIfDirty()
    {
        if (m_volumeDirty)
        {
            // Cleared before the call, because updateVolume may come back here through
            // updateTransform, and because an override need not clear it.
            m_volumeDirty = false;
            updateVolume();
        }
    }

    void CLight::updateScreenCoverage()
    {
        // Stored first, so an early return also counts as this frame's update and the previous
        // coverage stays in use when there is no camera.
        m_coverageFrame = m_scene->getFrameCounter();
        const SSphere3DD sphere = getWorldSphere()->m_sphere;
        if (sphere.radius >= UnboundedRadius)
        {
            m_screenCoverage = 1.0f;
            return;
        }
        CCamera* camera = m_scene->getCamera();
        if (camera == nullptr)
        {
            return;
        }
        const double distance = camera->getWorldPosition().distance(sphere.center);
        const std::uint32_t mask = camera->getTypeMask();
        if ((mask & PerspectiveCameraBit) != 0)
        {
            const float fov = static_cast<CPerspectiveCamera*>(camera)->getFov();
            // The sphere's half angle as a share of half the field of view, in radians: radius 1
            // at distance 1 is a quarter of pi, which fills a field of half pi and gives 1. The
            // lower limit on the distance covers a camera at the light's centre.
            m_screenCoverage = static_cast<float>(std::atan(sphere.radius / std::max(distance, 1.1920929e-7)) /
                                                  (fov * 0.5f));
        }
        else if ((mask & OrthoCameraBit) != 0)
        {
            auto* ortho = static_cast<COrthoCamera*>(camera);
            // The diameter over the shorter side of the view: radius 1 in a view of 8 by 4 gives
            // 0.5. Values above 1 are possible, and updateNode clamps the fade made from them.
            m_screenCoverage = static_cast<float>(2.0 * sphere.radius) /
                               static_cast<float>(std::min(ortho->getRight() - ortho->getLeft(),
                                                           ortho->getTop() - ortho->getBottom()));
        }
    }

    float CLight::getScreenCoverage()
    {
        if (m_scene->getFrameCounter() != m_coverageFrame)
        {
            updateScreenCoverage();
        }
        return m_screenCoverage;
    }

    void CLight::setFlicker(bool enabled, float amplitude, float period)
    {
        m_flickerAmplitude = amplitude;
        m_flickerPeriod = period;
        m_flickerEnabled = enabled;
        if (!enabled)
        {
            // Puts the steady colour back at once, so a disabled light, which updateNode skips,
            // does not keep a flickered one.
            m_effectiveColor = m_color;
        }
    }

    void CLight::_applySpectrumColor(const CSpectrum& spectrum)
    {
        SVec3DF xyz;
        spectrum.toXYZ(xyz);
        // Luminance 1 keeps brightness out of the colour; m_intensity carries it.
        m_color = CLightDetail::colorAt(CLightDetail::chromaticityOf(xyz), 1.0f);
        m_effectiveColor = m_color;
    }

    void CLight::setSpectrum(const CSpectrum& spectrum)
    {
        _applySpectrumColor(spectrum);
    }

    void CLight::setTemperature(float kelvin)
    {
        CVisibleLightSpectrum spectrum;
        // The scale has no effect here, since _applySpectrumColor keeps just the chromaticity.
        CLightDetail::fillBlackbody(spectrum, kelvin, 1.0f);
        _applySpectrumColor(spectrum);
    }

    void CLight::setIntensity(double intensity)
    {
        // Written as a negation so that NaN is refused as well.
        if (!(intensity >= 0.0))
        {
            ORVANE_RAISE(CInvalidArgumentException, "A light cannot have negative intensity!\n");
        }
        // An intensity of 0 is stored as the cutoff, which gives a radius of 0.
        m_intensity = std::max(intensity, m_cutoffIntensity);
        updateVolume();
        _lightChanged();
    }

    void CLight::setSpectrumWithEfficacy(const CSpectrum& spectrum, float luminousEfficacy)
    {
        // Both limits are checked before a member changes, so a refused call leaves the light as
        // it was.
        if (!(luminousEfficacy >= 0.0f) || luminousEfficacy > MaxLuminousEfficacy)
        {
            ORVANE_RAISE(CInvalidArgumentException, "luminousEfficacy must be between 0 and 683.002!\n");
        }
        SVec3DF xyz;
        spectrum.toXYZ(xyz);
        CLightDetail::SChromaticity c;
        float luminanceY = 0.0f;
        if (xyz.x + xyz.y + xyz.z > 0.0f)
        {
            c = CLightDetail::chromaticityOf(xyz);
            luminanceY = xyz.y;
        }
        float l = luminanceY * luminousEfficacy;
        float xl = 0.0f;
        float zl = 0.0f;
        // A positive luminance implies a positive c.y, so neither division can meet 0. Black
        // leaves X and Z at 0, and the light ends up black at the cutoff intensity.
        if (l > 0.0f)
        {
            xl = c.x * l / c.y;
            zl = (1.0f - c.x - c.y) * l / c.y;
        }
        else
        {
            l = 0.0f;
        }
        m_intensity = std::max(static_cast<double>(l), m_cutoffIntensity);
        const CLightDetail::SChromaticity c2 = CLightDetail::chromaticityOf(SVec3DF(xl, l, zl));
        // 1 / 683.002: the colour is the chromaticity at luminance L / 683.002.
        m_color = CLightDetail::colorAt(c2, l * 0.0014641245f);
        m_effectiveColor = m_color;
        updateVolume();
        _lightChanged();
    }

    void CLight::setCutoffIntensity(double cutoff)
    {
        m_cutoffIntensity = cutoff;
        // Raising the cutoff may lift the intensity with it; lowering it leaves the intensity and
        // widens the reach. At intensity 100, cutoff 4 reaches about 4.9 metres and cutoff 1 about
        // 9.95. The cutoff must be above 0, as it is a divisor.
        m_intensity = std::max(m_intensity, cutoff);
        updateVolume();
        _lightChanged();
    }

    void CLight::setPower(double power)
    {
        // Both calls are virtual: the light type decides how power spreads, and a type that
        // ignores setIntensity ignores power too.
        setIntensity(powerToIntensity(power));
    }

    void CLight::setBlackbodyColor(float kelvin, float scale, double luminousEfficacy)
    {
        CVisibleLightSpectrum spectrum;
        // Unlike in setTemperature the scale counts here, because the spectrum's Y times the
        // efficacy becomes the intensity.
        CLightDetail::fillBlackbody(spectrum, kelvin, scale);
        setSpectrumWithEfficacy(spectrum, static_cast<float>(luminousEfficacy));
    }

    void CLight::setRange(double metres)
    {
        m_range = metres;
        // Needed even where the cutoff limits the radius, because the shader's reciprocal of the
        // range changes too. The new bounds report the change to the light table.
        updateVolume();
    }
} // namespace Orvane::Engine
