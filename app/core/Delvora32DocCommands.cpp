// The profile document's command table.
#include "Delvora32Doc.h"

namespace dlv {

const CommandTable<CDelvora32Doc>& CDelvora32Doc::Commands() {
    static const CommandTable<CDelvora32Doc> table = {
        {32870, &CDelvora32Doc::OnExportSegy},
        {33123, &CDelvora32Doc::OnExportDzt},
    };
    return table;
}

} // namespace dlv
