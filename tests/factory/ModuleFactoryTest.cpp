// The VST3 module exactly as a host sees it: dlopen'ed, entered, and asked through the VST3
// interfaces for its factory. No JUCE on this side.
#include <pluginterfaces/base/ipluginbase.h>
#include <pluginterfaces/vst/ivstcomponent.h>
#include <pluginterfaces/vst/ivsteditcontroller.h>

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <array>
#include <cstring>
#include <string>

using namespace Steinberg;

namespace
{
using ClassId = std::array<unsigned char, 16>;

// The identifiers as the Linux build lays them out: the SDK writes each of the four 32-bit words
// most significant byte first here (Windows uses the COM order, which swaps the bytes of the
// first word and of each half of the second). Words 3 and 4 are the codes "Qlmk" and "Tlvr".
constexpr ClassId componentId = {0xAB, 0xCD, 0xEF, 0x01, 0x91, 0x82, 0xFA, 0xEB,
                                 'Q',  'l',  'm',  'k',  'T',  'l',  'v',  'r'};
constexpr ClassId controllerId = {0xAB, 0xCD, 0xEF, 0x01, 0x12, 0x34, 0xAB, 0xCD,
                                  'Q',  'l',  'm',  'k',  'T',  'l',  'v',  'r'};

ClassId toClassId(const TUID id)
{
    ClassId bytes{};
    std::memcpy(bytes.data(), id, bytes.size());
    return bytes;
}

// A fixed-width text field holds the value, then zeros up to its full width.
template <typename Char, size_t width>
void expectField(const Char (&field)[width], const std::basic_string<Char>& value)
{
    std::basic_string<Char> expected = value;
    expected.resize(width, Char(0));
    EXPECT_TRUE(std::basic_string<Char>(field, width) == expected)
        << "field of width " << width << " should hold exactly the expected value";
}

template <size_t width> bool isTerminatedText(const char8 (&field)[width])
{
    const auto length = strnlen(field, width);
    return length > 0 && length < width;
}

template <typename Interface> Interface* queryInterface(FUnknown* object, const TUID iid)
{
    void* result = nullptr;
    if (object->queryInterface(iid, &result) != kResultOk)
        return nullptr;
    return static_cast<Interface*>(result);
}

class ModuleFactory : public testing::Test
{
protected:
    void SetUp() override
    {
        handle = dlopen(TALVOREEN_VST3_MODULE, RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(handle, nullptr) << dlerror();
        moduleEntry = reinterpret_cast<bool (*)(void*)>(dlsym(handle, "ModuleEntry"));
        moduleExit = reinterpret_cast<bool (*)()>(dlsym(handle, "ModuleExit"));
        getPluginFactory =
            reinterpret_cast<IPluginFactory* (*)()>(dlsym(handle, "GetPluginFactory"));
        ASSERT_NE(moduleEntry, nullptr);
        ASSERT_NE(moduleExit, nullptr);
        ASSERT_NE(getPluginFactory, nullptr);
        ASSERT_TRUE(moduleEntry(handle));
        entered = true;
    }

    void TearDown() override
    {
        if (entered)
            EXPECT_TRUE(moduleExit());
        if (handle != nullptr)
            dlclose(handle);
    }

    void* handle = nullptr;
    bool entered = false;
    bool (*moduleEntry)(void*) = nullptr;
    bool (*moduleExit)() = nullptr;
    IPluginFactory* (*getPluginFactory)() = nullptr;
};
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
    EXPECT_EQ(info.flags, 16) << "kUnicode: classes are also described in UTF-16";

    factory->release();
}

TEST_F(ModuleFactory, ComponentThenControllerClass)
{
    IPluginFactory* factory = getPluginFactory();
    ASSERT_NE(factory, nullptr);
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
    IPluginFactory* second = getPluginFactory();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(second, first);

    // addRef and release report the new count: two calls hold two references.
    EXPECT_EQ(first->addRef(), 3u);
    EXPECT_EQ(first->release(), 2u);
    EXPECT_EQ(second->release(), 1u);
    EXPECT_EQ(first->release(), 0u) << "the last release deletes the factory";

    IPluginFactory* fresh = getPluginFactory();
    ASSERT_NE(fresh, nullptr);
    EXPECT_EQ(fresh->addRef(), 2u) << "a new factory starts with one reference";
    EXPECT_EQ(fresh->release(), 1u);

    PFactoryInfo info{};
    ASSERT_EQ(fresh->getFactoryInfo(&info), kResultOk);
    expectField(info.vendor, std::string("Quellmark"));
    EXPECT_EQ(fresh->countClasses(), 2);

    EXPECT_EQ(fresh->release(), 0u);
}

TEST_F(ModuleFactory, ComponentNamesTheControllerClass)
{
    IPluginFactory* factory = getPluginFactory();
    ASSERT_NE(factory, nullptr);

    void* object = nullptr;
    ASSERT_EQ(factory->createInstance(reinterpret_cast<FIDString>(componentId.data()),
                                      Vst::IComponent_iid, &object),
              kResultOk);
    auto* component = static_cast<Vst::IComponent*>(object);
    ASSERT_NE(component, nullptr);

    TUID controllerClass{};
    ASSERT_EQ(component->getControllerClassId(controllerClass), kResultOk);
    EXPECT_EQ(toClassId(controllerClass), controllerId);
    component->release();

    object = nullptr;
    ASSERT_EQ(factory->createInstance(reinterpret_cast<FIDString>(controllerId.data()),
                                      Vst::IEditController_iid, &object),
              kResultOk);
    ASSERT_NE(object, nullptr);
    static_cast<Vst::IEditController*>(object)->release();

    factory->release();
}
