// Every IASIO method the host calls: its one entry (which holds the object to its last
// instruction, see Entry), and the call as the troubleshooting log sees it. A control call gives a
// line with its arguments and its result, and on failure the message getErrorMessage then gives;
// a question gives a line only when it fails. The calls a host makes many times a second, and
// everything from inside the buffer switch, are counted instead (see ReportDestroyed). A line
// reads only what the call accepted, and leaves what it left behind. What each call does lives in
// the file of its subsystem.
#include "engine/asio_twhda.h"

#include "common/value_names.h"

namespace {

// Failed calls from inside the buffer switch that are logged in one stream run; the rest are counted.
constexpr LONG kLoggedFailuresInSwitch = 10;

constexpr ValueName<ASIOError> kResultNames[] = {
    NAMED_VALUE(ASE_OK),           NAMED_VALUE(ASE_SUCCESS),          NAMED_VALUE(ASE_NotPresent),
    NAMED_VALUE(ASE_HWMalfunction), NAMED_VALUE(ASE_InvalidParameter), NAMED_VALUE(ASE_InvalidMode),
    NAMED_VALUE(ASE_SPNotAdvancing), NAMED_VALUE(ASE_NoClock),          NAMED_VALUE(ASE_NoMemory),
};

// The future selectors the driver knows.
constexpr ValueName<long> kSelectorNames[] = {
    NAMED_VALUE(kAsioEnableTimeCodeRead), NAMED_VALUE(kAsioDisableTimeCodeRead), NAMED_VALUE(kAsioSetInputMonitor),
    NAMED_VALUE(kAsioCanInputMonitor),    NAMED_VALUE(kAsioCanTimeInfo),         NAMED_VALUE(kAsioCanTimeCode),
    NAMED_VALUE(kAsioSetIoFormat),        NAMED_VALUE(kAsioGetIoFormat),         NAMED_VALUE(kAsioCanDoIoFormat),
};

bool Failed(ASIOError result) { return result != ASE_OK && result != ASE_SUCCESS; }

}  // namespace

bool AsioTwHda::InsideSwitch() const {
    return _callback_thread.IsCallbackThread() || HostCall::Innermost(this) == kBufferSwitchCall;
}

template <typename... Args>
void AsioTwHda::LogResult(bool failed, const char* result, const char* format, const Args&... args) {
    if (!_log.On()) return;
    const DWORD error = GetLastError();
    if (InsideSwitch()) {
        _calls_in_switch.fetch_add(1);
        if (!failed || _failures_in_switch.fetch_add(1) + 1 > kLoggedFailuresInSwitch) {
            SetLastError(error);
            return;
        }
    }
    _log.Line(format, args..., result, failed ? ": " : "", failed ? _published.ErrorMessage().text : "");
    SetLastError(error);
}

template <typename... Args>
ASIOError AsioTwHda::LogCall(ASIOError result, const char* format, const Args&... args) {
    LogResult(Failed(result), NameOf(kResultNames, result, "an unknown result"), format, args...);
    return result;
}

template <typename... Args>
ASIOError AsioTwHda::LogQuestion(ASIOError result, const char* format, const Args&... args) {
    return Failed(result) ? LogCall(result, format, args...) : result;
}

ASIOBool ASIO_METHOD AsioTwHda::init(void*) {
    const Entry entry(this);
    const ASIOBool result = ConnectCodec();
    LogResult(!result, result ? "true" : "false", "init() -> {}{}{}");
    return result;
}

ASIOError ASIO_METHOD AsioTwHda::start() {
    const Entry entry(this);
    return LogCall(StartStreaming(), "start() -> {}{}{}");
}

ASIOError ASIO_METHOD AsioTwHda::stop() {
    const Entry entry(this);
    return LogCall(StopStreaming(), "stop() -> {}{}{}");
}

ASIOError ASIO_METHOD AsioTwHda::getChannels(long* numInputChannels, long* numOutputChannels) {
    const Entry entry(this);
    return LogQuestion(AnswerChannels(numInputChannels, numOutputChannels), "getChannels() -> {}{}{}");
}

ASIOError ASIO_METHOD AsioTwHda::getLatencies(long* inputLatency, long* outputLatency) {
    const Entry entry(this);
    return LogQuestion(AnswerLatencies(inputLatency, outputLatency), "getLatencies() -> {}{}{}");
}

ASIOError ASIO_METHOD AsioTwHda::getBufferSize(long* minSize, long* maxSize, long* preferredSize, long* granularity) {
    const Entry entry(this);
    return LogQuestion(AnswerBufferSize(minSize, maxSize, preferredSize, granularity), "getBufferSize() -> {}{}{}");
}

ASIOError ASIO_METHOD AsioTwHda::canSampleRate(ASIOSampleRate sampleRate) {
    const Entry entry(this);
    const ASIOError result = AnswerCanSampleRate(sampleRate);
    // Hosts probe every rate they know: one the codec lacks is an answer, not a failure.
    if (result == ASE_NoClock) return result;
    return LogQuestion(result, "canSampleRate({}) -> {}{}{}", sampleRate);
}

ASIOError ASIO_METHOD AsioTwHda::getSampleRate(ASIOSampleRate* sampleRate) {
    const Entry entry(this);
    return LogQuestion(AnswerSampleRate(sampleRate), "getSampleRate() -> {}{}{}");
}

ASIOError ASIO_METHOD AsioTwHda::setSampleRate(ASIOSampleRate sampleRate) {
    const Entry entry(this);
    return LogCall(ChangeSampleRate(sampleRate), "setSampleRate({}) -> {}{}{}", sampleRate);
}

ASIOError ASIO_METHOD AsioTwHda::getClockSources(ASIOClockSource* clocks, long* numSources) {
    const Entry entry(this);
    return LogQuestion(AnswerClockSources(clocks, numSources), "getClockSources() -> {}{}{}");
}

ASIOError ASIO_METHOD AsioTwHda::setClockSource(long reference) {
    const Entry entry(this);
    return LogCall(SelectClockSource(reference), "setClockSource({}) -> {}{}{}", reference);
}

ASIOError ASIO_METHOD AsioTwHda::getChannelInfo(ASIOChannelInfo* info) {
    const Entry entry(this);
    return LogQuestion(AnswerChannelInfo(info), "getChannelInfo() -> {}{}{}");
}

ASIOError ASIO_METHOD AsioTwHda::createBuffers(ASIOBufferInfo* bufferInfos, long numChannels, long bufferSize,
                                               ASIOCallbacks* callbacks) {
    const Entry entry(this);
    const ASIOError result = MakeBuffers(bufferInfos, numChannels, bufferSize, callbacks);
    // A refused request may name more channels than its array holds: only the buffers made are
    // counted.
    if (Failed(result)) {
        long minimum, maximum, preferred, granularity;
        ComputeBufferSizes(&minimum, &maximum, &preferred, &granularity);
        if (result == ASE_InvalidParameter && (bufferSize < minimum || bufferSize > maximum))
            return LogCall(result, "createBuffers({} channels; {} samples, where the driver takes {} to {}) -> {}{}{}",
                           numChannels, bufferSize, minimum, maximum);
        return LogCall(result, "createBuffers({} channels; {} samples) -> {}{}{}", numChannels, bufferSize);
    }
    const QueryState queries = _published.Queries();
    return LogCall(result, "createBuffers({} channels: {} in, {} out; {} samples) -> {}{}{}", numChannels,
                   __builtin_popcount(queries.active_inputs), __builtin_popcount(queries.active_outputs), bufferSize);
}

ASIOError ASIO_METHOD AsioTwHda::disposeBuffers() {
    const Entry entry(this);
    return LogCall(ReleaseBuffers(), "disposeBuffers() -> {}{}{}");
}

ASIOError ASIO_METHOD AsioTwHda::controlPanel() {
    const Entry entry(this);
    return LogCall(LaunchControlPanel(), "controlPanel() -> {}{}{}");
}

ASIOError ASIO_METHOD AsioTwHda::future(long selector, void* opt) {
    const Entry entry(this);
    const ASIOError result = CarryOutSelector(selector, opt);
    if (const char* name = NameOf(kSelectorNames, selector)) return LogCall(result, "future({}) -> {}{}{}", name);
    return LogCall(result, "future({x}) -> {}{}{}", selector);
}

ASIOError ASIO_METHOD AsioTwHda::getSamplePosition(ASIOSamples* sPos, ASIOTimeStamp* tStamp) {
    const Entry entry(this);
    _position_calls.fetch_add(1);
    return AnswerSamplePosition(sPos, tStamp);
}

ASIOError ASIO_METHOD AsioTwHda::outputReady() {
    const Entry entry(this);
    _output_ready_calls.fetch_add(1);
    return AnswerOutputReady();
}
