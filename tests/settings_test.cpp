// The two registry settings as the driver sees them: the preferred latency behind the buffer
// sizes, and TraceFlags behind the constructor's and the power window thread's trace lines.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "sim/twhdsim.h"
#include "tests/support/driver_module.h"
#include "tests/support/settings_values.h"
#include "tests/support/stream_setup.h"
#include "tests/support/trace_capture.h"

namespace {

// Writes a registry value, makes a driver object and compares its buffer sizes or its captured
// trace lines with fixed numbers. The two settings differ in how long they last. The latency is
// looked up again at a size query, so a table row needs nothing from the row before it. The trace
// word outlives the object that read it, so those steps lean on their order and the last test puts
// the word back.
constexpr char kLatency[] = "PreferredLatencyInMicroseconds";
constexpr char kTraceFlags[] = "TraceFlags";

struct Sizes {
    long minimum, maximum, preferred, granularity;
};

Sizes BufferSizes(IASIO* driver) {
    // Starting at -1 makes a size that the driver left unwritten show up in the caller's
    // comparison. The check below does not stop the test, so after a failed call the caller gets
    // whatever stands here.
    Sizes sizes = {-1, -1, -1, -1};
    EXPECT_EQ(driver->getBufferSize(&sizes.minimum, &sizes.maximum, &sizes.preferred, &sizes.granularity), ASE_OK);
    return sizes;
}

class Settings : public ::testing::Test {
protected:
    void SetUp() override { TwSimReset(); }
    // gtest builds a new fixture for each test, so this exists before SetUp runs and is destroyed
    // after the body, even when an ASSERT ends the body early.
    ScopedSettings settings;
};

TEST_F(Settings, PreferredLatencyBehindTheBufferSizes) {
    // Sizes are rate times latency: 10000 us at 44100 Hz is 441, and the 2205 expected without a
    // value is 50 ms. The limits lie strictly inside 2 ms and 150 ms: at 44100 Hz those are 88.2
    // and 6615, giving 89 and 6614; at 48000 Hz they are exactly 96 and 7200, giving 97 and 7199.
    const struct Case {
        const char* what;
        std::function<void()> write;
        // The row with the largest DWORD expects the maximum. Read as a signed number it would be
        // -1 and end at the minimum.
        long preferred_44100;
        long preferred_48000;
    } cases[] = {
        {"absent", [] {}, 2205, 2400},
        {"0", [] { WriteSettingDword(HKEY_CURRENT_USER, kLatency, 0); }, 89, 97},
        {"1000, below the minimum", [] { WriteSettingDword(HKEY_CURRENT_USER, kLatency, 1000); }, 89, 97},
        {"10000", [] { WriteSettingDword(HKEY_CURRENT_USER, kLatency, 10000); }, 441, 480},
        {"4294967295", [] { WriteSettingDword(HKEY_CURRENT_USER, kLatency, 4294967295u); }, 6614, 7199},
        {"4-byte REG_BINARY",
         [] {
             // Four bytes of another registry type still count, so the size of the data decides
             // here and not its type.
             const unsigned char data[4] = {0x10, 0x27, 0, 0};  // 10000
             WriteSetting(HKEY_CURRENT_USER, kLatency, REG_BINARY, data, sizeof data);
         },
         441, 480},
        {"2-byte value",
         [] {
             // The same 10000 (0x2710, low byte first) in two bytes. An answer of 441 would mean
             // it was accepted; 2205 shows it counts as absent.
             const unsigned char data[2] = {0x10, 0x27};
             WriteSetting(HKEY_CURRENT_USER, kLatency, REG_BINARY, data, sizeof data);
         },
         2205, 2400},
        {"8-byte value",
         [] {
             // The low four bytes also hold 10000, so a driver that used just those would answer
             // 441.
             const unsigned long long data = 10000;
             WriteSetting(HKEY_CURRENT_USER, kLatency, REG_QWORD, &data, sizeof data);
         },
         2205, 2400},
        {"under HKEY_LOCAL_MACHINE only", [] { WriteSettingDword(HKEY_LOCAL_MACHINE, kLatency, 10000); }, 2205, 2400},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Without this the last row would fail to test anything: a value left under
        // HKEY_CURRENT_USER would answer in place of the one under HKEY_LOCAL_MACHINE.
        ClearSettings();
        c.write();
        DriverPtr driver = CreateInitializedDriver();
        ASSERT_TRUE(driver);

        Sizes sizes = BufferSizes(driver.get());
        EXPECT_EQ(sizes.minimum, 89);
        EXPECT_EQ(sizes.maximum, 6614);
        EXPECT_EQ(sizes.preferred, c.preferred_44100);
        EXPECT_EQ(sizes.granularity, 1);
        long input_latency = 0, output_latency = 0;
        EXPECT_EQ(driver->getLatencies(&input_latency, &output_latency), ASE_OK);
        EXPECT_EQ(input_latency, c.preferred_44100) << "the preferred size at construction";
        EXPECT_EQ(output_latency, c.preferred_44100);

        // The same object is asked again, so the sizes must follow the current rate and not the
        // one it was constructed with.
        ASSERT_EQ(driver->setSampleRate(48000.0), ASE_OK);
        sizes = BufferSizes(driver.get());
        EXPECT_EQ(sizes.minimum, 97);
        EXPECT_EQ(sizes.maximum, 7199);
        EXPECT_EQ(sizes.preferred, c.preferred_48000);
        EXPECT_EQ(sizes.granularity, 1);
    }
}

TEST_F(Settings, LatencyIsReadAtEveryBufferSizeQuery) {
    DriverPtr driver = CreateInitializedDriver();
    ASSERT_TRUE(driver);
    EXPECT_EQ(BufferSizes(driver.get()).preferred, 2205);

    // The driver object stays the same through all three queries, so a changed answer can come
    // only from a new look at the registry.
    WriteSettingDword(HKEY_CURRENT_USER, kLatency, 10000);
    EXPECT_EQ(BufferSizes(driver.get()).preferred, 441);
    long input_latency = 0, output_latency = 0;
    EXPECT_EQ(driver->getLatencies(&input_latency, &output_latency), ASE_OK);
    EXPECT_EQ(input_latency, 2205) << "the latencies keep the size computed at construction";

    ClearSettings();
    EXPECT_EQ(BufferSizes(driver.get()).preferred, 2205);
}

TEST_F(Settings, DsdSizesComeInWholeGranules) {
    const struct Case {
        const char* what;
        // Tells an absent value from a written 0, which the number alone cannot.
        bool written;
        DWORD latency;
        long preferred;
    } cases[] = {
        {"absent", false, 0, 141120},
        {"0", true, 0, 5648},
        {"4294967295", true, 4294967295u, 423344},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ClearSettings();
        if (c.written) WriteSettingDword(HKEY_CURRENT_USER, kLatency, c.latency);
        DriverPtr driver = CreateInitializedDriver();
        ASSERT_TRUE(driver);
        ASSERT_EQ(SetIoFormat(driver.get(), kASIODSDFormat), ASE_SUCCESS);
        ASSERT_EQ(driver->setSampleRate(2822400.0), ASE_OK);
        // At 2822400 Hz 50 ms is 141120, exactly 8820 granules of 16. 2 ms is 5644.8, rounded up
        // to 353 granules or 5648; 150 ms is 423360, and the maximum is one granule less, 423344.
        const Sizes sizes = BufferSizes(driver.get());
        EXPECT_EQ(sizes.minimum, 5648);
        EXPECT_EQ(sizes.maximum, 423344);
        EXPECT_EQ(sizes.preferred, c.preferred);
        EXPECT_EQ(sizes.granularity, 16);
    }
}

std::vector<std::string> DriverLines(const TraceCapture& capture) {
    std::vector<std::string> lines;
    // The prefix is ten characters long. A shorter line simply compares unequal.
    for (const std::string& line : capture.Lines())
        if (line.compare(0, 10, "ASIOTWHDA:") == 0) lines.push_back(line);
    return lines;
}

// TraceFlags belongs to the process, so the steps run in one sequence.
TEST_F(Settings, ConstructorTraceLineFollowsTheProcessTraceFlags) {
    const std::string line = "ASIOTWHDA: AsioTwHda::AsioTwHda(): TraceFlags = 0x";
    const struct Step {
        const char* what;
        std::function<void()> write;
        const char* digits;  // the line's value; null: no line
    } steps[] = {
        {"0x10, the initial word", [] { WriteSettingDword(HKEY_LOCAL_MACHINE, kTraceFlags, 0x10); }, nullptr},
        {"absent: the word stays 0x10", [] {}, nullptr},
        {"under HKEY_CURRENT_USER only", [] { WriteSettingDword(HKEY_CURRENT_USER, kTraceFlags, 0x4000); }, nullptr},
        {"0x4000", [] { WriteSettingDword(HKEY_LOCAL_MACHINE, kTraceFlags, 0x4000); }, "00004000"},
        {"absent: the word sticks, and the line shows it", [] {}, "00004000"},
        {"2-byte value: ignored",
         [] {
             // Had these zeros been taken, bit 0x4000 would be gone and the line with it.
             const unsigned char data[2] = {0, 0};
             WriteSetting(HKEY_LOCAL_MACHINE, kTraceFlags, REG_BINARY, data, sizeof data);
         },
         "00004000"},
        {"4-byte REG_BINARY",
         [] {
             // Low byte first this is 0xABCD4000: bit 14 is set, and the upper half shows that all
             // four bytes arrive.
             const unsigned char data[4] = {0x00, 0x40, 0xCD, 0xAB};
             WriteSetting(HKEY_LOCAL_MACHINE, kTraceFlags, REG_BINARY, data, sizeof data);
         },
         "ABCD4000"},
        {"bit 14 clear", [] { WriteSettingDword(HKEY_LOCAL_MACHINE, kTraceFlags, 0xFFFFBFFF); }, nullptr},
        {"absent again", [] {}, nullptr},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        ClearSettings();
        step.write();
        // Must start before the constructor, which writes the line. The object is destroyed before
        // the lines are read, so a driver line from its destructor would break the count of one
        // too.
        TraceCapture capture;
        DriverPtr driver = CreateDriver();
        ASSERT_TRUE(driver);
        driver.reset();
        const std::vector<std::string> lines = DriverLines(capture);
        if (!step.digits) {
            // The message is evaluated only when the check fails, so front() is never called on an
            // empty vector.
            EXPECT_TRUE(lines.empty()) << lines.front();
            continue;
        }
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0], line + step.digits + "\n");
    }
}

// Bit 0x10 gates the line of a power window thread that cannot create its window: that of a
// second driver object, whose init could not register the window class the first one holds.
TEST_F(Settings, WindowFailureLineFollowsTraceBit4) {
    // Each word has a single bit set. The second pass therefore has tracing on, but not the bit
    // that gates this line.
    for (const DWORD flags : {0x10u, 0x4000u}) {
        SCOPED_TRACE(flags);
        WriteSettingDword(HKEY_LOCAL_MACHINE, kTraceFlags, flags);
        // The order matters: the object initialised first gets the window class, and the second
        // one is the object under test.
        DriverPtr first = CreateInitializedDriver();
        DriverPtr second = CreateInitializedDriver();
        ASSERT_TRUE(first && second);

        // Begun after both constructors, so their own line under 0x4000 stays out of the capture.
        TraceCapture capture;
        TheHost().Reset();
        ASIOCallbacks callbacks = TheHost().Callbacks(false);
        std::vector<ASIOBufferInfo> requests = BufferRequests({0}, {0});
        // The call succeeds although the thread has no window. The 2 counts one input and one
        // output request.
        ASSERT_EQ(second->createBuffers(requests.data(), 2, PreferredSize(second.get()), &callbacks), ASE_OK);
        // disposeBuffers waits for the thread's end, so its line, if any, is written by then.
        ASSERT_EQ(second->disposeBuffers(), ASE_OK);
        size_t window_lines = 0;
        for (const std::string& line : DriverLines(capture))
            window_lines += line.find("_wndproc_thread: CreateWindow() failed; ") != std::string::npos;
        EXPECT_EQ(window_lines, flags & 0x10 ? 1u : 0u);
    }
    // Back to the process's initial word for whatever runs next.
    WriteSettingDword(HKEY_LOCAL_MACHINE, kTraceFlags, 0x10);
    // Writing the registry is not enough: the process takes the word over when a driver object is
    // constructed.
    EXPECT_TRUE(CreateDriver());
}

}  // namespace
