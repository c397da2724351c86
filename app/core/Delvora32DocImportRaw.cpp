// The profile document's imports of fixed-record and text files: DT, SRS,
// TXT and SCAN.
#include "Delvora32Doc.h"

namespace dlv {

bool CDelvora32Doc::ImportDtFile() { return false; }
bool CDelvora32Doc::ImportSrsFile() { return false; }
bool CDelvora32Doc::ImportTxtFile() { return false; }
bool CDelvora32Doc::ImportScanFile() { return false; }

} // namespace dlv
