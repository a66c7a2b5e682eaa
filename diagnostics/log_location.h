// Where the troubleshooting log lives: the folder AsioTwHd of the user's local application data,
// the current file and the one it was last rolled over to, and how large a file may grow.
#pragma once

#include <windows.h>
#include <cstdint>

constexpr char kLogFolderName[] = "AsioTwHd";
constexpr char kLogFileName[] = "asiotwhd.log";
constexpr char kOlderLogFileName[] = "asiotwhd.1.log";
constexpr uint32_t kLogFileCap = 4194304;

// `folder`, a backslash and `name` (ASCII) into `path`; false when that would not fit `capacity`.
bool JoinLogPath(wchar_t* path, DWORD capacity, const wchar_t* folder, const char* name);
// The log's folder, whether or not it exists yet, in wide characters, since a profile path may
// hold any; false when the user's local application data folder is unknown or the path would
// not fit `capacity`.
bool LogFolderPath(wchar_t* path, DWORD capacity);
