#pragma once

#include <gtest/gtest.h>

#include "fakeserializer.h"
#include "model/experimentdocument.h"
#include "model/experimentlayout.h"
#include "platform/recordingdc.h"
#include "scripteduiservices.h"

// A new experiment of 60 s laid out as the time line lays it out, with
// bands dragged on its bars as the user draws intervals.
class DrawnExperimentFixture : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(doc.OnNewDocument());
        doc.SetExperimentTime(60'000);
        layout.Layout(doc, kRow);  // channel 0's inner bar: (1, 151, 1000, 179)
    }

    // Drags a band from x0 to x1 on the channel and lets the document add it.
    int Drag(int channel, int x0, int x1, CDC& on) {
        CChannel* ch = layout.GetChannel(channel);
        const int y = ch->m_rcBar.top + 5;
        ch->DrawBand({x0, y}, {x0, y}, {x1, y}, &on);
        return doc.AddDrawnInterval(layout.BandInterval(doc, channel, &on));
    }
    int Drag(int channel, int x0, int x1) { return Drag(channel, x0, x1, dc); }

    static constexpr CRect kRow{0, 100, 1000, 200};
    ScriptedUiServices ui;
    FakeSerializer files;
    CExperimentDocument doc{ui, files};
    CExperimentLayout layout;
    CRecordingDC dc;
};
