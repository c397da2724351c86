#pragma once
// The one window of the device panel: the scheme on the left, the page of
// the device last clicked on the right. Every confirmed page change passes
// SaveParam, which keeps one displacement sensor switched on and reports
// the change to the host.
#include "DeviceParams.h"

#include <QDialog>
#include <QImage>

class QGridLayout;

namespace rigpanel {

class cPlotElement;

// The ok mark drawn on switched-on devices, loaded by the window.
const QImage& OkImage();

class cConWindow : public QDialog {
    Q_OBJECT
public:
    explicit cConWindow(DeviceSaveCallback callback = nullptr);
    ~cConWindow() override;

    int32_t SetDeviceMenuDevice(const DeviceMenuRecordVector* records);
    cPlotElement* scheme() const { return m_scheme; }
    QWidget* currentPage() const { return m_currentPage; }

public slots:
    void showParamElement(ConsolidatParam* UnionParam);
    void SaveParam(ConsolidatParam* UnionParam);

private:
    QWidget* m_currentPage = nullptr;
    QGridLayout* m_outerGrid;
    cPlotElement* m_scheme;
    QWidget* m_pageColumn;
    QGridLayout* m_pageGrid;
    DeviceSaveCallback m_callback;
};

} // namespace rigpanel
