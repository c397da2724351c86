#pragma once
// The window of a profile document until the profile view arrives: the
// profile's name and its trace and sample counts.
#include "Document.h"

#include <QLabel>

namespace dlv {

class CDelvora32Doc;

class ProfileSummaryView : public QLabel, public CView {
    Q_OBJECT
public:
    explicit ProfileSummaryView(CDelvora32Doc* doc, QWidget* parent = nullptr);
    ~ProfileSummaryView() override;
    void OnUpdate() override;
};

} // namespace dlv
