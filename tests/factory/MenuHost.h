#pragma once

#include <pluginterfaces/vst/ivstcontextmenu.h>
#include <pluginterfaces/vst/ivsteditcontroller.h>

#include <vector>

// A host's component handler that offers a context menu, without items, for any parameter
// (IComponentHandler3), and keeps count: the parameters asked for, and the menus still alive. A
// menu comes with one reference, its caller's, and goes with its last release.
class MenuHost : public Steinberg::Vst::IComponentHandler, public Steinberg::Vst::IComponentHandler3
{
public:
    MenuHost() = default;
    MenuHost(const MenuHost&) = delete;
    MenuHost& operator=(const MenuHost&) = delete;

    const std::vector<Steinberg::Vst::ParamID>& parametersAsked() const { return asked; }
    int menusAlive() const { return alive; }

    Steinberg::tresult PLUGIN_API queryInterface(const Steinberg::TUID iid, void** object) override;
    Steinberg::uint32 PLUGIN_API addRef() override { return 1; }
    Steinberg::uint32 PLUGIN_API release() override { return 1; }

    Steinberg::tresult PLUGIN_API beginEdit(Steinberg::Vst::ParamID) override;
    Steinberg::tresult PLUGIN_API performEdit(Steinberg::Vst::ParamID,
                                              Steinberg::Vst::ParamValue) override;
    Steinberg::tresult PLUGIN_API endEdit(Steinberg::Vst::ParamID) override;
    Steinberg::tresult PLUGIN_API restartComponent(Steinberg::int32) override;

    Steinberg::Vst::IContextMenu* PLUGIN_API
    createContextMenu(Steinberg::IPlugView*, const Steinberg::Vst::ParamID* parameter) override;

private:
    class Menu;

    std::vector<Steinberg::Vst::ParamID> asked;
    int alive = 0;
};
