#pragma once
// The library keeps its own copy of the string table; under the host's
// Chinese interface ("CurLang" 936 of "SectView") it takes the texts of the
// Chinese resource library of the program folder, as the host does.
namespace plb {

// Once per process; without the resource library the Russian texts stay.
void UseHostLanguage();

} // namespace plb
