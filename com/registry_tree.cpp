/*
 * Wraps the registry calls that registration needs. The helpers for single keys open a key, use it
 * and close it before returning. Deletion runs in two phases: CollectKeyTree builds a linked list
 * of open keys, then DeleteKeyTree walks it, closing, deleting and freeing node by node.
 */
#include "com/registry_tree.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// A symbolic link key: its target lies outside the tree, so the tree walk neither follows
// nor deletes it.
bool IsLink(HKEY key) {
    DWORD type = REG_NONE;
    // Only the type is asked for, so no data buffer is needed. A value of this name with another
    // type does not make the key a link.
    return RegQueryValueExA(key, "SymbolicLinkValue", nullptr, &type, nullptr, nullptr) == ERROR_SUCCESS &&
           type == REG_LINK;
}

KeyNode* NewNode(HKEY parent, HKEY key, const char* name) {
    const size_t length = strlen(name);
    // The node's name[1] already has room for the terminator, so the length alone is added: a name
    // of 5 characters needs 6 bytes and gets 1 + 5.
    KeyNode* node = static_cast<KeyNode*>(malloc(sizeof(KeyNode) + length));
    if (!node) return nullptr;
    node->parent = parent;
    node->key = key;
    node->next = nullptr;
    memcpy(node->name, name, length + 1);
    return node;
}

}  // namespace

// False covers a key that exists but cannot be opened for reading as well as a missing one; the
// last error tells them apart.
bool KeyExists(HKEY root, const char* path) {
    if (!path) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    HKEY key;
    const LONG error = RegOpenKeyExA(root, path, 0, KEY_READ, &key);
    if (error != ERROR_SUCCESS) {
        SetLastError(error);
        return false;
    }
    RegCloseKey(key);
    return true;
}

bool EnsureSubkey(HKEY root, const char* parent_path, const char* subkey) {
    char path[kMaxRegistryText];
    snprintf(path, sizeof path, "%s\\%s", parent_path, subkey);
    if (KeyExists(root, path)) return true;
    HKEY parent;
    LONG error = RegOpenKeyExA(root, parent_path, 0, KEY_CREATE_SUB_KEY, &parent);
    if (error != ERROR_SUCCESS) {
        SetLastError(error);
        return false;
    }
    HKEY key;
    error = RegCreateKeyExA(parent, subkey, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_WRITE, nullptr, &key, nullptr);
    RegCloseKey(parent);
    if (error != ERROR_SUCCESS) {
        SetLastError(error);
        return false;
    }
    RegCloseKey(key);
    return true;
}

bool WriteStringValue(HKEY root, const char* path, const char* value_name, const char* text) {
    if (!path) return false;
    HKEY key;
    if (RegOpenKeyExA(root, path, 0, KEY_SET_VALUE, &key) != ERROR_SUCCESS) return false;
    // The size of a REG_SZ value counts its terminator, hence the + 1.
    const LONG error = RegSetValueExA(key, value_name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text),
                                      static_cast<DWORD>(strlen(text) + 1));
    RegCloseKey(key);
    return error == ERROR_SUCCESS;
}

bool ReadStringValue(HKEY root, const char* path, const char* value_name, char* buffer, DWORD size) {
    if (!path) return false;
    HKEY key;
    LONG error = RegOpenKeyExA(root, path, 0, KEY_QUERY_VALUE, &key);
    if (error != ERROR_SUCCESS) {
        SetLastError(error);
        return false;
    }
    DWORD needed = 0;
    // A null buffer asks for the size alone, so an oversized value is refused before the caller's
    // buffer is touched: with a limit of 360, 360 bytes pass and 361 do not.
    error = RegQueryValueExA(key, value_name, nullptr, nullptr, nullptr, &needed);
    if (error == ERROR_SUCCESS && needed > size) error = ERROR_INVALID_USER_BUFFER;
    // The value may have grown since its size was asked: the read itself is checked too.
    if (error == ERROR_SUCCESS) error = RegQueryValueExA(key, value_name, nullptr, nullptr, reinterpret_cast<BYTE*>(buffer), &size);
    RegCloseKey(key);
    if (error != ERROR_SUCCESS) {
        SetLastError(error);
        return false;
    }
    return true;
}

bool DeleteKeyTree(HKEY root, const char* parent_path, const char* subkey) {
    HKEY parent;
    LONG error = RegOpenKeyExA(root, parent_path, 0, KEY_READ, &parent);
    if (error != ERROR_SUCCESS) {
        SetLastError(error);
        return false;
    }
    // Every key is listed before the first deletion. A list that could not be completed is
    // released without deleting anything.
    KeyNode head = {};
    // When the subkey cannot be opened or is a link, the result is &head with an empty list, which
    // counts as success with nothing to delete.
    const bool listed = CollectKeyTree(parent, subkey, &head) != nullptr;
    bool deleted = listed;
    for (KeyNode* node = head.next; node;) {
        RegCloseKey(node->key);
        if (listed) {
            // RegDeleteKeyA refuses a key that still has subkeys, so the list order matters. For x
            // with a child y the list is y, x: y's parent handle is x's own key, still open
            // because x's node comes later.
            error = RegDeleteKeyA(node->parent, node->name);
            if (error != ERROR_SUCCESS) {
                SetLastError(error);
                // The walk goes on after a failure, since the remaining handles and nodes still
                // have to be released.
                deleted = false;
            }
        }
        KeyNode* next = node->next;
        free(node);
        node = next;
    }
    RegCloseKey(parent);
    // A failed allocation in NewNode is the one cause of an incomplete list. The error is set last
    // so that closing the keys cannot overwrite it.
    if (!listed) SetLastError(ERROR_OUTOFMEMORY);
    return deleted;
}

KeyNode* CollectKeyTree(HKEY parent, const char* name, KeyNode* last) {
    HKEY key;
    // The option opens a link itself and not its target, which lets IsLink recognise it. A key
    // that cannot be opened is left out of the list.
    if (RegOpenKeyExA(parent, name, REG_OPTION_OPEN_LINK, KEY_ALL_ACCESS, &key) != ERROR_SUCCESS) return last;
    if (IsLink(key)) {
        RegCloseKey(key);
        return last;
    }
    // Siblings in a loop, subtrees by recursion: the stack grows with the depth of the tree only.
    char child[kMaxRegistryText];
    // Nothing is deleted while enumerating, so the indexes stay steady. A null from a subtree ends
    // the loop, and each level then closes its own key on the way up.
    for (DWORD index = 0; last; ++index) {
        DWORD length = sizeof child;
        if (RegEnumKeyExA(key, index, child, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
        last = CollectKeyTree(key, child, last);
    }
    KeyNode* node = last ? NewNode(parent, key, name) : nullptr;
    if (!node) {
        RegCloseKey(key);
        return nullptr;
    }
    // From here the list owns the open key, which DeleteKeyTree closes. Linking it after the
    // subkeys' nodes is what gives the post-order.
    last->next = node;
    return node;
}
