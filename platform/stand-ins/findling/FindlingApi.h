#pragma once
// The object detector library as the profile view calls it: three entry
// points looked up by name, and the two messages its form sends to the view
// window given to _DataGet. A window here is a QObject*/QWidget* carried as
// a plain pointer.
#include <QEvent>

#include <cstdint>

namespace dlv {

struct F4TraceHeader;

// Message 1896: count records of two int32 {trace, sample}. Sent, not
// posted: the records are the form's and valid only while it is delivered.
class DetectorResultEvent : public QEvent {
public:
    static constexpr QEvent::Type kType = QEvent::Type(QEvent::User + 1896);
    DetectorResultEvent(int count, const int32_t* records) : QEvent(kType), m_nCount(count), m_pRecords(records) {}
    int m_nCount;
    const int32_t* m_pRecords;
};

// Message 1897: the form closed; the view may drop its trace table.
class DetectorClosedEvent : public QEvent {
public:
    static constexpr QEvent::Type kType = QEvent::Type(QEvent::User + 1897);
    DetectorClosedEvent() : QEvent(kType) {}
};

extern "C" {
// The form's window, null on failure.
using FindlingCreateForm = void* (*)();
// Forget the traces of the last _DataGet.
using FindlingDataFree = void (*)();
// traceTable[i] points at trace i (samples floats each) and stays valid until
// _DataFree or the closed message. 0, or -10 bad data, -20 no view window,
// -30 out of memory, -40 the amplitudes cannot be kept.
using FindlingDataGet = int (*)(int traces, int samples, float** traceTable, int traceStepMm,
                                const F4TraceHeader* headers, int antennaBaseMm, int timeRangeNs, void* view);
}

} // namespace dlv
