#pragma once

#include "IKernel/Maths/3D/SVec4DF.h"
#include "ISceneGraph/Nodes/CBoundedNode.h"
#include "ISceneGraph/Nodes/SAtmosphereTable.h"

#include <cstdint>

namespace Orvane::Engine
{
    class CCamera;
    class CCompiledMaterialTarget;
    class CObject;
    class CShaderTechnique;

    // The air around a planet: the radii and Rayleigh and Mie coefficients of a precomputed-scattering
    // model with a coarse and a fine table set, or a constant fog for the simpler kinds, and the shell
    // object that shows it. Objects inside the shell link themselves to it.
    class CAtmosphereObject : public CBoundedNode
    {
    public:
        enum class TAtmosphereType : std::int32_t
        {
            FogLinear = 1,
            FogExponential = 2,
            Scattering = 3,
        };

        // A scattering atmosphere with the default Earth-like parameters; the tables are described and
        // the bounds set at once.
        explicit CAtmosphereObject(CScene* scene, TAtmosphereType type = TAtmosphereType::Scattering);
        ~CAtmosphereObject() override;

        void _onDestroy() override;

        // Scattering atmospheres only: each throws CInvalidOperationException for another type, then
        // stores the value and updates the tables.
        void setPlanetRadius(double radius);
        void setThickness(double thickness);
        void setRayleighScattering(const SVec3DF& beta);
        void setMieScattering(const SVec3DF& beta);
        void setMieExtinction(const SVec3DF& beta);
        void setRayleighHeight(float height);
        void setMieHeight(float height);
        void setMieG(float g);

        // Rewrites both table descriptions and the bounds (a sphere of planet radius plus thickness).
        // ORVANE_ATMOSPHERE_FULL_TABLE=preview gives the full table the preview's sizes (for test runs); =cached
        // keeps its sizes only when the table pipe's cache holds that table.
        void updateTables();
        void setShaderConstants(CShaderTechnique* technique);
        void bindTables(CShaderTechnique* technique);
        void unbindTables(CShaderTechnique* technique);
        void applyParameters(CCompiledMaterialTarget* target, std::uint32_t techniqueIndex);
        // a: camera space to the atmosphere's local space; b: the same into the sky table's frame.
        // Identities for a fog atmosphere.
        void getCameraTransforms(CCamera* camera, SMatrix44F* a, SMatrix44F* b);
        void setShellObject(CObject* shell);
        // The atmosphere a volume lies in: the current one while it still holds it, else the first of the
        // scene's attached ones that does (enabled, with its shell meeting the volume), else null.
        static CAtmosphereObject* findHolding(CScene* scene, const CVolume& volume, CAtmosphereObject* current);

        TAtmosphereType getAtmosphereType() const { return m_atmosphereType; }
        CObject* getShellObject() const { return m_shellObject.get(); }
        double getPlanetRadius() const { return m_planetRadius; }
        double getThickness() const { return m_thickness; }
        const SVec3DF& getRayleighScattering() const { return m_betaR; }
        const SVec3DF& getMieScattering() const { return m_betaMSca; }
        const SVec3DF& getMieExtinction() const { return m_betaMEx; }
        float getRayleighHeight() const { return m_rayleighHeight; }
        float getMieHeight() const { return m_mieHeight; }
        float getMieG() const { return m_mieG; }
        SAtmosphereTable& getLowTable() { return m_lowTable; }
        SAtmosphereTable& getHighTable() { return m_highTable; }
        // The fine set when its inscatter exists, else the coarse one when its does, else null.
        SAtmosphereTable* getUsableTable();

        SVec4DF m_fogColor{0.4f, 0.7f, 1.0f, 1.0f};
        float m_fogFalloff = 1.0f;
        float m_fogThreshold = 0.0f;

    private:
        void _requireScattering() const;

        TAtmosphereType m_atmosphereType;
        SAtmosphereTable m_lowTable;
        SAtmosphereTable m_highTable;
        double m_planetRadius = 6360.0;
        double m_thickness = 60.0;
        SVec3DF m_betaR{0.0058f, 0.0135f, 0.0331f};
        float m_rayleighHeight = 8.0f;
        SVec3DF m_betaMSca{0.02f, 0.02f, 0.02f};
        SVec3DF m_betaMEx{0.02f / 0.9f, 0.02f / 0.9f, 0.02f / 0.9f};
        float m_mieHeight = 1.2f;
        float m_mieG = 0.76f;
        CRefPtr<CObject> m_shellObject;
    };
} // namespace Orvane::Engine
