#pragma once
// The scan programme of the radar model and its traces checked one by one,
// over whatever link the device has open.
#include "RadarDev.h"
#include "RadarModel.h"

#include <gtest/gtest.h>

namespace dlv::test {

// Identification, filter and receive parameters, as an owner does it.
inline void ProgramModelScan(CRadarDev &dev, int samples) {
    dev.LoadAllAntennas();
    int index = 0, err = 0;
    ASSERT_TRUE(dev.GetAntennaType(&index, &err)) << err;
    dev.m_nSamples = samples;
    dev.m_nRange = 2;
    dev.m_nHwStack = 1;
    ASSERT_GT(dev.SendFilter(&err), 0);
    ASSERT_TRUE(dev.SetReceiveParams(&err));
}

// count traces of command 9, each the model's next one sample by sample.
inline void ExpectModelTraces(CRadarDev &dev, int count) {
    ASSERT_TRUE(dev.ReceiveTracesK9(9, nullptr));
    const int t0 = dev.m_nPosition / 7;
    for (int k = 1; k <= count; ++k) {
        ASSERT_TRUE(dev.ReceiveTracesK9(9, nullptr)) << k;
        ASSERT_EQ(dev.m_nPosition, 7 * (t0 + k));
        for (int i = 0; i < dev.m_nSamples; ++i)
            ASSERT_EQ(dev.m_fTrace[i], float(RadarModel::Sample(t0 + k, 0, i))) << "trace " << k << " sample " << i;
    }
}

} // namespace dlv::test
