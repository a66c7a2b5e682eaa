// The IASIO table as hosts built with other compilers see it: each method in its slot, the
// IUnknown slots stdcall and the others thiscall.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "tests/support/driver_module.h"

namespace {

// Under the Itanium C++ ABI a pointer to a virtual member function holds 1 + the byte offset
// of its slot in the first word and the this-adjustment in the second.
template <typename Member>
long SlotOf(Member member) {
    static_assert(sizeof member == 2 * sizeof(uintptr_t), "Itanium member function pointer");
    uintptr_t words[2];
    memcpy(words, &member, sizeof words);
    if ((words[0] & 1) == 0 || words[1] != 0) return -1;  // not a virtual slot of IASIO's own table
    return static_cast<long>((words[0] - 1) / sizeof(void*));
}

TEST(AsioLayout, EachMethodInItsSlot) {
    using QueryInterfaceType = HRESULT (STDMETHODCALLTYPE IUnknown::*)(REFIID, void**);
    const struct {
        const char* name;
        long slot;
        long expected;
    } slots[] = {
        {"QueryInterface", SlotOf(static_cast<QueryInterfaceType>(&IUnknown::QueryInterface)), kSlotQueryInterface},
        {"AddRef", SlotOf(&IASIO::AddRef), kSlotAddRef},
        {"Release", SlotOf(&IASIO::Release), kSlotRelease},
        {"init", SlotOf(&IASIO::init), kSlotInit},
        {"getDriverName", SlotOf(&IASIO::getDriverName), kSlotGetDriverName},
        {"getDriverVersion", SlotOf(&IASIO::getDriverVersion), kSlotGetDriverVersion},
        {"getErrorMessage", SlotOf(&IASIO::getErrorMessage), kSlotGetErrorMessage},
        {"start", SlotOf(&IASIO::start), kSlotStart},
        {"stop", SlotOf(&IASIO::stop), kSlotStop},
        {"getChannels", SlotOf(&IASIO::getChannels), kSlotGetChannels},
        {"getLatencies", SlotOf(&IASIO::getLatencies), kSlotGetLatencies},
        {"getBufferSize", SlotOf(&IASIO::getBufferSize), kSlotGetBufferSize},
        {"canSampleRate", SlotOf(&IASIO::canSampleRate), kSlotCanSampleRate},
        {"getSampleRate", SlotOf(&IASIO::getSampleRate), kSlotGetSampleRate},
        {"setSampleRate", SlotOf(&IASIO::setSampleRate), kSlotSetSampleRate},
        {"getClockSources", SlotOf(&IASIO::getClockSources), kSlotGetClockSources},
        {"setClockSource", SlotOf(&IASIO::setClockSource), kSlotSetClockSource},
        {"getSamplePosition", SlotOf(&IASIO::getSamplePosition), kSlotGetSamplePosition},
        {"getChannelInfo", SlotOf(&IASIO::getChannelInfo), kSlotGetChannelInfo},
        {"createBuffers", SlotOf(&IASIO::createBuffers), kSlotCreateBuffers},
        {"disposeBuffers", SlotOf(&IASIO::disposeBuffers), kSlotDisposeBuffers},
        {"controlPanel", SlotOf(&IASIO::controlPanel), kSlotControlPanel},
        {"future", SlotOf(&IASIO::future), kSlotFuture},
        {"outputReady", SlotOf(&IASIO::outputReady), kSlotOutputReady},
    };
    static_assert(sizeof slots / sizeof slots[0] == kIasioSlotCount, "one row per slot");
    for (const auto& s : slots) EXPECT_EQ(s.slot, s.expected) << s.name;
}

// Calls the driver through raw slots with the conventions a foreign host uses.
TEST(AsioLayout, DriverAnswersThroughRawSlots) {
    DriverPtr driver = CreateDriver();
    ASSERT_TRUE(driver);
    void* const* table = *reinterpret_cast<void* const* const*>(driver.get());
    auto slot = [&](IasioSlot index) { return reinterpret_cast<void (*)()>(table[index]); };

    using AddRefCall = ULONG(__stdcall*)(IASIO*);
    using VersionCall = long(__thiscall*)(IASIO*);
    using NameCall = void(__thiscall*)(IASIO*, char*);
    using InitCall = ASIOBool(__thiscall*)(IASIO*, void*);
    using RateCall = ASIOError(__thiscall*)(IASIO*, ASIOSampleRate);

    EXPECT_EQ(reinterpret_cast<AddRefCall>(slot(kSlotAddRef))(driver.get()), 2u);
    EXPECT_EQ(reinterpret_cast<AddRefCall>(slot(kSlotRelease))(driver.get()), 1u);
    EXPECT_EQ(reinterpret_cast<VersionCall>(slot(kSlotGetDriverVersion))(driver.get()), 1);
    char name[32] = {};
    reinterpret_cast<NameCall>(slot(kSlotGetDriverName))(driver.get(), name);
    EXPECT_STREQ(name, "TWHDA ASIO");
    ASSERT_EQ(reinterpret_cast<InitCall>(slot(kSlotInit))(driver.get(), nullptr), ASIOTrue);
    // A double argument after the object: 44100 is offered by the default codec, 12000 never.
    EXPECT_EQ(reinterpret_cast<RateCall>(slot(kSlotCanSampleRate))(driver.get(), 44100.0), ASE_OK);
    EXPECT_EQ(reinterpret_cast<RateCall>(slot(kSlotCanSampleRate))(driver.get(), 12000.0), ASE_NoClock);
}

}  // namespace
