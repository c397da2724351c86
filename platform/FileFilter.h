#pragma once
// Filters of the file dialogs. The system's texts name several patterns the
// Windows way, "Delvora32 Files (*.gpr2;*.gpr)", and pairs as
// "Name|*.a;*.b|Other|*.c||"; Qt separates patterns by spaces and filters
// by ";;", and takes "*.gpr2;*.gpr" for one pattern that matches nothing.
#include <initializer_list>
#include <string>

namespace dlv {

// One filter or a "|"-separated list of them in the dialog's form.
std::string DialogFilter(const std::string& filters);
// Several filters, each as above, one after the other.
std::string DialogFilter(std::initializer_list<std::string> filters);

} // namespace dlv
