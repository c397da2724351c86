/*
 * Joins the scheme and the property pages to the host. Records enter through SetDeviceMenuDevice,
 * are built into a device set and handed to the scheme, whose changeElement signal decides which
 * page is built. A page's ChangeParam travels back through SaveParam to the scheme and then to the
 * host callback. The scheme keeps the devices while a page only points at one, so a page has to go
 * before its set does.
 */
#include "cConWindow.h"
#include "cPages.h"
#include "cPlotElement.h"

#include <QCoreApplication>
#include <QGridLayout>
#include <QMetaObject>

namespace rigpanel {

namespace {
QImage& OkImageStore() {
    static QImage image;
    return image;
}
} // namespace

const QImage& OkImage() { return OkImageStore(); }

cConWindow::cConWindow(DeviceSaveCallback callback) : QDialog(nullptr), m_callback(callback) {
    setObjectName("cMainWindow");
    setWindowModality(Qt::WindowModal);
    resize(800, 608);
    setMinimumSize(800, 600);
    setSizeIncrement(3, 3);
    setWindowTitle(QCoreApplication::translate("cMainWindow", "Выбор устройств..."));
    m_outerGrid = new QGridLayout(this);
    m_outerGrid->setSpacing(0);
    m_outerGrid->setContentsMargins(0, 0, 0, 0);
    m_scheme = new cPlotElement(this);
    m_scheme->setObjectName("widget");
    QSizePolicy schemePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    m_scheme->setSizePolicy(schemePolicy);
    m_outerGrid->addWidget(m_scheme, 0, 0);
    m_pageColumn = new QWidget(this);
    m_pageColumn->setObjectName("widget_2");
    m_pageColumn->setFixedWidth(250);
    m_outerGrid->addWidget(m_pageColumn, 0, 1);
    m_pageGrid = new QGridLayout(m_pageColumn);
    m_pageGrid->setSpacing(0);
    m_pageGrid->setContentsMargins(0, 0, 0, 0);
    QMetaObject::connectSlotsByName(this);
    connect(m_scheme, &cPlotElement::changeElement, this, &cConWindow::showParamElement);
    OkImageStore().load(":/Rigpanel/button_ok.png");
}

cConWindow::~cConWindow() {
    // Deleted by hand so that the page goes before the scheme, a child widget that holds the
    // device set the page points into.
    delete m_currentPage;
    m_currentPage = nullptr;
}

int32_t cConWindow::SetDeviceMenuDevice(const DeviceMenuRecordVector* records) {
    // Two null pointers pass this test and count as an empty list.
    if (!records || (!records->first && records->last))
        return -2;
    const auto bytes = reinterpret_cast<const char*>(records->last) - reinterpret_cast<const char*>(records->first);
    const size_t count = bytes > 0 ? size_t(bytes) / sizeof(DeviceMenuRecord) : 0;
    DeviceSetup setup;
    const int32_t built = BuildDeviceSet(records->first, count, setup);
    if (built != 1)
        return built;
    // The old page points into the set that setDevices is about to destroy. On success setDevices
    // selects element 0, which brings a new page through changeElement; on failure the column
    // stays empty.
    showParamElement(nullptr);
    return m_scheme->setDevices(std::move(setup.devices), setup.carryBack);
}

// Null or an unknown kind just empties the column. The old page is deleted at once, so this must
// not be called from inside a page's own signal, which is where SaveParam runs.
void cConWindow::showParamElement(ConsolidatParam* device) {
    if (m_currentPage) {
        m_pageGrid->removeWidget(m_currentPage);
        delete m_currentPage;
        m_currentPage = nullptr;
    }
    if (!device || device->kind < 0 || device->kind > kGps)
        return;
    QWidget* page = nullptr;
    switch (device->kind) {
    case kControlUnit: page = new cDataBU(device); break;
    case kAntennaUnit: page = new cDataAB(device); break;
    case kSmartSensor: {
        auto* p = new cDataDPI(device);
        connect(p, &cDataDPI::ChangeParam, this, &cConWindow::SaveParam);
        page = p;
        break;
    }
    case kGps: {
        auto* p = new cDataGPS(device);
        connect(p, &cDataGPS::ChangeParam, this, &cConWindow::SaveParam);
        page = p;
        break;
    }
    default: {
        auto* p = new cDataSimpleDP(device);
        connect(p, &cDataSimpleDP::ChangeParam, this, &cConWindow::SaveParam);
        page = p;
    }
    }
    m_pageGrid->addWidget(page, 0, 1, 1, 1);
    m_currentPage = page;
}

void cConWindow::SaveParam(ConsolidatParam* device) {
    if (!device)
        return;
    m_scheme->switchOffOtherSensors(device);
    m_scheme->update();
    if (m_callback)
        m_callback(MakeSaveParams(*device));
}

} // namespace rigpanel
