#pragma once
// Menus and accelerators as data: one table per menu resource (128 the main
// frame without a document, 129 the profile document, 130 the 3D block, 131
// the layers document ...). The frame builds its menu bar from the table of
// the active document's kind.
#include <span>
#include <string_view>

namespace dlv::menu {

enum class RowKind : unsigned char {
    Popup,     // opens a submenu titled by textId
    End,       // closes the innermost submenu
    Item,      // command id, text textId (the id itself when 0)
    Separator,
    Recent,    // the recent-file list goes here
    Key,       // an accelerator of command id without a menu entry: key
};

struct Row {
    RowKind kind;
    unsigned id = 0;
    unsigned textId = 0;
    std::string_view key = {};
};

// The rows of menu resource menuId; empty for an unknown id.
std::span<const Row> Table(unsigned menuId);
// Every menu resource id of the main frame (its tables).
std::span<const unsigned> MenuIds();

} // namespace dlv::menu
