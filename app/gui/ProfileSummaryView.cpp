/*
 * Keeps a centred label in step with its document by registering as a view; the text is built anew
 * in OnUpdate.
 */
#include "ProfileSummaryView.h"

#include "Delvora32Doc.h"
#include "StrFormat.h"
#include "StringTable.h"

namespace dlv {

ProfileSummaryView::ProfileSummaryView(CDelvora32Doc* doc, QWidget* parent) : QLabel(parent) {
    setAlignment(Qt::AlignCenter);
    setObjectName("profileSummary");
    doc->AddView(this);
    // OnUpdate takes the document from GetDocument and does nothing without one, so the view is
    // attached first.
    OnUpdate();
}

ProfileSummaryView::~ProfileSummaryView() {
    if (CDocument* d = GetDocument())
        d->RemoveView(this);
}

void ProfileSummaryView::OnUpdate() {
    auto* doc = static_cast<CDelvora32Doc*>(GetDocument());
    if (!doc)
        return;
    const std::string counts = StrFormat(LoadString(63510).c_str(), doc->m_nTraceCount, doc->m_nSampleCount);
    setText(QString::fromStdString(doc->GetTitle() + "\n" + counts));
}

} // namespace dlv
