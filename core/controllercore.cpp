/*
 * Ties one controller's link, engine, connection, open experiment and remote interface together
 * and passes their news to the owner. Listeners called on other threads do little there: they copy
 * what they need and post the rest, so the owner's callbacks, the run and the remote interface are
 * used on the owner's thread. Most changes end in PublishStatus, which does nothing until
 * StartRemote has made the interface.
 */
#include "core/controllercore.h"

#include <utility>

#include "remote/rigpublisher.h"
#include "run/controllerpoll.h"
#include "run/experimentrun.h"

CControllerCore::CControllerCore(DeviceChoice device, UiServices& ui, Post post, ControllerNews news)
    : m_post(std::move(post)),
      m_news(std::move(news)),
      m_device(std::move(device)),
      m_link(m_device.backend.get()),
      m_connection(
          m_link, m_engine, ui, m_post,
          [this](ConnectionState state) {
              // The owner is told first, so that whatever it changes in answer is in the status
              // published next.
              if (m_news.connection) m_news.connection(state);
              PublishStatus();
          },
          [this](bool answering) {
              if (m_news.answering) m_news.answering(answering);
              PublishStatus();
          }) {
    // Told on the recorder's thread.
    m_engine.Recorder().SetProblemListener([this](const RecordProblem& problem) {
        // The problem is copied, because the posted call runs after the listener's reference may
        // be gone.
        m_post([this, problem] {
            if (m_news.recordProblem) m_news.recordProblem(problem);
        });
    });
    // Told on the thread that changed the state (the tick thread, the
    // transmission, the owner's); how the run stood is read there, before a
    // next run could begin.
    m_engine.SetStateListener([this](RunState state) {
        const bool stopped = m_engine.ReadEnding().stopped;
        const int msRun = m_engine.ChamberMs(m_engine.TicksRun());
        m_post([this, state, stopped, msRun] { OnRunState(state, stopped, msRun); });
    });
    // Told on the link's I/O thread; one call waits on the owner's thread
    // however many changes come meanwhile.
    m_link.SetInputListener([this] {
        // The first change sets the flag and posts; later ones return here until that call has
        // begun.
        if (m_inputPosted.exchange(true)) return;
        m_post([this] {
            // Cleared before the news is told, so that a change arriving meanwhile posts a call of
            // its own instead of being lost.
            m_inputPosted = false;
            if (m_news.input) m_news.input();
            PublishStatus();
        });
    });
    // Started last, so that no tick runs before the listeners are in place.
    m_engine.StartClock();
}

// The listeners capture this, so they are removed before any member goes. Calls already posted
// capture it too: the owner must not run them once the core is destroyed.
CControllerCore::~CControllerCore() {
    StopControl();
    m_remote.reset();
    m_link.SetInputListener({});
    m_engine.Recorder().SetProblemListener({});
    m_engine.SetStateListener({});
    m_engine.StopClock();
}

void CControllerCore::SetRecordPlaces(const std::filesystem::path& folder, const std::string& file) {
    m_recordFolder = folder;
    m_engine.Recorder().SetPlaces(folder, file);
}

void CControllerCore::StartRemote(const RemoteOptions& options) {
    StopControl();
    // Without this the new interface would be built while the old one still existed, as the
    // assignment destroys the old only afterwards.
    m_remote.reset();
    m_remote = std::make_unique<CRemoteRig>(
        m_engine, options,
        [this] {
            // The interface may be closed or replaced before the posted call runs, hence the test
            // inside it.
            m_post([this] {
                if (m_remote) m_remote->RunPending();
            });
        },
        [this](const std::string& problem) {
            m_post([this, problem] {
                if (m_news.remoteProblem) m_news.remoteProblem(problem);
            });
        });
    PublishStatus();
}

void CControllerCore::StartControl(CRigCommands& commands) {
    if (m_remote) m_remote->StartControl(commands);
}

void CControllerCore::StopControl() {
    if (m_remote) m_remote->StopControl();
}

CExperimentRun& CControllerCore::OpenExperiment(CExperimentDocument& doc) {
    // The poll refers to the run, so it must go before the run is replaced.
    m_poll.reset();
    m_run = std::make_unique<CExperimentRun>(doc, m_engine, [this] { return m_connection.IsConnected(); });
    m_run->ResetRunState();
    m_poll = std::make_unique<CControllerPoll>(*m_run);
    return *m_run;
}

void CControllerCore::CloseExperiment() {
    m_poll.reset();
    m_run.reset();
}

void CControllerCore::RestartPoll() {
    if (!m_run) return;
    m_poll = std::make_unique<CControllerPoll>(*m_run);
    m_poll->Reset();
}

bool CControllerCore::PollController(bool counted) {
    if (!m_poll) return false;
    return counted ? m_poll->OnTimer() : m_poll->Poll();
}

bool CControllerCore::PollReady() const { return m_poll && m_poll->IsReady(); }

void CControllerCore::PublishStatus() {
    if (m_remote) m_remote->Publisher().SetStatus(RigStatusOf(m_run.get(), m_engine, m_connection.IsConnected()));
}

// Runs later than the change it reports, so stopped and msRun are the values captured then, not
// read from the engine now.
void CControllerCore::OnRunState(RunState state, bool stopped, int msRun) {
    if (m_remote) m_remote->Publisher().RunStateChanged(state);
    if (m_news.runState) m_news.runState(state, stopped, msRun);
    PublishStatus();
}
