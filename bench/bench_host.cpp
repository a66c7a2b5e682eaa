#include "bench/bench_host.h"

#include <cstdio>
#include <cstring>

#include "common/driver_clsid.h"

bool BenchHost::Prepare(IASIO* driver, long inputs, long outputs, long buffer_size, size_t half_bytes,
                        size_t switches) {
    _buffers.clear();
    for (long channel = 0; channel < inputs; ++channel) _buffers.push_back({ASIOTrue, channel, {}});
    for (long channel = 0; channel < outputs; ++channel) _buffers.push_back({ASIOFalse, channel, {}});
    _inputs = inputs;
    _half_bytes = half_bytes;
    _control_thread = GetCurrentThreadId();
    QueryPerformanceFrequency(&_frequency);
    QueryPerformanceCounter(&_origin);
    // The callback appends only within this capacity: it never allocates. The records are
    // written once here, since the first touch of a fresh page costs a page fault, on this kind
    // of machine now and then half a millisecond (clear keeps the capacity and the pages).
    records.assign(switches + 2, SwitchRecord{});
    records.clear();
    driver_switches.store(0, std::memory_order_release);
    const ASIOError result = driver->createBuffers(_buffers.data(), static_cast<long>(_buffers.size()), buffer_size,
                                                   HostCallbacks(this));
    if (result == ASE_OK) return true;
    char message[128] = {};
    driver->getErrorMessage(message);
    printf("createBuffers(%ld + %ld channels, %ld samples) failed (%ld): %s\n", inputs, outputs, buffer_size, result,
           message);
    return false;
}

void BenchHost::Dispose(IASIO* driver) { driver->disposeBuffers(); }

double BenchHost::Now() const {
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    return 1000.0 * static_cast<double>(now.QuadPart - _origin.QuadPart) / static_cast<double>(_frequency.QuadPart);
}

void BenchHost::OnSwitch(ASIOTime*, long index) {
    SwitchRecord record;
    record.arrival_ms = Now();
    // What a host does at the least: fill the outputs' half.
    for (size_t i = _inputs; i < _buffers.size(); ++i) memset(_buffers[i].buffers[index], 0, _half_bytes);
    record.done_ms = Now();
    record.priming = GetCurrentThreadId() == _control_thread;
    if (records.size() < records.capacity()) records.push_back(record);
    if (!record.priming) driver_switches.fetch_add(1, std::memory_order_seq_cst);
}

bool BenchHost::WaitForSwitches(LONG count, DWORD timeout_ms) const {
    const DWORD begin = GetTickCount();
    while (driver_switches.load(std::memory_order_acquire) < count) {
        if (GetTickCount() - begin > timeout_ms) return false;
        Sleep(1);
    }
    return true;
}

std::vector<double> CallbackNanoseconds(const std::vector<SwitchRecord>& records) {
    std::vector<double> durations;
    for (const SwitchRecord& record : records)
        if (!record.priming) durations.push_back(1e6 * (record.done_ms - record.arrival_ms));
    return durations;
}

AsioTwHda* OpenBenchDriver() {
    HRESULT result = S_OK;
    IInnerUnknown* object = CreateAsioTwHda(nullptr, &result);
    if (!object) {
        printf("CreateAsioTwHda failed\n");
        return nullptr;
    }
    // As the class factory does: one reference for the duration of the lookup.
    object->InnerAddRef();
    IASIO* driver = nullptr;
    object->InnerQueryInterface(CLSID_AsioTwHda, reinterpret_cast<void**>(&driver));
    object->InnerRelease();
    if (!driver) {
        printf("the driver object does not hand out IASIO\n");
        return nullptr;
    }
    if (driver->init(nullptr) != ASIOTrue) {
        char message[128] = {};
        driver->getErrorMessage(message);
        printf("init failed: %s\n", message);
        driver->Release();
        return nullptr;
    }
    return static_cast<AsioTwHda*>(driver);
}
