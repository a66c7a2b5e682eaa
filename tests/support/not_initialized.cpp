/*
 * Goes through a table that pairs each driver call with the error text it must leave. The text is
 * read straight after its own call, so a message left over from the previous query shows up as a
 * mismatch, and the expectations don't stop the loop, so the remaining queries still run.
 */
#include "tests/support/not_initialized.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "tests/support/driver_module.h"

void ExpectNotInitialized(IASIO* driver) {
    long a = 0, b = 0, c = 0, d = 0;
    ASIOSampleRate rate = 0;
    ASIOClockSource clocks[1] = {};
    ASIOChannelInfo info = {};
    // The calls capture the variables above by reference, as valid places for the driver to write
    // to; their values are not checked. The texts are compared exactly, down to the space at the
    // end of the getChannelInfo one.
    const struct {
        const char* message;
        std::function<ASIOError()> call;
    } queries[] = {
        {"ASIO getChannels() failure: not initialized", [&] { return driver->getChannels(&a, &b); }},
        {"ASIO getLatencies() failure: not initialized", [&] { return driver->getLatencies(&a, &b); }},
        {"ASIO getBufferSize() failure: not initialized", [&] { return driver->getBufferSize(&a, &b, &c, &d); }},
        {"ASIO canSampleRate() failure: not initialized", [&] { return driver->canSampleRate(44100.0); }},
        {"ASIO getSampleRate() failure: not initialized", [&] { return driver->getSampleRate(&rate); }},
        {"ASIO setSampleRate() failure: not initialized", [&] { return driver->setSampleRate(48000.0); }},
        {"ASIO getClockSources() failure: not initialized", [&] { return driver->getClockSources(clocks, &a); }},
        {"ASIO setClockSource() failure: not initialized", [&] { return driver->setClockSource(0); }},
        {"ASIO getChannelInfo() failure: not initialized ", [&] { return driver->getChannelInfo(&info); }},
    };
    for (const auto& query : queries) {
        // Puts the query's text into any failure below, since the two expectations are the same
        // lines for every query.
        SCOPED_TRACE(query.message);
        EXPECT_EQ(query.call(), ASE_NotPresent);
        EXPECT_EQ(ErrorMessage(driver), query.message);
    }
}
