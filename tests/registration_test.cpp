// DllRegisterServer and DllUnregisterServer against the prefix's registry, regsvr32, and
// creation through COM as a host does it.
#include <gtest/gtest.h>

#include <windows.h>
#include <cctype>
#include <string>
#include <vector>

#include "common/driver_clsid.h"
#include "sim/twhdsim.h"
#include "tests/support/driver_module.h"
#include "tests/support/registration_state.h"
#include "tests/support/started_program.h"

namespace {

// An entry below SOFTWARE\ASIO that carries the driver's description as its name. Registration
// deletes it together with its subkeys and keeps its own values under kAsioKeyPath.
constexpr char kStaleKeyPath[] = "SOFTWARE\\ASIO\\ASIO TWHDA Driver";
// The file name equals that of ModulePath(), so only the folder makes registration see another
// server.
constexpr char kOtherServer[] = "c:\\some other place\\asiotwhd.dll";
// A key outside every key registration names, for links and for checks that it survives.
constexpr char kOutsidePath[] = "Software\\AsioTwHdRegistrationTest";

// tolower takes an int that must be in the range of unsigned char; a plain char above 127 may be
// negative, hence the inner cast.
std::string Lower(std::string text) {
    for (char& c : text) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    return text;
}

// Registration stores its path in lower case, so the expected text is lowered too:
// ExpectFreshEntries compares it exactly.
std::string ModulePath() { return Lower(ProgramFolder() + "asiotwhd.dll"); }

// Creates the key, and any parents it lacks, then sets one value. A null name means the key's
// default value, and size counts bytes, including the terminator of a string. A failed ASSERT ends
// only this helper; the calling test runs on with the failure recorded.
void SetValue(HKEY root, const std::string& path, const char* name, DWORD type, const void* data, DWORD size) {
    HKEY key;
    ASSERT_EQ(RegCreateKeyExA(root, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    ASSERT_EQ(RegSetValueExA(key, name, 0, type, static_cast<const BYTE*>(data), size), ERROR_SUCCESS);
    RegCloseKey(key);
}

void SetString(HKEY root, const std::string& path, const char* name, const std::string& text) {
    // The extra byte is the terminator, which a REG_SZ size includes.
    SetValue(root, path, name, REG_SZ, text.c_str(), static_cast<DWORD>(text.size() + 1));
}

// Leaves a new key without a default value, which SetString cannot do. A key that already exists
// is just opened and keeps its contents.
void CreateKey(HKEY root, const std::string& path) {
    HKEY key;
    ASSERT_EQ(RegCreateKeyExA(root, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    RegCloseKey(key);
}

// Gives a key a DACL without entries (nobody may open it), or back a null DACL (everybody may).
void SetKeyLocked(HKEY root, const std::string& path, bool locked) {
    HKEY key;
    // WRITE_DAC is the only right asked for. Windows grants it to a key's owner even when the DACL
    // has no entries, so a second call can still open a locked key and unlock it.
    ASSERT_EQ(RegOpenKeyExA(root, path.c_str(), 0, WRITE_DAC, &key), ERROR_SUCCESS);
    SECURITY_DESCRIPTOR descriptor;
    InitializeSecurityDescriptor(&descriptor, SECURITY_DESCRIPTOR_REVISION);
    ACL empty;
    InitializeAcl(&empty, sizeof empty, ACL_REVISION);
    // The descriptor only points at the ACL, so empty has to stay alive until RegSetKeySecurity
    // has read it.
    SetSecurityDescriptorDacl(&descriptor, TRUE, locked ? &empty : nullptr, FALSE);
    EXPECT_EQ(RegSetKeySecurity(key, DACL_SECURITY_INFORMATION, &descriptor), ERROR_SUCCESS);
    RegCloseKey(key);
}

// A symbolic link key at root\path whose target is HKEY_LOCAL_MACHINE\target.
void CreateLink(HKEY root, const std::string& path, const std::string& target) {
    HKEY key;
    ASSERT_EQ(RegCreateKeyExA(root, path.c_str(), 0, nullptr, REG_OPTION_CREATE_LINK, KEY_ALL_ACCESS, nullptr, &key,
                              nullptr),
              ERROR_SUCCESS);
    // A link target is a native registry path, in which HKEY_LOCAL_MACHINE is \Registry\Machine.
    // Copying char by char into wide characters is right for ASCII paths only.
    std::wstring name = L"\\Registry\\Machine\\" + std::wstring(target.begin(), target.end());
    // The size leaves out the terminator: the target of a link is stored as a counted string, and
    // a trailing zero would become part of the name.
    EXPECT_EQ(RegSetValueExW(key, L"SymbolicLinkValue", 0, REG_LINK, reinterpret_cast<const BYTE*>(name.c_str()),
                             static_cast<DWORD>(name.size() * sizeof(wchar_t))),
              ERROR_SUCCESS);
    RegCloseKey(key);
}

// The registry API deletes the target of a link by name: a link goes only through its own handle.
void DeleteLink(HKEY root, const std::string& path) {
    HKEY key;
    // REG_OPTION_OPEN_LINK opens the link key itself instead of its target. A link that does not
    // exist is no failure here.
    if (RegOpenKeyExA(root, path.c_str(), REG_OPTION_OPEN_LINK, DELETE, &key) != ERROR_SUCCESS) return;
    auto delete_key = reinterpret_cast<LONG(WINAPI*)(HANDLE)>(
        reinterpret_cast<void (*)()>(GetProcAddress(GetModuleHandleA("ntdll.dll"), "NtDeleteKey")));
    // NtDeleteKey works on the open handle, so no name is resolved again. It returns an NTSTATUS,
    // where 0 is success.
    EXPECT_EQ(delete_key(key), 0);
    RegCloseKey(key);
}

struct MessageBoxText {
    std::string text;
    std::string caption;
    UINT type;
};

// Collects the message boxes the simulator has recorded since its last reset, in index order, so a
// test can check both how many there were and what they said.
std::vector<MessageBoxText> MessageBoxes() {
    std::vector<MessageBoxText> boxes;
    for (int i = 0; i < TwSimMessageBoxCount(); ++i) {
        char text[256] = {};
        char caption[256] = {};
        // MB_OK is 0, so the type starts at another value: a type that was never filled in cannot
        // pass for MB_OK.
        UINT type = 0xFFFF;
        TwSimGetMessageBox(i, text, sizeof text, caption, sizeof caption, &type);
        boxes.push_back({text, caption, type});
    }
    return boxes;
}

class Registration : public ::testing::Test {
protected:
    void SetUp() override {
        // A fatal failure in SetUp keeps gtest from running the test body, so no test calls
        // DllRegisterServer through a null pointer.
        ASSERT_NE(module.DllRegisterServer, nullptr);
        TwSimReset();
        RemoveRegistration();
        RegDeleteTreeA(HKEY_LOCAL_MACHINE, kStaleKeyPath);
        RegDeleteTreeA(HKEY_LOCAL_MACHINE, kOutsidePath);
    }
    void TearDown() override {
        RegDeleteTreeA(HKEY_LOCAL_MACHINE, kStaleKeyPath);
        RegDeleteTreeA(HKEY_LOCAL_MACHINE, kOutsidePath);
    }

    // Registration's entries as a freshly written registration leaves them.
    void ExpectFreshEntries() {
        EXPECT_EQ(ReadString(HKEY_CLASSES_ROOT, ClassKeyPath()), "ASIO TWHDA Driver");
        EXPECT_EQ(ReadString(HKEY_CLASSES_ROOT, ServerKeyPath()), ModulePath());
        EXPECT_EQ(ReadString(HKEY_CLASSES_ROOT, ServerKeyPath(), "ThreadingModel"), "Apartment");
        ExpectAsioEntry();
    }
    // Kept apart from ExpectFreshEntries because registration rewrites these two values even when
    // it leaves an existing class key as it is.
    void ExpectAsioEntry() {
        EXPECT_EQ(ReadString(HKEY_LOCAL_MACHINE, kAsioKeyPath, "CLSID"), ClassIdText());
        EXPECT_EQ(ReadString(HKEY_LOCAL_MACHINE, kAsioKeyPath, "Description"), "ASIO TWHDA Driver");
    }
    // A class key as a registration from another folder left it.
    void RegisterElsewhere() {
        // ThreadingModel is left out on purpose of the check: when ExpectFreshEntries later finds
        // "Apartment", registration itself must have written it.
        SetString(HKEY_CLASSES_ROOT, ClassKeyPath(), nullptr, "ASIO TWHDA Driver");
        SetString(HKEY_CLASSES_ROOT, ServerKeyPath(), nullptr, kOtherServer);
    }

    // Members are constructed before SetUp runs and destroyed after TearDown, so this one is built
    // before SetUp removes any key and goes last, after the extra keys are cleared.
    SavedRegistration saved;
    const DriverModule& module = TestDriver();
};

TEST_F(Registration, WritesTheClassAndAsioEntries) {
    ASSERT_EQ(module.DllRegisterServer(), S_OK);
    ExpectFreshEntries();
    // 32 hexadecimal digits, 4 hyphens and 2 braces make 38 characters.
    EXPECT_EQ(ClassIdText().size(), 38u);
    EXPECT_EQ(TwSimMessageBoxCount(), 0);
}

TEST_F(Registration, SecondRunFromTheSamePathLeavesTheClassEntries) {
    ASSERT_EQ(module.DllRegisterServer(), S_OK);
    // The comparison ignores case; the class key's own values and additions stay as they are.
    std::string upper = ModulePath();
    // The same file spelled in capitals still has to count as the registered path; otherwise the
    // class key would be replaced and the marks set below would be lost.
    for (char& c : upper) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
    SetString(HKEY_CLASSES_ROOT, ServerKeyPath(), nullptr, upper);
    // This value and the Added key serve as marks: a rebuilt class key would have "Apartment"
    // again and no Added.
    SetString(HKEY_CLASSES_ROOT, ServerKeyPath(), "ThreadingModel", "Both");
    SetString(HKEY_CLASSES_ROOT, ClassKeyPath() + "\\Added", "Marker", "kept");
    // Both values of the ASIO entry are spoiled, so finding them right afterwards proves that the
    // second run wrote them again.
    SetString(HKEY_LOCAL_MACHINE, kAsioKeyPath, "CLSID", "{00000000-0000-0000-0000-000000000000}");
    SetString(HKEY_LOCAL_MACHINE, kAsioKeyPath, "Description", "changed");

    ASSERT_EQ(module.DllRegisterServer(), S_OK);
    EXPECT_EQ(ReadString(HKEY_CLASSES_ROOT, ServerKeyPath()), upper);
    EXPECT_EQ(ReadString(HKEY_CLASSES_ROOT, ServerKeyPath(), "ThreadingModel"), "Both");
    EXPECT_EQ(ReadString(HKEY_CLASSES_ROOT, ClassKeyPath() + "\\Added", "Marker"), "kept");
    ExpectAsioEntry();
}

TEST_F(Registration, MovedFileReplacesTheWholeClassKey) {
    RegisterElsewhere();
    // Subkeys nested several levels deep, a sibling branch and an extra value on the server key:
    // overwriting the known values would leave these behind, and only deleting the whole class key
    // removes them.
    SetString(HKEY_CLASSES_ROOT, ClassKeyPath() + "\\Foreign\\One\\Two\\Three", "Deep", "value");
    SetString(HKEY_CLASSES_ROOT, ClassKeyPath() + "\\Foreign\\Sibling", "Other", "value");
    SetString(HKEY_CLASSES_ROOT, ServerKeyPath(), "Extra", "value");
    SetString(HKEY_LOCAL_MACHINE, kOutsidePath, "Survives", "yes");

    ASSERT_EQ(module.DllRegisterServer(), S_OK);
    ExpectFreshEntries();
    EXPECT_FALSE(KeyPresent(HKEY_CLASSES_ROOT, ClassKeyPath() + "\\Foreign"));
    // ReadString answers "<missing>" for a value that is not there.
    EXPECT_EQ(ReadString(HKEY_CLASSES_ROOT, ServerKeyPath(), "Extra"), "<missing>");
    EXPECT_EQ(ReadString(HKEY_LOCAL_MACHINE, kOutsidePath, "Survives"), "yes");
}

TEST_F(Registration, DeepAndWideForeignTreesAreDeleted) {
    RegisterElsewhere();
    std::string deep = ClassKeyPath() + "\\Deep";
    HKEY key;
    ASSERT_EQ(RegCreateKeyExA(HKEY_CLASSES_ROOT, deep.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    // Each level is created relative to its parent's handle, which is then closed, so only one
    // handle is open between steps. The 300 levels stay below the registry's limit of 512.
    for (int level = 0; level < 300; ++level) {
        HKEY child;
        ASSERT_EQ(RegCreateKeyExA(key, "d", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &child, nullptr), ERROR_SUCCESS);
        RegCloseKey(key);
        // After the loop key is the deepest child, which the call below closes.
        key = child;
    }
    RegCloseKey(key);
    ASSERT_EQ(RegCreateKeyExA(HKEY_CLASSES_ROOT, (ClassKeyPath() + "\\Wide").c_str(), 0, nullptr, 0, KEY_ALL_ACCESS,
                              nullptr, &key, nullptr),
              ERROR_SUCCESS);
    // Many siblings test the enumeration during deletion: removing a subkey shifts the later ones
    // down, so a loop that deletes index 0 and goes on to index 1 would skip every other key.
    for (int i = 0; i < 3000; ++i) {
        HKEY child;
        ASSERT_EQ(RegCreateKeyExA(key, std::to_string(i).c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &child,
                                  nullptr),
                  ERROR_SUCCESS);
        RegCloseKey(child);
    }
    RegCloseKey(key);

    ASSERT_EQ(module.DllRegisterServer(), S_OK);
    ExpectFreshEntries();
    EXPECT_FALSE(KeyPresent(HKEY_CLASSES_ROOT, deep));
    EXPECT_FALSE(KeyPresent(HKEY_CLASSES_ROOT, ClassKeyPath() + "\\Wide"));
}

TEST_F(Registration, ServerValuesOfOtherTypesAreReplaced) {
    const DWORD number = 7;
    const std::string full(360, 'a');  // exactly the limit, without a terminator
    // 359 characters and the terminator make 360 bytes, the largest size that is still read.
    const std::string longest = std::string(359, 'b');
    // Two strings of 10 characters, each with its zero, and the literal's own final zero make 23
    // bytes.
    const char multi[] = "c:\\one.dll\0c:\\two.dll\0";
    struct Case {
        const char* what;
        DWORD type;
        const void* data;
        DWORD size;
    } cases[] = {
        {"REG_DWORD", REG_DWORD, &number, sizeof number},
        {"REG_BINARY of 360 bytes", REG_BINARY, full.data(), 360},
        {"REG_SZ of 360 bytes", REG_SZ, longest.c_str(), 360},
        {"REG_MULTI_SZ", REG_MULTI_SZ, multi, sizeof multi},
        {"empty REG_SZ", REG_SZ, "", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RemoveRegistration();
        RegisterElsewhere();
        // Replaces the default value that RegisterElsewhere has just written, so the rest of the
        // class key is the same in each case.
        SetValue(HKEY_CLASSES_ROOT, ServerKeyPath(), nullptr, c.type, c.data, c.size);
        EXPECT_EQ(module.DllRegisterServer(), S_OK);
        ExpectFreshEntries();
    }
    // The loop never resets the simulator, so this one check covers the cases together.
    EXPECT_EQ(TwSimMessageBoxCount(), 0);
}

TEST_F(Registration, UnreadableServerValueFailsWithAMessage) {
    const std::string over(360, 'x');  // 361 bytes with its terminator
    const std::vector<BYTE> huge(1 << 20, 0x41);
    // server_key tells whether InprocServer32 exists at all, and null data means it gets no
    // default value. The second number in a message is the Windows error: 2 (ERROR_FILE_NOT_FOUND)
    // for a missing key or value, 1784 (ERROR_INVALID_USER_BUFFER) for a value that is too large.
    struct Case {
        const char* what;
        bool server_key;
        DWORD type;
        const void* data;
        DWORD size;
        const char* message;
    } cases[] = {
        {"no InprocServer32", false, 0, nullptr, 0, "Register Server failed (-105, 2)"},
        {"no default value", true, REG_SZ, nullptr, 0, "Register Server failed (-105, 2)"},
        {"a value over 360 bytes", true, REG_SZ, over.c_str(), 361, "Register Server failed (-105, 1784)"},
        {"a value of 1 MB", true, REG_BINARY, huge.data(), static_cast<DWORD>(huge.size()),
         "Register Server failed (-105, 1784)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RemoveRegistration();
        // Clears the box of the case before, so that exactly one is expected each time.
        TwSimReset();
        // The class key has to exist for registration to look for a server value in it. Its text
        // also shows afterwards whether the key was deleted or rewritten.
        SetString(HKEY_CLASSES_ROOT, ClassKeyPath(), nullptr, "left alone");
        if (c.server_key) CreateKey(HKEY_CLASSES_ROOT, ServerKeyPath());
        if (c.data) SetValue(HKEY_CLASSES_ROOT, ServerKeyPath(), nullptr, c.type, c.data, c.size);

        EXPECT_EQ(module.DllRegisterServer(), static_cast<HRESULT>(-1));
        std::vector<MessageBoxText> boxes = MessageBoxes();
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].text, c.message);
        EXPECT_EQ(boxes[0].caption, "ASIO TWHDA Driver");
        EXPECT_EQ(boxes[0].type, static_cast<UINT>(MB_OK));
        // Registration stopped at the failing step: nothing deleted, nothing written after it.
        EXPECT_EQ(ReadString(HKEY_CLASSES_ROOT, ClassKeyPath()), "left alone");
        EXPECT_FALSE(KeyPresent(HKEY_LOCAL_MACHINE, kAsioKeyPath));
    }
}

TEST_F(Registration, StaleDescriptionKeyIsDeletedAndNeverWritten) {
    SetString(HKEY_LOCAL_MACHINE, kStaleKeyPath, "CLSID", ClassIdText());
    // RegDeleteKey refuses a key that has subkeys, so this one makes registration delete a tree.
    SetString(HKEY_LOCAL_MACHINE, std::string(kStaleKeyPath) + "\\Below", "Old", "value");
    ASSERT_EQ(module.DllRegisterServer(), S_OK);
    EXPECT_FALSE(KeyPresent(HKEY_LOCAL_MACHINE, kStaleKeyPath));
    // This run finds the class registered from the same path and the stale key already gone;
    // neither may bring the key back or count as a failure.
    ASSERT_EQ(module.DllRegisterServer(), S_OK);
    EXPECT_FALSE(KeyPresent(HKEY_LOCAL_MACHINE, kStaleKeyPath));
    ExpectFreshEntries();
}

TEST_F(Registration, SubkeyThatCannotBeOpenedStaysAndTheRestGoes) {
    RegisterElsewhere();
    const std::string locked = ClassKeyPath() + "\\Foreign\\Locked";
    // The contents go in before the lock, since nothing below the path could be created through a
    // locked key.
    SetString(HKEY_CLASSES_ROOT, locked + "\\Inner", "Value", "kept");
    SetString(HKEY_CLASSES_ROOT, ClassKeyPath() + "\\Foreign\\Open\\Deeper", "Value", "deleted");
    SetKeyLocked(HKEY_CLASSES_ROOT, locked, true);

    // The locked key keeps its parents: the deletion fails, and so does registration.
    EXPECT_EQ(module.DllRegisterServer(), static_cast<HRESULT>(-1));
    std::vector<MessageBoxText> boxes = MessageBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    // 5 is ERROR_ACCESS_DENIED, from the key with the empty DACL.
    EXPECT_EQ(boxes[0].text, "Register Server failed (-105, 5)");
    // Deletion goes on past the key it cannot open: the Open branch and InprocServer32 are gone,
    // while Foreign stays as the parent of Locked.
    EXPECT_FALSE(KeyPresent(HKEY_CLASSES_ROOT, ClassKeyPath() + "\\Foreign\\Open"));
    EXPECT_FALSE(KeyPresent(HKEY_CLASSES_ROOT, ServerKeyPath()));
    EXPECT_TRUE(KeyPresent(HKEY_CLASSES_ROOT, ClassKeyPath() + "\\Foreign"));

    // Unregistration ignores the same failure.
    EXPECT_EQ(module.DllUnregisterServer(), S_OK);
    // Still the one box from the failed registration; unregistration added none.
    EXPECT_EQ(TwSimMessageBoxCount(), 1);
    // Unlocked first, because Inner is reached through this key, and so that later cleanup can
    // delete it.
    SetKeyLocked(HKEY_CLASSES_ROOT, locked, false);
    EXPECT_EQ(ReadString(HKEY_CLASSES_ROOT, locked + "\\Inner", "Value"), "kept");
}

TEST_F(Registration, LinksInTheClassKeyAreNeitherFollowedNorDeleted) {
    RegisterElsewhere();
    SetString(HKEY_LOCAL_MACHINE, std::string(kOutsidePath) + "\\Target", "Survives", "yes");
    CreateLink(HKEY_CLASSES_ROOT, ClassKeyPath() + "\\Shortcut", std::string(kOutsidePath) + "\\Target");

    // The link stays in the class key, which therefore cannot be deleted, and registration fails
    // as with a locked subkey; unregistration ignores it. These are EXPECTs so that a failure
    // still reaches DeleteLink at the end.
    EXPECT_EQ(module.DllRegisterServer(), static_cast<HRESULT>(-1));
    EXPECT_EQ(module.DllUnregisterServer(), S_OK);
    EXPECT_EQ(ReadString(HKEY_LOCAL_MACHINE, std::string(kOutsidePath) + "\\Target", "Survives"), "yes");
    // Left in place, the link would keep the class key from being deleted by whatever runs next.
    DeleteLink(HKEY_CLASSES_ROOT, ClassKeyPath() + "\\Shortcut");
}

TEST_F(Registration, UnregisterRemovesWhatever) {
    struct Case {
        const char* what;
        bool registered_elsewhere;
    } cases[] = {{"nothing registered", false}, {"InprocServer32 names another file", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Created up front so that the check for SOFTWARE\ASIO below also means something when
        // nothing is registered.
        CreateKey(HKEY_LOCAL_MACHINE, kAsioListPath);
        if (c.registered_elsewhere) {
            RegisterElsewhere();
            SetString(HKEY_LOCAL_MACHINE, kAsioKeyPath, "CLSID", ClassIdText());
        }
        EXPECT_EQ(module.DllUnregisterServer(), S_OK);
        EXPECT_FALSE(KeyPresent(HKEY_CLASSES_ROOT, ClassKeyPath()));
        EXPECT_FALSE(KeyPresent(HKEY_LOCAL_MACHINE, kAsioKeyPath));
        EXPECT_TRUE(KeyPresent(HKEY_LOCAL_MACHINE, kAsioListPath)) << "SOFTWARE\\ASIO stays";
    }
    EXPECT_EQ(TwSimMessageBoxCount(), 0);
}

TEST_F(Registration, Regsvr32RegistersAndUnregisters) {
    ASSERT_EQ(Regsvr32(ModulePath()), 0);
    ExpectFreshEntries();
    // With true as second argument the same call unregisters.
    ASSERT_EQ(Regsvr32(ModulePath(), true), 0);
    EXPECT_FALSE(KeyPresent(HKEY_CLASSES_ROOT, ClassKeyPath()));
    EXPECT_FALSE(KeyPresent(HKEY_LOCAL_MACHINE, kAsioKeyPath));
}

TEST_F(Registration, HostCreatesTheDriverThroughCom) {
    ASSERT_EQ(Regsvr32(ModulePath()), 0);
    // S_OK, not S_FALSE, means COM was not yet initialized on this thread. CoInitialize enters a
    // single-threaded apartment, which suits the registered "Apartment" model, so the host gets
    // the object itself and not a proxy.
    ASSERT_EQ(CoInitialize(nullptr), S_OK);

    // As a host: the class identifier from the ASIO list, asked for as the interface too.
    const std::string text = ReadString(HKEY_LOCAL_MACHINE, kAsioKeyPath, "CLSID");
    std::wstring wide(text.begin(), text.end());
    CLSID clsid;
    ASSERT_EQ(CLSIDFromString(wide.c_str(), &clsid), S_OK);
    EXPECT_TRUE(IsEqualCLSID(clsid, CLSID_AsioTwHda));
    IASIO* driver = nullptr;
    ASSERT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, clsid, reinterpret_cast<void**>(&driver)), S_OK);
    ASSERT_NE(driver, nullptr);
    // A count of 2 after one AddRef shows that creation handed out exactly one reference.
    EXPECT_EQ(driver->AddRef(), 2u);
    EXPECT_EQ(driver->Release(), 1u);
    char name[32] = {};
    driver->getDriverName(name);
    EXPECT_STRNE(name, "");
    // COM loaded the module registered, which is the one this process holds.
    EXPECT_EQ(module.DllCanUnloadNow(), S_FALSE);
    // The last reference goes before CoUninitialize, as COM may unload the server's module there.
    // DllCanUnloadNow turns from S_FALSE to S_OK because no object is left.
    EXPECT_EQ(driver->Release(), 0u);
    EXPECT_EQ(module.DllCanUnloadNow(), S_OK);
    CoUninitialize();
}

}  // namespace
