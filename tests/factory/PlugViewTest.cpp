// Plug-in windows as a DAW on Linux opens and closes them, through the module's VST3 interfaces:
// the host's windows on an X display of the test's own, the host's run loop driving the plug-in,
// and the host's context menu for a parameter.
#include "HostFrame.h"
#include "MenuHost.h"
#include "ModuleFactory.h"
#include "VirtualDisplay.h"

#include <pluginterfaces/vst/ivstcomponent.h>
#include <pluginterfaces/vst/ivsteditcontroller.h>
#include <pluginterfaces/vst/ivstmessage.h>

#include <memory>
#include <optional>
#include <string>

using namespace Steinberg;

namespace
{
constexpr uint32_t background = 0x111111;
constexpr uint32_t knobDisc = 0x353535;
// The centre of the Input knob in the window's 700 x 900 design.
constexpr int inputKnobX = 54, inputKnobY = 219;
// What the tests wait for, a window's first paint above all, takes a second at most on a busy
// machine under the sanitizers.
constexpr int timeoutMs = 20000;

// One plug-in instance set up as a host does: component and controller created, initialised and
// connected to each other, then the controller's editor view.
class Instance
{
public:
    explicit Instance(IPluginFactory& factory, Vst::IComponentHandler* handler = nullptr)
    {
        component = create<Vst::IComponent>(factory, componentId, Vst::IComponent_iid);
        controller = create<Vst::IEditController>(factory, controllerId, Vst::IEditController_iid);
        if (component == nullptr || controller == nullptr)
            return;
        component->initialize(nullptr);
        controller->initialize(nullptr);
        componentPoint =
            queryInterface<Vst::IConnectionPoint>(component, Vst::IConnectionPoint_iid);
        controllerPoint =
            queryInterface<Vst::IConnectionPoint>(controller, Vst::IConnectionPoint_iid);
        if (componentPoint != nullptr && controllerPoint != nullptr)
        {
            componentPoint->connect(controllerPoint);
            controllerPoint->connect(componentPoint);
        }
        if (handler != nullptr)
            controller->setComponentHandler(handler);
        view = controller->createView(Vst::ViewType::kEditor);
    }

    ~Instance()
    {
        closeView();
        if (componentPoint != nullptr && controllerPoint != nullptr)
        {
            componentPoint->disconnect(controllerPoint);
            controllerPoint->disconnect(componentPoint);
        }
        for (FUnknown* point :
             {static_cast<FUnknown*>(componentPoint), static_cast<FUnknown*>(controllerPoint)})
            if (point != nullptr)
                point->release();
        if (controller != nullptr)
        {
            controller->setComponentHandler(nullptr);
            controller->terminate();
            controller->release();
        }
        if (component != nullptr)
        {
            component->terminate();
            component->release();
        }
    }

    Instance(const Instance&) = delete;
    Instance& operator=(const Instance&) = delete;

    void closeView()
    {
        if (view != nullptr)
            view->release();
        view = nullptr;
    }

    // The host's ID of the parameter with this title, or kNoParamId.
    Vst::ParamID parameterTitled(const std::u16string& title) const
    {
        for (int32 index = 0; index < controller->getParameterCount(); ++index)
        {
            Vst::ParameterInfo info{};
            if (controller->getParameterInfo(index, info) == kResultOk &&
                std::u16string(reinterpret_cast<const char16_t*>(info.title)) == title)
                return info.id;
        }
        return Vst::kNoParamId;
    }

    Vst::IComponent* component = nullptr;
    Vst::IEditController* controller = nullptr;
    IPlugView* view = nullptr;

private:
    template <typename Interface>
    static Interface* create(IPluginFactory& factory, const ClassId& id, const TUID iid)
    {
        void* object = nullptr;
        factory.createInstance(reinterpret_cast<FIDString>(id.data()), iid, &object);
        return static_cast<Interface*>(object);
    }

    Vst::IConnectionPoint* componentPoint = nullptr;
    Vst::IConnectionPoint* controllerPoint = nullptr;
};

class PlugView : public ModuleFactory
{
protected:
    // Without OpenGL on the display the editor paints in software on the message thread, which
    // the host's run loop drives here; and no OpenGL driver loads into the test program.
    static void SetUpTestSuite()
    {
        display = std::make_unique<VirtualDisplay>(std::vector<std::string>{"-extension", "GLX"});
    }
    static void TearDownTestSuite() { display.reset(); }

    void SetUp() override
    {
        ASSERT_TRUE(display->error().empty()) << display->error();
        ModuleFactory::SetUp();
        if (HasFatalFailure())
            return;
        factory = getPluginFactory();
        ASSERT_NE(factory, nullptr);
        frame.emplace();
        ASSERT_TRUE(frame->isConnected());
    }

    void TearDown() override
    {
        if (factory != nullptr)
            factory->release();
        ModuleFactory::TearDown();
        // Last: the plug-in may hold on to the frame until the module is left.
        frame.reset();
    }

    // Where a point of the window's design falls in the view's window at its scale.
    std::pair<int, int> inWindow(IPlugView& view, int x, int y) const
    {
        const auto scale = static_cast<float>(frame->size(view).second) / 900.0f;
        return {static_cast<int>(x * scale), static_cast<int>(y * scale)};
    }

    // The editor drawn in the view's window: its background in the border's corners and the
    // Input knob's disc.
    bool isDrawn(IPlugView& view) const
    {
        const auto [width, height] = frame->size(view);
        const auto [knobX, knobY] = inWindow(view, inputKnobX, inputKnobY);
        return frame->pixelAt(view, 2, 2) == background &&
               frame->pixelAt(view, width - 3, height - 3) == background &&
               frame->pixelAt(view, knobX, knobY) == knobDisc;
    }

    bool servedUntilDrawn(IPlugView& view)
    {
        return frame->serveUntil([&] { return isDrawn(view); }, timeoutMs);
    }

    static std::unique_ptr<VirtualDisplay> display;
    IPluginFactory* factory = nullptr;
    std::optional<HostFrame> frame;
};

std::unique_ptr<VirtualDisplay> PlugView::display;

// Whether the host clears a view's frame before removing the view (Steinberg's editor host and
// Carla do).
class ClosingWindows : public PlugView, public testing::WithParamInterface<bool>
{
};
} // namespace

// Hosts hand every view the same run loop. Closing one plug-in window must leave the other
// window served, its file descriptors registered and its drawing repainted when the display asks
// for it; closing the last must let go of the run loop before the host frees it.
TEST_P(ClosingWindows, TheOtherWindowStaysServedAndTheLastLetsTheRunLoopGo)
{
    const bool clearFrameFirst = GetParam();
    Instance first(*factory), second(*factory);
    ASSERT_NE(first.view, nullptr);
    ASSERT_NE(second.view, nullptr);
    ASSERT_TRUE(frame->attach(*first.view, 0));
    ASSERT_TRUE(frame->attach(*second.view, 720));
    ASSERT_TRUE(servedUntilDrawn(*first.view));
    ASSERT_TRUE(servedUntilDrawn(*second.view));
    const auto registrations = frame->registrations();
    const auto descriptors = frame->descriptors();
    ASSERT_GT(registrations, 0u);

    frame->remove(*second.view, clearFrameFirst);
    second.closeView();
    EXPECT_EQ(frame->registrations(), registrations);
    EXPECT_EQ(frame->descriptors(), descriptors);

    frame->hideAndShow(*first.view);
    ASSERT_FALSE(isDrawn(*first.view)) << "the display kept the drawing of a hidden window";
    EXPECT_TRUE(servedUntilDrawn(*first.view)) << "the remaining window does not repaint";

    frame->remove(*first.view, clearFrameFirst);
    EXPECT_EQ(frame->registrations(), 0u) << "the plug-in still uses the run loop";
    first.closeView();
    EXPECT_EQ(frame->heldReferences(), 0) << "references to the frame's run loop kept";
}

INSTANTIATE_TEST_SUITE_P(PlugView, ClosingWindows, testing::Values(false, true),
                         [](const testing::TestParamInfo<bool>& info)
                         { return info.param ? "FrameClearedFirst" : "RemovedFirst"; });

// A right click on a knob asks the host for its context menu for the knob's parameter. The host
// hands the menu over with one reference, the plug-in's: once the plug-in is done with it, the
// menu is gone.
TEST_F(PlugView, TheHostsContextMenuGoesOnceThePlugInIsDoneWithIt)
{
    MenuHost host;
    Instance instance(*factory, &host);
    ASSERT_NE(instance.view, nullptr);
    const auto inputGain = instance.parameterTitled(u"Volume: Input");
    ASSERT_NE(inputGain, Vst::kNoParamId);
    ASSERT_TRUE(frame->attach(*instance.view, 0));
    ASSERT_TRUE(servedUntilDrawn(*instance.view));

    const auto [knobX, knobY] = inWindow(*instance.view, inputKnobX, inputKnobY);
    frame->rightClick(*instance.view, knobX, knobY);
    ASSERT_TRUE(frame->serveUntil([&] { return !host.parametersAsked().empty(); }, timeoutMs));
    EXPECT_EQ(host.parametersAsked(), std::vector<Vst::ParamID>{inputGain});
    EXPECT_EQ(host.menusAlive(), 0);

    frame->remove(*instance.view, false);
}
