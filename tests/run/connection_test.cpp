#include "run/connection.h"

#include <unistd.h>

#include "runfixture.h"
#include "scripteduiservices.h"

namespace {

const std::string kCannotConnect = "Can't connect to Vantor-4!\nPlease check and retry  ";

// Answers the retry question after plugging the controller back in.
class PluggingUiServices : public ScriptedUiServices {
public:
    explicit PluggingUiServices(CVantorEmulator& emulator) : m_emulator(emulator) {}
    MessageAnswer MessageBox(const std::string& text, const std::string& caption, MessageButtons buttons,
                             MessageIcon icon) override {
        m_emulator.Plug();
        return ScriptedUiServices::MessageBox(text, caption, buttons, icon);
    }

private:
    CVantorEmulator& m_emulator;
};

// One interface that is always held by another program.
class HeldBackend : public CHidBackend {
public:
    explicit HeldBackend(int busyPid) : m_busyPid(busyPid) {}
    bool BeginEnumeration() override { return true; }
    Interface GetInterface(int index, std::string& path) override {
        path = "held";
        return index == 0 ? Interface::Present : Interface::None;
    }
    HidOpened Open(const std::string&) override { return {nullptr, m_busyPid}; }

private:
    int m_busyPid;
};

class ConnectionTest : public RunFixture {
protected:
    void SetUp() override {
        RunFixture::SetUp();
        link.Close();
        engine.m_bConnected = false;
    }

    ScriptedUiServices ui;
    std::vector<bool> shown;  // what the indicator was told, in order
    CConnection connection{link, engine, ui, [this](bool connected) { shown.push_back(connected); }};
};

}  // namespace

TEST_F(ConnectionTest, ConnectHoldsTheControllerUntilDisconnect) {
    EXPECT_TRUE(connection.OnUpdateConnectDevice().enabled);
    ASSERT_TRUE(connection.OnConnectDevice());
    EXPECT_TRUE(engine.m_bConnected);
    EXPECT_TRUE(link.IsOpen());
    ASSERT_FALSE(shown.empty());
    EXPECT_TRUE(shown.back());
    EXPECT_TRUE(ui.messages.empty());
    EXPECT_FALSE(connection.OnUpdateConnectDevice().enabled);
    EXPECT_TRUE(connection.OnUpdateDisconnectDevice().enabled);

    CControllerLink other(&backend);
    EXPECT_FALSE(other.HidOpenDevice(true));
    EXPECT_EQ(other.BusyPid(), int(::getpid()));

    // A second Connect leaves the opened controller alone.
    const std::size_t told = shown.size();
    EXPECT_TRUE(connection.OnConnectDevice());
    ASSERT_EQ(ui.messages.size(), 1u);
    EXPECT_EQ(ui.messages[0].text, "Vantor-4 Already Opened!");
    EXPECT_EQ(ui.messages[0].caption, "Vantor-4");
    EXPECT_EQ(ui.messages[0].buttons, MessageButtons::Ok);
    EXPECT_EQ(shown.size(), told);
    EXPECT_TRUE(link.IsOpen());

    connection.OnDisconnectDevice();
    EXPECT_FALSE(engine.m_bConnected);
    EXPECT_FALSE(link.IsOpen());
    EXPECT_FALSE(shown.back());
    EXPECT_TRUE(connection.OnUpdateConnectDevice().enabled);
    EXPECT_TRUE(connection.OnUpdateDisconnectDevice().enabled);
    EXPECT_TRUE(other.HidOpenDevice(true));  // let go
}

TEST_F(ConnectionTest, MissingControllerIsAskedAboutUntilCancelled) {
    emulator.Unplug();
    ui.messageAnswers = {MessageAnswer::Retry, MessageAnswer::Cancel};
    EXPECT_FALSE(connection.OnConnectDevice());
    ASSERT_EQ(ui.messages.size(), 2u);
    for (const auto& message : ui.messages) {
        EXPECT_EQ(message.text, kCannotConnect);
        EXPECT_EQ(message.caption, "Vantor-4");
        EXPECT_EQ(message.buttons, MessageButtons::RetryCancel);
        EXPECT_EQ(message.icon, MessageIcon::Question);
    }
    EXPECT_FALSE(engine.m_bConnected);
    EXPECT_FALSE(link.IsOpen());
    EXPECT_EQ(shown, std::vector<bool>{false});
}

TEST_F(ConnectionTest, RetryConnectsOnceTheControllerIsBack) {
    PluggingUiServices plugging(emulator);
    plugging.messageAnswers = {MessageAnswer::Retry};
    CConnection retrying(link, engine, plugging, [this](bool connected) { shown.push_back(connected); });
    emulator.Unplug();
    EXPECT_TRUE(retrying.OnConnectDevice());
    EXPECT_EQ(plugging.messages.size(), 1u);
    EXPECT_TRUE(engine.m_bConnected);
    EXPECT_TRUE(link.IsOpen());
    EXPECT_TRUE(shown.back());
}

TEST_F(ConnectionTest, QuestionNamesTheProgramHoldingTheController) {
    CControllerLink holder(&backend);
    ASSERT_TRUE(holder.HidOpenDevice(true));
    ui.messageAnswers = {MessageAnswer::Cancel};
    EXPECT_FALSE(connection.OnConnectDevice());
    ASSERT_EQ(ui.messages.size(), 1u);
    EXPECT_EQ(ui.messages[0].text, kCannotConnect + "\n(Vantor-4 is in use by another program, process " +
                                       std::to_string(::getpid()) + ")");
    EXPECT_FALSE(engine.m_bConnected);
}

TEST(ConnectionHeldTest, QuestionSaysWhatIsKnownOfTheHolder) {
    const struct {
        int busyPid;
        std::string added;
    } cases[] = {
        {0, ""},
        {4321, "\n(Vantor-4 is in use by another program, process 4321)"},
        {-1, "\n(Vantor-4 is in use by another program)"},
    };
    for (const auto& c : cases) {
        HeldBackend held(c.busyPid);
        CControllerLink link(&held);
        CRunEngine engine(link);
        ScriptedUiServices ui;
        ui.messageAnswers = {MessageAnswer::Cancel};
        CConnection connection(link, engine, ui, [](bool) {});
        EXPECT_FALSE(connection.OnConnectDevice());
        ASSERT_EQ(ui.messages.size(), 1u);
        EXPECT_EQ(ui.messages[0].text, kCannotConnect + c.added) << c.busyPid;
    }
}
