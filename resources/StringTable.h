#pragma once
// The string table: the system's texts by numeric id, Russian built in.
// A resource library (English, Chinese) replaces texts by installing a lookup.
#include <string>
#include <vector>

namespace dlv {

// The text of id in the current language, UTF-8; empty when the id is unknown.
std::string LoadString(unsigned id);
// True when the built-in table has the id.
bool HasString(unsigned id);
// Every id of the built-in table, ascending, each once.
std::vector<unsigned> StringIds();

// A lookup of a resource library: returns nullptr for ids it does not have,
// which then fall back to the built-in Russian text. nullptr removes it.
using StringLookup = const char* (*)(unsigned id);
void SetStringLookup(StringLookup lookup);

} // namespace dlv
