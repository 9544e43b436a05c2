/*
 * Implements the test's component handler. Edits and restarts are accepted and ignored, and
 * createContextMenu records the parameter asked for and returns a new Menu with no items. A Menu
 * raises the host's alive count when it is created and lowers it when its last reference is
 * released, so tests can see menus that were kept or freed.
 */
#include "MenuHost.h"

#include <atomic>

using namespace Steinberg;

class MenuHost::Menu : public Vst::IContextMenu
{
public:
    // alive refers to the host's counter, which every menu therefore needs to outlive it.
    explicit Menu(int& aliveCount) : alive(aliveCount) { ++alive; }

    tresult PLUGIN_API queryInterface(const TUID iid, void** object) override
    {
        if (!FUnknownPrivate::iidEqual(iid, Vst::IContextMenu_iid) &&
            !FUnknownPrivate::iidEqual(iid, FUnknown_iid))
        {
            *object = nullptr;
            return kNoInterface;
        }
        // The reference is counted before the pointer is handed out, and the caller later releases
        // it.
        addRef();
        *object = this;
        return kResultOk;
    }
    uint32 PLUGIN_API addRef() override { return ++references; }
    uint32 PLUGIN_API release() override
    {
        const auto left = --references;
        // Only the release that takes the count to 0 lowers alive and deletes the menu.
        if (left == 0)
        {
            --alive;
            delete this;
        }
        return left;
    }

    int32 PLUGIN_API getItemCount() override { return 0; }
    tresult PLUGIN_API getItem(int32, Item&, Vst::IContextMenuTarget**) override
    {
        return kInvalidArgument;
    }
    tresult PLUGIN_API addItem(const Item&, Vst::IContextMenuTarget*) override { return kResultOk; }
    tresult PLUGIN_API removeItem(const Item&, Vst::IContextMenuTarget*) override
    {
        return kResultOk;
    }
    tresult PLUGIN_API popup(UCoord, UCoord) override { return kResultOk; }

private:
    // With a private destructor, a menu can end only through release.
    ~Menu() = default;

    // Starts at 1, the reference that createContextMenu hands to its caller.
    std::atomic<uint32> references{1};
    int& alive;
};

tresult PLUGIN_API MenuHost::queryInterface(const TUID iid, void** object)
{
    if (FUnknownPrivate::iidEqual(iid, Vst::IComponentHandler_iid) ||
        FUnknownPrivate::iidEqual(iid, FUnknown_iid))
        *object = static_cast<Vst::IComponentHandler*>(this);
    else if (FUnknownPrivate::iidEqual(iid, Vst::IComponentHandler3_iid))
        *object = static_cast<Vst::IComponentHandler3*>(this);
    else
    {
        *object = nullptr;
        return kNoInterface;
    }
    // No reference is counted, since the host's addRef and release do nothing but return 1.
    return kResultOk;
}

tresult PLUGIN_API MenuHost::beginEdit(Vst::ParamID)
{
    return kResultOk;
}

tresult PLUGIN_API MenuHost::performEdit(Vst::ParamID, Vst::ParamValue)
{
    return kResultOk;
}

tresult PLUGIN_API MenuHost::endEdit(Vst::ParamID)
{
    return kResultOk;
}

tresult PLUGIN_API MenuHost::restartComponent(int32)
{
    return kResultOk;
}

Vst::IContextMenu* PLUGIN_API MenuHost::createContextMenu(IPlugView*, const Vst::ParamID* parameter)
{
    // kNoParamId is recorded when the plug-in asks for a menu without a parameter.
    asked.push_back(parameter != nullptr ? *parameter : Vst::kNoParamId);
    // The caller takes the menu with its single reference.
    return new Menu(alive);
}
