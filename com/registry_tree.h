// Registry helpers of the registration routines: key tests, key creation, string values and
// the deletion of a whole key tree.
#pragma once

#include <windows.h>

// Module paths, key paths and the server path read back are held in this many characters.
constexpr DWORD kMaxRegistryText = 360;

// One key of a tree to delete. The name is stored in the same allocation, after the node.
struct KeyNode {
    HKEY parent;
    HKEY key;
    KeyNode* next;
    char name[1];
};

bool KeyExists(HKEY root, const char* path);
bool EnsureSubkey(HKEY root, const char* parent_path, const char* subkey);
// A null value name stands for the key's default value.
bool WriteStringValue(HKEY root, const char* path, const char* value_name, const char* text);
bool ReadStringValue(HKEY root, const char* path, const char* value_name, char* buffer, DWORD size);
// True when parent_path\subkey and everything below it are gone, or when nothing could be opened.
bool DeleteKeyTree(HKEY root, const char* parent_path, const char* subkey);
// Appends parent\name and its whole subtree after `last` in post-order, every key after its
// subkeys, each with its own handle left open. Returns the new last node; null when a node
// could not be allocated (the nodes appended so far stay linked).
KeyNode* CollectKeyTree(HKEY parent, const char* name, KeyNode* last);
