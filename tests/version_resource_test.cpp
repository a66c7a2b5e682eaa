// The version resources of the driver's two builds, the control panel and the host tool, read
// back through the version API as Explorer and installers read them.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstdio>
#include <ostream>
#include <string>
#include <vector>

#include "tests/support/driver_module.h"
#include "version.h"

namespace {

// One file to check and what its resource should say. `label` becomes part of the gtest name, so
// it may hold only letters, digits and underscores.
struct VersionedFile {
    const char* label;
    const char* relative_path;  // from the test program's folder
    const char* file_name;
    const char* description;
    DWORD file_type;
};

// Both driver builds carry the same file name and description, so the label and the path tell them
// apart.
const VersionedFile kFiles[] = {
    {"ShippedDriver", "..\\ship\\asiotwhd.dll", "asiotwhd.dll", "ASIO TWHDA Driver", VFT_DLL},
    {"TestDriver", "asiotwhd.dll", "asiotwhd.dll", "ASIO TWHDA Driver", VFT_DLL},
    {"ControlPanel", "..\\ship\\Vexmoor.EXE", "Vexmoor.EXE", "ASIO TWHDA Control Panel", VFT_APP},
    {"HostTool", "asiohost.exe", "asiohost.exe", "Console ASIO host", VFT_APP},
};

// gtest finds this by argument lookup and prints the path in place of the struct's raw bytes.
void PrintTo(const VersionedFile& file, std::ostream* out) { *out << file.relative_path; }

// SetUp loads the whole version block into `info_`, and Query and String look values up in it. The
// pointers Query returns lead into that buffer and hold only as long as it is neither resized nor
// destroyed.
class VersionResource : public testing::TestWithParam<VersionedFile> {
protected:
    void SetUp() override {
        const std::string path = ProgramFolder() + GetParam().relative_path;
        DWORD ignored = 0;
        const DWORD size = GetFileVersionInfoSizeA(path.c_str(), &ignored);
        // A size of 0 is how the API reports failure. A fatal failure in SetUp also keeps the test
        // body from running on an empty buffer.
        ASSERT_NE(size, 0u) << path << ": no version resource (error " << GetLastError() << ")";
        info_.resize(size);
        ASSERT_TRUE(GetFileVersionInfoA(path.c_str(), 0, size, info_.data())) << path;
    }

    // The block at `sub_block`, or null with a test failure when it is missing or shorter than
    // `minimum_size` bytes.
    const void* Query(const std::string& sub_block, UINT minimum_size) {
        void* value = nullptr;
        UINT length = 0;
        if (!VerQueryValueA(info_.data(), sub_block.c_str(), &value, &length) ||
            length < minimum_size) {
            ADD_FAILURE() << sub_block << " is missing";
            return nullptr;
        }
        return value;
    }

    // A string of the file's first listed translation.
    std::string String(const char* name) {
        // The pair is language, then code page, and names the string table as eight hex digits:
        // 0x0409 and 0x04b0 give "\StringFileInfo\040904b0\FileVersion".
        const auto* translation =
            static_cast<const WORD*>(Query("\\VarFileInfo\\Translation", 2 * sizeof(WORD)));
        if (!translation) return {};
        // The fixed parts and the terminator take 26 of the 64 bytes, which leaves 38 characters
        // for `name`.
        char block[64];
        std::snprintf(block, sizeof block, "\\StringFileInfo\\%04x%04x\\%s", translation[0],
                      translation[1], name);
        const auto* value = static_cast<const char*>(Query(block, 1));
        // A missing string compares as empty, on top of the failure Query has already added.
        return value ? value : "";
    }

    std::vector<char> info_;
};

TEST_P(VersionResource, FixedPartCarriesTheBuildsVersion) {
    const auto* fixed = static_cast<const VS_FIXEDFILEINFO*>(Query("\\", sizeof(VS_FIXEDFILEINFO)));
    ASSERT_NE(fixed, nullptr);
    EXPECT_EQ(fixed->dwSignature, static_cast<DWORD>(VS_FFI_SIGNATURE));
    // MAKELONG takes the low word first. Version 2.5.1 gives 0x00020005 here and 0x00010000 for
    // `low`, whose lower word, the fourth number, is 0.
    const DWORD high = MAKELONG(ASIOTWHD_VERSION_MINOR, ASIOTWHD_VERSION_MAJOR);
    const DWORD low = MAKELONG(0, ASIOTWHD_VERSION_PATCH);
    EXPECT_EQ(fixed->dwFileVersionMS, high);
    EXPECT_EQ(fixed->dwFileVersionLS, low);
    EXPECT_EQ(fixed->dwProductVersionMS, high);
    EXPECT_EQ(fixed->dwProductVersionLS, low);
    // Only flags whose mask bit is set are valid; none of those, such as debug or prerelease, may
    // be on.
    EXPECT_EQ(fixed->dwFileFlags & fixed->dwFileFlagsMask, 0u);
    EXPECT_EQ(fixed->dwFileOS, static_cast<DWORD>(VOS_NT_WINDOWS32));
    EXPECT_EQ(fixed->dwFileType, GetParam().file_type);
}

TEST_P(VersionResource, StringsNameTheProductAndTheFile) {
    EXPECT_EQ(String("FileVersion"), ASIOTWHD_VERSION_STRING);
    EXPECT_EQ(String("ProductVersion"), ASIOTWHD_VERSION_STRING);
    EXPECT_EQ(String("CompanyName"), "Tarnwick");
    EXPECT_EQ(String("ProductName"), "Pellion Audio ASIO TWHDA");
    EXPECT_EQ(String("FileDescription"), GetParam().description);
    EXPECT_EQ(String("OriginalFilename"), GetParam().file_name);
    EXPECT_NE(String("LegalCopyright").find("Tarnwick"), std::string::npos);
}

// Runs each test once per row, under names such as
// Built/VersionResource.StringsNameTheProductAndTheFile/HostTool.
INSTANTIATE_TEST_SUITE_P(Built, VersionResource, testing::ValuesIn(kFiles),
                         [](const testing::TestParamInfo<VersionedFile>& info) {
                             return std::string(info.param.label);
                         });

}  // namespace
