/*
 * A second thread waits on an event for the time limit and ends the whole process with exit code 3
 * if the destructor has not set it by then.
 */
#include "tests/support/watchdog.h"

#include <gtest/gtest.h>
#include <cstdio>

Watchdog::Watchdog(DWORD limit_ms) : _done(CreateEventA(nullptr, TRUE, FALSE, nullptr)) {
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    const std::string name = test ? std::string(test->test_suite_name()) + "." + test->name() : "a test";
    _thread = std::thread([this, limit_ms, name] {
        if (WaitForSingleObject(_done, limit_ms) != WAIT_TIMEOUT) return;
        fprintf(stderr, "%s hung for %lu ms: deadlock\n", name.c_str(), static_cast<unsigned long>(limit_ms));
        fflush(stderr);
        TerminateProcess(GetCurrentProcess(), 3);
    });
}

Watchdog::~Watchdog() {
    // Set before the join, which would otherwise last until the limit; closed after it, as the
    // thread waits on the handle.
    SetEvent(_done);
    _thread.join();
    CloseHandle(_done);
}
