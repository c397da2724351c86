/*
 * Creates the shared options on first use, once even with several threads.
 */
#include "AppOptions.h"

namespace dlv {

AppOptions& AppOptions::Instance() {
    static AppOptions options;
    return options;
}

} // namespace dlv
