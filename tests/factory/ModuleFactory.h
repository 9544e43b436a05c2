#pragma once

// The VST3 module exactly as a host sees it: dlopen'ed, entered, and asked through the VST3
// interfaces for its factory. No JUCE on this side.
#include <pluginterfaces/base/ipluginbase.h>

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <array>
#include <cstring>

using ClassId = std::array<unsigned char, 16>;

// The identifiers as the Linux build lays them out: the SDK writes each of the four 32-bit words
// most significant byte first here (Windows uses the COM order, which swaps the bytes of the
// first word and of each half of the second). Words 3 and 4 are the codes "Qlmk" and "Tlvr".
inline constexpr ClassId componentId = {0xAB, 0xCD, 0xEF, 0x01, 0x91, 0x82, 0xFA, 0xEB,
                                        'Q',  'l',  'm',  'k',  'T',  'l',  'v',  'r'};
inline constexpr ClassId controllerId = {0xAB, 0xCD, 0xEF, 0x01, 0x12, 0x34, 0xAB, 0xCD,
                                         'Q',  'l',  'm',  'k',  'T',  'l',  'v',  'r'};

inline ClassId toClassId(const Steinberg::TUID id)
{
    ClassId bytes{};
    std::memcpy(bytes.data(), id, bytes.size());
    return bytes;
}

template <typename Interface>
Interface* queryInterface(Steinberg::FUnknown* object, const Steinberg::TUID iid)
{
    void* result = nullptr;
    if (object->queryInterface(iid, &result) != Steinberg::kResultOk)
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
            reinterpret_cast<Steinberg::IPluginFactory* (*)()>(dlsym(handle, "GetPluginFactory"));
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
    Steinberg::IPluginFactory* (*getPluginFactory)() = nullptr;
};
