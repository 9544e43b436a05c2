// The VST3 module's factory: the classes it describes and the instances it creates.
#include "ModuleFactory.h"

#include <pluginterfaces/vst/ivstcomponent.h>
#include <pluginterfaces/vst/ivsteditcontroller.h>

#include <cstring>
#include <string>

using namespace Steinberg;

namespace
{
// A fixed-width text field holds the value, then zeros up to its full width.
template <typename Char, size_t width>
void expectField(const Char (&field)[width], const std::basic_string<Char>& value)
{
    // The expected value is padded with zeros to the full width. For example, "Fx" in a field of
    // width 8 must read F, x and six zeros, and a stray byte after the terminator fails the
    // comparison.
    std::basic_string<Char> expected = value;
    expected.resize(width, Char(0));
    EXPECT_TRUE(std::basic_string<Char>(field, width) == expected)
        << "field of width " << width << " should hold exactly the expected value";
}

template <size_t width> bool isTerminatedText(const char8 (&field)[width])
{
    // strnlen stops at width, so a field with no zero in it yields width and fails, and an empty
    // field fails too. Only a terminated, non-empty text is required; its content is not checked.
    const auto length = strnlen(field, width);
    return length > 0 && length < width;
}
} // namespace

TEST_F(ModuleFactory, FactoryInformation)
{
    IPluginFactory* factory = getPluginFactory();
    ASSERT_NE(factory, nullptr);

    PFactoryInfo info{};
    ASSERT_EQ(factory->getFactoryInfo(&info), kResultOk);
    expectField(info.vendor, std::string("Quellmark"));
    EXPECT_TRUE(isTerminatedText(info.url));
    EXPECT_TRUE(isTerminatedText(info.email));
    // Every other flag bit must be clear.
    EXPECT_EQ(info.flags, 16) << "kUnicode: classes are also described in UTF-16";

    // Each getPluginFactory call hands back a reference, which is released here.
    factory->release();
}

TEST_F(ModuleFactory, ComponentThenControllerClass)
{
    IPluginFactory* factory = getPluginFactory();
    ASSERT_NE(factory, nullptr);
    // A successful queryInterface adds a reference of its own, so factory2 is released apart from
    // factory.
    auto* factory2 = queryInterface<IPluginFactory2>(factory, IPluginFactory2_iid);
    ASSERT_NE(factory2, nullptr);

    struct Expected
    {
        ClassId id;
        std::string category;
    };
    const Expected expected[] = {
        {componentId, "Audio Module Class"},
        {controllerId, "Component Controller Class"},
    };

    // The order is fixed: the component is at index 0 and the controller at index 1, matching
    // expected.
    ASSERT_EQ(factory2->countClasses(), 2);
    for (int32 index = 0; index < 2; ++index)
    {
        SCOPED_TRACE(testing::Message() << "class " << index);
        PClassInfo2 info{};
        ASSERT_EQ(factory2->getClassInfo2(index, &info), kResultOk);
        EXPECT_EQ(toClassId(info.cid), expected[index].id);
        expectField(info.category, expected[index].category);
        expectField(info.name, std::string("Talvoreen"));
        expectField(info.subCategories, std::string("Fx"));
        expectField(info.vendor, std::string("Quellmark"));
        expectField(info.version, std::string("0.3.2"));
        expectField(info.sdkVersion, std::string("VST 3.7.2"));
        // 0x7FFFFFFF is the SDK's kManyInstances: no limit on the number of instances.
        EXPECT_EQ(info.cardinality, 0x7FFFFFFF);
        EXPECT_EQ(info.classFlags, 0u);
    }

    factory2->release();
    factory->release();
}

TEST_F(ModuleFactory, ClassesInUtf16)
{
    IPluginFactory* factory = getPluginFactory();
    ASSERT_NE(factory, nullptr);
    auto* factory3 = queryInterface<IPluginFactory3>(factory, IPluginFactory3_iid);
    ASSERT_NE(factory3, nullptr);

    const ClassId ids[] = {componentId, controllerId};
    for (int32 index = 0; index < 2; ++index)
    {
        SCOPED_TRACE(testing::Message() << "class " << index);
        PClassInfoW info{};
        // The same two classes, read through IPluginFactory3 with text fields in UTF-16.
        ASSERT_EQ(factory3->getClassInfoUnicode(index, &info), kResultOk);
        EXPECT_EQ(toClassId(info.cid), ids[index]);
        expectField(info.name, std::u16string(u"Talvoreen"));
        expectField(info.vendor, std::u16string(u"Quellmark"));
        expectField(info.version, std::u16string(u"0.3.2"));
        expectField(info.sdkVersion, std::u16string(u"VST 3.7.2"));
    }

    factory3->release();
    factory->release();
}

TEST_F(ModuleFactory, OneFactoryUntilTheLastReleaseThenAFreshOne)
{
    IPluginFactory* first = getPluginFactory();
    // While the first reference is held, a second call returns the same object with its count
    // raised to 2.
    IPluginFactory* second = getPluginFactory();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(second, first);

    // addRef and release report the new count: two calls hold two references.
    EXPECT_EQ(first->addRef(), 3u);
    // The count runs 2, then 3 after addRef, then back down through 2 and 1 to 0 with the three
    // releases.
    EXPECT_EQ(first->release(), 2u);
    EXPECT_EQ(second->release(), 1u);
    EXPECT_EQ(first->release(), 0u) << "the last release deletes the factory";

    // Once the count has reached 0, a call builds a new factory, whose only reference is this
    // call's.
    IPluginFactory* fresh = getPluginFactory();
    ASSERT_NE(fresh, nullptr);
    EXPECT_EQ(fresh->addRef(), 2u) << "a new factory starts with one reference";
    EXPECT_EQ(fresh->release(), 1u);

    PFactoryInfo info{};
    ASSERT_EQ(fresh->getFactoryInfo(&info), kResultOk);
    expectField(info.vendor, std::string("Quellmark"));
    EXPECT_EQ(fresh->countClasses(), 2);

    // The fresh factory's last reference goes here, so TearDown's moduleExit runs with no factory
    // held.
    EXPECT_EQ(fresh->release(), 0u);
}

TEST_F(ModuleFactory, ComponentNamesTheControllerClass)
{
    IPluginFactory* factory = getPluginFactory();
    ASSERT_NE(factory, nullptr);

    void* object = nullptr;
    // The 16 id bytes are passed as an FIDString: the raw bytes identify the class, not any text.
    ASSERT_EQ(factory->createInstance(reinterpret_cast<FIDString>(componentId.data()),
                                      Vst::IComponent_iid, &object),
              kResultOk);
    auto* component = static_cast<Vst::IComponent*>(object);
    ASSERT_NE(component, nullptr);

    TUID controllerClass{};
    // The component names its controller's id, and the host creates that controller through the
    // same factory, as done next.
    ASSERT_EQ(component->getControllerClassId(controllerClass), kResultOk);
    EXPECT_EQ(toClassId(controllerClass), controllerId);
    component->release();

    object = nullptr;
    ASSERT_EQ(factory->createInstance(reinterpret_cast<FIDString>(controllerId.data()),
                                      Vst::IEditController_iid, &object),
              kResultOk);
    ASSERT_NE(object, nullptr);
    // Only the controller's creation is checked, and it is released at once.
    static_cast<Vst::IEditController*>(object)->release();

    factory->release();
}
