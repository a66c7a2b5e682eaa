// The host's questions, the sample rate and the clock source. The questions take no lock and
// answer from the one record the driver publishes whole (see PublishQueries); setSampleRate is a
// control call and refuses to change anything the callback thread reads while it runs.
#include <cstdio>

#include "engine/asio_twhda.h"

namespace {

constexpr char kDriverName[] = "TWHDA ASIO";
constexpr char kClockName[] = "Internal";
constexpr double kInt64Bound = 9223372036854775808.0;  // 2^63

// The request truncated toward zero to 64 bits, low 32 bits kept. A request with no 64-bit
// value (NaN, infinities, beyond +-2^63), whose conversion C++ leaves undefined, gives 0:
// the caller's round trip then refuses it, since 0 differs from every such request.
uint32_t TruncatedRate(ASIOSampleRate request) {
    // The test is negated so that NaN, for which both comparisons are false, is caught too. The
    // upper bound is exclusive because 2^63 itself does not fit in an int64_t.
    if (!(request >= -kInt64Bound && request < kInt64Bound)) return 0;
    // 44100.5 gives 44100, and 4295011396 (2^32 + 44100) also gives 44100; neither equals its
    // request again, so canSampleRate turns both down.
    return static_cast<uint32_t>(static_cast<int64_t>(request));
}

}  // namespace

void ASIO_METHOD AsioTwHda::getDriverName(char* name) {
    const Entry entry(this);
    if (name) lstrcpyA(name, kDriverName);
}

long ASIO_METHOD AsioTwHda::getDriverVersion() { return 1; }

void ASIO_METHOD AsioTwHda::getErrorMessage(char* string) {
    const Entry entry(this);
    if (string) lstrcpyA(string, _published.ErrorMessage().text);
}

ASIOError AsioTwHda::AnswerChannels(long* numInputChannels, long* numOutputChannels) {
    const QueryState queries = _published.Queries();
    if (queries.state < Initialized) return Fail("ASIO getChannels() failure: not initialized", ASE_NotPresent);
    if (!numInputChannels || !numOutputChannels)
        return Fail("ASIO getChannels() failure: null pointer", ASE_InvalidParameter);
    *numInputChannels = queries.input_channels;
    *numOutputChannels = queries.output_channels;
    return ASE_OK;
}

ASIOError AsioTwHda::AnswerLatencies(long* inputLatency, long* outputLatency) {
    const QueryState queries = _published.Queries();
    if (queries.state < Initialized) return Fail("ASIO getLatencies() failure: not initialized", ASE_NotPresent);
    if (!inputLatency || !outputLatency)
        return Fail("ASIO getLatencies() failure: null pointer", ASE_InvalidParameter);
    *inputLatency = queries.input_latency;
    *outputLatency = queries.output_latency;
    return ASE_OK;
}

ASIOError AsioTwHda::AnswerBufferSize(long* minSize, long* maxSize, long* preferredSize, long* granularity) {
    if (_published.Queries().state < Initialized)
        return Fail("ASIO getBufferSize() failure: not initialized", ASE_NotPresent);
    return ComputeBufferSizes(minSize, maxSize, preferredSize, granularity);
}

ASIOError AsioTwHda::AnswerCanSampleRate(ASIOSampleRate sampleRate) {
    const QueryState queries = _published.Queries();
    if (queries.state < Initialized) return Fail("ASIO canSampleRate() failure: not initialized", ASE_NotPresent);
    const uint32_t rate = TruncatedRate(sampleRate);
    // Only a whole number survives the round trip; DSD has its one rate, PCM the codec's mask.
    const bool supported = static_cast<ASIOSampleRate>(rate) == sampleRate &&
                           (queries.dsd ? rate == kDsdRate : PcmRateInMask(rate, queries.rate_mask));
    if (!supported) return Fail("ASIO canSampleRate() failure: requested rate not available", ASE_NoClock);
    return ASE_OK;
}

ASIOError AsioTwHda::AnswerSampleRate(ASIOSampleRate* sampleRate) {
    const QueryState queries = _published.Queries();
    if (queries.state < Initialized) return Fail("ASIO getSampleRate() failure: not initialized", ASE_NotPresent);
    if (!sampleRate) return Fail("ASIO getSampleRate() failure: null pointer", ASE_InvalidParameter);
    *sampleRate = queries.sample_rate;
    return ASE_OK;
}

ASIOError AsioTwHda::ChangeSampleRate(ASIOSampleRate sampleRate) {
    ControlCall call(this);
    if (const ASIOError refused = RefuseAfterRelease("setSampleRate()")) return refused;
    if (_state < Initialized) return Fail("ASIO setSampleRate() failure: not initialized", ASE_NotPresent);
    if (sampleRate == static_cast<ASIOSampleRate>(SampleRate())) return ASE_OK;
    if (_state == Running)
        return Fail("ASIO setSampleRate() failure: can't change rates while running", ASE_InvalidMode);
    // Rebuilding the stream from inside a call into the host would pull it from under that call.
    if (const ASIOError refused = RefuseInsideHostCall("setSampleRate()")) return refused;
    if (static_cast<IASIO*>(this)->canSampleRate(sampleRate) != ASE_OK)
        return Fail("ASIO setSampleRate() failure: rate not supported", ASE_NoClock);

    // Prepared: the callback thread waits at the closed gate while the stream is rebuilt.
    LockStateSettled(false);
    const uint32_t rate = TruncatedRate(sampleRate);
    _sample_rate.store(rate, std::memory_order_release);
    _stream.SetRate(rate);
    _host.NoteRateChange(sampleRate);
    PublishQueries();

    // In Initialized the rate reaches the kernel driver with createBuffers' stream request.
    const bool rebuild = _state != Initialized && _host.TakesRateChanges();
    const char* failure = rebuild ? _stream.RebuildKernelStream() : nullptr;
    if (failure) {
        _state = Invalid;
        PublishQueries();
    }
    UnlockState();
    if (failure) return Fail(failure, ASE_HWMalfunction);
    if (rebuild) _host.SampleRateDidChange(sampleRate);
    return ASE_OK;
}

ASIOError AsioTwHda::AnswerClockSources(ASIOClockSource* clocks, long* numSources) {
    if (_published.Queries().state < Initialized)
        return Fail("ASIO getClockSources() failure: not initialized", ASE_NotPresent);
    if (!clocks || !numSources) return Fail("ASIO getClockSources() failure: null pointer", ASE_InvalidParameter);
    clocks[0].index = 0;
    clocks[0].associatedChannel = -1;
    clocks[0].associatedGroup = -1;
    clocks[0].isCurrentSource = ASIOTrue;
    lstrcpynA(clocks[0].name, kClockName, sizeof clocks[0].name);
    *numSources = 1;
    return ASE_OK;
}

ASIOError AsioTwHda::SelectClockSource(long reference) {
    if (_published.Queries().state < Initialized)
        return Fail("ASIO setClockSource() failure: not initialized", ASE_NotPresent);
    if (reference != 0)
        return Fail("ASIO setClockSource() failure: specified clock source not available", ASE_NotPresent);
    return ASE_OK;
}

ASIOError AsioTwHda::AnswerChannelInfo(ASIOChannelInfo* info) {
    const QueryState queries = _published.Queries();
    if (queries.state < Initialized)
        return Fail("ASIO getChannelInfo() failure: not initialized ", ASE_NotPresent);
    if (!info) return Fail("ASIO getChannelInfo() failure: null pointer", ASE_InvalidParameter);
    const bool input = info->isInput != 0;
    const long count = input ? queries.input_channels : queries.output_channels;
    if (info->channel < 0 || info->channel >= count)
        return Fail("ASIO getChannelInfo() failure: invalid channel number", ASE_InvalidParameter);

    info->type = queries.dsd ? _dsd_sample_type : _pcm_sample_type;
    info->channelGroup = 0;
    const uint32_t active = input ? queries.active_inputs : queries.active_outputs;
    info->isActive = (active >> info->channel) & 1 ? ASIOTrue : ASIOFalse;
    snprintf(info->name, sizeof info->name, "TWHDA %sput Channel #%u", input ? "In" : "Out",
             static_cast<unsigned>(info->channel));
    return ASE_OK;
}

ASIOError AsioTwHda::AnswerOutputReady() {
    return Fail("ASIO outputReady() failure: this method is meaningless in the Windows environment", ASE_NotPresent);
}
