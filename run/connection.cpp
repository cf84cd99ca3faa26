#include "run/connection.h"

#include "device/controllerlink.h"
#include "platform/uiservices.h"
#include "run/runengine.h"

namespace {
const char* const kCaption = "Vantor-4";
// Opening the controller is tried this many times before the user is asked.
constexpr int kProbeAttempts = 10;
}  // namespace

CConnection::CConnection(CControllerLink& link, CRunEngine& engine, UiServices& ui,
                         std::function<void(bool connected)> indicator)
    : m_link(link), m_engine(engine), m_ui(ui), m_indicator(std::move(indicator)) {}

bool CConnection::OnConnectDevice() {
    if (IsConnected()) {
        m_ui.MessageBox("Vantor-4 Already Opened!", kCaption, MessageButtons::Ok, MessageIcon::Information);
        return true;
    }
    for (;;) {
        // The probe opens the controller once and closes it again; the
        // attempts after a success do not search.
        bool search = true;
        bool found = false;
        for (int i = 0; i < kProbeAttempts; ++i) {
            if (m_link.HidOpenDevice(search)) {
                found = true;
                search = false;
                OnDisconnectDevice();
            }
        }
        if (found) {
            m_engine.m_bConnected = m_link.HidOpenDevice(true);
            if (m_engine.m_bConnected) {
                m_indicator(true);
                return true;
            }
        }
        const MessageAnswer answer =
            m_ui.MessageBox(CannotConnectText(), kCaption, MessageButtons::RetryCancel, MessageIcon::Question);
        if (answer != MessageAnswer::Retry) {
            m_indicator(false);
            return false;
        }
    }
}

std::string CConnection::CannotConnectText() const {
    std::string text = "Can't connect to Vantor-4!\nPlease check and retry  ";
    const int pid = m_link.BusyPid();
    if (pid > 0) {
        text += "\n(Vantor-4 is in use by another program, process " + std::to_string(pid) + ")";
    } else if (pid < 0) {
        text += "\n(Vantor-4 is in use by another program)";
    }
    return text;
}

void CConnection::OnDisconnectDevice() {
    m_link.Close();
    m_engine.m_bConnected = false;
    m_indicator(false);
}

void CConnection::TellDisconnected() {
    m_ui.MessageBox("Vantor-4 Disconnected! ", kCaption, MessageButtons::Ok, MessageIcon::Warning);
}

bool CConnection::IsConnected() const { return m_engine.m_bConnected; }
