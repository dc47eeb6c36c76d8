#pragma once

#include "Client/GUI/Menus/CClientMenuScenePage.h"
#include "IKernel/Patterns/CRefPtr.h"

#include <cstdint>

namespace Orvane::Engine
{
    class CObject;
} // namespace Orvane::Engine

// One ship type of the ship page: its actor class, localised name and cost in credits.
struct SShipType
{
    const char* m_className;
    const char* m_nameID;
    std::int32_t m_cost;
};

// The ship page's 3D preview: a scene of its own (the sun "mapSunLight" from above and in front) with the model of the selected ship type, turned under the
// dragged mouse. The page's widgets are the menu manager's. Lives as long as the manager. Main thread only.
class CClientShipMenu : public CClientMenuScenePage
{
public:
    static constexpr std::uint32_t C_TYPE_COUNT = 6;
    static const SShipType s_types[C_TYPE_COUNT];
    static constexpr float C_START_PITCH = 16.0f;
    static constexpr float C_START_YAW = 188.0f;

    explicit CClientShipMenu(CClientMenuManager* menuManager);
    ~CClientShipMenu() override;

    // The manager's ship page: the player's spawn type, its model and the start angles.
    void buildPage() override;
    void update(float) override { updateCamera(); }
    bool onMouseWheel(float) override { return false; }
    // A held button drags the model; neither press nor release is consumed.
    bool onMouseButtonDown(int button, int x, int y) override;
    bool onMouseButtonUp(int button, int x, int y) override;
    // While dragging turns the yaw and pitch by a tenth of a degree a pixel and consumes the move.
    bool onMouseMove(int x, int y) override;

    // Shows the model of the selected type's actor class; logs and shows none when it has no loadable model.
    void loadShipModel();
    // Looks at the model from 1.75 times its bounding radius along the view's forward axis.
    void updateCamera();

    float m_pitch = C_START_PITCH;
    float m_yaw = C_START_YAW;
    Orvane::Engine::CRefPtr<Orvane::Engine::CObject> m_shipNode;
    bool m_dragging = false;
    std::uint32_t m_selectedType = 0;
    // The pointer's last position, kept from the first move on: the page lives as long as the client, so the
    // first move after start-up only sets it.
    bool m_pointerKnown = false;
    int m_pointerX = 0;
    int m_pointerY = 0;

private:
    void _dropShipNode();
};
