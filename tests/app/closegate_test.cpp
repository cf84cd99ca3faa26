#include "app/closegate.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QCoreApplication>
#include <QMessageBox>

#include "qtwait.h"
#include "whenmodal.h"

// Work asked for outside any dialog runs at once. Inside a nested scope it
// waits for the scope's end, also while events run after its dialog has
// gone, and then runs from the event loop, not from the scope's end.
TEST(CloseGateTest, WorkWaitsForTheNestedScopeAndRunsFromTheEventLoopAfter) {
    CCloseGate gate;
    int ran = 0;
    gate.WhenUnwound([&] { ++ran; });
    EXPECT_EQ(ran, 1);
    {
        const CCloseGate::Nested nested(&gate);
        EXPECT_TRUE(gate.Busy());
        gate.WhenUnwound([&] { ++ran; });
        QCoreApplication::processEvents();
        EXPECT_EQ(ran, 1);
        EXPECT_TRUE(gate.Holding());
    }
    EXPECT_EQ(ran, 1);
    EXPECT_TRUE(WaitUntil([&] { return ran == 2; }));
    EXPECT_FALSE(gate.Holding());
}

// EndDialogs ends the box that is open as its Escape would, and each box its
// caller opens next, then the held work runs; later boxes are the user's again.
TEST(CloseGateTest, EndDialogsEndsEachBoxAsItsEscapeWouldThenTheWorkRuns) {
    CCloseGate gate;
    std::vector<QMessageBox::StandardButton> answers;
    const auto ask = [&](QMessageBox::StandardButtons buttons, QMessageBox::StandardButton escape) {
        const CCloseGate::Nested nested(&gate);
        QMessageBox box(QMessageBox::Question, "Vantor-4", "?", buttons);
        box.setEscapeButton(escape);
        box.exec();
        answers.push_back(box.standardButton(box.clickedButton()));
    };
    bool ran = false;
    CWhenModal<QMessageBox> request([&](QMessageBox*) {
        gate.WhenUnwound([&] { ran = true; });
        gate.EndDialogs();
    });
    {
        const CCloseGate::Nested caller(&gate);
        ask(QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, QMessageBox::Cancel);
        ask(QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
        ask(QMessageBox::Ok, QMessageBox::Ok);
        EXPECT_FALSE(ran) << "not while the caller is still there";
    }
    EXPECT_TRUE(WaitUntil([&] { return ran; }));
    EXPECT_EQ(answers, (std::vector{QMessageBox::Cancel, QMessageBox::No, QMessageBox::Ok}));

    CWhenModal<QMessageBox> user([](QMessageBox* box) { box->button(QMessageBox::Yes)->click(); });
    ask(QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
    EXPECT_EQ(answers.back(), QMessageBox::Yes);
}
