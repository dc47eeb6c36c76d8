#pragma once

#include "IKernel/Maths/CRGBSpectrum.h"
#include "IKernel/Maths/3D/SVec4DF.h"
#include "ISceneGraph/Nodes/CBoundedNode.h"

#include <atomic>
#include <cstdint>

namespace Orvane::Engine
{
    class CSpectrum;

    // Base of every light: an RGB colour, a photometric intensity whose cut-off and range fix the
    // influence radius held in the bounds (in kilometres, the range is in metres), a distance fade
    // driven by the share of the view the light covers, and an optional flicker. The lighting pipes
    // read the public fields every frame.
    class CLight : public CBoundedNode
    {
    public:
        enum class TLightType : std::int32_t
        {
            Light = 0,
            Point = 1,
            Spot = 2,
            Infinite = 3,
            Image = 4,
        };

        // The largest luminous efficacy there is (lm/W), that of 555 nm light.
        static constexpr float MaxLuminousEfficacy = 683.002f;
        // A world sphere this large stands for an unbounded light.
        static constexpr double UnboundedRadius = 99999999998.0;
        // 4 pi and its reciprocal with pi as a float: lights that shine over the whole sphere.
        static constexpr double FullSphere = 12.566370964050293;
        static constexpr double InverseFullSphere = 0.0795774981379509;

        CLight(CNameTag name, CScene* scene, std::uint32_t creationFlags);

        void _setParent(CSceneNode* parent, std::uint32_t index) override;
        void _setOctree(CHashSpace* hashSpace) override;
        void updateNode(float frameTime) override;
        void setEnabled(bool enabled) override;
        void invalidateTransformData() override;
        void invalidateBounds() override;
        CBoxVolume* setLocalBox(const SBox3DD& box) override;
        CSphereVolume* setLocalSphere(const SSphere3DD& sphere) override;
        CBoxVolume* setLocalBounds(const SSphere3DD& sphere, const SBox3DD& box) override;
        // A light faded to nothing counts as disabled.
        bool isEnabled() const override;
        void updateTransform() override;
        CVolume* getLocalVolume() override;
        CVolume* getWorldVolume() override;

        virtual void updateVolume();
        virtual void updateVolumeIfDirty();
        virtual void updateScreenCoverage();
        virtual double powerToIntensity(double power) const = 0;
        virtual double intensityToPower(double intensity) const = 0;
        virtual void setFlicker(bool enabled, float amplitude, float period);
        virtual void setTemperature(float kelvin);
        // Takes the spectrum's chromaticity at luminance 1: intensity is left alone.
        virtual void setSpectrum(const CSpectrum& spectrum);
        // Throws CInvalidArgumentException for a negative or not-a-number intensity.
        virtual void setIntensity(double intensity);
        // Colour and intensity of a spectrum radiated at an efficacy in [0, 683.002] lm/W; throws
        // CInvalidArgumentException outside.
        virtual void setSpectrumWithEfficacy(const CSpectrum& spectrum, float luminousEfficacy);
        virtual void setCutoffIntensity(double cutoff);

        // Computed at most once per scene frame.
        float getScreenCoverage();
        // The linear RGB the lighting pipes draw with: the effective colour's chromaticity at the intensity
        // times a tenth of the fade factor, zero fourth component. Made again only when one of those changed.
        const SVec4DF& getRenderColor()
        {
            const float* color = m_effectiveColor.getSamples();
            const SRenderColorInputs& inputs = m_renderColorInputs;
            if (!inputs.valid || inputs.intensity != m_intensity || inputs.color[0] != color[0] ||
                inputs.color[1] != color[1] || inputs.color[2] != color[2] || inputs.fade != m_fadeFactor)
            {
                _makeRenderColor();
            }
            return m_renderColor;
        }
        // Asks for the lines a render record reads of every light, for a loop that reaches this light some lights
        // later: the scene's frame for the coverage, and everything from the shader parameters to the colour.
        void prefetchRenderData() const
        {
            __builtin_prefetch(&m_scene);
            const char* first = reinterpret_cast<const char*>(&m_shaderParameters);
            // A constant once inlined, so the loop unrolls.
            const auto span = static_cast<std::size_t>(reinterpret_cast<const char*>(&m_renderColor + 1) - 1 - first);
            for (std::size_t offset = 0; offset + 64 <= span; offset += 64)
            {
                __builtin_prefetch(first + offset, 1);
            }
            __builtin_prefetch(first + span);
        }
        void setPower(double power);
        void setBlackbodyColor(float kelvin, float scale, double luminousEfficacy);
        void setRange(double metres);
        void setFadeStart(float coverage) { m_fadeStart = coverage; }
        void setFadeEnd(float coverage) { m_fadeEnd = coverage; }
        double getIntensity() const { return m_intensity; }

        TLightType getLightType() const { return m_lightType; }
        const CRGBSpectrum& getColor() const { return m_color; }
        const CRGBSpectrum& getEffectiveColor() const { return m_effectiveColor; }
        double getCutoffIntensity() const { return m_cutoffIntensity; }
        double getRange() const { return m_range; }
        // Where the light falls below its cutoff, at most its range, in world units.
        double getInfluenceRadius() const;
        std::uint32_t getUpdateCount() const { return m_updateCount; }
        bool isVolumeDirty() const { return m_volumeDirty; }
        bool isFlickerEnabled() const { return m_flickerEnabled; }
        float getFadeStart() const { return m_fadeStart; }
        float getFadeEnd() const { return m_fadeEnd; }
        float getFadeFactor() const { return m_fadeFactor; }
        std::uint32_t getCoverageFrame() const { return m_coverageFrame; }

        // Handed to the lighting pipes as is: x the point light's shadow filter width, y 1 / range.
        SVec4DF m_shaderParameters{1.0f, 1.0f, 1.0f, 1.0f};
        // Positions in the current frame's render lists, kept by the lighting subsystem.
        std::int32_t m_renderIndices[2] = {-1, -1};

        // The light table has read the light again: later changes mark its row anew. Called under the
        // table's lock.
        void _clearTableMark() { m_tableMarked.store(false); }

    protected:
        // Marks the light's row in its octree's light table for reading again; after the first change since
        // the table last read the light, without taking the table's lock.
        void _lightChanged();
        // Brings the transform and then the influence volume up to date.
        void _refreshVolume();
        // The sphere and box of the influence radius and the shader parameters.
        void _computeInfluence();
        // Colour of the chromaticity of a spectrum at luminance 1.
        void _applySpectrumColor(const CSpectrum& spectrum);

        TLightType m_lightType = TLightType::Light;
        CRGBSpectrum m_color{1.0f, 1.0f, 1.0f};
        double m_intensity = 1.0;
        std::uint32_t m_updateCount = 0;
        bool m_volumeDirty = true;
        bool m_flickerEnabled = false;
        float m_flickerAmplitude = 0.0f;
        float m_flickerPeriod = 1.0f;
        float m_flickerTime = 0.0f;
        CRGBSpectrum m_effectiveColor{1.0f, 1.0f, 1.0f};
        double m_cutoffIntensity = 3.922e-5;
        double m_range = 1000.0;
        std::uint32_t m_coverageFrame = 0xFFFFFFFFu;
        float m_screenCoverage = 1.0f;
        float m_fadeStart = 0.0f;
        float m_fadeEnd = 0.0f;
        float m_fadeFactor = 1.0f;

    private:
        void _makeRenderColor();

        // The inputs getRenderColor() last made its colour from.
        struct SRenderColorInputs
        {
            double intensity = 0.0;
            float color[3] = {0.0f, 0.0f, 0.0f};
            float fade = 0.0f;
            bool valid = false;
        };
        SRenderColorInputs m_renderColorInputs;
        SVec4DF m_renderColor;
        // Set by the first change since the light table last read the light.
        std::atomic<bool> m_tableMarked{false};
    };

    // The chromaticity of a spectrum at luminance (float)luminance x scale, as linear sRGB clamped at 0.
    void spectrumToRGB(double luminance, const CSpectrum& spectrum, CRGBSpectrum& output, float scale);
} // namespace Orvane::Engine
