// The LogFile setting: only a REG_DWORD other than 0 switches the log on. Writes the user's
// driver settings, so the suite runs alone, and puts back the value it found.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "common/settings.h"
#include "diagnostics/driver_log.h"
#include "diagnostics/log_setting.h"
#include "tests/support/settings_values.h"
#include "tests/support/watchdog.h"

namespace {

// The value as it was, put back when the test ends.
class SavedLogSetting {
public:
    // Queries twice: the first call, without a buffer, yields the type and size, and the second
    // fills a buffer of that size. If the key or the value is missing, _present stays false and
    // the destructor removes whatever the test left.
    SavedLogSetting() {
        HKEY key;
        if (RegOpenKeyExA(HKEY_CURRENT_USER, kSettingsKey, 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS) return;
        DWORD size = 0;
        if (RegQueryValueExA(key, kLogFileValue, nullptr, &_type, nullptr, &size) == ERROR_SUCCESS) {
            _data.resize(size);
            _present = RegQueryValueExA(key, kLogFileValue, nullptr, &_type, _data.data(), &size) == ERROR_SUCCESS;
        }
        RegCloseKey(key);
    }
    // Type and bytes go back as they were found, so a value that was not a DWORD survives the test
    // as well.
    ~SavedLogSetting() {
        if (_present) {
            WriteSetting(HKEY_CURRENT_USER, kLogFileValue, _type, _data.data(), static_cast<DWORD>(_data.size()));
        } else {
            Remove();
        }
    }
    // Static because the "absent" case uses it too. A missing key or value is no error here, as
    // there is then nothing to remove.
    static void Remove() {
        HKEY key;
        if (RegOpenKeyExA(HKEY_CURRENT_USER, kSettingsKey, 0, KEY_SET_VALUE, &key) != ERROR_SUCCESS) return;
        RegDeleteValueA(key, kLogFileValue);
        RegCloseKey(key);
    }

private:
    bool _present = false;
    DWORD _type = REG_NONE;
    std::vector<BYTE> _data;
};

void Write(DWORD type, const std::vector<unsigned char>& data) {
    WriteSetting(HKEY_CURRENT_USER, kLogFileValue, type, data.data(), static_cast<DWORD>(data.size()));
}

TEST(LogSetting, OnlyANonZeroDwordSwitchesTheLogOn) {
    Watchdog watchdog;
    // Must stand before the first write, as its constructor reads the value to be kept.
    SavedLogSetting saved;
    // REG_BINARY of 4 bytes holds the same bytes as DWORD 1, so the type must decide; the DWORD of
    // 2 bytes shows that the size counts as well.
    const struct Case {
        const char* what;
        std::function<void()> write;
        bool on;
    } cases[] = {
        {"absent", [] { SavedLogSetting::Remove(); }, false},
        {"DWORD 0", [] { WriteSettingDword(HKEY_CURRENT_USER, kLogFileValue, 0); }, false},
        {"DWORD 1", [] { WriteSettingDword(HKEY_CURRENT_USER, kLogFileValue, 1); }, true},
        {"DWORD 0xFFFFFFFF", [] { WriteSettingDword(HKEY_CURRENT_USER, kLogFileValue, 0xffffffffu); }, true},
        {"REG_SZ \"1\"", [] { Write(REG_SZ, {'1', 0}); }, false},
        {"REG_SZ of 4 bytes", [] { Write(REG_SZ, {'a', 'b', 'c', 0}); }, false},
        {"REG_BINARY of 8 bytes", [] { Write(REG_BINARY, {1, 0, 0, 0, 0, 0, 0, 0}); }, false},
        {"REG_BINARY of 4 bytes", [] { Write(REG_BINARY, {1, 0, 0, 0}); }, false},
        {"REG_QWORD 1", [] { Write(REG_QWORD, {1, 0, 0, 0, 0, 0, 0, 0}); }, false},
        {"DWORD-typed, 2 bytes", [] { Write(REG_DWORD, {1, 0}); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.write();
        // The setting has to be read afresh: an answer kept from the first case, which is off,
        // would fail at DWORD 1.
        EXPECT_EQ(LogSettingOn(), c.on);
        // Off, the object never reaches the user's log folder.
        if (!c.on) {
            DriverLog log;
            log.Open();
            EXPECT_FALSE(log.On());
        }
    }
}

}  // namespace
