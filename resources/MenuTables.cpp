/*
 * Turns the menu files into constant row arrays at compile time, each include expanding between an
 * array's braces. Table picks an array by resource id, while MenuIds lists just the main frame's
 * ids. The returned spans view these static arrays and own nothing.
 */
#include "MenuTables.h"

namespace dlv::menu {
namespace {

// Row macros of the files under menus/.
#define DLV_POPUP(text) Row{RowKind::Popup, 0, text},
// Each macro brings its own trailing comma, so the rows need none in the menu files.
#define DLV_END() Row{RowKind::End},
#define DLV_ITEM(id) Row{RowKind::Item, id, 0},
#define DLV_ITEM_TEXT(id, text) Row{RowKind::Item, id, text},
#define DLV_SEPARATOR() Row{RowKind::Separator},
#define DLV_RECENT() Row{RowKind::Recent},
#define DLV_KEY(id, key) Row{RowKind::Key, id, 0, key},

const Row kMenu128[] = {
#include "menus/menu128.inc"
};
const Row kMenu129[] = {
#include "menus/menu129.inc"
};
const Row kMenu130[] = {
#include "menus/menu130.inc"
};
const Row kMenu131[] = {
#include "menus/menu131.inc"
};
const Row kMenu135[] = {
#include "menus/menu135.inc"
};

struct Resource {
    unsigned id;
    std::span<const Row> rows;
};

const Resource kResources[] = {
    {128, kMenu128},
    {129, kMenu129},
    {130, kMenu130},
    {131, kMenu131},
    {135, kMenu135},
};

// The main frame's menus; 135 is the acquisition window's own.
const unsigned kIds[] = {128, 129, 130, 131};

} // namespace

std::span<const unsigned> MenuIds() { return kIds; }

// 135 is found here too, though MenuIds leaves it out.
std::span<const Row> Table(unsigned menuId) {
    for (const Resource& r : kResources)
        if (r.id == menuId)
            return r.rows;
    return {};
}

} // namespace dlv::menu
