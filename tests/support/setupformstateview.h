#pragma once

#include "model/setupformstate.h"
#include "platform/view.h"

// The setup form's state as a view of the document, as the window's form
// hands the document's hints on to it.
class StateView : public CView {
public:
    explicit StateView(CSetupFormState& state) : m_state(state) {}
    void OnUpdate(CView*, long hint) override { m_state.OnUpdate(hint); }

private:
    CSetupFormState& m_state;
};
